// Benchmark of a new book made from a dtbook text with sentence division on: a synthetic text of 20,000
// paragraphs of four sentences each (with abbreviations, decimal numbers and stressed phrases that divide
// them further) and a page number every 40 paragraphs, opened as the loader opens a dtbook file (the text
// read, the package, SMIL file, NCX, nav map and page map generated) and saved, against the floor libxml2
// allows in the same run: the text parsed, the same trees the generation makes built node by node with
// libxml2's own calls from a plain list of their elements, attributes and texts (the text as the sentence
// division changed it, the SMIL file, the NCX), and they and the package serialised and made durable as the
// save makes them (at most 1.5 times its time). The changed text is built too: its sentences, each an
// element with its id and SMIL reference, are most of what the generation adds to the book: building them
// adds about 0.6 s to the 0.86 s of a floor that only serialised a copy of the changed text (release build).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "document/book/dochost.h"
#include "document/book/lektodoc.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "production/productiontools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

namespace
{

// One element of a tree as a plain program would hold it before building it: its depth below the root, its
// name, its attributes and the text it holds (an element of the SMIL file or the NCX holds text or elements,
// never both). In a text's recipe, whose elements hold both, each text node is an entry of its own (bText,
// its depth and text only).
struct SElementRecipe
{
    int depth = 0;
    bool bText = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
};

// A whole document: the root's namespace and doctype, and its elements in document order.
struct STreeRecipe
{
    std::string rootName;
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    std::string ns;
    std::string publicId;
    std::string systemId;
    std::vector<SElementRecipe> elements;
};

// The benchmark's files, removed at its end however it ends.
QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

struct SText
{
    // The text as the author delivered it, kept aside: each generation starts from a fresh copy of it.
    QString pristinePath;
    // The copy the book is made from, the folder it stands in, and the folder of its own the book gets
    // there (named after the text), which a generation starts without.
    QString textPath;
    QString folder;
    QString bookFolder;
    // The package a generation writes, read back once for the reference to serialise.
    xmlDocPtr package = nullptr;
    // The text as the generation changed it, the SMIL file and the NCX a generation writes, as lists the
    // reference builds them from.
    std::array<STreeRecipe, 3> recipes;
    QByteArray pristine8Bit;
};

std::string Chars(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

std::vector<std::pair<std::string, std::string>> AttributesOf(xmlNodePtr node)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
    {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        std::string name =
            a->ns && a->ns->prefix ? Chars(a->ns->prefix) + ":" + Chars(a->name) : Chars(a->name);
        attributes.emplace_back(std::move(name), Chars(value));
        xmlFree(value);
    }
    return attributes;
}

void AddRecipe(xmlNodePtr node, int depth, bool bMixed, STreeRecipe& recipe)
{
    SElementRecipe element;
    element.depth = depth;
    element.name = Chars(node->name);
    element.attributes = AttributesOf(node);
    bool bElements = false;
    for (xmlNodePtr child = node->children; child; child = child->next)
        bElements = bElements || child->type == XML_ELEMENT_NODE;
    if (!bElements)
    {
        xmlChar* text = xmlNodeGetContent(node);
        element.text = Chars(text);
        xmlFree(text);
    }
    recipe.elements.push_back(std::move(element));
    if (!bElements)
        return;
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            AddRecipe(child, depth + 1, bMixed, recipe);
        else if (bMixed && child->type == XML_TEXT_NODE && child->content)
        {
            SElementRecipe text;
            text.depth = depth + 1;
            text.bText = true;
            text.text = Chars(child->content);
            recipe.elements.push_back(std::move(text));
        }
}

STreeRecipe RecipeOf(xmlDocPtr doc, bool bMixed = false)
{
    STreeRecipe recipe;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    recipe.rootName = Chars(root->name);
    recipe.rootAttributes = AttributesOf(root);
    recipe.ns = root->ns ? Chars(root->ns->href) : std::string();
    if (xmlDtdPtr dtd = xmlGetIntSubset(doc))
    {
        recipe.publicId = Chars(dtd->ExternalID);
        recipe.systemId = Chars(dtd->SystemID);
    }
    for (xmlNodePtr child = root->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            AddRecipe(child, 1, bMixed, recipe);
    return recipe;
}

// The tree built with libxml2's own calls, as a plain C program makes it.
xmlDocPtr BuildTree(const STreeRecipe& recipe)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST recipe.rootName.c_str(), nullptr);
    xmlDocSetRootElement(doc, root);
    if (!recipe.publicId.empty() || !recipe.systemId.empty())
        xmlCreateIntSubset(doc, BAD_CAST recipe.rootName.c_str(),
                           recipe.publicId.empty() ? nullptr : BAD_CAST recipe.publicId.c_str(),
                           recipe.systemId.empty() ? nullptr : BAD_CAST recipe.systemId.c_str());
    xmlNsPtr ns = recipe.ns.empty() ? nullptr : xmlNewNs(root, BAD_CAST recipe.ns.c_str(), nullptr);
    xmlSetNs(root, ns);
    for (const auto& [name, value] : recipe.rootAttributes)
        xmlNewProp(root, BAD_CAST name.c_str(), BAD_CAST value.c_str());
    std::vector<xmlNodePtr> open{root};
    for (const SElementRecipe& element : recipe.elements)
    {
        open.resize(static_cast<size_t>(element.depth));
        if (element.bText)
        {
            xmlAddChild(open.back(), xmlNewDocText(doc, BAD_CAST element.text.c_str()));
            continue;
        }
        xmlNodePtr node = xmlNewChild(open.back(), ns, BAD_CAST element.name.c_str(), nullptr);
        for (const auto& [name, value] : element.attributes)
            xmlNewProp(node, BAD_CAST name.c_str(), BAD_CAST value.c_str());
        if (!element.text.empty())
            xmlAddChild(node, xmlNewDocText(doc, BAD_CAST element.text.c_str()));
        open.push_back(node);
    }
    return doc;
}

