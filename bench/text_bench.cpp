// Benchmark of the text views' HTML on a large dtbook text (100 level1s, 50,000 paragraphs): GetBookHtml
// with the current element in one level1, against libxslt running the same installed transform on a
// document of that level1 alone, in the same run (at most 1.5 times its time: the cost follows the level,
// not the book).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "model/common/appcore.h"
#include "model/text/booktext.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>
#include <cstdlib>

namespace
{
// The level1 the current element lies in, in the middle of the book.
constexpr int kLevel = 50;

xmlNodePtr Child(xmlNodePtr parent, const char* name)
{
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name))
            return n;
    return nullptr;
}

struct SText
{
    QTemporaryDir dir;
    QString path;
    CBookText text;
    xsltStylesheetPtr style = nullptr;
    xmlDocPtr levelAlone = nullptr; // a document of the level1 alone, for the raw reference
};

SText& Text()
{
    static SText* text = []
    {
        auto* t = new SText;
        if (!t->dir.isValid() || !WriteSynthText(t->dir.path(), SSynthTextOptions(), t->path) ||
            t->text.Open(t->path) <= 0)
            FailSetUp("could not write and open the synthetic text");
        const QString level = QStringLiteral("level1_") + QString::number(kLevel);
        CXmlNode paragraph;
        t->text.SelectSingleNode(QStringLiteral("(//level1[@id=\"") + level + QStringLiteral("\"]//p)[250]"),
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
        t->style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
        const CStockEntityLoader stock;
        xmlDocPtr book = xmlReadFile(QFile::encodeName(t->path).constData(), nullptr, XML_PARSE_NONET);
        const QByteArray id = level.toUtf8();
        xmlNodePtr found = nullptr;
        xmlNodePtr body = Child(Child(book ? xmlDocGetRootElement(book) : nullptr, "book"), "bodymatter");
        for (xmlNodePtr n = body ? body->children : nullptr; n && !found; n = n->next)
        {
            xmlChar* value = n->type == XML_ELEMENT_NODE ? xmlGetProp(n, BAD_CAST "id") : nullptr;
            if (value && id == reinterpret_cast<const char*>(value))
                found = n;
            xmlFree(value);
        }
        if (!t->style || !found)
        {
            std::fprintf(stderr, "no transform at %s or no %s\n", qPrintable(transform), qPrintable(level));
            std::exit(2);
        }
        t->levelAlone = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(t->levelAlone, xmlDocCopyNode(found, t->levelAlone, 1));
        xmlFreeDoc(book);
        return t;
    }();
    return *text;
}

// libxslt on the level1 alone, the result written to text as the program does.
void RawTransformLevel(const SText& text)
{
    xmlDocPtr result = xsltApplyStylesheet(text.style, text.levelAlone, nullptr);
    xmlChar* output = nullptr;
    int length = 0;
    xsltSaveResultToString(&output, &length, result, text.style);
    benchmark::DoNotOptimize(length);
    xmlFree(output);
    xmlFreeDoc(result);
}

int BookHtml(SText& text)
{
    QString html;
    return text.text.GetBookHtml(html);
}

void BM_RawXsltOfOneLevel1(benchmark::State& state)
{
    SText& text = Text();
    for (auto _ : state)
        RawTransformLevel(text);
}
BENCHMARK(BM_RawXsltOfOneLevel1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_GetBookHtml(benchmark::State& state)
{
    SText& text = Text();
    for (auto _ : state)
    {
        const int length = BookHtml(text);
        if (length <= 0)
        {
            state.SkipWithError("no HTML");
            return;
        }
        state.counters["chars"] = length;
    }
}
BENCHMARK(BM_GetBookHtml)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    SText& text = Text();
    if (!ReportInterleavedRatio(
            "book_html_vs_raw_xslt_of_its_level1", 21, 1.5, [&] { RawTransformLevel(text); },
            [&] { return BookHtml(text) > 0; }))
        return 1;
    return BenchExitCode();
}
