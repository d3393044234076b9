#include "model/xml/xmlwriter.h"

#include "model/common/helpers.h"
#include "model/xml/xmlparser.h"
#include "model/xml/xmltree.h"

#include <libxml/parserInternals.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Bytes of element text written as references: "<", ">", "&" and CR (which a reader would turn into LF).
bool IsTextSpecial(unsigned char c)
{
    return c == '<' || c == '>' || c == '&' || c == '\r';
}

// Bytes of an attribute value written as references: the above, the quote and the white space a reader
// would normalise to blanks.
bool IsAttributeSpecial(unsigned char c)
{
    return c == '<' || c == '>' || c == '&' || c == '"' || c == '\n' || c == '\r' || c == '\t';
}

// A character reference in hexadecimal with capital digits ("&#xE9;").
// Its length (at most 12).
int HexReference(unsigned int value, char (&text)[12])
{
    char digits[8];
    int n = 0;
    do
    {
        digits[n++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0 && n < 8);
    int length = 0;
    text[length++] = '&';
    text[length++] = '#';
    text[length++] = 'x';
    while (n > 0)
        text[length++] = digits[--n];
    text[length++] = ';';
    return length;
}

bool IsXmlChar(unsigned int c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// libxml2 writes a namespace URI and the default value of an attribute declaration between quotes as they
// are, without escaping: "&" or "<" in one ("xmlns='a&amp;b'" once parsed) would make the written text
// unreadable, and tab, line feed and carriage return would come back as spaces. This is the escaped form
// written instead; null when the value needs none (it is then written as it always was).
QByteArray EscapedQuotedValue(const xmlChar* value)
{
    const char* text = reinterpret_cast<const char*>(value);
    if (!text || !text[std::strcspn(text, "&<\t\n\r")])
        return QByteArray();
    QByteArray out;
    for (; *text; ++text)
    {
        switch (*text)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += *text;
        }
    }
    return out;
}

// While one of these lives, the namespace URIs and attribute declaration defaults of a subtree that libxml2
// writes hold their escaped form; values that need none are not touched.
class CEscapedQuotedValues
{
public:
    explicit CEscapedQuotedValues(xmlNodePtr top)
    {
        if (top->type == XML_DTD_NODE)
        {
            for (xmlNodePtr c = top->children; c; c = c->next)
                if (c->type == XML_ATTRIBUTE_DECL)
                    Escape(reinterpret_cast<xmlAttributePtr>(c)->defaultValue);
            return;
        }
        WalkTree(top,
                 [this](xmlNodePtr cur)
                 {
                     if (cur->type == XML_ELEMENT_NODE)
                         for (xmlNsPtr ns = cur->nsDef; ns; ns = ns->next)
                             Escape(ns->href);
                     return true;
                 });
    }
    ~CEscapedQuotedValues()
    {
        for (const auto& [slot, original] : m_swapped)
        {
            xmlFree(const_cast<xmlChar*>(*slot));
            *slot = original;
        }
    }
    CEscapedQuotedValues(const CEscapedQuotedValues&) = delete;
    CEscapedQuotedValues& operator=(const CEscapedQuotedValues&) = delete;

private:
    void Escape(const xmlChar*& slot)
    {
        const QByteArray escaped = EscapedQuotedValue(slot);
        if (escaped.isNull())
            return;
        xmlChar* copy = xmlStrdup(XmlChars(escaped));
        if (!copy)
            return;
        m_swapped.emplace_back(&slot, slot);
        slot = copy;
    }

    std::vector<std::pair<const xmlChar**, const xmlChar*>> m_swapped; // each changed value and its original
};

} // namespace

CXmlWriter::CXmlWriter(xmlDocPtr doc, bool bMixedDocument, QByteArray& out)
    : m_pDoc(doc), m_bMixed(bMixedDocument), m_out(out), m_nUsed(out.size())
{
}

CXmlWriter::~CXmlWriter()
{
    m_out.resize(m_nUsed);
}

