#pragma once

// Internal to model/xml: the libxml2 side of CXmlDomDoc. Only sources of this folder include it.

#include "model/xml/xmlnode.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringView>

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <functional>
#include <memory>
#include <vector>

class CXmlDomDoc;

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
using XmlXPathObjectPtr = std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)>;
using XmlBufferPtr = std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)>;

inline QString FromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}
inline const xmlChar* XmlChars(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

// The ids of one tree that MakeUniqueId could issue: "<prefix>_<digits>", the digits those of "%04d" of a
// number (four with leading zeros, or more without). Kept as numbers per prefix, which is all a search for a
// free id needs: any other id never equals an issued one. A few strings per prefix, where a set of every id
// as text would hold one string per element of a large book.
class CIssuedIds
{
public:
    // Notes an id; ids of other forms are passed over.
    void Add(QStringView id);
    void AddUtf8(const char* id, qsizetype length);
    // Whether prefix + "_" + the digits of number is among the ids noted.
    bool Contains(const QString& prefix, int number) const;
    void Clear();

private:
    // The numbers of one prefix: those issued one after the other (nearly all) as bits, a few far beyond
    // them in a set. The bits never cover more than a few times as many numbers as are noted.
    struct SNumbers
    {
        std::vector<quint64> bits;
        QSet<int> beyond;
        qsizetype count = 0;
        void Insert(int number);
        bool Contains(int number) const;
    };
    SNumbers& NumbersOf(QStringView prefix);
    QHash<QString, SNumbers> m_numbers;
    // The numbers of the prefix noted last: a book's ids come in long runs of one prefix.
    QString m_lastPrefix;
    SNumbers* m_pLast = nullptr;
};

// One parsed document with the nodes that were taken out of it or made for it and not (yet) put into it.
// Those are freed together with the document, so a CXmlNode handle stays valid as long as its tree lives.
class CXmlTree
{
public:
    explicit CXmlTree(XmlDocPtr doc);
    ~CXmlTree();
    CXmlTree(const CXmlTree&) = delete;
    CXmlTree& operator=(const CXmlTree&) = delete;

    xmlDocPtr Doc() const { return m_pDoc; }
    // The XPath context of the document, with "nmsp" bound to the given URI (a URI that matches nothing when
    // it is empty, so that expressions naming both forms still run).
    xmlXPathContextPtr XPath(const QString& nmspUri);
    // Where the document goes to be freed when the tree goes (the thread that parsed it, which frees in its
    // own heap and off the thread that used it): false when it cannot take it, and it is freed here.
    void FreeElsewhere(std::function<bool(xmlDocPtr)> hand) { m_freeElsewhere = std::move(hand); }
    // Keeps a node that is not in the tree (made, removed or copied) until the tree goes.
    void KeepDetached(xmlNodePtr node) { m_detached.push_back(node); }

    // The ids of the tree in the form MakeUniqueId issues, and those set since they were gathered (so
    // possibly a few that are gone again).
    const CIssuedIds& Ids();
    void NoteId(QStringView id)
    {
        if (m_bIdsValid)
            m_ids.Add(id);
    }
    void ForgetIdCache()
    {
        m_bIdsValid = false;
        m_ids.Clear();
    }

    // Whether some element of the tree, or of a subtree put into it or taken out of it since it was parsed,
    // has no namespace. The parsed tree is looked at only when this is first asked.
    bool HasNoNsElements();
    // A subtree put into the tree or taken out of it.
    void NoteSubtree(xmlNodePtr node);

    // A valid XML name without a colon (of length bytes) as the document's dictionary holds it, for a node
    // made with it that takes the name without a look-up of its own (libxml2's "eat name" calls); null for a
    // document without a dictionary. The first names interned are kept for KnownName.
    const xmlChar* InternName(const char* name, size_t length);
    // The name as InternName gave it before, else null: a name found so is known to be valid and needs no
    // look-up of the dictionary. A tree's elements and attributes have few names.
    const xmlChar* KnownName(const char* name, size_t length) const;

    // Counts the changes made through the document since the tree was parsed (nodes linked or detached,
    // attributes and texts written, namespaces declared).
    void NoteChange() { ++m_nChanges; }
    quint64 Changes() const { return m_nChanges; }
    // A number no other tree of the run has had: with Changes(), the state of the text the tree gives.
    quint64 Serial() const { return m_nSerial; }

    bool m_bHasDeclaration = false; // the text it was parsed from began with an XML declaration
    qsizetype m_nSourceBytes = 0;   // the length of that text, which a save of the tree reserves

private:
    xmlDocPtr m_pDoc;
    xmlXPathContextPtr m_pXPath = nullptr;
    QString m_boundUri;
    std::vector<xmlNodePtr> m_detached;
    std::function<bool(xmlDocPtr)> m_freeElsewhere;
    struct SKnownName
    {
        quint64 head; // the first eight bytes, zeros after a shorter name
        size_t length;
        const xmlChar* interned;
    };
    std::vector<SKnownName> m_knownNames;
    CIssuedIds m_ids;
    bool m_bIdsValid = false;
    quint64 m_nChanges = 0;
    const quint64 m_nSerial;
    enum class ENoNsElements
    {
        Unknown,
        None,
        Some,
    } m_eNoNsElements = ENoNsElements::Unknown;
};

// The one door between the handles and libxml2.
class CXmlAccess
{
public:
    static xmlNodePtr Node(const CXmlNode& node) { return node.m_pNode; }
    static const std::shared_ptr<CXmlTree>& Tree(const CXmlNode& node) { return node.m_pTree; }
    static CXmlNode Make(const std::shared_ptr<CXmlTree>& tree, xmlNodePtr node)
    {
        CXmlNode handle;
        if (node)
        {
            handle.m_pTree = tree;
            handle.m_pNode = node;
        }
        return handle;
    }
    static CXmlNodeList MakeList(const std::shared_ptr<CXmlTree>& tree, std::vector<xmlNodePtr>&& nodes)
    {
        CXmlNodeList list;
        if (!nodes.empty())
        {
            list.m_pTree = tree;
            list.m_nodes = std::move(nodes);
        }
        return list;
    }
    static const std::shared_ptr<CXmlTree>& Tree(const CXmlDomDoc& doc);
};

// Visits a node and the nodes below it in document order, without recursion (books may nest deeply). The
// children of elements and of the document are entered (those of an attribute only when it is the first
// node) unless the visitor returns false for their parent.
template <typename F> void WalkTree(xmlNodePtr top, F&& visit)
{
    xmlNodePtr cur = top;
    while (cur)
    {
        const bool bEnter = cur->type == XML_ELEMENT_NODE || cur->type == XML_DOCUMENT_NODE ||
                            (cur == top && cur->type == XML_ATTRIBUTE_NODE);
        if (visit(cur) && bEnter && cur->children)
        {
            cur = cur->children;
            continue;
        }
        while (cur && cur != top && !cur->next)
            cur = cur->parent;
        if (!cur || cur == top)
            break;
        cur = cur->next;
    }
}

// True when some element at or below the node has no namespace.
bool HasElementWithoutNamespace(xmlNodePtr node);
