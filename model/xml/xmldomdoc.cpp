#include "model/xml/xmldomdoc.h"

#include "model/common/helpers.h"
#include "model/common/logfile.h"
#include "model/common/appcore.h"
#include "model/common/prompt.h"
#include "model/records/audioinfo.h"
#include "model/xml/xmlparser.h"
#include "model/xml/xmlreadahead.h"
#include "model/xml/xmltree.h"
#include "model/xml/xmlwriter.h"
#include "model/xml/xpathtext.h"
#include "model/xml/xslstylesheet.h"
#include "platform/file/regularfile.h"
#include "platform/file/safefilewriter.h"
#include "platform/net/vxinternetsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

#include <libxml/valid.h>
#include <libxml/xpathInternals.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>

#include <unistd.h>

namespace
{
constexpr int kMsgInsertFailed = 2022;
constexpr int kMsgAttributeFailed = 2023;

// Drops what XML 1.0 cannot hold (control characters other than tab, line feed and carriage return, lone
// surrogates, U+FFFE and U+FFFF), so that a written file always parses again.
QByteArray XmlText(const QString& text)
{
    bool bClean = true;
    for (qsizetype i = 0; i < text.size() && bClean; ++i)
    {
        const char16_t c = text.at(i).unicode();
        if ((c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF ||
            QChar::isSurrogate(c))
            bClean = false;
    }
    if (bClean)
        return text.toUtf8();
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        {
            clean.append(c);
            clean.append(text.at(++i));
            continue;
        }
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            continue;
        clean.append(c);
    }
    return clean.toUtf8();
}

// The UTF-8 text XmlText makes, written into a buffer of its own for the short ASCII values (ids, references,
// class names) that nearly every attribute holds: a book made from a text sets several per sentence.
class CXmlTextBuffer
{
public:
    explicit CXmlTextBuffer(const QString& text)
    {
        const qsizetype size = text.size();
        if (size < static_cast<qsizetype>(sizeof m_inPlace))
        {
            const QChar* chars = text.constData();
            qsizetype i = 0;
            for (; i < size; ++i)
            {
                const char16_t c = chars[i].unicode();
                if (c >= 0x80 || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD))
                    break;
                m_inPlace[i] = static_cast<char>(c);
            }
            if (i == size)
            {
                m_inPlace[size] = '\0';
                m_pText = m_inPlace;
                m_nLength = size;
                return;
            }
        }
        Make(XmlText(text));
    }
    // UTF-8 text, which need not end with a NUL: copied as it stands when it is plain ASCII that XML holds,
    // else decoded and cleaned as a QString is. Always a copy, so the text may be a piece of the very node
    // it is written to.
    explicit CXmlTextBuffer(QByteArrayView utf8)
    {
        for (const char c : utf8)
        {
            const auto b = static_cast<unsigned char>(c);
            if (b >= 0x80 || (b < 0x20 && b != 0x9 && b != 0xA && b != 0xD))
            {
                Make(XmlText(QString::fromUtf8(utf8)));
                return;
            }
        }
        if (utf8.size() >= static_cast<qsizetype>(sizeof m_inPlace))
        {
            Make(utf8.toByteArray());
            return;
        }
        std::memcpy(m_inPlace, utf8.data(), static_cast<size_t>(utf8.size()));
        m_inPlace[utf8.size()] = '\0';
        m_pText = m_inPlace;
        m_nLength = utf8.size();
    }
    CXmlTextBuffer(const CXmlTextBuffer&) = delete;
    CXmlTextBuffer& operator=(const CXmlTextBuffer&) = delete;

    const xmlChar* Chars() const { return reinterpret_cast<const xmlChar*>(m_pText); }
    qsizetype Length() const { return m_nLength; }

private:
    void Make(QByteArray made)
    {
        m_made = std::move(made);
        m_pText = m_made.constData();
        m_nLength = m_made.size();
    }

    char m_inPlace[160];
    QByteArray m_made;
    const char* m_pText = "";
    qsizetype m_nLength = 0;
};

// A text node of the document holding the UTF-8 text. A text shorter than two pointers is kept inside the
// node, where a parse with XML_PARSE_COMPACT (as every parse of ours) puts it and where libxml2 frees and
// rewrites it like any other: the ids, classes and page references of a book then cost no allocation each.
xmlNodePtr NewTextNode(xmlDocPtr doc, const xmlChar* text, qsizetype length)
{
    constexpr qsizetype kInNode = 2 * sizeof(void*);
    if (length >= kInNode)
        return xmlNewDocTextLen(doc, text, static_cast<int>(length));
    xmlNodePtr node = xmlNewDocText(doc, nullptr);
    if (!node)
        return nullptr;
    auto* inNode = reinterpret_cast<xmlChar*>(&node->properties);
    std::memcpy(inNode, text, static_cast<size_t>(length));
    inNode[length] = '\0';
    node->content = inNode;
    return node;
}

QString QualifiedName(xmlNodePtr node)
{
    if (!node || !node->name)
        return QString();
    const QString local = FromXml(node->name);
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns && node->ns->prefix)
        return FromXml(node->ns->prefix) + QLatin1Char(':') + local;
    return local;
}

// A name of plain ASCII characters without a prefix (the usual case) copied into buf as a C string, so that
// it can be compared and used without making any text; false for other names.
bool PlainName(const QString& name, char (&buf)[64])
{
    if (name.isEmpty() || name.size() >= 64)
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
    {
        const char16_t ch = name[i].unicode();
        if (ch == u':' || ch == 0 || ch > 0x7f)
            return false;
        buf[i] = static_cast<char>(ch);
    }
    buf[name.size()] = '\0';
    return true;
}

// True for a plain name (PlainName) that is an XML name without a colon as it stands: letters, digits, "_",
// "-" and "." only, not beginning with a digit, "-" or ".". Other names go to libxml2's check.
bool IsSimpleNcName(const char* name)
{
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!isLetter(name[0]))
        return false;
    for (const char* c = name + 1; *c; ++c)
        if (!isLetter(*c) && !(*c >= '0' && *c <= '9') && *c != '-' && *c != '.')
            return false;
    return true;
}

xmlAttrPtr FindPlainAttribute(xmlNodePtr node, const char* name)
{
    for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
        if (attr->name && attr->name[0] == static_cast<unsigned char>(name[0]) &&
            std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0 &&
            !(attr->ns && attr->ns->prefix))
            return attr;
    return nullptr;
}

// The attribute of a qualified name ("id", "xml:lang", "xlink:href").
xmlAttrPtr FindAttribute(xmlNodePtr node, const QString& name)
{
    if (!node || node->type != XML_ELEMENT_NODE || name.isEmpty())
        return nullptr;
    char plain[64];
    if (PlainName(name, plain))
        return FindPlainAttribute(node, plain);
    const QByteArray utf8 = name.toUtf8();
    const qsizetype colon = utf8.indexOf(':');
    const QByteArray prefix = colon > 0 ? utf8.left(colon) : QByteArray();
    const QByteArray local = colon > 0 ? utf8.mid(colon + 1) : utf8;
    for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
    {
        if (!xmlStrEqual(attr->name, XmlChars(local)))
            continue;
        const bool bHasPrefix = attr->ns && attr->ns->prefix;
        if (prefix.isEmpty() ? !bHasPrefix : (bHasPrefix && xmlStrEqual(attr->ns->prefix, XmlChars(prefix))))
            return attr;
        // "name" given with a prefix that has no declaration: an attribute literally named so.
        if (!prefix.isEmpty() && !bHasPrefix && xmlStrEqual(attr->name, XmlChars(utf8)))
            return attr;
    }
    if (colon > 0)
        for (xmlAttrPtr attr = node->properties; attr; attr = attr->next)
            if (!attr->ns && xmlStrEqual(attr->name, XmlChars(utf8)))
                return attr;
    return nullptr;
}

QString AttributeValue(xmlAttrPtr attr)
{
    if (!attr)
        return QString();
    // Nearly every value is one text node: read it in place.
    const xmlNodePtr child = attr->children;
    if (!child)
        return QString(QLatin1String(""));
    if (child->type == XML_TEXT_NODE && !child->next)
        return child->content ? FromXml(child->content) : QString(QLatin1String(""));
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    QString text = value ? FromXml(value) : QString(QLatin1String(""));
    xmlFree(value);
    return text;
}

void ForgetIds(xmlDocPtr doc, xmlNodePtr node)
{
    if (!doc || !doc->ids)
        return;
    WalkTree(node,
             [doc](xmlNodePtr cur)
             {
                 if (cur->type == XML_ELEMENT_NODE)
                     for (xmlAttrPtr attr = cur->properties; attr; attr = attr->next)
                         if (attr->atype == XML_ATTRIBUTE_ID)
                             xmlRemoveID(doc, attr);
                 return true;
             });
}

// Detaches a node (an attribute too) and keeps it with its tree.
void Detach(CXmlTree& tree, xmlNodePtr node)
{
    tree.NoteChange();
    if (node->type == XML_ATTRIBUTE_NODE)
    {
        auto* attr = reinterpret_cast<xmlAttrPtr>(node);
        if (attr->atype == XML_ATTRIBUTE_ID && tree.Doc()->ids)
            xmlRemoveID(tree.Doc(), attr);
    }
    else
    {
        ForgetIds(tree.Doc(), node);
        tree.NoteSubtree(node);
    }
    xmlUnlinkNode(node);
    tree.KeepDetached(node);
}

bool IsContainer(xmlNodePtr node)
{
    return node && (node->type == XML_ELEMENT_NODE || node->type == XML_DOCUMENT_NODE ||
                    node->type == XML_DOCUMENT_FRAG_NODE);
}

