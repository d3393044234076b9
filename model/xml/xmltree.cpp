#include "model/xml/xmltree.h"

#include "model/xml/xmldomdoc.h"

#include <libxml/xpathInternals.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// "nmsp" is always bound, so that an expression naming both forms ("//head | //nmsp:head") runs in a
// document without a default namespace too; this URI matches no element.
const char kUnboundNamespace[] = "urn:x-voxtrel:no-namespace";

void SilentXPathError(void*, xmlErrorPtr) {}

// Trees are parsed ahead on other threads too.
std::atomic<quint64> g_nNextTreeSerial{1};
} // namespace

CXmlTree::CXmlTree(XmlDocPtr doc)
    : m_pDoc(doc.release()), m_nSerial(g_nNextTreeSerial.fetch_add(1, std::memory_order_relaxed))
{
}

CXmlTree::~CXmlTree()
{
    if (m_pXPath)
        xmlXPathFreeContext(m_pXPath);
    // Free only the roots of detached subtrees: a node that was put back into a tree (or under another
    // detached node) is freed with it. The roots are found before anything is freed.
    std::vector<xmlNodePtr> roots;
    roots.reserve(m_detached.size());
    for (xmlNodePtr node : m_detached)
        if (node->parent == nullptr)
            roots.push_back(node);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (xmlNodePtr node : roots)
        xmlFreeNode(node);
    if (!m_freeElsewhere || !m_freeElsewhere(m_pDoc))
        xmlFreeDoc(m_pDoc);
}

namespace
{
quint64 NameHead(const char* name, size_t length)
{
    quint64 head = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&head);
    for (size_t i = 0; i < length && i < sizeof(head); ++i)
        bytes[i] = static_cast<unsigned char>(name[i]);
    return head;
}
} // namespace

const xmlChar* CXmlTree::KnownName(const char* name, size_t length) const
{
    const quint64 head = NameHead(name, length);
    for (const SKnownName& known : m_knownNames)
        if (known.head == head && known.length == length &&
            (length <= sizeof(head) ||
             std::memcmp(known.interned + sizeof(head), name + sizeof(head), length - sizeof(head)) == 0))
            return known.interned;
    return nullptr;
}

const xmlChar* CXmlTree::InternName(const char* name, size_t length)
{
    if (!m_pDoc->dict)
        return nullptr;
    if (const xmlChar* known = KnownName(name, length))
        return known;
    const xmlChar* interned = xmlDictLookup(m_pDoc->dict, BAD_CAST name, static_cast<int>(length));
    constexpr size_t kKept = 24;
    if (interned && m_knownNames.size() < kKept)
        m_knownNames.push_back({NameHead(name, length), length, interned});
    return interned;
}

xmlXPathContextPtr CXmlTree::XPath(const QString& nmspUri)
{
    if (!m_pXPath)
    {
        m_pXPath = xmlXPathNewContext(m_pDoc);
        if (!m_pXPath)
            return nullptr;
        m_pXPath->error = &SilentXPathError;
        m_boundUri = QStringLiteral("\x01"); // forces the first registration
    }
    if (m_boundUri != nmspUri)
    {
        const QByteArray uri = nmspUri.isEmpty() ? QByteArray(kUnboundNamespace) : nmspUri.toUtf8();
        xmlXPathRegisterNs(m_pXPath, BAD_CAST "nmsp", XmlChars(uri));
        m_boundUri = nmspUri;
    }
    return m_pXPath;
}

namespace
{
// The number of an id "<prefix>_<digits>" whose digits are those "%04d" writes (four, or more without a
// leading zero; at most nine, so that the number is an int), and the length of its prefix; false for an id
// of another form. Chars are char16_t or char: the digits and "_" are ASCII in either.
template <typename Char>
bool SplitIssuedForm(const Char* id, qsizetype length, qsizetype& prefixLength, int& number)
{
    qsizetype underscore = length - 1;
    while (underscore >= 0 && id[underscore] != Char('_'))
        --underscore;
    const qsizetype digits = length - underscore - 1;
    if (underscore < 0 || digits < 4 || digits > 9 || (digits > 4 && id[underscore + 1] == Char('0')))
        return false;
    int value = 0;
    for (qsizetype i = underscore + 1; i < length; ++i)
    {
        if (id[i] < Char('0') || id[i] > Char('9'))
            return false;
        value = value * 10 + static_cast<int>(id[i] - Char('0'));
    }
    prefixLength = underscore;
    number = value;
    return true;
}
} // namespace

void CIssuedIds::SNumbers::Insert(int number)
{
    const size_t word = static_cast<size_t>(number) / 64;
    // The bits grow to a number at most four times the count noted (and at least to 4096), so that a
    // stray large number costs a set entry, not a large array.
    if (word >= bits.size() && static_cast<qsizetype>(number) < std::max<qsizetype>(4096, 4 * (count + 1)))
        bits.resize(std::max(word + 1, 2 * bits.size()), 0);
    if (word < bits.size())
    {
        quint64& w = bits[word];
        const quint64 bit = quint64(1) << (static_cast<unsigned>(number) % 64);
        if (!(w & bit))
            ++count;
        w |= bit;
    }
    else if (!beyond.contains(number))
    {
        beyond.insert(number);
        ++count;
    }
}