void CXmlWriter::Grow(qsizetype n)
{
    if (m_pSink && m_nUsed >= m_nChunk)
    {
        if (!(*m_pSink)(QByteArray::fromRawData(m_pData, m_nUsed)))
            m_pSink = nullptr;
        m_nUsed = 0;
        if (n <= m_nCapacity)
            return;
    }
    // The room the array has already is taken first.
    m_nCapacity = std::max<qsizetype>({m_nUsed + n, 2 * m_nCapacity, 4096, m_out.capacity()});
    m_out.resize(m_nCapacity);
    m_pData = m_out.data();
}

void CXmlWriter::SetSourceLayout()
{
    m_bSource = true;
    if (!m_bMixed || !m_pDoc)
        return;
    m_pIntSubset = m_pDoc->intSubset;
    // A text is read without its DTD: the declarations are then those of the program's copy of it.
    m_pExtSubset = m_pDoc->extSubset ? m_pDoc->extSubset : OwnDtdOf(m_pDoc->intSubset);
    if (const xmlNodePtr root = xmlDocGetRootElement(m_pDoc))
        m_pRootNs = root->ns;
}

bool CXmlWriter::IsDeclaredElementOnly(xmlNodePtr element) const
{
    // The DTD names elements as they are written: an element without a prefix is one of the DTD's only in the
    // document element's namespace, and one with a prefix only under its qualified name.
    const xmlChar* prefix = element->ns ? element->ns->prefix : nullptr;
    if (!prefix)
    {
        const xmlChar* href = element->ns ? element->ns->href : nullptr;
        const xmlChar* rootHref = m_pRootNs ? m_pRootNs->href : nullptr;
        if (!xmlStrEqual(href, rootHref))
            return false;
    }
    for (const xmlDtd* dtd : {m_pIntSubset, m_pExtSubset})
    {
        if (!dtd)
            continue;
        // An attribute list alone gives an element of undefined content: the other subset may declare it.
        const xmlElementPtr decl = xmlGetDtdQElementDesc(const_cast<xmlDtdPtr>(dtd), element->name, prefix);
        if (decl && decl->etype != XML_ELEMENT_TYPE_UNDEFINED)
            return decl->etype == XML_ELEMENT_TYPE_ELEMENT;
    }
    return false;
}

bool CXmlWriter::IsElementOnly(xmlNodePtr element) const
{
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE || c->type == XML_ENTITY_REF_NODE)
            return false;
    if (!m_bMixed)
        return true;
    if (m_bSource)
        return IsDeclaredElementOnly(element);
    // Text documents: where the DTD declares element content; without a declaration, for an element that is
    // not a paragraph and holds no inline element.
    const int mixed = xmlIsMixedElement(m_pDoc, element->name);
    if (mixed == 0)
        return true;
    if (mixed == 1)
        return false;
    const QString name = FromXml(element->name);
    if (IsParagraphTag(name) || IsInlineTag(name))
        return false;
    for (xmlNodePtr c = element->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && IsInlineTag(FromXml(c->name)))
            return false;
    return true;
}

void CXmlWriter::Write(xmlNodePtr top)
{
    if (!top)
        return;
    if (top->type != XML_ELEMENT_NODE)
    {
        WriteThroughLibxml(top);
        return;
    }
    // Per open element, from the top down: whether its children are separated by line breaks. Only the
    // children of an element whose own parent breaks (or of the top) are considered at all.
    std::vector<char> breaks;
    xmlNodePtr cur = top;
    for (;;)
    {
        bool bDescend = false;
        if (cur->type == XML_ELEMENT_NODE)
        {
            WriteStartTag(cur);
            if (!cur->children)
                Put("/>");
            else
            {
                Put('>');
                const bool bBreak = (breaks.empty() || breaks.back()) && IsElementOnly(cur);
                breaks.push_back(bBreak ? 1 : 0);
                if (bBreak)
                    Put("\r\n");
                bDescend = true;
            }
        }
        else
            WriteContentNode(cur);
        if (bDescend)
        {
            cur = cur->children;
            continue;
        }
        // Up to the next node: a break after every child of a breaking element, the end tags of the elements
        // whose last child this was.
        for (;;)
        {
            if (cur == top)
                return;
            if (breaks.back())
                Put("\r\n");
            if (cur->next)
            {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            breaks.pop_back();
            WriteEndTag(cur);
        }
    }
}

void CXmlWriter::WriteQualifiedName(xmlNodePtr node)
{
    if (node->ns && node->ns->prefix)
    {
        Put(node->ns->prefix);
        Put(':');
    }
    Put(node->name);
}

bool CXmlWriter::IsLeftOut(xmlNodePtr element, xmlAttrPtr attr) const
{
    if (!attr->name || (attr->ns && attr->ns->prefix))
        return false;
    const auto named = [&](const std::vector<const char*>& names)
    {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name)
                           { return std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0; });
    };
    return named(*m_pDropNames) ||
           (m_pElementDropNames && element->name &&
            std::strcmp(reinterpret_cast<const char*>(element->name), m_pElementDropName) == 0 &&
            named(*m_pElementDropNames));
}