bool IsChildKind(xmlNodePtr node)
{
    switch (node->type)
    {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

// Gives an element that has no namespace, and its descendants without one, the default namespace in scope
// at their place; drops a default declaration of the element that repeats the one in scope.
void AdoptNamespace(xmlDocPtr doc, xmlNodePtr node)
{
    if (node->type != XML_ELEMENT_NODE || !node->parent)
        return;
    xmlNsPtr inScope = xmlSearchNs(doc, node->parent, nullptr);
    if (inScope && inScope->href && *inScope->href)
    {
        // A redundant own declaration (made by CreateNode) goes.
        xmlNsPtr prev = nullptr;
        for (xmlNsPtr ns = node->nsDef; ns; prev = ns, ns = ns->next)
        {
            if (ns->prefix == nullptr && xmlStrEqual(ns->href, inScope->href))
            {
                WalkTree(node,
                         [ns, inScope](xmlNodePtr cur)
                         {
                             if (cur->type == XML_ELEMENT_NODE && cur->ns == ns)
                                 cur->ns = inScope;
                             return true;
                         });
                if (prev)
                    prev->next = ns->next;
                else
                    node->nsDef = ns->next;
                ns->next = nullptr;
                xmlFreeNs(ns);
                break;
            }
        }
    }
    // Elements without a namespace take the default one in scope (none when there is none).
    WalkTree(node,
             [doc](xmlNodePtr cur)
             {
                 if (cur->type == XML_ELEMENT_NODE && cur->ns == nullptr)
                 {
                     xmlNsPtr ns = xmlSearchNs(doc, cur, nullptr);
                     if (ns && ns->href && *ns->href)
                         cur->ns = ns;
                 }
                 return true;
             });
}

// An element named "p:n" without a namespace (made without a URI) takes the binding of p in scope at its
// place, as it would after saving and reloading. False when some such prefix is not bound there: the element
// could not be written as namespace-well-formed XML. Without bApply the names are only looked at.
bool BindLiteralPrefixes(xmlDocPtr doc, xmlNodePtr node, bool bApply)
{
    bool bBound = true;
    WalkTree(node,
             [doc, bApply, &bBound](xmlNodePtr cur)
             {
                 if (cur->type != XML_ELEMENT_NODE || cur->ns || !cur->name)
                     return true;
                 const xmlChar* colon = xmlStrchr(cur->name, ':');
                 if (!colon)
                     return true;
                 const QByteArray prefix(reinterpret_cast<const char*>(cur->name),
                                         static_cast<qsizetype>(colon - cur->name));
                 xmlNsPtr ns = xmlSearchNs(doc, cur, XmlChars(prefix));
                 if (!ns)
                 {
                     bBound = false;
                     return false;
                 }
                 if (bApply)
                 {
                     const QByteArray local(reinterpret_cast<const char*>(colon + 1));
                     xmlNodeSetName(cur, XmlChars(local));
                     xmlSetNs(cur, ns);
                 }
                 return true;
             });
    return bBound;
}

// Every prefix used in a subtree that was moved or put in place is declared in scope: a declaration left
// behind on a former ancestor is made again on the subtree (libxml2's reconciliation never removes or frees
// a declaration, so no node changes).
void ReconcileNamespaces(xmlNodePtr node)
{
    if (node->type == XML_ELEMENT_NODE)
        xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
}

// True for a qualified name "p:n" whose prefix p has no declaration in scope at the element ("xml" always
// has one). Such a name cannot be written as namespace-well-formed XML.
bool HasUnboundPrefix(xmlNodePtr element, const QByteArray& qname)
{
    const qsizetype colon = qname.indexOf(':');
    if (colon <= 0)
        return false;
    return xmlSearchNs(element->doc, element, XmlChars(qname.left(colon))) == nullptr;
}

// Links a node under a parent before a reference child (last without one). Adjacent text nodes are not
// merged, so no node a handle points to is ever freed here.
bool LinkChild(xmlNodePtr parent, xmlNodePtr node, xmlNodePtr ref)
{
    if (!IsContainer(parent) || !node || !IsChildKind(node) || node->doc != parent->doc)
        return false;
    if (ref && ref->parent != parent)
        return false;
    for (xmlNodePtr p = parent; p; p = p->parent)
        if (p == node)
            return false;
    if (ref == node)
        return true;
    xmlUnlinkNode(node);
    node->parent = parent;
    if (ref)
    {
        node->next = ref;
        node->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = node;
        else
            parent->children = node;
        ref->prev = node;
    }
    else
    {
        node->next = nullptr;
        node->prev = parent->last;
        if (parent->last)
            parent->last->next = node;
        else
            parent->children = node;
        parent->last = node;
    }
    return true;
}

// True when the node hangs below the document node (not in a detached or a new, not inserted subtree).
bool IsInDocument(xmlNodePtr node, xmlDocPtr doc)
{
    if (node && node->type == XML_ATTRIBUTE_NODE)
        node = node->parent;
    while (node && node->parent)
        node = node->parent;
    return node == reinterpret_cast<xmlNodePtr>(doc);
}

// ---- Compiled expressions --------------------------------------------------------------------------------

struct SCompiled
{
    xmlXPathCompExprPtr original = nullptr;
    xmlXPathCompExprPtr prefixed = nullptr;
    // The same with "[1]" after the last step, for a single node (null when that would change the node).
    xmlXPathCompExprPtr originalFirst = nullptr;
    xmlXPathCompExprPtr prefixedFirst = nullptr;
    SXPathPrefixed rewrite;
    ~SCompiled()
    {
        for (xmlXPathCompExprPtr comp : {original, prefixed, originalFirst, prefixedFirst})
            if (comp)
                xmlXPathFreeCompExpr(comp);
    }
};

// Expressions are compiled once per thread; values from books make many of them unique, so the cache is
// emptied when it grows large.
const SCompiled& Compiled(const QString& xpath)
{
    thread_local QHash<QString, std::shared_ptr<SCompiled>> cache;
    auto it = cache.constFind(xpath);
    if (it != cache.constEnd())
        return *it.value();
    if (cache.size() >= 2000)
        cache.clear();
    auto compiled = std::make_shared<SCompiled>();
    compiled->original = xmlXPathCompile(XmlChars(xpath.toUtf8()));
    compiled->rewrite = PrefixNameTests(xpath);
    if (compiled->rewrite.bChanged)
        compiled->prefixed = xmlXPathCompile(XmlChars(compiled->rewrite.text.toUtf8()));
    if (compiled->rewrite.bFirstByPosition)
    {
        compiled->originalFirst = xmlXPathCompile(XmlChars((xpath + QStringLiteral("[1]")).toUtf8()));
        if (compiled->prefixed)
            compiled->prefixedFirst =
                xmlXPathCompile(XmlChars((compiled->rewrite.text + QStringLiteral("[1]")).toUtf8()));
    }
    return *cache.insert(xpath, compiled).value();
}

// Appends the nodes of a result; namespace nodes are copies owned by the result and are left out.
bool CollectNodes(xmlXPathObjectPtr result, std::vector<xmlNodePtr>& found, bool bFirstOnly)
{
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return false;
    const xmlNodeSetPtr set = result->nodesetval;
    found.reserve(bFirstOnly ? 1 : static_cast<size_t>(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
    {
        xmlNodePtr node = set->nodeTab[i];
        if (!node || node->type == XML_NAMESPACE_DECL)
            continue;
        found.push_back(node);
        if (bFirstOnly)
            break;
    }
    return !found.empty();
}

} // namespace

// ==== Construction
// ==========================================================================================

CXmlDomDoc::CXmlDomDoc()
{
    InitXmlLibrary();
}

CXmlDomDoc::~CXmlDomDoc()
{
    TraceLog(QStringLiteral("Destroying xml document ") + m_bstrDocPath + QStringLiteral(".\n"));
}

quint64 CXmlDomDoc::GetChangeCount() const
{
    return m_pTree ? m_pTree->Changes() : 0;
}

SXmlStamp CXmlDomDoc::GetChangeStamp() const
{
    return m_pTree ? SXmlStamp{m_pTree->Serial(), m_pTree->Changes()} : SXmlStamp();
}

bool CXmlDomDoc::IsNodeOf(const CXmlNode& node) const
{
    return m_pTree && !node.IsNull() && CXmlAccess::Tree(node) == m_pTree;
}

_xmlNode* CXmlDomDoc::Own(const CXmlNode& node) const
{
    return IsNodeOf(node) ? CXmlAccess::Node(node) : nullptr;
}

CXmlNode CXmlDomDoc::Wrap(_xmlNode* node) const
{
    return CXmlAccess::Make(m_pTree, node);
}

bool CXmlDomDoc::IsInTree(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n && IsInDocument(n, m_pTree->Doc());
}

CXmlNode CXmlDomDoc::GetDocumentNode() const
{
    return m_pTree ? Wrap(reinterpret_cast<xmlNodePtr>(m_pTree->Doc())) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetDocumentElement() const
{
    return m_pTree ? Wrap(xmlDocGetRootElement(m_pTree->Doc())) : CXmlNode();
}

// ==== Loading
// ===============================================================================================

namespace
{
void ReportParseError(const QString& reportPath, const SXmlParseError& e)
{
    const QString text =
        QStringLiteral("Error parsing %1:\n\n%2\nAt %3:%4\n%5")
            .arg(reportPath, e.reason, QString::number(e.line), QString::number(e.column), e.sourceText);
    TraceLog(text + QStringLiteral(".\n"));
    PlayOffSound();
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error, QStringLiteral("Voxtrel Message"));
}
// A file that could not be opened for reading, with the reason.
void ReportReadError(const QString& path, int error)
{
    const QString text = QStringLiteral("Cannot read %1:\n%2.").arg(path, RegularFileRefusal(path, error));
    TraceLog(text + QLatin1Char('\n'));
    PlayOffSound();
    ThePrompt().Ask(text, EPromptButtons::Ok, EPromptIcon::Error, QStringLiteral("Voxtrel Message"));
}
} // namespace

void CXmlDomDoc::Adopt(std::shared_ptr<CXmlTree> tree)
{
    m_pTree = std::move(tree);
}

int CXmlDomDoc::Parse(const QByteArray& bytes, const QString& url, int flags, const QString& reportPath)
{
    return AdoptParsed(ParseXmlBytes(bytes, url, flags, m_eContent == EXmlContent::ElementOnly), bytes.size(),
                       reportPath);
}

int CXmlDomDoc::AdoptParsed(SXmlParseOutcome&& outcome, qsizetype sourceBytes, const QString& reportPath)
{
    if (g_bTrace)
        for (const QString& refused : outcome.refusedEntities)
            theLog.Write(QStringLiteral("External resource not read: \"") + refused +
                         QStringLiteral("\".\n"));
    if (!outcome.bOk)
    {
        ReportParseError(reportPath, outcome.error);
        return 0;
    }
    auto tree = std::make_shared<CXmlTree>(std::move(outcome.doc));
    tree->m_bHasDeclaration = outcome.bHasDeclaration;
    tree->m_nSourceBytes = sourceBytes;
    Adopt(std::move(tree));
    return 1;
}

int CXmlDomDoc::Load(const QString& pathIn, int flags)
{
    QString path = pathIn;
    const int exists = FileExists(path);
    if (exists == 0)
    {
        TraceLog(QStringLiteral("Error, file does not exist at the specified path.\n\"") + path +
                 QStringLiteral("\".\n"));
        // Something that is there but no regular file (a FIFO, a folder, a device) is never read, and the
        // user hears why; a missing file is the caller's to report.
        if (!path.isEmpty() && QFileInfo::exists(NormalizeSeparators(path)))
            ReportReadError(QFileInfo(NormalizeSeparators(path)).absoluteFilePath(), EINVAL);
        return 0;
    }
    // A local file is read into a buffer the thread keeps from one load to the next (up to a size): a book's
    // files are read one after the other, and a buffer of the whole file allocated for each costs the
    // allocator more than the read. Taken, not shared, so that a load within a load gets a buffer of its own.
    constexpr qsizetype kKeptReadBuffer = 8 * 1024 * 1024;
    thread_local QByteArray spareBuffer;
    QByteArray bytes = std::move(spareBuffer);
    spareBuffer = QByteArray();
    const auto keepBuffer = qScopeGuard(
        [&bytes]
        {
            if (bytes.capacity() > kKeptReadBuffer || !bytes.isDetached())
                return;
            bytes.resize(0);
            spareBuffer = std::move(bytes);
        });
    // The length of the text read, in UTF-16 characters: what the load answers.
    qsizetype length = 0;
    const auto loaded = [&]
    {
        m_bstrDocPath = path;
        length = qMax<qsizetype>(1, length);
        TraceLog(QStringLiteral("Result = ") + QString::number(length) + QStringLiteral(".\n"));
        SetNamespace();
        m_bModified = false;
        return static_cast<int>(qMin<qsizetype>(length, std::numeric_limits<int>::max()));
    };
    if (exists == 1)
    {
        path = QFileInfo(path).absoluteFilePath();
        TraceLog(QStringLiteral("Loading XML document ") + path + QStringLiteral(".\n"));
        // Parsed already on a read-ahead's thread: the same tree as a parse here would give.
        SXmlReadAheadResult ahead;
        if (CXmlReadAhead::Take(path, flags, m_eContent == EXmlContent::ElementOnly, ahead) &&
            AdoptParsed(std::move(ahead.outcome), ahead.sourceBytes, path))
        {
            m_pTree->FreeElsewhere(std::move(ahead.freeOnThread));
            length = ahead.utf16Length;
            return loaded();
        }
        // Opened without blocking and only as a regular file: it may have become a FIFO since it was looked
        // at. Read straight into the buffer; a file that grows meanwhile is read to its end.
        const int fd = OpenRegularFileFd(path);
        if (fd < 0)
        {
            ReportReadError(path, errno);
            TraceLog(QStringLiteral("Failed.\n"));
            return 0;
        }
        const qint64 read = ReadFdToEnd(fd, kMaxXmlBytes, bytes);
        ::close(fd);
        if (read < 0)
        {
            TraceLog(QStringLiteral("Failed.\n"));
            return 0;
        }
        // Refused unparsed: the parser could take only a part of it.
        if (read > kMaxXmlBytes)
        {
            SXmlParseError e;
            e.reason = XmlTooLargeReason(read);
            ReportParseError(path, e);
            TraceLog(QStringLiteral("Failed.\n"));
            return 0;
        }
    }
    else
    {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        TraceLog(QStringLiteral("Loading XML document ") + path + QStringLiteral(".\n"));
        CVxInternetSession session;
        QString error;
        if (!session.ReadUrl(path, bytes, error))
        {
            TraceLog(error + QStringLiteral("\nFailed.\n"));
            // A local file named by a URL that is there but cannot be read (a FIFO, no permission): why.
            const QUrl url(path);
            if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
                ThePrompt().Ask(error, EPromptButtons::Ok, EPromptIcon::Error,
                                QStringLiteral("Voxtrel Message"));
            return 0;
        }
    }
    // The base of relative references is the file itself; the parser reaches no file or address through it
    // (only the program's own DTDs are ever read).
    if (!Parse(bytes, path, flags, path))
    {
        TraceLog(QStringLiteral("Failed.\n"));
        return 0;
    }
    length = Utf16Length(bytes);
    return loaded();
}

int CXmlDomDoc::LoadXml(const QString& text, int flags)
{
    TraceLog(QStringLiteral("Loading XML from string.\n"));
    if (text.isEmpty())
        return 0;
    // The text is UTF-16 already: an encoding named in its declaration no longer applies.
    const QByteArray bytes = text.toUtf8();
    if (!Parse(bytes, QString(), flags | kParseTextIsUtf8, m_bstrDocPath))
    {
        TraceLog(QStringLiteral("Failed.\n"));
        return 0;
    }
    m_bModified = false;
    SetNamespace();
    return 1;
}

bool CXmlDomDoc::CopyDocument(const CXmlDomDoc& source)
{
    if (!source.m_pTree)
        return false;
    XmlDocPtr copy(xmlCopyDoc(source.m_pTree->Doc(), 1), &xmlFreeDoc);
    if (!copy)
        return false;
    auto tree = std::make_shared<CXmlTree>(std::move(copy));
    tree->m_bHasDeclaration = source.m_pTree->m_bHasDeclaration;
    tree->m_nSourceBytes = source.m_pTree->m_nSourceBytes;
    Adopt(std::move(tree));
    m_eContent = source.m_eContent;
    m_bModified = false;
    SetNamespace();
    return true;
}

int CXmlDomDoc::LoadTemplate(int resourceId)
{
    const QString resource = FindResource(resourceId, QStringLiteral("xml"));
    if (resource.isEmpty())
        return 0;
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QString path = QLatin1Char('#') + QString::number(resourceId);
    if (!Parse(file.readAll(), QString(), 0, path))
        return 0;
    m_bstrDocPath = path;
    m_bModified = false;
    SetNamespace();
    return 1;
}

// ==== Saving
// ================================================================================================

QByteArray CXmlDomDoc::Serialize(const std::vector<const char*>* pDropNames,
                                 std::vector<xmlAttrPtr>* pDropped, const char* element,
                                 const std::vector<const char*>* pElementDropNames,
                                 const std::function<bool(const QByteArray&)>* pSink,
                                 bool bSourceLayout) const
{
    if (!m_pTree)
        return QByteArray();
    xmlDocPtr doc = m_pTree->Doc();
    const bool bMixed = m_eContent == EXmlContent::Mixed;
    // Room for a text as long as the one parsed and some more, so that a large file is not copied again at
    // each doubling of the array; with a sink, room for the pieces it takes.
    constexpr qsizetype kSpillBytes = 1 << 20;
    QByteArray out;
    out.reserve(pSink ? 2 * kSpillBytes : m_pTree->m_nSourceBytes + m_pTree->m_nSourceBytes / 8 + 4096);
    if (m_pTree->m_bHasDeclaration)
    {
        out = "<?xml version=\"";
        out += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
        out += "\" encoding=\"UTF-8\"";
        if (doc->standalone == 1)
            out += " standalone=\"yes\"";
        else if (doc->standalone == 0)
            out += " standalone=\"no\"";
        out += "?>\r\n";
    }
    for (xmlNodePtr node = doc->children; node; node = node->next)
    {
        {
            // The writer hands its text to out as it goes out of scope.
            CXmlWriter writer(doc, bMixed, out);
            if (pDropNames && pDropped)
                writer.DropAttributes(*pDropNames, *pDropped);
            else if (pDropNames && element && pElementDropNames)
                writer.LeaveOutAttributes(*pDropNames, element, *pElementDropNames);
            if (pSink)
                writer.SpillInto(*pSink, kSpillBytes);
            if (bSourceLayout)
                writer.SetSourceLayout();
            writer.Write(node);
        }
        out += "\r\n";
    }
    return out;
}

int CXmlDomDoc::Save(const QString& pathIn)
{
    const QString path = pathIn.isEmpty() ? m_bstrDocPath : pathIn;
    if (path.isEmpty() || !m_pTree)
        return 0;
    return Write(path,
                 [this](const auto* sink) { return Serialize(nullptr, nullptr, nullptr, nullptr, sink); });
}

int CXmlDomDoc::SaveWithoutAttributes(const QString& pathIn, const std::vector<const char*>& names)
{
    const QString path = pathIn.isEmpty() ? m_bstrDocPath : pathIn;
    if (path.isEmpty() || !m_pTree)
        return 0;
    std::vector<xmlAttrPtr> dropped;
    const QByteArray bytes = Serialize(&names, &dropped);
    if (!Write(path, [&bytes](const auto*) { return bytes; }))
        return 0;
    // Only a written file takes the attributes out of the tree: a save that fails, or has nowhere to
    // write, leaves the tree and its modified flag as they were.
    for (xmlAttrPtr attr : dropped)
        Detach(*m_pTree, reinterpret_cast<xmlNodePtr>(attr));
    return 1;
}

int CXmlDomDoc::SaveLeavingOut(const QString& pathIn, const std::vector<const char*>& names,
                               const char* element, const std::vector<const char*>& elementNames)
{
    const QString path = pathIn.isEmpty() ? m_bstrDocPath : pathIn;
    if (path.isEmpty() || !m_pTree)
        return 0;
    return Write(path,
                 [&](const auto* sink) { return Serialize(&names, nullptr, element, &elementNames, sink); });
}

int CXmlDomDoc::Write(const QString& path,
                      const std::function<QByteArray(const std::function<bool(const QByteArray&)>*)>& text)
{
    TraceLog(QStringLiteral("Saving ") + path + QStringLiteral(".\n"));
    CSafeFileWriter file(path);
    // The text goes to the file a piece at a time as it is made (the rest at the end): a book's large files
    // are never held whole.
    const std::function<bool(const QByteArray&)> sink = [&file](const QByteArray& bytes)
    { return file.Write(bytes); };
    const bool bOk = file.Open() && file.Write(text(&sink)) && file.Commit();
    if (!bOk)
    {
        const QString code = QString::number(static_cast<uint>(file.Error()), 16)
                                 .toUpper()
                                 .rightJustified(8, QLatin1Char('0'));
        const QString text = QStringLiteral("Error, failed to save ") + path +
                             QStringLiteral(", error code=") + code + QStringLiteral(".\n");
        TraceLog(text);
        ThePrompt().Ask(text + file.ErrorString(), EPromptButtons::Ok, EPromptIcon::Error);
        return 0;
    }
    m_bstrDocPath = path;
    m_bModified = false;
    TraceLog(QStringLiteral("OK.\n"));
    return 1;
}

void CXmlDomDoc::DumpToFile(const QString& path)
{
    // A debug copy in the program's own work folder, written as it stands: a traced run does not wait for
    // the disc as a safe save's syncs do, long on a busy one.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(Serialize() + '\n');
}

void CXmlDomDoc::SetModified(bool bModified)
{
    m_bModified = bModified;
}

bool CXmlDomDoc::IsModified() const
{
    return m_bModified;
}

void CXmlDomDoc::SetPath(const QString& path)
{
    if (!path.isNull())
        m_bstrDocPath = path;
}

void CXmlDomDoc::SetSelectionLanguage(int language)
{
    if (language == 1)
        TraceLog(QStringLiteral("Selection language set to XPath.\n"));
}

void CXmlDomDoc::SetNamespace(const QString& uri)
{
    m_bstrNamespace.clear();
    if (!m_pTree)
        return;
    if (!uri.isNull())
        m_bstrNamespace = uri;
    else if (xmlNodePtr root = xmlDocGetRootElement(m_pTree->Doc()))
    {
        for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
            if (!ns->prefix)
                m_bstrNamespace = FromXml(ns->href);
    }
    if (!m_bstrNamespace.isEmpty())
        TraceLog(QStringLiteral("Setting namespace: \"") + m_bstrNamespace + QStringLiteral("\".\n"));
}

QString CXmlDomDoc::GetNamespaceUri(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) || !n->ns)
        return QString();
    return FromXml(n->ns->href);
}

QString CXmlDomDoc::LookupNamespaceUri(const CXmlNode& node, const QString& prefix) const
{
    xmlNodePtr n = Own(node);
    if (!n || n->type != XML_ELEMENT_NODE)
        return QString();
    const QByteArray utf8 = prefix.toUtf8();
    xmlNsPtr ns = xmlSearchNs(m_pTree->Doc(), n, prefix.isEmpty() ? nullptr : XmlChars(utf8));
    return ns ? FromXml(ns->href) : QString();
}

bool CXmlDomDoc::DeclareNamespace(const CXmlNode& element, const QString& prefix, const QString& uri)
{
    xmlNodePtr n = Own(element);
    if (!n || n->type != XML_ELEMENT_NODE || prefix.isEmpty() || uri.isEmpty() ||
        xmlValidateNCName(XmlChars(prefix.toUtf8()), 0) != 0)
        return false;
    const QByteArray utf8 = prefix.toUtf8();
    if (xmlNsPtr ns = xmlSearchNs(m_pTree->Doc(), n, XmlChars(utf8)); ns && FromXml(ns->href) == uri)
        return true;
    m_pTree->NoteChange();
    if (!xmlNewNs(n, XmlChars(uri.toUtf8()), XmlChars(utf8)))
        return false;
    m_bModified = true;
    return true;
}

bool CXmlDomDoc::SetSelectionNamespaces(const QString& declarations)
{
    static const QRegularExpression declaration(
        QStringLiteral("\\s*xmlns:([A-Za-z_][A-Za-z0-9_.-]*)\\s*=\\s*(?:'([^']*)'|\"([^\"]*)\")\\s*"));
    QList<QPair<QString, QString>> bindings;
    qsizetype pos = 0;
    while (pos < declarations.size())
    {
        const QRegularExpressionMatch match =
            declaration.match(declarations, pos, QRegularExpression::NormalMatch,
                              QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch() || match.capturedLength() == 0)
            return false;
        bindings.append({match.captured(1), match.hasCaptured(2) ? match.captured(2) : match.captured(3)});
        pos = match.capturedEnd();
    }
    if (bindings.isEmpty())
        return false;
    if (m_pTree)
    {
        if (xmlXPathContextPtr ctxt = m_pTree->XPath(m_bstrNamespace))
            for (const auto& [prefix, uri] : m_selectionPrefixes)
                xmlXPathRegisterNs(ctxt, XmlChars(prefix.toUtf8()), nullptr);
    }
    m_selectionPrefixes.clear();
    for (const auto& [prefix, uri] : bindings)
    {
        if (prefix == QLatin1String("nmsp"))
            SetNamespace(uri);
        else
            m_selectionPrefixes.append({prefix, uri});
    }
    return true;
}

namespace
{

// The first element in document order for which match is true, or null. The walk ends there: the metas a
// file's head holds are found without a look at its body.
template <typename F> xmlNodePtr FirstElementWhere(xmlDocPtr doc, F&& match)
{
    const xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    for (xmlNodePtr cur = root; cur;)
    {
        if (cur->type == XML_ELEMENT_NODE)
        {
            if (match(cur))
                return cur;
            if (cur->children)
            {
                cur = cur->children;
                continue;
            }
        }
        while (cur != root && !cur->next)
            cur = cur->parent;
        if (cur == root)
            return nullptr;
        cur = cur->next;
    }
    return nullptr;
}

// The first element with an unprefixed "name" attribute of this value.
xmlNodePtr FirstElementWithName(xmlDocPtr doc, const QString& name)
{
    const QByteArray wanted = name.toUtf8();
    return FirstElementWhere(doc,
                             [&](xmlNodePtr element)
                             {
                                 const xmlAttrPtr attr = FindPlainAttribute(element, "name");
                                 if (!attr)
                                     return false;
                                 const xmlNodePtr text = attr->children;
                                 if (text && text->type == XML_TEXT_NODE && !text->next && text->content)
                                     return xmlStrEqual(text->content, XmlChars(wanted)) != 0;
                                 return AttributeValue(attr) == name;
                             });
}

// The first element of this local name in no namespace or in the document's own (ns, which may be empty).
xmlNodePtr FirstElementCalled(xmlDocPtr doc, const char* local, const QByteArray& ns)
{
    return FirstElementWhere(doc,
                             [&](xmlNodePtr element)
                             {
                                 return xmlStrEqual(element->name, reinterpret_cast<const xmlChar*>(local)) &&
                                        (!element->ns || (!ns.isEmpty() && element->ns->href &&
                                                          xmlStrEqual(element->ns->href, XmlChars(ns))));
                             });
}

} // namespace

// ==== Metadata
// ==============================================================================================

QString CXmlDomDoc::GetMeta(const QString& name)
{
    if (name.isEmpty() || !m_pTree)
        return QString();
    const xmlNodePtr meta = FirstElementWithName(m_pTree->Doc(), name);
    return meta ? AttributeValue(FindPlainAttribute(meta, "content")) : QString();
}

void CXmlDomDoc::SetMeta(const QString& name, const QString& value)
{
    if (name.isNull() || value.isNull() || !m_pTree)
        return;
    xmlNodePtr meta = FirstElementWithName(m_pTree->Doc(), name);
    const QByteArray ns = m_bstrNamespace.toUtf8();
    if (!meta)
    {
        if (value.isEmpty())
            return;
        xmlNodePtr head = FirstElementCalled(m_pTree->Doc(), "head", ns);
        if (!head)
            return;
        // The new meta lives in the namespace of its head, as it will once the file is read again.
        const QString uri = head->ns ? FromXml(head->ns->href) : QString();
        CBstrArray attributes{QStringLiteral("name=") + name};
        CXmlNode created =
            InsertChildNode(Wrap(head), QStringLiteral("meta"), &attributes, Wrap(head->children), uri);
        SetAttribute(created, QStringLiteral("content"), value);
        return;
    }
    if (!value.isEmpty())
    {
        SetAttribute(Wrap(meta), QStringLiteral("content"), value);
        return;
    }
    const xmlNodePtr dcMetadata = FirstElementCalled(m_pTree->Doc(), "dc-metadata", ns);
    if (dcMetadata && meta->parent == dcMetadata)
        RemoveNode(Wrap(meta));
}

bool CXmlDomDoc::MayHaveElementNamed(const char* localName) const
{
    if (!m_pTree)
        return false;
    const xmlDocPtr doc = m_pTree->Doc();
    if (!doc || !doc->dict || m_pTree->Changes() != 0)
        return true;
    return xmlDictExists(doc->dict, BAD_CAST localName, -1) != nullptr;
}

// ==== Selection
// =============================================================================================

namespace
{
// The element name of an expression "//name" (a plain name, nothing else); false for any other expression.
bool IsDescendantNameTest(const QString& xpath, char (&name)[64])
{
    return xpath.startsWith(QLatin1String("//")) && PlainName(xpath.mid(2), name) && IsSimpleNcName(name);
}
} // namespace

int CXmlDomDoc::Select(const QString& xpath, _xmlNode* start, bool bRetry, std::vector<_xmlNode*>& found,
                       bool bFirstOnly)
{
    found.clear();
    if (!m_pTree || xpath.isEmpty())
        return 0;
    char name[64];
    xmlDocPtr doc = m_pTree->Doc();
    if (bFirstOnly && (!start || start == reinterpret_cast<xmlNodePtr>(doc)) &&
        IsDescendantNameTest(xpath, name))
    {
        // The first "//name" of the document, as the expression and its retry below would give it, found by a
        // walk that ends there instead of an evaluation over the whole tree: the first element of the name in
        // no namespace (the first run, skipped as below when no element lacks a namespace), else the first in
        // the bound namespace (the retry).
        const bool bFirstRun = !(bRetry && !m_pTree->HasNoNsElements());
        const bool bRetryRun = bRetry && !m_bstrNamespace.isEmpty();
        const QByteArray uri = m_bstrNamespace.toUtf8();
        xmlNodePtr inNamespace = nullptr;
        xmlNodePtr first = FirstElementWhere(doc,
                                             [&](xmlNodePtr element)
                                             {
                                                 if (!xmlStrEqual(element->name, BAD_CAST name))
                                                     return false;
                                                 if (!element->ns)
                                                     return bFirstRun;
                                                 if (bRetryRun && !inNamespace && element->ns->href &&
                                                     xmlStrEqual(element->ns->href, XmlChars(uri)))
                                                 {
                                                     inNamespace = element;
                                                     return !bFirstRun;
                                                 }
                                                 return false;
                                             });
        if (!first)
            first = inNamespace;
        if (first)
            found.push_back(first);
        return static_cast<int>(found.size());
    }
    xmlXPathContextPtr ctxt = m_pTree->XPath(m_bstrNamespace);
    if (!ctxt)
        return 0;
    for (const auto& [prefix, uri] : m_selectionPrefixes)
        xmlXPathRegisterNs(ctxt, XmlChars(prefix.toUtf8()), XmlChars(uri.toUtf8()));
    if (!start)
        start = reinterpret_cast<xmlNodePtr>(m_pTree->Doc());
    const SCompiled& compiled = Compiled(xpath);
    auto run = [&](xmlXPathCompExprPtr comp)
    {
        if (!comp)
            return false;
        ctxt->node = start;
        XmlXPathObjectPtr result(xmlXPathCompiledEval(comp, ctxt), &xmlXPathFreeObject);
        return CollectNodes(result.get(), found, bFirstOnly);
    };
    // When every element has a namespace, an expression whose every alternative needs an unprefixed element
    // can select nothing: its first run is skipped, which gives the same result. The tree's answer covers
    // what is in it or went through it, not a new element that was never inserted: a start outside the
    // tree runs the first form.
    const bool bSkipFirst = bRetry && compiled.rewrite.bNeedsPrefix && !m_pTree->HasNoNsElements() &&
                            IsInDocument(start, m_pTree->Doc());
    // For one node, a path that can stop at its first match ("following::par[1]") is run in that form.
    const bool bFirstForm = bFirstOnly && compiled.originalFirst;
    if (!bSkipFirst && run(bFirstForm ? compiled.originalFirst : compiled.original))
        return static_cast<int>(found.size());
    if (bRetry && compiled.prefixed && !m_bstrNamespace.isEmpty() &&
        run(bFirstForm && compiled.prefixedFirst ? compiled.prefixedFirst : compiled.prefixed))
        return static_cast<int>(found.size());
    found.clear();
    return 0;
}

int CXmlDomDoc::SelectSingleNode(const QString& xpath, CXmlNode& node, const CXmlNode& context)
{
    node.Reset();
    if (!m_pTree || xpath.isEmpty())
        return 0;
    xmlNodePtr start = nullptr;
    if (!context.IsNull())
    {
        start = Own(context);
        if (!start)
            return 0;
    }
    std::vector<xmlNodePtr> found;
    if (!Select(xpath, start, true, found, true))
        return 0;
    node = Wrap(found.front());
    return 1;
}

int CXmlDomDoc::SelectNodes(const QString& xpath, CXmlNodeList& list, const CXmlNode& context)
{
    if (!m_pTree || xpath.isEmpty())
        return 0;
    xmlNodePtr start = nullptr;
    if (!context.IsNull())
        start = Own(context);
    else
        start = xmlDocGetRootElement(m_pTree->Doc());
    if (!start)
        return 0;
    std::vector<xmlNodePtr> found;
    const int count = Select(xpath, start, true, found, false);
    list = CXmlAccess::MakeList(m_pTree, std::move(found));
    return count;
}

CXmlNode CXmlDomDoc::SelectByName(const QString& name)
{
    std::vector<xmlNodePtr> found;
    if (name.isEmpty() || !Select(QStringLiteral("//") + name, nullptr, false, found, true))
        return CXmlNode();
    return Wrap(found.front());
}

CXmlNodeList CXmlDomDoc::ElementsNamed(const char* localName) const
{
    std::vector<xmlNodePtr> found;
    if (m_pTree && localName)
        WalkTree(reinterpret_cast<xmlNodePtr>(m_pTree->Doc()),
                 [&](xmlNodePtr cur)
                 {
                     if (cur->type == XML_ELEMENT_NODE && xmlStrEqual(cur->name, BAD_CAST localName))
                         found.push_back(cur);
                     return true;
                 });
    return CXmlAccess::MakeList(m_pTree, std::move(found));
}

CXmlNode CXmlDomDoc::FindElementByAttribute(const char* name, const QString& value,
                                            const CXmlNode& after) const
{
    if (!m_pTree || !name || (!after.IsNull() && !IsNodeOf(after)))
        return CXmlNode();
    const QByteArray wanted = value.toUtf8();
    xmlNodePtr found = nullptr;
    const auto visit = [&](xmlNodePtr cur)
    {
        if (found)
            return false;
        if (cur->type == XML_ELEMENT_NODE)
            if (xmlAttrPtr attr = FindPlainAttribute(cur, name))
            {
                const xmlNodePtr text = attr->children;
                if (text && text->type == XML_TEXT_NODE && !text->next && text->content)
                {
                    if (text->content && wanted == reinterpret_cast<const char*>(text->content))
                        found = cur;
                }
                else if (AttributeValue(attr) == value)
                    found = cur;
            }
        return !found;
    };
    if (after.IsNull())
    {
        WalkTree(reinterpret_cast<xmlNodePtr>(m_pTree->Doc()), visit);
        return Wrap(found);
    }
    xmlNodePtr start = CXmlAccess::Node(after);
    if (start->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    for (xmlNodePtr n = start; n && !found && n->type != XML_DOCUMENT_NODE; n = n->parent)
        for (xmlNodePtr sibling = n->next; sibling && !found; sibling = sibling->next)
            WalkTree(sibling, visit);
    return Wrap(found);
}

CXmlNode CXmlDomDoc::CreateElementAt(const QString& xpath, const QString& name, const CBstrArray* attributes,
                                     const CXmlNode& refChild, const QString& namespaceUri)
{
    std::vector<xmlNodePtr> found;
    if (!Select(xpath, nullptr, false, found, true))
        return CXmlNode();
    return InsertChildNode(Wrap(found.front()), name, attributes, refChild, namespaceUri);
}

// ==== Creation and structure
// ================================================================================

CXmlNode CXmlDomDoc::CreateNode(EXmlNodeType type, const QString& name, const QString& namespaceUri)
{
    if (!m_pTree)
        return CXmlNode();
    xmlDocPtr doc = m_pTree->Doc();
    const QByteArray qname = name.toUtf8();
    xmlNodePtr node = nullptr;
    switch (type)
    {
    case EXmlNodeType::Element:
    {
        if (xmlValidateQName(XmlChars(qname), 0) != 0)
            break;
        const qsizetype colon = qname.indexOf(':');
        if (namespaceUri.isEmpty())
        {
            node = xmlNewDocNode(doc, nullptr, XmlChars(qname), nullptr);
            break;
        }
        const QByteArray prefix = colon > 0 ? qname.left(colon) : QByteArray();
        const QByteArray local = colon > 0 ? qname.mid(colon + 1) : qname;
        node = xmlNewDocNode(doc, nullptr, XmlChars(local), nullptr);
        if (node)
        {
            const QByteArray uri = namespaceUri.toUtf8();
            xmlNsPtr ns = xmlNewNs(node, XmlChars(uri), prefix.isEmpty() ? nullptr : XmlChars(prefix));
            xmlSetNs(node, ns);
        }
        break;
    }
    case EXmlNodeType::Attribute:
        if (xmlValidateQName(XmlChars(qname), 0) == 0)
            node = reinterpret_cast<xmlNodePtr>(xmlNewDocProp(doc, XmlChars(qname), BAD_CAST ""));
        break;
    case EXmlNodeType::Text:
        node = xmlNewDocText(doc, BAD_CAST "");
        break;
    default:
        break;
    }
    if (!node)
    {
        TraceLog(QStringLiteral("Error, failed to create new node; type=%1, name=\"%2\", namespace=\"%3\".\n")
                     .arg(static_cast<int>(type))
                     .arg(name, namespaceUri));
        return CXmlNode();
    }
    m_pTree->KeepDetached(node);
    return Wrap(node);
}

CXmlNode CXmlDomDoc::CreateProcessingInstruction(const QString& target, const QString& data)
{
    if (!m_pTree)
        return CXmlNode();
    const QByteArray name = target.toUtf8();
    const QByteArray content = data.toUtf8();
    xmlNodePtr node = nullptr;
    if (xmlValidateNCName(XmlChars(name), 0) == 0 && !content.contains("?>"))
        node = xmlNewDocPI(m_pTree->Doc(), XmlChars(name), XmlChars(content));
    if (!node)
    {
        TraceLog(QStringLiteral("Error, failed to create processing instruction \"%1\".\n").arg(target));
        return CXmlNode();
    }
    m_pTree->KeepDetached(node);
    return Wrap(node);
}

namespace
{
void TraceAttributeFailure(const QString& name)
{
    TraceLog(QStringLiteral("Error, failed to create new attribute: \"") + name + QStringLiteral("\".\n"));
}

// A name CreateAttribute accepts (traced when it is not).
bool IsValidAttributeName(const QString& name)
{
    if (xmlValidateQName(XmlChars(name.toUtf8()), 0) == 0)
        return true;
    TraceAttributeFailure(name);
    return false;
}
} // namespace

CXmlNode CXmlDomDoc::CreateAttribute(const CXmlNode& element, const QString& name)
{
    xmlNodePtr node = Own(element);
    if (!node || node->type != XML_ELEMENT_NODE)
    {
        TraceAttributeFailure(name);
        return CXmlNode();
    }
    if (!IsValidAttributeName(name))
        return CXmlNode();
    if (xmlAttrPtr existing = FindAttribute(node, name))
        return Wrap(reinterpret_cast<xmlNodePtr>(existing));
    const QByteArray qname = name.toUtf8();
    if (HasUnboundPrefix(node, qname))
    {
        TraceAttributeFailure(name);
        return CXmlNode();
    }
    m_pTree->NoteChange();
    xmlAttrPtr attr = xmlSetProp(node, XmlChars(qname), BAD_CAST "");
    if (!attr)
    {
        TraceAttributeFailure(name);
        return CXmlNode();
    }
    return Wrap(reinterpret_cast<xmlNodePtr>(attr));
}

CXmlNode CXmlDomDoc::InsertBefore(const CXmlNode& parent, const CXmlNode& newChild, const CXmlNode& refChild)
{
    xmlNodePtr p = Own(parent);
    xmlNodePtr child = Own(newChild);
    xmlNodePtr ref = refChild.IsNull() ? nullptr : Own(refChild);
    if (!p || !child || (!refChild.IsNull() && !ref))
        return CXmlNode();
    if (p->type == XML_DOCUMENT_NODE)
    {
        // A document holds one element and no text.
        xmlNodePtr root = xmlDocGetRootElement(m_pTree->Doc());
        if ((child->type == XML_ELEMENT_NODE && root && root != child) || child->type == XML_TEXT_NODE ||
            child->type == XML_CDATA_SECTION_NODE || child->type == XML_ENTITY_REF_NODE)
            return CXmlNode();
    }
    xmlNodePtr oldParent = child->parent;
    xmlNodePtr oldNext = child->next;
    if (!LinkChild(p, child, ref))
        return CXmlNode();
    if (!BindLiteralPrefixes(m_pTree->Doc(), child, false))
    {
        // Put back where it was: a name with an undeclared prefix is never written.
        if (oldParent)
            LinkChild(oldParent, child, oldNext);
        else
            xmlUnlinkNode(child);
        TraceLog(QStringLiteral("Error, failed to insert node: \"") + QualifiedName(child) +
                 QStringLiteral("\" uses a prefix that is not declared there.\n"));
        return CXmlNode();
    }
    BindLiteralPrefixes(m_pTree->Doc(), child, true);
    m_pTree->NoteChange();
    AdoptNamespace(m_pTree->Doc(), child);
    ReconcileNamespaces(child);
    m_pTree->NoteSubtree(child);
    return newChild;
}

namespace
{
// An element made with a prefixed name declares its prefix itself (CreateNode); in a place where the same
// prefix is bound to the same URI already that declaration goes, and the element uses the one in scope.
void UseBindingInScope(xmlDocPtr doc, xmlNodePtr node)
{
    xmlNsPtr own = node->nsDef;
    if (!own || own->next || !own->prefix || node->ns != own || !node->parent)
        return;
    xmlNsPtr inScope = xmlSearchNs(doc, node->parent, own->prefix);
    if (!inScope || !xmlStrEqual(inScope->href, own->href))
        return;
    node->ns = inScope;
    node->nsDef = nullptr;
    xmlFreeNs(own);
}
} // namespace

CXmlNode CXmlDomDoc::InsertNewElement(const CXmlNode& parent, const QString& name, const CXmlNode& refChild)
{
    // A new element without children, attributes or declarations, of a name without a prefix, under an
    // element: what CreateNode and InsertBefore do for it comes down to linking it and giving it the default
    // namespace in scope (nothing else of it can need a binding), and it never needs keeping as detached.
    char plain[64];
    xmlNodePtr p = Own(parent);
    xmlNodePtr ref = refChild.IsNull() ? nullptr : Own(refChild);
    if (!p || p->type != XML_ELEMENT_NODE || (!refChild.IsNull() && (!ref || ref->parent != p)) ||
        !PlainName(name, plain) ||
        (!m_pTree->KnownName(plain, static_cast<size_t>(name.size())) && !IsSimpleNcName(plain)))
        return CXmlNode();
    xmlDocPtr doc = m_pTree->Doc();
    const xmlChar* interned = m_pTree->InternName(plain, static_cast<size_t>(name.size()));
    xmlNodePtr node = interned ? xmlNewDocNodeEatName(doc, nullptr, const_cast<xmlChar*>(interned), nullptr)
                               : xmlNewDocNode(doc, nullptr, BAD_CAST plain, nullptr);
    if (!node)
        return CXmlNode();
    if (!LinkChild(p, node, ref))
    {
        xmlFreeNode(node);
        return CXmlNode();
    }
    xmlNsPtr ns = xmlSearchNs(doc, node, nullptr);
    if (ns && ns->href && *ns->href)
        node->ns = ns;
    m_pTree->NoteChange();
    m_pTree->NoteSubtree(node);
    return Wrap(node);
}

CXmlNode CXmlDomDoc::InsertChildNode(const CXmlNode& parent, const QString& name,
                                     const CBstrArray* attributes, const CXmlNode& refChild,
                                     const QString& namespaceUri)
{
    CXmlNode inserted = namespaceUri.isEmpty() ? InsertNewElement(parent, name, refChild) : CXmlNode();
    if (!inserted)
    {
        const CXmlNode element = CreateNode(EXmlNodeType::Element, name, namespaceUri);
        inserted = element ? InsertBefore(parent, element, refChild) : CXmlNode();
    }
    if (!inserted)
    {
        if (g_bTrace)
        {
            const QString text = QStringLiteral("<%1 parent=\"%2\" refchild=\"%3\"\n")
                                     .arg(name, GetAttribute(parent, QStringLiteral("id")),
                                          GetAttribute(refChild, QStringLiteral("id")));
            theLog.Write(QStringLiteral("Error, failed to insert node:\n") + text);
            MessageBoxById(kMsgInsertFailed, text);
        }
        return CXmlNode();
    }
    if (!namespaceUri.isEmpty())
        UseBindingInScope(m_pTree->Doc(), Own(inserted));
    if (attributes)
    {
        for (const QString& entry : *attributes)
        {
            const QString attrName = CBstrArray::GetName(entry);
            const QString value = CBstrArray::GetValue(entry);
            // A value makes the attribute as CreateAttribute would, once its name is known to be good; an
            // empty one goes through CreateAttribute, which leaves or removes an attribute as it always has.
            const bool bMade = !value.isEmpty() ? IsValidAttributeName(attrName) &&
                                                      !HasUnboundPrefix(Own(inserted), attrName.toUtf8())
                                                : !CreateAttribute(inserted, attrName).IsNull();
            if (!bMade)
            {
                MessageBoxById(kMsgAttributeFailed);
                continue;
            }
            SetAttribute(inserted, attrName, value);
        }
    }
    m_bModified = true;
    return inserted;
}

CXmlNode CXmlDomDoc::RemoveChild(const CXmlNode& parent, const CXmlNode& child)
{
    xmlNodePtr p = Own(parent);
    xmlNodePtr c = Own(child);
    if (!p || !c || c->parent != p || c->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    Detach(*m_pTree, c);
    return child;
}

CXmlNode CXmlDomDoc::RemoveNode(const CXmlNode& node)
{
    xmlNodePtr n = Own(node);
    if (!n || !n->parent || n->type == XML_DTD_NODE)
        return CXmlNode();
    Detach(*m_pTree, n);
    return node;
}

CXmlNode CXmlDomDoc::ReplaceChild(const CXmlNode& parent, const CXmlNode& newChild, const CXmlNode& oldChild)
{
    xmlNodePtr old = Own(oldChild);
    if (!old || old->parent != Own(parent) || !InsertBefore(parent, newChild, oldChild))
        return CXmlNode();
    return RemoveChild(parent, oldChild);
}

CXmlNode CXmlDomDoc::CloneNode(const CXmlNode& node, bool bDeep)
{
    xmlNodePtr n = Own(node);
    if (!n || n->type == XML_DOCUMENT_NODE || n->type == XML_DTD_NODE)
        return CXmlNode();
    xmlNodePtr copy =
        n->type == XML_ATTRIBUTE_NODE
            ? reinterpret_cast<xmlNodePtr>(xmlCopyProp(nullptr, reinterpret_cast<xmlAttrPtr>(n)))
            : xmlDocCopyNode(n, m_pTree->Doc(), bDeep ? 1 : 2);
    if (!copy)
        return CXmlNode();
    m_pTree->KeepDetached(copy);
    return Wrap(copy);
}

CXmlNode CXmlDomDoc::ImportNode(const CXmlDomDoc& source, const CXmlNode& node, bool bDeep)
{
    xmlNodePtr n = source.Own(node);
    if (!m_pTree || !n || n->type == XML_DOCUMENT_NODE || n->type == XML_DTD_NODE ||
        n->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    xmlNodePtr copy = xmlDocCopyNode(n, m_pTree->Doc(), bDeep ? 1 : 2);
    if (!copy)
        return CXmlNode();
    // The copy may bring ids this tree has not seen.
    m_pTree->ForgetIdCache();
    m_pTree->KeepDetached(copy);
    return Wrap(copy);
}

void CXmlDomDoc::MoveChildren(const CXmlNode& target, const CXmlNode& source)
{
    xmlNodePtr t = Own(target);
    xmlNodePtr s = Own(source);
    if (!t || !s || t == s)
        return;
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr c = s->children; c; c = c->next)
        children.push_back(c);
    for (xmlNodePtr c : children)
        InsertBefore(target, Wrap(c), CXmlNode());
}

CXmlNode CXmlDomDoc::GetParentNode(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(n->parent) : CXmlNode();
}

namespace
{
bool IsTreeChild(xmlNodePtr node)
{
    return node && IsChildKind(node);
}

xmlNodePtr NextTreeSibling(xmlNodePtr node)
{
    xmlNodePtr n = node->next;
    while (n && !IsTreeChild(n))
        n = n->next;
    return n;
}

xmlNodePtr FirstTreeChild(xmlNodePtr node)
{
    if (!IsContainer(node))
        return nullptr;
    xmlNodePtr n = node->children;
    while (n && !IsTreeChild(n))
        n = n->next;
    return n;
}
} // namespace

CXmlNode CXmlDomDoc::GetNextNode(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || n->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    if (xmlNodePtr child = FirstTreeChild(n))
        return Wrap(child);
    for (xmlNodePtr cur = n; cur && cur->type != XML_DOCUMENT_NODE; cur = cur->parent)
        if (xmlNodePtr next = NextTreeSibling(cur))
            return Wrap(next);
    return CXmlNode();
}

CXmlNode CXmlDomDoc::GetFirstChild(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(FirstTreeChild(n)) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetNextSibling(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n && n->type != XML_ATTRIBUTE_NODE ? Wrap(NextTreeSibling(n)) : CXmlNode();
}

int IsParagraphNode(const CXmlNode& node)
{
    xmlNodePtr n = CXmlAccess::Node(node);
    return n && n->type == XML_ELEMENT_NODE ? IsParagraphTag(QualifiedName(n)) : 0;
}

CXmlNode CXmlDomDoc::GetPreviousSibling(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || n->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    xmlNodePtr p = n->prev;
    while (p && !IsTreeChild(p))
        p = p->prev;
    return Wrap(p);
}

namespace
{
xmlNodePtr ElementParent(xmlNodePtr n)
{
    return n->parent && n->parent->type == XML_ELEMENT_NODE ? n->parent : nullptr;
}

xmlNodePtr ElementAfter(xmlNodePtr n)
{
    if (n->type == XML_ATTRIBUTE_NODE)
        return nullptr;
    for (n = n->next; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

xmlNodePtr FirstElementChild(xmlNodePtr n)
{
    if (!IsContainer(n))
        return nullptr;
    for (n = n->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE)
            return n;
    return nullptr;
}

xmlNodePtr ElementFollowing(xmlNodePtr n)
{
    for (; n; n = ElementParent(n))
        if (xmlNodePtr next = ElementAfter(n))
            return next;
    return nullptr;
}
} // namespace

namespace
{
// Compared here, where most names differ in their first letter, without a call for each.
bool IsElementNamedAnyOf(xmlNodePtr n, std::initializer_list<const char*> names)
{
    if (n->type != XML_ELEMENT_NODE || !n->name)
        return false;
    const char* own = reinterpret_cast<const char*>(n->name);
    for (const char* name : names)
        if (own[0] == name[0] && std::strcmp(own, name) == 0)
            return true;
    return false;
}

// A container that holds no element but such hollow containers; the look stops at the first child element
// that holds something.
bool IsHollowContainer(xmlNodePtr n, std::initializer_list<const char*> containers)
{
    if (!IsElementNamedAnyOf(n, containers))
        return false;
    for (xmlNodePtr child = FirstElementChild(n); child; child = ElementAfter(child))
        if (!IsHollowContainer(child, containers))
            return false;
    return true;
}

// The first element after the node's subtree in document order, inside top's subtree; null past its end.
xmlNodePtr ElementFollowingWithin(xmlNodePtr n, xmlNodePtr top)
{
    for (; n && n != top; n = ElementParent(n))
        if (xmlNodePtr next = ElementAfter(n))
            return next;
    return nullptr;
}
} // namespace

CXmlNodeList CXmlDomDoc::HollowContainersBelow(const CXmlNode& top,
                                               std::initializer_list<const char*> containers,
                                               const CXmlNode& except) const
{
    std::vector<xmlNodePtr> found;
    const xmlNodePtr t = Own(top);
    const xmlNodePtr skipped = Own(except);
    for (xmlNodePtr x = t ? FirstElementChild(t) : nullptr; x;)
    {
        if (x != skipped && IsHollowContainer(x, containers))
        {
            found.push_back(x);
            x = ElementFollowingWithin(x, t);
        }
        else if (IsElementNamedAnyOf(x, containers))
        {
            const xmlNodePtr child = FirstElementChild(x);
            x = child ? child : ElementFollowingWithin(x, t);
        }
        else
            x = ElementFollowingWithin(x, t);
    }
    return CXmlAccess::MakeList(m_pTree, std::move(found));
}

CXmlNode CXmlDomDoc::GetParentElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(ElementParent(n)) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetFirstChildElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(FirstElementChild(n)) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetLastChildElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || !IsContainer(n))
        return CXmlNode();
    for (n = n->last; n; n = n->prev)
        if (n->type == XML_ELEMENT_NODE)
            return Wrap(n);
    return CXmlNode();
}

CXmlNode CXmlDomDoc::GetNextSiblingElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(ElementAfter(n)) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetPreviousSiblingElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || n->type == XML_ATTRIBUTE_NODE)
        return CXmlNode();
    for (n = n->prev; n; n = n->prev)
        if (n->type == XML_ELEMENT_NODE)
            return Wrap(n);
    return CXmlNode();
}

CXmlNode CXmlDomDoc::GetFollowingElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    return n ? Wrap(ElementFollowing(n)) : CXmlNode();
}

CXmlNode CXmlDomDoc::GetNextElement(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return CXmlNode();
    xmlNodePtr child = FirstElementChild(n);
    return Wrap(child ? child : ElementFollowing(n));
}

// ==== Names, attributes, text
// ===============================================================================

EXmlNodeType CXmlDomDoc::GetNodeType(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return EXmlNodeType::None;
    switch (n->type)
    {
    case XML_ELEMENT_NODE:
        return EXmlNodeType::Element;
    case XML_ATTRIBUTE_NODE:
        return EXmlNodeType::Attribute;
    case XML_TEXT_NODE:
        return EXmlNodeType::Text;
    case XML_CDATA_SECTION_NODE:
        return EXmlNodeType::CData;
    case XML_ENTITY_REF_NODE:
        return EXmlNodeType::EntityReference;
    case XML_PI_NODE:
        return EXmlNodeType::ProcessingInstruction;
    case XML_COMMENT_NODE:
        return EXmlNodeType::Comment;
    case XML_DOCUMENT_NODE:
        return EXmlNodeType::Document;
    case XML_DTD_NODE:
        return EXmlNodeType::DocumentType;
    default:
        return EXmlNodeType::None;
    }
}

QString CXmlDomDoc::GetNodeName(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return QString();
    switch (n->type)
    {
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    default:
        return QualifiedName(n);
    }
}

QString CXmlDomDoc::GetLocalName(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n || (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE))
        return GetNodeName(node);
    return FromXml(n->name);
}

