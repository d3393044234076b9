// Benchmark of the HTML import into dtbook on a generated 5 MB book (2,000 headings, 40,000 paragraphs,
// lists and images): CBookText::ImportHtml against the clean-up of the same text plus one raw libxslt run
// of the import transform on its result, timed round by round (at most 3 times: the id, list, image and
// level passes after the transform must stay linear).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "model/common/appcore.h"
#include "model/text/booktext.h"
#include "platform/tidy/tidy.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdio>

namespace
{
QByteArray GenerateHtml()
{
    QByteArray html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>Generated book</title>"
                      "</head><body>\n";
    int paragraph = 0;
    for (int heading = 0; heading < 2000; ++heading)
    {
        const int rank = heading % 4 == 0 ? 1 : 2;
        html += "<h" + QByteArray::number(rank) + ">Chapter " + QByteArray::number(heading) + "</h" +
                QByteArray::number(rank) + ">\n";
        for (int i = 0; i < 20; ++i, ++paragraph)
            html += "<p>Paragraph " + QByteArray::number(paragraph) +
                    " of the generated book, with <em>some</em> words in it, long enough to be read as "
                    "ordinary running text.<br/>Its second line.</p>\n";
        if (heading % 10 == 0)
            html += "<ul class=\"items\"><li>First item</li><li>Second item<ol type=\"a\"><li>Inner</li>"
                    "</ol></li></ul>\n<p><img src=\"figure" +
                    QByteArray::number(heading) + ".png\" alt=\"Figure " + QByteArray::number(heading) +
                    "\"/></p>\n";
    }
    return html + "</body></html>\n";
}

struct SInput
{
    QTemporaryDir dir;
    QString path;
    QString text;
    QByteArray transformPath;
    // The transform's text, read here: the program's default security preferences forbid libxslt's own
    // file reads, so xsltParseStylesheetFile fails once the program has parsed anything.
    QByteArray transform;
};

const SInput& Input()
{
    static SInput input;
    static const bool bReady = []
    {
        if (!input.dir.isValid())
            return false;
        const QByteArray html = GenerateHtml();
        input.text = QString::fromUtf8(html);
        input.path = input.dir.filePath(QStringLiteral("book.html"));
        QFile file(input.path);
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size())
            return false;
        const QString transform = TheAppCore().m_strCommonDataFolder + QStringLiteral("res/impXhtml2005.xsl");
        input.transformPath = QFile::encodeName(transform);
        QFile transformFile(transform);
        if (!transformFile.open(QIODevice::ReadOnly))
            return false;
        input.transform = transformFile.readAll();
        std::printf("generated HTML: %lld bytes\n", static_cast<long long>(html.size()));
        return !input.transform.isEmpty();
    }();
    if (!bReady)
        FailSetUp("could not prepare the HTML book or find the import transform");
    return input;
}

// What every import costs at the least: the clean-up, then the import transform run by libxslt alone. False
// when it made no result: a reference that skipped its transform would make any import look slow.
bool RawCleanAndTransform(const SInput& input)
{
    CTidy tidy;
    tidy.LoadConfig(TheAppCore().GetProgramFolder() + QStringLiteral("tidy.cnf"));
    const QByteArray cleaned = tidy.CleanUp(input.text).toUtf8();
    const CStockEntityLoader stock;
    xmlDocPtr sheetDoc = xmlReadMemory(input.transform.constData(), static_cast<int>(input.transform.size()),
                                       input.transformPath.constData(), nullptr, XML_PARSE_NONET);
    xsltStylesheetPtr sheet = sheetDoc ? xsltParseStylesheetDoc(sheetDoc) : nullptr;
    if (!sheet)
        xmlFreeDoc(sheetDoc);
    xmlDocPtr doc = xmlReadMemory(cleaned.constData(), static_cast<int>(cleaned.size()), nullptr, nullptr,
                                  XML_PARSE_NONET);
    xmlDocPtr result = sheet && doc ? xsltApplyStylesheet(sheet, doc, nullptr) : nullptr;
    xmlChar* text = nullptr;
    int length = 0;
    if (result)
        xsltSaveResultToString(&text, &length, result, sheet);
    benchmark::DoNotOptimize(length);
    xmlFree(text);
    xmlFreeDoc(result);
    xmlFreeDoc(doc);
    xsltFreeStylesheet(sheet);
    return length > 0;
}

bool Import(const SInput& input)
{
    CBookText text;
    return text.ImportHtml(input.path) > 0;
}

void BM_RawCleanAndTransform(benchmark::State& state)
{
    const SInput& input = Input();
    for (auto _ : state)
        if (!RawCleanAndTransform(input))
        {
            FailBenchmark(state, "the raw transform made nothing");
            return;
        }
}
BENCHMARK(BM_RawCleanAndTransform)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportHtml(benchmark::State& state)
{
    const SInput& input = Input();
    for (auto _ : state)
        if (!Import(input))
            FailBenchmark(state, "import failed");
}
BENCHMARK(BM_ImportHtml)->Unit(benchmark::kMillisecond)->Iterations(2);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SInput& input = Input();
    bool bReferenceOk = true;
    if (!ReportInterleavedRatio(
            "html_import_vs_clean_and_raw_transform", 5, 3.0,
            [&] { bReferenceOk = RawCleanAndTransform(input) && bReferenceOk; },
            [&] { return Import(input); }))
        return 1;
    if (!bReferenceOk)
    {
        std::fprintf(stderr, "html_import_vs_clean_and_raw_transform: the raw transform made nothing\n");
        return 1;
    }
    return BenchExitCode();
}