// The text as the author delivered it at the text's path, any earlier book made from it gone.
bool FreshCopy(const SText& text)
{
    if (!QDir(text.bookFolder).removeRecursively())
        return false;
    QFile::remove(text.textPath);
    return QFile::copy(text.pristinePath, text.textPath);
}

// The text opened as a dtbook file is by the loader, then the book saved. False (after a message) when a
// step failed or the book holds fewer pars than paragraphs.
bool MakeAndSaveBook(const SText& text)
{
    if (!FreshCopy(text))
    {
        std::fprintf(stderr, "could not copy the text\n");
        return false;
    }
    auto doc = std::make_unique<CLektoDoc>();
    doc->m_nFileKind = kFileKindXml;
    doc->m_bstrBookFolder = text.folder;
    if (!doc->LoadBook(text.textPath) || !doc->m_pSmil || doc->m_pSmil->ElementsNamed("par").size() < 20000)
    {
        std::fprintf(stderr, "the book was not made from the text\n");
        return false;
    }
    if (!doc->OnSaveDocument(QString()))
    {
        std::fprintf(stderr, "the book made from the text was not saved\n");
        return false;
    }
    return true;
}

// What a generation costs at the least: the text parsed, the SMIL and NCX trees built, and the four files it
// changes or makes written and synced.
void FloorOfGeneration(const SText& text)
{
    const CStockEntityLoader stock;
    xmlDocPtr source = xmlReadFile(text.pristine8Bit.constData(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(source);
    xmlFreeDoc(source);
    std::vector<QByteArray> paths;
    const auto save = [&](xmlDocPtr doc, bool bFormat)
    {
        paths.push_back(QFile::encodeName(text.bookFolder + QStringLiteral("raw%1.xml").arg(paths.size())));
        xmlSaveFormatFileEnc(paths.back().constData(), doc, "UTF-8", bFormat ? 1 : 0);
    };
    save(text.package, false);
    for (size_t i = 0; i < text.recipes.size(); ++i)
    {
        xmlDocPtr doc = BuildTree(text.recipes[i]);
        // The text is written as it stands, the SMIL file and the NCX indented.
        save(doc, i > 0);
        xmlFreeDoc(doc);
    }
    for (const QByteArray& path : paths)
        SyncPath(QFile::decodeName(path));
    SyncPath(text.bookFolder, O_DIRECTORY);
}

SText& Text()
{
    static SText* text = []
    {
        auto* t = new SText;
        SSynthTextOptions options;
        options.nLevels = 40;
        options.nParagraphs = 20000;
        options.bAuthored = true;
        QString written;
        const QString pristineFolder = WorkDir().filePath(QStringLiteral("pristine"));
        t->folder = WorkDir().filePath(QStringLiteral("book")) + QLatin1Char('/');
        if (!WorkDir().isValid() || !WriteSynthText(pristineFolder, options, written) ||
            !QDir().mkpath(t->folder))
            FailSetUp("could not write the synthetic text");
        t->pristinePath = written;
        t->pristine8Bit = QFile::encodeName(written);
        t->textPath = t->folder + QStringLiteral("dtbook.xml");
        t->bookFolder = t->folder + QStringLiteral("dtbook/");
        if (!MakeAndSaveBook(*t))
            FailSetUp("the first book could not be made");
        const CStockEntityLoader stock;
        const QStringList names{QStringLiteral("dtbook.xml"), QStringLiteral("dtbook.opf"),
                                QStringLiteral("dtbook.smil"), QStringLiteral("dtbook.ncx")};
        std::array<xmlDocPtr, 4> read{};
        for (size_t i = 0; i < read.size(); ++i)
        {
            const QByteArray path = QFile::encodeName(t->bookFolder + names[static_cast<int>(i)]);
            read[i] = xmlReadFile(path.constData(), nullptr, XML_PARSE_NONET);
            if (!read[i])
                FailSetUp("a file of the book could not be read back");
        }
        t->package = read[1];
        t->recipes = {RecipeOf(read[0], true), RecipeOf(read[2]), RecipeOf(read[3])};
        xmlFreeDoc(read[0]);
        xmlFreeDoc(read[2]);
        xmlFreeDoc(read[3]);
        std::printf("text: %lld bytes; generated SMIL file: %lld bytes, %zu elements; NCX %zu elements\n",
                    static_cast<long long>(QFile(t->pristinePath).size()),
                    static_cast<long long>(QFile(t->bookFolder + names[2]).size()),
                    t->recipes[1].elements.size(), t->recipes[2].elements.size());
        return t;
    }();
    return *text;
}

void BM_FloorOfGeneration(benchmark::State& state)
{
    const SText& text = Text();
    for (auto _ : state)
        FloorOfGeneration(text);
}
BENCHMARK(BM_FloorOfGeneration)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MakeBookFromText(benchmark::State& state)
{
    const SText& text = Text();
    RunCheckedLoop(state, "making the book failed", [&] { return MakeAndSaveBook(text); });
}
BENCHMARK(BM_MakeBookFromText)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    WriteSetting(kSentences, true);
    // The tools the program's start-up installs.
    CProductionTools tools;
    SetDocProduction(&tools);
    const SText& text = Text();
    const int status = RunBenchmarksAndRatio(
        argc, argv, "book_from_text_vs_libxml2_floor", 5, 1.5, [&] { FloorOfGeneration(text); },
        [&] { return MakeAndSaveBook(text); });
    SetDocProduction(nullptr);
    return status;
}