bool CXmlDomDoc::IsElementNamed(const CXmlNode& node, const char* localName) const
{
    xmlNodePtr n = Own(node);
    return n && n->type == XML_ELEMENT_NODE && localName && xmlStrEqual(n->name, BAD_CAST localName);
}

namespace
{
xmlNodePtr ElementNamedFrom(xmlNodePtr node, const char* localName)
{
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST localName))
            return node;
    return nullptr;
}
} // namespace

bool CXmlDomDoc::HasElementWithAttribute(const CXmlNode& top, const char* localName, const char* attribute,
                                         const char* const* values) const
{
    return HasElementWithAnyAttribute(top, {SAttributeTest{localName, attribute, values}});
}

bool CXmlDomDoc::HasElementWithAnyAttribute(const CXmlNode& top,
                                            std::initializer_list<SAttributeTest> tests) const
{
    xmlNodePtr n = Own(top);
    if (!n)
        return false;
    const auto passes = [](xmlNodePtr cur, const SAttributeTest& test)
    {
        // The first letter is compared in place: most elements fail every test on it.
        if (!test.localName || !test.attribute || !cur->name || cur->name[0] != static_cast<xmlChar>(test.localName[0]) ||
            !xmlStrEqual(cur->name, BAD_CAST test.localName))
            return false;
        const xmlAttrPtr attr = FindPlainAttribute(cur, test.attribute);
        if (test.bAbsent || !attr)
            return test.bAbsent == !attr;
        if (!test.values)
            return true;
        xmlChar* value = xmlNodeListGetString(cur->doc, attr->children, 1);
        const xmlChar* text = value ? value : BAD_CAST "";
        bool bFound = false;
        // A letter beyond ASCII may fold to an ASCII one in another letter case: such a value counts.
        for (const xmlChar* c = text; *c && !bFound; ++c)
            bFound = *c >= 0x80;
        for (const char* const* v = test.values; *v && !bFound; ++v)
            bFound = xmlStrcasecmp(text, BAD_CAST * v) == 0;
        xmlFree(value);
        return bFound;
    };
    bool bFound = false;
    WalkTree(n,
             [&](xmlNodePtr cur)
             {
                 if (bFound)
                     return false;
                 if (cur->type != XML_ELEMENT_NODE)
                     return true;
                 for (const SAttributeTest& test : tests)
                     bFound = bFound || passes(cur, test);
                 return !bFound;
             });
    return bFound;
}

