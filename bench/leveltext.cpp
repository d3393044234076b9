/*
 * Prepares a synthetic text for benchmarks in two forms: opened in the text object with a current
 * paragraph, and as a small libxml2 document holding one level, next to the parsed transform. The
 * two accessors build their text on first use and share it from then on, and the raw transform
 * runs libxslt alone on the small document. A failed preparation ends the program, so callers get
 * a complete text.
 */
#include "bench/leveltext.h"

#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "model/common/appcore.h"

#include <QFile>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// Looks at direct children only. A null parent gives null, so calls can be nested without a check
// between them.
xmlNodePtr Child(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name))
            return n;
    return nullptr;
}

// The text of the options, its current element the middle paragraph of the level1 of the number.
SLevelText* MakeLevelText(const SSynthTextOptions& options, int levelNumber)
{
    auto* t = new SLevelText;
    if (!t->dir.isValid() || !WriteSynthText(t->dir.path(), options, t->path) || t->text.Open(t->path) <= 0)
        FailSetUp("could not write and open the synthetic text");
    const QString level = QStringLiteral("level1_") + QString::number(levelNumber);
    // XPath counts from 1. With 14000 paragraphs in 4 levels this is 14000 / 4 / 2 = 1750, halfway
    // through the 3500 of one level.
    const int middle = options.nParagraphs / options.nLevels / 2;
    CXmlNode paragraph;
    // The parentheses make the index count over all paragraphs of the level; without them it would
    // count within each parent element.
    t->text.SelectSingleNode(QStringLiteral("(//level1[@id=\"") + level + QStringLiteral("\"]//p)[") +
                                 QString::number(middle) + QStringLiteral("]"),
                             paragraph);
    t->text.SetCurrentNode(paragraph);
    if (t->text.GetCurrentNode().IsNull())
    {
        std::fprintf(stderr, "no current element in %s\n", qPrintable(level));
        std::exit(2);
    }

    // Read as bytes: the program's default security preferences forbid libxslt's own file reads.
    const QString transform = TheAppCore().m_strCommonDataFolder + QStringLiteral("res/dtb2005html.xsl");
    QFile file(transform);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    xmlDocPtr styleDoc =
        xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, nullptr, 0);
    // On success the stylesheet owns styleDoc, so it is not freed here.
    t->style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    const CStockEntityLoader stock;
    xmlDocPtr book = xmlReadFile(QFile::encodeName(t->path).constData(), nullptr, XML_PARSE_NONET);
    const QByteArray id = level.toUtf8();
    xmlNodePtr found = nullptr;
    // A book that could not be read passes through as null and ends in the check of found below.
    xmlNodePtr body = Child(Child(book ? xmlDocGetRootElement(book) : nullptr, "book"), "bodymatter");
    for (xmlNodePtr n = body ? body->children : nullptr; n && !found; n = n->next)
    {
        xmlChar* value = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, BAD_CAST "id") : nullptr;
        if (value && id == reinterpret_cast<const char*>(value))
            found = n;
        // xmlGetProp returns a copy, which has to be freed on each pass.
        xmlFree(value);
    }
    if (!t->style || !found)
    {
        std::fprintf(stderr, "no transform at %s or no %s\n", qPrintable(transform), qPrintable(level));
        std::exit(2);
    }
    // The level in the frame a page of it has: the root, the head, the book and the bodymatter (without
    // their other children), so that the transform writes the head and its stylesheet link.
    t->levelAlone = xmlNewDoc(BAD_CAST "1.0");
    // Mode 2 copies an element with its attributes but no children; mode 1, used for the head and
    // the level, copies the whole subtree.
    xmlNodePtr root = xmlDocCopyNode(xmlDocGetRootElement(book), t->levelAlone, 2);
    xmlDocSetRootElement(t->levelAlone, root);
    if (xmlNodePtr head = Child(xmlDocGetRootElement(book), "head"))
        xmlAddChild(root, xmlDocCopyNode(head, t->levelAlone, 1));
    xmlNodePtr bookCopy = xmlAddChild(root, xmlDocCopyNode(body->parent, t->levelAlone, 2));
    xmlNodePtr bodyCopy = xmlAddChild(bookCopy, xmlDocCopyNode(body, t->levelAlone, 2));
    xmlAddChild(bodyCopy, xmlDocCopyNode(found, t->levelAlone, 1));
    // The copies were made for levelAlone and need nothing from book any more.
    xmlFreeDoc(book);
    return t;
}

// Walks the siblings in the loop and recurses only into children, so the depth of recursion
// follows the nesting and not the number of paragraphs.
void RemoveIds(xmlNodePtr node)
{
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE)
        {
            xmlUnsetProp(node, BAD_CAST "id");
            RemoveIds(node->children);
        }
}
} // namespace

SLevelText& LevelText()
{
    static SLevelText* text = MakeLevelText(SSynthTextOptions(), 50);
    return *text;
}

SLevelText& LargeLevelText()
{
    SSynthTextOptions options;
    options.nLevels = 4;
    options.nParagraphs = 14000;
    // The options count only on the first call, when the static is initialised.
    static SLevelText* text = MakeLevelText(options, 2);
    return *text;
}

QByteArray RawTransformLevel(const SLevelText& text, bool bIds)
{
    xmlDocPtr result = xsltApplyStylesheet(text.style, text.levelAlone, nullptr);
    // The ids go after the transform and before the serialising, so the transform itself does the
    // same work either way.
    if (!bIds && result)
        RemoveIds(xmlDocGetRootElement(result));
    xmlChar* output = nullptr;
    int length = 0;
    xsltSaveResultToString(&output, &length, result, text.style);
    QByteArray bytes(reinterpret_cast<const char*>(output), length);
    xmlFree(output);
    xmlFreeDoc(result);
    return bytes;
}
