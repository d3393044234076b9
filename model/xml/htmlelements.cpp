#include "model/xml/htmlelements.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <memory>

namespace
{
QString HtmlAttribute(xmlNode* node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return QString();
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// Iterative, so that a deeply nested page cannot exhaust the stack.
void OutlineTree(xmlNode* root, SHtmlOutline& outline)
{
    std::vector<std::pair<xmlNode*, int>> stack; // node, index of its parent element
    stack.emplace_back(root, -1);
    while (!stack.empty())
    {
        auto [node, parent] = stack.back();
        stack.pop_back();
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
        {
            if (node->content && parent >= 0)
                outline.texts.push_back(
                    {QString::fromUtf8(reinterpret_cast<const char*>(node->content)), parent});
        }
        else if (node->type == XML_ELEMENT_NODE)
        {
            SHtmlElement element;
            element.name = QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower();
            element.id = HtmlAttribute(node, "id");
            element.smilref = HtmlAttribute(node, "smilref");
            element.parent = parent;
            const int index = static_cast<int>(outline.elements.size());
            outline.elements.push_back(std::move(element));
            // Children pushed last-first, so that they come off the stack in document order.
            std::vector<xmlNode*> children;
            for (xmlNode* child = node->children; child; child = child->next)
                children.push_back(child);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.emplace_back(*it, index);
        }
    }
}

using HtmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// The lenient parse of a page, reaching nothing outside it; null when the text is not a page at all.
HtmlDocPtr ParseHtmlPage(const QString& html, int extraOptions = 0)
{
    const QByteArray bytes = html.toUtf8();
    const int options =
        HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER | extraOptions;
    return HtmlDocPtr(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options),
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
    const HtmlDocPtr doc = ParseHtmlPage(html, HTML_PARSE_COMPACT);
    if (!doc)
        return outline;
    if (xmlNode* root = xmlDocGetRootElement(doc.get()))
        OutlineTree(root, outline);
    return outline;
}