CXmlNode CXmlDomDoc::FirstChildElement(const CXmlNode& parent, const char* localName) const
{
    xmlNodePtr n = Own(parent);
    return n && localName && IsContainer(n) ? Wrap(ElementNamedFrom(n->children, localName)) : CXmlNode();
}

CXmlNode CXmlDomDoc::NextSiblingElement(const CXmlNode& node, const char* localName) const
{
    xmlNodePtr n = Own(node);
    return n && localName && n->type != XML_ATTRIBUTE_NODE ? Wrap(ElementNamedFrom(n->next, localName))
                                                           : CXmlNode();
}

int CXmlDomDoc::IsNodeName(const CXmlNode& node, const QString& name) const
{
    if (name.isEmpty() || !Own(node))
        return 0;
    return GetNodeName(node) == name ? 1 : 0;
}

QString CXmlDomDoc::GetAttribute(const CXmlNode& node, const QString& name) const
{
    return AttributeValue(FindAttribute(Own(node), name));
}

namespace
{
// An attribute's value as GetAttributeUtf8 gives it.
QByteArrayView AttributeUtf8(xmlAttrPtr attr, QByteArray& buffer)
{
    static const char kEmpty[] = "";
    const xmlNodePtr child = attr->children;
    if (!child)
        return QByteArrayView(kEmpty, 0);
    if (child->type == XML_TEXT_NODE && !child->next)
        return child->content ? QByteArrayView(reinterpret_cast<const char*>(child->content))
                              : QByteArrayView(kEmpty, 0);
    xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
    buffer = QByteArray(value ? reinterpret_cast<const char*>(value) : kEmpty);
    xmlFree(value);
    return buffer.isEmpty() ? QByteArrayView(kEmpty, 0) : QByteArrayView(buffer);
}
} // namespace