void CXmlWriter::WriteStartTag(xmlNodePtr element)
{
    Put('<');
    WriteQualifiedName(element);
    if (element->nsDef)
        WriteNamespaces(element->nsDef);
    for (xmlAttrPtr attr = element->properties; attr; attr = attr->next)
    {
        if (m_pDropNames && IsLeftOut(element, attr))
        {
            if (m_pDropped)
                m_pDropped->push_back(attr);
            continue;
        }
        WriteAttribute(attr);
    }
}

void CXmlWriter::WriteEndTag(xmlNodePtr element)
{
    Put("</");
    WriteQualifiedName(element);
    Put('>');
}

void CXmlWriter::WriteNamespaces(xmlNsPtr ns)
{
    for (; ns; ns = ns->next)
    {
        if (ns->type != XML_NAMESPACE_DECL || !ns->href || xmlStrEqual(ns->prefix, BAD_CAST "xml"))
            continue;
        if (ns->prefix)
        {
            Put(" xmlns:");
            Put(ns->prefix);
        }
        else
            Put(" xmlns");
        Put('=');
        // Quoted as libxml2 quotes it: in double quotes unless the URI holds one and no apostrophe.
        const QByteArray escaped = EscapedQuotedValue(ns->href);
        const xmlChar* href = escaped.isNull() ? ns->href : XmlChars(escaped);
        if (!xmlStrchr(href, '"'))
        {
            Put('"');
            Put(href);
            Put('"');
        }
        else if (!xmlStrchr(href, '\''))
        {
            Put('\'');
            Put(href);
            Put('\'');
        }
        else
        {
            Put('"');
            for (const xmlChar* p = href; *p; ++p)
            {
                if (*p == '"')
                    Put("&quot;");
                else
                    Put(static_cast<char>(*p));
            }
            Put('"');
        }
    }
}

void CXmlWriter::WriteAttribute(xmlAttrPtr attr)
{
    Put(' ');
    WriteQualifiedName(reinterpret_cast<xmlNodePtr>(attr));
    Put("=\"");
    // A document without a declared encoding gets its characters beyond ASCII written as references.
    const bool bNonAsciiAsReferences = !attr->doc || !attr->doc->encoding;
    for (xmlNodePtr c = attr->children; c; c = c->next)
    {
        if (c->type == XML_TEXT_NODE)
            WriteAttributeText(c->content, bNonAsciiAsReferences);
        else if (c->type == XML_ENTITY_REF_NODE)
            WriteEntityReference(c->name);
    }
    Put('"');
}

