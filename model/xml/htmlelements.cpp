#include "model/xml/htmlelements.h"

#include <libxml/HTMLparser.h>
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
} // namespace

SHtmlOutline ReadHtmlOutline(const QString& html)
{
    SHtmlOutline outline;
    const QByteArray bytes = html.toUtf8();
    const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_RECOVER |
                        HTML_PARSE_COMPACT;
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8", options),
        &xmlFreeDoc);
    if (!doc)
        return outline;
    if (xmlNode* root = xmlDocGetRootElement(doc.get()))
        OutlineTree(root, outline);
    return outline;
}