bool CIssuedIds::SNumbers::Contains(int number) const
{
    const size_t word = static_cast<size_t>(number) / 64;
    if (word < bits.size() && (bits[word] >> (static_cast<unsigned>(number) % 64)) & 1)
        return true;
    return !beyond.isEmpty() && beyond.contains(number);
}

CIssuedIds::SNumbers& CIssuedIds::NumbersOf(QStringView prefix)
{
    if (!m_pLast || prefix != m_lastPrefix)
    {
        m_lastPrefix = prefix.toString();
        m_pLast = &m_numbers[m_lastPrefix];
    }
    return *m_pLast;
}

void CIssuedIds::Add(QStringView id)
{
    qsizetype prefixLength = 0;
    int number = 0;
    if (SplitIssuedForm(id.utf16(), id.size(), prefixLength, number))
        NumbersOf(id.left(prefixLength)).Insert(number);
}

void CIssuedIds::AddUtf8(const char* id, qsizetype length)
{
    qsizetype prefixLength = 0;
    int number = 0;
    if (!SplitIssuedForm(id, length, prefixLength, number))
        return;
    // Most prefixes are ASCII and the same as the last one: compared without making a text.
    const QByteArrayView prefix(id, prefixLength);
    bool bAscii = true;
    for (const char c : prefix)
        bAscii = bAscii && static_cast<unsigned char>(c) < 0x80;
    if (bAscii && m_pLast && QLatin1StringView(prefix) == m_lastPrefix)
        m_pLast->Insert(number);
    else
        NumbersOf(QString::fromUtf8(prefix)).Insert(number);
}

bool CIssuedIds::Contains(const QString& prefix, int number) const
{
    if (m_pLast && prefix == m_lastPrefix)
        return m_pLast->Contains(number);
    const auto it = m_numbers.constFind(prefix);
    return it != m_numbers.constEnd() && it->Contains(number);
}

void CIssuedIds::Clear()
{
    m_numbers.clear();
    m_lastPrefix.clear();
    m_pLast = nullptr;
}

const CIssuedIds& CXmlTree::Ids()
{
    if (m_bIdsValid)
        return m_ids;
    m_ids.Clear();
    WalkTree(reinterpret_cast<xmlNodePtr>(m_pDoc),
             [this](xmlNodePtr cur)
             {
                 if (cur->type == XML_ELEMENT_NODE)
                     for (xmlAttrPtr attr = cur->properties; attr; attr = attr->next)
                         if (!attr->ns && xmlStrEqual(attr->name, BAD_CAST "id"))
                         {
                             // A value of one text node (nearly every one) is read in place.
                             const xmlNodePtr child = attr->children;
                             if (child && child->type == XML_TEXT_NODE && !child->next)
                             {
                                 const char* text = reinterpret_cast<const char*>(child->content);
                                 if (text)
                                     m_ids.AddUtf8(text, static_cast<qsizetype>(std::strlen(text)));
                                 continue;
                             }
                             xmlChar* value = xmlNodeListGetString(m_pDoc, attr->children, 1);
                             if (value)
                                 m_ids.AddUtf8(reinterpret_cast<const char*>(value),
                                               static_cast<qsizetype>(xmlStrlen(value)));
                             xmlFree(value);
                         }
                 return true;
             });
    m_bIdsValid = true;
    return m_ids;
}

bool CXmlTree::HasNoNsElements()
{
    if (m_eNoNsElements == ENoNsElements::Unknown)
        m_eNoNsElements = HasElementWithoutNamespace(reinterpret_cast<xmlNodePtr>(m_pDoc))
                              ? ENoNsElements::Some
                              : ENoNsElements::None;
    return m_eNoNsElements == ENoNsElements::Some;
}

void CXmlTree::NoteSubtree(xmlNodePtr node)
{
    // An element of the parsed tree is either still in it, or was taken out through here; elements only ever
    // gain a namespace. So the answer worked out later is the one a look at the parsed tree would have given.
    if (m_eNoNsElements != ENoNsElements::Some && HasElementWithoutNamespace(node))
        m_eNoNsElements = ENoNsElements::Some;
}

const std::shared_ptr<CXmlTree>& CXmlAccess::Tree(const CXmlDomDoc& doc)
{
    return doc.m_pTree;
}

bool HasElementWithoutNamespace(xmlNodePtr node)
{
    bool bFound = false;
    WalkTree(node,
             [&bFound](xmlNodePtr cur)
             {
                 if (cur->type == XML_ELEMENT_NODE && cur->ns == nullptr)
                     bFound = true;
                 return !bFound;
             });
    return bFound;
}

CXmlNode CXmlNodeList::operator[](qsizetype index) const
{
    if (index < 0 || index >= size())
        return CXmlNode();
    return CXmlAccess::Make(m_pTree, m_nodes[static_cast<size_t>(index)]);
}
