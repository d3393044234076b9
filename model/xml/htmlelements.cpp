#include "model/xml/htmlelements.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/encoding.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <QByteArray>

#include <cstring>
#include <memory>

namespace
{
// The outline made from the parser's events as they come, without a tree: the elements as they open, each
// text node's pieces joined into one run.
class COutlineBuilder
{
public:
    explicit COutlineBuilder(SHtmlOutline& outline) : m_outline(outline) {}

    static void StartElement(void* context, const xmlChar* name, const xmlChar** attributes)
    {
        static_cast<COutlineBuilder*>(static_cast<htmlParserCtxtPtr>(context)->_private)
            ->Start(name, attributes);
    }
    static void EndElement(void* context, const xmlChar* name)
    {
        (void)name;
        static_cast<COutlineBuilder*>(static_cast<htmlParserCtxtPtr>(context)->_private)->End();
    }
    static void Characters(void* context, const xmlChar* text, int length)
    {
        static_cast<COutlineBuilder*>(static_cast<htmlParserCtxtPtr>(context)->_private)->Text(text, length);
    }

    void Finish() { FlushText(); }

private:
    void Start(const xmlChar* name, const xmlChar** attributes)
    {
        FlushText();
        SHtmlElement element;
        element.name = Name(name);
        for (const xmlChar** attribute = attributes; attribute && attribute[0]; attribute += 2)
        {
            const char* key = reinterpret_cast<const char*>(attribute[0]);
            QString* value = std::strcmp(key, "id") == 0        ? &element.id
                             : std::strcmp(key, "smilref") == 0 ? &element.smilref
                                                                : nullptr;
            // The first of an attribute given twice counts.
            if (value && value->isNull() && attribute[1])
                *value = QString::fromUtf8(reinterpret_cast<const char*>(attribute[1]));
        }
        element.parent = m_open.empty() ? -1 : m_open.back();
        m_open.push_back(static_cast<int>(m_outline.elements.size()));
        m_outline.elements.push_back(std::move(element));
    }

    void End()
    {
        if (m_open.empty())
            return;
        FlushText();
        m_open.pop_back();
    }

    void Text(const xmlChar* text, int length)
    {
        if (m_open.empty())
            return;
        if (m_nTextElement != m_open.back())
            FlushText();
        m_nTextElement = m_open.back();
        m_text.append(reinterpret_cast<const char*>(text), length);
    }

    void FlushText()
    {
        if (!m_text.isEmpty())
            m_outline.texts.push_back({QString::fromUtf8(m_text), m_nTextElement});
        m_text.resize(0);
        m_nTextElement = -1;
    }

    // A page has few element names, met over and over: a name met before is shared, not made again.
    const QString& Name(const xmlChar* name)
    {
        for (const auto& [known, text] : m_names)
            if (xmlStrEqual(known.get(), name))
                return text;
        m_names.emplace_back(xmlStrdup(name),
                             QString::fromUtf8(reinterpret_cast<const char*>(name)).toLower());
        return m_names.back().second;
    }

    SHtmlOutline& m_outline;
    std::vector<int> m_open; // the elements open, innermost last
    QByteArray m_text;       // the text node read so far, of m_nTextElement
    int m_nTextElement = -1;
    struct SFreeName
    {
        void operator()(xmlChar* name) const { xmlFree(name); }
    };
    std::vector<std::pair<std::unique_ptr<xmlChar, SFreeName>, QString>> m_names;
};

// Lenient and quiet, reaching nothing outside the page.
constexpr int kPageOptions =
    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER;

using HtmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The lenient parse of a page, reaching nothing outside it; null when the text is not a page at all.
HtmlDocPtr ParseHtmlPage(const QString& html)
{
    const QByteArray bytes = html.toUtf8();
    return HtmlDocPtr(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", kPageOptions),
        &xmlFreeDoc);
}

bool IsUnshownTextHolder(const xmlNode* element)
{
    static const char* const kNames[] = {"head", "title", "style", "script"};
    for (const char* name : kNames)
        if (xmlStrcasecmp(element->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return true;
    return false;
}

// The text node's new content: its white space at either end kept, its core mapped.
void MapTextNode(xmlNode* node, const std::function<QString(const QString&)>& map)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(node->content));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    if (begin == end)
        return;
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    const QString core = text.mid(begin, end - begin).simplified();
    const QString mapped = text.left(begin) + map(core) + text.mid(end);
    xmlNodeSetContent(node, reinterpret_cast<const xmlChar*>(mapped.toUtf8().constData()));
}
} // namespace

QString MapHtmlText(const QString& html, const std::function<QString(const QString&)>& map)
{
    const HtmlDocPtr doc = ParseHtmlPage(html);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return html;
    // Iterative, in document order; a subtree of unshown text is passed over whole.
    std::vector<xmlNode*> stack{root};
    while (!stack.empty())
    {
        xmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
        {
            if (node->content)
                MapTextNode(node, map);
        }
        else if (node->type == XML_ELEMENT_NODE && !IsUnshownTextHolder(node))
        {
            xmlNode* last = node->last;
            for (xmlNode* child = last; child; child = child->prev)
                stack.push_back(child);
        }
    }
    xmlChar* out = nullptr;
    int size = 0;
    htmlDocDumpMemoryFormat(doc.get(), &out, &size, 0);
    if (!out)
        return html;
    QString result = QString::fromUtf8(reinterpret_cast<const char*>(out), size);
    xmlFree(out);
    return result;
}

SHtmlOutline ReadHtmlOutline(const QString& html)
{
    SHtmlOutline outline;
    const QByteArray bytes = html.toUtf8();
    using HtmlParserPtr = std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)>;
    const HtmlParserPtr parser(htmlCreateMemoryParserCtxt(bytes.constData(), static_cast<int>(bytes.size())),
                               &htmlFreeParserCtxt);
    if (!parser || !parser->sax)
        return outline;
    // The parser tells only what the outline needs; without a handler for the document's start it builds no
    // tree at all.
    htmlSAXHandler& sax = *parser->sax;
    std::memset(&sax, 0, sizeof(sax));
    sax.initialized = 1;
    sax.startElement = &COutlineBuilder::StartElement;
    sax.endElement = &COutlineBuilder::EndElement;
    sax.characters = &COutlineBuilder::Characters;
    sax.cdataBlock = &COutlineBuilder::Characters;
    // The text is UTF-8 whatever the page declares, as for the pages parsed into trees.
    if (xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8"))
    {
        xmlSwitchToEncoding(parser.get(), utf8);
        if (parser->input->encoding)
            xmlFree(const_cast<xmlChar*>(parser->input->encoding));
        parser->input->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
    }
    htmlCtxtUseOptions(parser.get(), kPageOptions);
    COutlineBuilder builder(outline);
    parser->_private = &builder;
    htmlParseDocument(parser.get());
    builder.Finish();
    if (parser->myDoc)
        xmlFreeDoc(parser->myDoc);
    parser->myDoc = nullptr;
    return outline;
}