QByteArrayView CXmlDomDoc::GetAttributeUtf8(const CXmlNode& node, const char* name, QByteArray& buffer) const
{
    const xmlNodePtr n = Own(node);
    if (!n || n->type != XML_ELEMENT_NODE || !name || !name[0])
        return QByteArrayView();
    const xmlAttrPtr attr = FindPlainAttribute(n, name);
    return attr ? AttributeUtf8(attr, buffer) : QByteArrayView();
}

void CXmlDomDoc::VisitAttribute(const CXmlNode& top, const char* name,
                                const std::function<bool(const CXmlNode&, QByteArrayView)>& visit) const
{
    const xmlNodePtr t = Own(top);
    if (!t || !name || !name[0])
        return;
    QByteArray buffer;
    bool bGoOn = true;
    WalkTree(t,
             [&](xmlNodePtr cur)
             {
                 if (bGoOn && cur->type == XML_ELEMENT_NODE)
                     if (const xmlAttrPtr attr = FindPlainAttribute(cur, name))
                         bGoOn = visit(Wrap(cur), AttributeUtf8(attr, buffer));
                 return bGoOn;
             });
}

bool CXmlDomDoc::HasAttribute(const CXmlNode& node, const QString& name) const
{
    return FindAttribute(Own(node), name) != nullptr;
}

