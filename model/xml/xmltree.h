#pragma once

// Internal to model/xml: the libxml2 side of CXmlDomDoc. Only sources of this folder include it.

#include "model/xml/xmlnode.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <libxml/tree.h>
#include <libxml/xpath.h>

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
    // Keeps a node that is not in the tree (made, removed or copied) until the tree goes.
    void KeepDetached(xmlNodePtr node) { m_detached.push_back(node); }

    // Every "id" of the tree, and the ids set since it was gathered (so possibly a few that are gone again).
    const QSet<QString>& Ids();
    void NoteId(const QString& id)
    {
        if (m_bIdsValid)
            m_ids.insert(id);
    }
    void ForgetIdCache()
    {
        m_bIdsValid = false;
        m_ids.clear();
    }

    // Whether some element of the tree, or of a subtree put into it or taken out of it since it was parsed,
    // has no namespace. The parsed tree is looked at only when this is first asked.
    bool HasNoNsElements();
    // A subtree put into the tree or taken out of it.
    void NoteSubtree(xmlNodePtr node);

    // Counts the changes made through the document since the tree was parsed (nodes linked or detached,
    // attributes and texts written, namespaces declared).
    void NoteChange() { ++m_nChanges; }
    quint64 Changes() const { return m_nChanges; }

    bool m_bHasDeclaration = false; // the text it was parsed from began with an XML declaration
    qsizetype m_nSourceBytes = 0;   // the length of that text, which a save of the tree reserves

private:
    xmlDocPtr m_pDoc;
    xmlXPathContextPtr m_pXPath = nullptr;
    QString m_boundUri;
    std::vector<xmlNodePtr> m_detached;
    QSet<QString> m_ids;
    bool m_bIdsValid = false;
    quint64 m_nChanges = 0;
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
