#include "model/xml/xmltree.h"

#include "model/xml/xmldomdoc.h"

#include <libxml/xpathInternals.h>

#include <algorithm>

namespace
{
// "nmsp" is always bound, so that an expression naming both forms ("//head | //nmsp:head") runs in a
// document without a default namespace too; this URI matches no element.
const char kUnboundNamespace[] = "urn:x-voxtrel:no-namespace";

void SilentXPathError(void*, xmlErrorPtr) {}
} // namespace

CXmlTree::CXmlTree(XmlDocPtr doc) : m_pDoc(doc.release()) {}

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
    xmlFreeDoc(m_pDoc);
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

const QSet<QString>& CXmlTree::Ids()
{
    if (m_bIdsValid)
        return m_ids;
    m_ids.clear();
    WalkTree(reinterpret_cast<xmlNodePtr>(m_pDoc),
             [this](xmlNodePtr cur)
             {
                 if (cur->type == XML_ELEMENT_NODE)
                     for (xmlAttrPtr attr = cur->properties; attr; attr = attr->next)
                         if (!attr->ns && xmlStrEqual(attr->name, BAD_CAST "id"))
                         {
                             xmlChar* value = xmlNodeListGetString(m_pDoc, attr->children, 1);
                             m_ids.insert(FromXml(value));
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