bool CXmlDomDoc::HasAttributeValue(const CXmlNode& node, const QString& name) const
{
    const xmlAttrPtr attr = FindAttribute(Own(node), name);
    if (!attr || !attr->children)
        return false;
    if (attr->children->type == XML_TEXT_NODE && !attr->children->next)
        return attr->children->content && attr->children->content[0];
    return !AttributeValue(attr).isEmpty();
}

namespace
{
// Whether an attribute without a namespace can be an ID of the document: in HTML, or where its DTD declares
// attributes (libxml2 finds no declaration, so no ID, in a DTD without any).
bool MayHoldDeclaredIds(xmlDocPtr doc)
{
    return doc->type == XML_HTML_DOCUMENT_NODE || (doc->intSubset && doc->intSubset->attributes) ||
           (doc->extSubset && doc->extSubset->attributes);
}

// A new attribute without a namespace appended to the element, as xmlNewProp makes it (an id of the DTD is
// registered), its value in a node of NewTextNode. The name is taken as the dictionary holds it when
// interned is not null.
xmlAttrPtr NewPlainAttribute(xmlNodePtr n, const char* name, const xmlChar* interned, const xmlChar* text,
                             qsizetype length)
{
    xmlNodePtr value = NewTextNode(n->doc, text, length);
    if (!value)
        return nullptr;
    const xmlAttrPtr attr = interned
                                ? xmlNewNsPropEatName(n, nullptr, const_cast<xmlChar*>(interned), nullptr)
                                : xmlNewProp(n, BAD_CAST name, nullptr);
    if (!attr)
    {
        xmlFreeNode(value);
        return nullptr;
    }
    value->parent = reinterpret_cast<xmlNodePtr>(attr);
    attr->children = value;
    attr->last = value;
    if (MayHoldDeclaredIds(n->doc) && xmlIsID(n->doc, n, attr) == 1)
        xmlAddID(nullptr, n->doc, text, attr);
    return attr;
}

// Gives an element's attribute of a qualified name the UTF-8 text (of length bytes, NUL-terminated), made
// when missing; null when the name is no valid attribute name or libxml2 failed.
xmlAttrPtr PutAttribute(CXmlTree& tree, xmlNodePtr n, const QString& name, const xmlChar* text,
                        qsizetype length)
{
    char plain[64];
    const bool bPlain = PlainName(name, plain);
    xmlAttrPtr attr = bPlain ? FindPlainAttribute(n, plain) : FindAttribute(n, name);
    if (attr && attr->atype != XML_ATTRIBUTE_ID && attr->children && !attr->children->next &&
        attr->children->type == XML_TEXT_NODE)
    {
        // A value of one text node gets its new text in place (the usual case of a value written again).
        xmlNodeSetContent(attr->children, text);
        return attr;
    }
    if (attr)
        return xmlSetNsProp(n, attr->ns, attr->name, text);
    const QByteArray qname = bPlain ? QByteArray::fromRawData(plain, name.size()) : name.toUtf8();
    // A name the tree knows was checked when it was first given.
    const xmlChar* known = bPlain ? tree.KnownName(plain, static_cast<size_t>(name.size())) : nullptr;
    if ((bPlain ? !known && !IsSimpleNcName(plain) && xmlValidateNCName(XmlChars(qname), 0) != 0
                : xmlValidateQName(XmlChars(qname), 0) != 0) ||
        (!bPlain && HasUnboundPrefix(n, qname)))
    {
        TraceLog(QStringLiteral("Error, failed to create new attribute: \"") + name +
                 QStringLiteral("\".\n"));
        return nullptr;
    }
    if (!bPlain)
        return xmlSetProp(n, XmlChars(qname), text);
    if (!known && n->doc == tree.Doc())
        known = tree.InternName(plain, static_cast<size_t>(name.size()));
    return NewPlainAttribute(n, plain, known, text, length);
}
} // namespace