void CXmlWriter::WriteAttributeText(const xmlChar* text, bool bNonAsciiAsReferences)
{
    if (!text)
        return;
    const xmlChar* run = text;
    const xmlChar* cur = text;
    auto flush = [&]
    {
        if (cur != run)
            Put(reinterpret_cast<const char*>(run), cur - run);
    };
    while (*cur)
    {
        const unsigned char c = *cur;
        if (c < 0x80)
        {
            if (!IsAttributeSpecial(c))
            {
                ++cur;
                continue;
            }
            flush();
            switch (c)
            {
            case '\n':
                Put("&#10;");
                break;
            case '\r':
                Put("&#13;");
                break;
            case '\t':
                Put("&#9;");
                break;
            case '"':
                Put("&quot;");
                break;
            case '<':
                Put("&lt;");
                break;
            case '>':
                Put("&gt;");
                break;
            default:
                Put("&amp;");
                break;
            }
            run = ++cur;
            continue;
        }
        if (!bNonAsciiAsReferences)
        {
            ++cur;
            continue;
        }
        flush();
        // One UTF-8 sequence as one reference; a byte that starts no valid sequence as a reference of its
        // own.
        unsigned int value = 0;
        int length = 0;
        if (c >= 0xC0 && c < 0xE0 && cur[1])
        {
            value = ((c & 0x1Fu) << 6) | (cur[1] & 0x3Fu);
            length = 2;
        }
        else if (c >= 0xE0 && c < 0xF0 && cur[1] && cur[2])
        {
            value = ((c & 0x0Fu) << 12) | ((cur[1] & 0x3Fu) << 6) | (cur[2] & 0x3Fu);
            length = 3;
        }
        else if (c >= 0xF0 && c < 0xF8 && cur[1] && cur[2] && cur[3])
        {
            value =
                ((c & 0x07u) << 18) | ((cur[1] & 0x3Fu) << 12) | ((cur[2] & 0x3Fu) << 6) | (cur[3] & 0x3Fu);
            length = 4;
        }
        if (length == 0 || !IsXmlChar(value))
        {
            {
                char reference[12];
                Put(reference, HexReference(c, reference));
            }
            length = 1;
        }
        else
        {
            char reference[12];
            Put(reference, HexReference(value, reference));
        }
        cur += length;
        run = cur;
    }
    flush();
}

void CXmlWriter::WriteText(const xmlChar* text)
{
    const xmlChar* run = text;
    const xmlChar* cur = text;
    for (; *cur; ++cur)
    {
        if (!IsTextSpecial(*cur))
            continue;
        if (cur != run)
            Put(reinterpret_cast<const char*>(run), cur - run);
        switch (*cur)
        {
        case '<':
            Put("&lt;");
            break;
        case '>':
            Put("&gt;");
            break;
        case '&':
            Put("&amp;");
            break;
        default:
            Put("&#13;");
            break;
        }
        run = cur + 1;
    }
    if (cur != run)
        Put(reinterpret_cast<const char*>(run), cur - run);
}

void CXmlWriter::WriteCData(const xmlChar* text)
{
    if (!text || !*text)
    {
        Put("<![CDATA[]]>");
        return;
    }
    // "]]>" cannot stand inside a section: the section ends after "]]" and the next one begins with ">".
    const xmlChar* start = text;
    const xmlChar* end = text;
    for (; *end; ++end)
    {
        if (end[0] == ']' && end[1] == ']' && end[2] == '>')
        {
            end += 2;
            Put("<![CDATA[");
            Put(reinterpret_cast<const char*>(start), end - start);
            Put("]]>");
            start = end;
        }
    }
    if (start != end)
    {
        Put("<![CDATA[");
        Put(start);
        Put("]]>");
    }
}

void CXmlWriter::WriteEntityReference(const xmlChar* name)
{
    Put('&');
    Put(name);
    Put(';');
}

void CXmlWriter::WriteContentNode(xmlNodePtr node)
{
    switch (node->type)
    {
    case XML_TEXT_NODE:
        if (!node->content)
            break;
        // A text marked for output without escaping (as a transform's result may hold) goes as it is.
        if (node->name == xmlStringTextNoenc)
            Put(node->content);
        else
            WriteText(node->content);
        break;
    case XML_CDATA_SECTION_NODE:
        WriteCData(node->content);
        break;
    case XML_ENTITY_REF_NODE:
        WriteEntityReference(node->name);
        break;
    case XML_COMMENT_NODE:
        if (node->content)
        {
            Put("<!--");
            Put(node->content);
            Put("-->");
        }
        break;
    case XML_PI_NODE:
        Put("<?");
        Put(node->name);
        if (node->content)
        {
            Put(' ');
            Put(node->content);
        }
        Put("?>");
        break;
    case XML_XINCLUDE_START:
    case XML_XINCLUDE_END:
        break;
    default:
        WriteThroughLibxml(node);
        break;
    }
}

void CXmlWriter::WriteThroughLibxml(xmlNodePtr node)
{
    CEscapedQuotedValues escaped(node);
    XmlBufferPtr buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer)
        return;
    // The buffer's default growth is to the exact size each time, so a large text would be copied over and
    // over while it is written.
    xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (!save)
        return;
    xmlSaveTree(save, node);
    xmlSaveClose(save);
    Put(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}