int CXmlDomDoc::SetAttribute(const CXmlNode& node, const QString& name, const QString& value)
{
    xmlNodePtr n = Own(node);
    if (!n || n->type != XML_ELEMENT_NODE || name.isEmpty() || value.isNull())
        return 0;
    if (value.isEmpty())
    {
        RemoveAttribute(node, name);
        return 0;
    }
    m_pTree->NoteChange();
    const CXmlTextBuffer text(value);
    if (!PutAttribute(*m_pTree, n, name, text.Chars(), text.Length()))
        return 0;
    if (name == QLatin1String("id"))
        m_pTree->NoteId(value);
    m_bModified = true;
    return 1;
}

int CXmlDomDoc::ClockValue(_xmlAttr* attr) const
{
    // A value of one text node in the plain clock form is read in place.
    if (attr && attr->children && !attr->children->next && attr->children->type == XML_TEXT_NODE &&
        attr->children->content)
    {
        const char* text = reinterpret_cast<const char*>(attr->children->content);
        int ms = 0;
        if (PlainClockTextToMs(text, static_cast<qsizetype>(std::strlen(text)), ms))
            return ms;
    }
    return ParseClock(AttributeValue(attr));
}

int CXmlDomDoc::GetClockAttribute(const CXmlNode& node, const QString& name) const
{
    return ClockValue(FindAttribute(Own(node), name));
}

int CXmlDomDoc::SetClockAttribute(const CXmlNode& node, const QString& name, qint64 ms)
{
    xmlNodePtr n = Own(node);
    if (!n || n->type != XML_ELEMENT_NODE || name.isEmpty())
        return 0;
    char text[40];
    MsToClockChars(ms, text);
    m_pTree->NoteChange();
    if (!PutAttribute(*m_pTree, n, name, BAD_CAST text, static_cast<qsizetype>(std::strlen(text))))
        return 0;
    if (name == QLatin1String("id"))
        m_pTree->NoteId(QString::fromLatin1(text));
    m_bModified = true;
    return 1;
}

void CXmlDomDoc::RemoveAttribute(const CXmlNode& node, const QString& name)
{
    xmlNodePtr n = Own(node);
    if (!n || n->type != XML_ELEMENT_NODE)
        return;
    m_bModified = true;
    if (xmlAttrPtr attr = FindAttribute(n, name))
        Detach(*m_pTree, reinterpret_cast<xmlNodePtr>(attr));
}

void CXmlDomDoc::RemoveAttributesEverywhere(const CBstrArray& names)
{
    if (!m_pTree)
        return;
    // Detaching an attribute leaves the element and its children in place, so the walk goes on safely.
    WalkTree(reinterpret_cast<xmlNodePtr>(m_pTree->Doc()),
             [&](xmlNodePtr cur)
             {
                 if (cur->type != XML_ELEMENT_NODE)
                     return true;
                 m_bModified = true;
                 if (!cur->properties)
                     return true;
                 for (const QString& name : names)
                     if (xmlAttrPtr attr = FindAttribute(cur, name))
                         Detach(*m_pTree, reinterpret_cast<xmlNodePtr>(attr));
                 return true;
             });
}

namespace
{
// Text and CDATA nodes at or below a node, in document order, until the visitor returns false.
template <typename F> void ForEachText(xmlNodePtr top, F&& f)
{
    bool bGoOn = true;
    WalkTree(top,
             [&](xmlNodePtr cur)
             {
                 if (bGoOn && (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE))
                     bGoOn = f(cur);
                 return bGoOn;
             });
}
} // namespace

namespace
{
// SetNodeText of a text made ready for XML.
void PutNodeText(CXmlTree& tree, xmlNodePtr n, const CXmlTextBuffer& value)
{
    tree.NoteChange();
    xmlNodePtr target = nullptr;
    ForEachText(n,
                [&](xmlNodePtr t)
                {
                    target = t;
                    return false;
                });
    if (target)
    {
        xmlNodeSetContentLen(target, value.Chars(), static_cast<int>(value.Length()));
        if (target->parent && target->parent->type == XML_ATTRIBUTE_NODE)
            tree.ForgetIdCache();
        return;
    }
    if (n->type != XML_ELEMENT_NODE)
        return;
    xmlNodePtr textNode = NewTextNode(tree.Doc(), value.Chars(), value.Length());
    if (textNode && !LinkChild(n, textNode, nullptr))
        xmlFreeNode(textNode);
}
} // namespace

void CXmlDomDoc::SetNodeText(const CXmlNode& node, const QString& text)
{
    if (xmlNodePtr n = Own(node))
        PutNodeText(*m_pTree, n, CXmlTextBuffer(text));
}

void CXmlDomDoc::SetNodeTextUtf8(const CXmlNode& node, QByteArrayView text)
{
    if (xmlNodePtr n = Own(node))
        PutNodeText(*m_pTree, n, CXmlTextBuffer(text));
}

QString CXmlDomDoc::GetText(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return QString();
    QString result;
    ForEachText(n,
                [&](xmlNodePtr t)
                {
                    result += FromXml(t->content);
                    if (!result.endsWith(QLatin1Char(' ')))
                        result += QLatin1Char(' ');
                    return true;
                });
    result.replace(QLatin1String(" \n"), QLatin1String(" "));
    result.replace(QLatin1String(" \r"), QLatin1String(" "));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    result.remove(QLatin1Char('\r'));
    return result;
}

QString CXmlDomDoc::GetTextContent(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return QString();
    QByteArray bytes;
    ForEachText(n,
                [&](xmlNodePtr t)
                {
                    if (t->content)
                        bytes += reinterpret_cast<const char*>(t->content);
                    return true;
                });
    return QString::fromUtf8(bytes);
}

bool CXmlDomDoc::HasNonBlankText(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return false;
    bool bFound = false;
    ForEachText(n,
                [&](xmlNodePtr t)
                {
                    for (const xmlChar* c = t->content; c && *c && !bFound; ++c)
                        bFound = *c != ' ' && *c != '\t' && *c != '\n' && *c != '\r';
                    return !bFound;
                });
    return bFound;
}

bool CXmlDomDoc::HasElementBelow(const CXmlNode& node, const char* localName) const
{
    xmlNodePtr n = Own(node);
    if (!n || !localName)
        return false;
    bool bFound = false;
    WalkTree(n,
             [&](xmlNodePtr cur)
             {
                 if (!bFound && cur != n && cur->type == XML_ELEMENT_NODE &&
                     xmlStrEqual(cur->name, BAD_CAST localName))
                     bFound = true;
                 return !bFound;
             });
    return bFound;
}

QString CXmlDomDoc::GetNodeValue(const CXmlNode& node) const
{
    xmlNodePtr n = Own(node);
    if (!n)
        return QString();
    switch (n->type)
    {
    case XML_ATTRIBUTE_NODE:
        return AttributeValue(reinterpret_cast<xmlAttrPtr>(n));
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return FromXml(n->content);
    default:
        return QString();
    }
}

QByteArrayView CXmlDomDoc::GetNodeValueUtf8(const CXmlNode& node) const
{
    static const char kEmpty[] = "";
    xmlNodePtr n = Own(node);
    if (!n || (n->type != XML_TEXT_NODE && n->type != XML_CDATA_SECTION_NODE && n->type != XML_COMMENT_NODE &&
               n->type != XML_PI_NODE))
        return QByteArrayView();
    return n->content ? QByteArrayView(reinterpret_cast<const char*>(n->content)) : QByteArrayView(kEmpty, 0);
}

QString CXmlDomDoc::GetXml(const CXmlNode& node) const
{
    if (!m_pTree)
        return QString();
    if (node.IsNull())
        return QString::fromUtf8(Serialize());
    xmlNodePtr n = Own(node);
    if (!n)
        return QString();
    if (n->type == XML_DOCUMENT_NODE)
        return QString::fromUtf8(Serialize());
    QByteArray bytes;
    CXmlWriter(m_pTree->Doc(), m_eContent == EXmlContent::Mixed, bytes).Write(n);
    return QString::fromUtf8(bytes);
}

qsizetype CXmlDomDoc::GetXmlLength(const CXmlNode& node) const
{
    return GetXml(node).size();
}

QString CXmlDomDoc::GetSourceXml() const
{
    if (!m_pTree)
        return QString();
    return QString::fromUtf8(Serialize(nullptr, nullptr, nullptr, nullptr, nullptr, true));
}

// ==== Identifiers, paths, transforms, clock values
// ==========================================================

QString CXmlDomDoc::MakeUniqueId(const QString& prefix)
{
    if (!m_pTree)
        return QString();
    // The counter of exactly this prefix: "level1_0003" is not the counter of "level".
    SIdCounter& counter = m_idCounters[prefix];
    const CIssuedIds& ids = m_pTree->Ids();
    int number = 1;
    // The one issued last is tried as it is: it is normally in use by now and the next one free, and a
    // document being built asks for thousands in a row.
    if (counter.number >= 1)
    {
        if (!ids.Contains(prefix, counter.number))
            return counter.last;
        number = counter.number + 1;
    }
    while (ids.Contains(prefix, number))
        ++number;
    // The digits of "%04d" from the end of the buffer (the number is never negative).
    char digits[16];
    char* first = std::end(digits);
    for (unsigned rest = static_cast<unsigned>(number); rest > 0 || std::end(digits) - first < 4; rest /= 10)
        *--first = static_cast<char>('0' + rest % 10);
    QString id;
    id.reserve(prefix.size() + 1 + (std::end(digits) - first));
    id.append(prefix).append(QLatin1Char('_')).append(QLatin1StringView(first, std::end(digits) - first));
    counter.number = number;
    counter.last = id;
    return id;
}

void CXmlDomDoc::ReserveId(const QString& id)
{
    if (!m_pTree)
        return;
    // Noted among the ids gathered from the tree, which are gathered first when they are not yet.
    m_pTree->Ids();
    m_pTree->NoteId(id);
}

const QString& CXmlDomDoc::DocumentFolder() const
{
    // Worked out again only when the path changed.
    if (m_folderOf.isNull() || m_folderOf != m_bstrDocPath)
    {
        m_folderOf = m_bstrDocPath.isNull() ? QString(QLatin1String("")) : m_bstrDocPath;
        m_folder = m_bstrDocPath.startsWith(QLatin1Char('#')) ? QString() : GetFolderPart(m_bstrDocPath);
    }
    return m_folder;
}

QString CXmlDomDoc::GetRelativePath(const QString& pathIn) const
{
    if (pathIn.isNull())
        return QString();
    const QString path = NormalizeSeparators(pathIn);
    // An address is written relative to a document read from an address (as a URL), else as it is.
    if (IsAddress(path))
        return IsAddress(m_bstrDocPath) ? RelativeAddress(m_bstrDocPath, path) : path;
    const QString& folder = DocumentFolder();
    if (folder.isEmpty())
        return path;
    if (path.startsWith(folder))
        return path.mid(folder.size());
    if (QDir::isAbsolutePath(path) && QDir::isAbsolutePath(folder))
        return QDir(folder).relativeFilePath(path);
    return path;
}

void CXmlDomDoc::SplitFragment(const QString& text, QString& path, QString& fragment)
{
    ::SplitFragment(NormalizeSeparators(text), path, fragment);
}

QString CXmlDomDoc::FormatClock(int ms) const
{
    return MsToClockText(ms);
}

int CXmlDomDoc::ParseClock(const QString& text) const
{
    return text.trimmed().isEmpty() ? -1 : ClockTextToMs(text);
}

namespace
{
// QDir::cleanPath, without its cost for a path that is already clean (no empty, "." or ".." segment and no
// trailing separator): the usual clip source.
QString CleanPath(const QString& path)
{
    const qsizetype n = path.size();
    bool bClean = n == 0 || n == 1 || path.at(n - 1) != QLatin1Char('/');
    for (qsizetype start = 0; bClean && start < n;)
    {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = n;
        const qsizetype length = end - start;
        if ((length == 0 && start > 0) || (length == 1 && path.at(start) == QLatin1Char('.')) ||
            (length == 2 && path.at(start) == QLatin1Char('.') && path.at(start + 1) == QLatin1Char('.')))
            bClean = false;
        start = end + 1;
    }
    return bClean ? path : QDir::cleanPath(path);
}
} // namespace

QString CXmlDomDoc::ClipSource(xmlAttrPtr attr) const
{
    const xmlNodePtr child = attr ? attr->children : nullptr;
    const char* raw = child && child->type == XML_TEXT_NODE && !child->next && child->content
                          ? reinterpret_cast<const char*>(child->content)
                          : nullptr;
    if (raw && m_lastClipSource.raw == raw && m_lastClipSource.docPath == m_bstrDocPath)
        return m_lastClipSource.resolved;
    // A relative source names a file beside this document, never one of the working folder.
    const QString src = NormalizeSeparators(AttributeValue(attr));
    QString resolved;
    if (IsAddress(src))
        resolved = src;
    else if (IsAddress(m_bstrDocPath))
        resolved = ResolveAddress(m_bstrDocPath, src);
    else if (src.startsWith(QLatin1Char('/')))
        resolved = CleanPath(src);
    else
    {
        const QString& folder = DocumentFolder();
        resolved = folder.isEmpty() ? src : CleanPath(folder + src);
    }
    if (raw)
        m_lastClipSource = {QByteArray(raw), m_bstrDocPath, resolved};
    return resolved;
}

void CXmlDomDoc::GetAudioClip(const CXmlNode& node, AUDIOINFO& clip)
{
    const xmlNodePtr n = Own(node);
    if (!n)
        return;
    // The clip's attributes in one pass over the element's.
    xmlAttrPtr src = nullptr;
    xmlAttrPtr type = nullptr;
    xmlAttrPtr begin = nullptr;
    xmlAttrPtr end = nullptr;
    xmlAttrPtr start = nullptr;
    if (n->type == XML_ELEMENT_NODE)
        for (xmlAttrPtr attr = n->properties; attr; attr = attr->next)
        {
            if (!attr->name || (attr->ns && attr->ns->prefix))
                continue;
            const char* name = reinterpret_cast<const char*>(attr->name);
            xmlAttrPtr* slot = nullptr;
            switch (name[0])
            {
            case 's':
                slot = std::strcmp(name, "src") == 0         ? &src
                       : std::strcmp(name, "startTime") == 0 ? &start
                                                             : nullptr;
                break;
            case 't':
                slot = std::strcmp(name, "type") == 0 ? &type : nullptr;
                break;
            case 'c':
                slot = std::strcmp(name, "clipBegin") == 0 ? &begin
                       : std::strcmp(name, "clipEnd") == 0 ? &end
                                                           : nullptr;
                break;
            default:
                break;
            }
            if (slot && !*slot)
                *slot = attr;
        }
    clip.m_bstrSrc = ClipSource(src);
    clip.m_bstrMediaType = AttributeValue(type);
    clip.m_nClipBegin = ClockValue(begin);
    clip.m_nClipEnd = ClockValue(end);
    clip.m_nPosition = ClockValue(start);
}

void CXmlDomDoc::SetAudioClip(const CXmlNode& node, const AUDIOINFO& clip)
{
    if (!Own(node))
        return;
    if (clip.GetDuration() <= 0)
    {
        RemoveNode(node);
        return;
    }
    SetAttribute(node, QStringLiteral("src"), GetRelativePath(clip.m_bstrSrc));
    SetAttribute(node, QStringLiteral("clipBegin"), FormatClock(clip.m_nClipBegin));
    SetAttribute(node, QStringLiteral("clipEnd"), FormatClock(clip.m_nClipEnd));
    SetAttribute(node, QStringLiteral("dur"), FormatClock(clip.GetDuration()));
    SetAttribute(node, QStringLiteral("startTime"), FormatClock(clip.m_nPosition));
}

// ==== Transforms
// ============================================================================================

std::unique_ptr<CXslStylesheet> CXmlDomDoc::LoadXslt(const QString& address)
{
    TraceLog(QStringLiteral("Loading XSLT file: ") + address + QStringLiteral(".\n"));
    return CXslStylesheet::Load(address);
}

QString CXmlDomDoc::TransformNode(const QString& stylesheetAddress, const CXmlNode& node)
{
    std::unique_ptr<CXslStylesheet> stylesheet = LoadXslt(stylesheetAddress);
    return stylesheet ? stylesheet->Transform(*this, node) : QString();
}

QString CXmlDomDoc::TransformNode(const CXslStylesheet& stylesheet, const CXmlNode& node)
{
    return stylesheet.Transform(*this, node);
}
