// Benchmark of the NCX reader and writer on the synthetic book's NCX (5,000 nav points, 1,000 pages):
// reading it into the nav model (tree, pages, lists, custom tests) and writing it back to a file, against
// libxml2 parsing the same file and serialising it to a file directly (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/synthbook.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/records/customtest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>

namespace
{
struct SNcxFiles
{
    QTemporaryDir dir;
    SSynthBook book;
    QString writtenPath;
};

SNcxFiles& Files()
{
    static SNcxFiles* files = []
    {
        auto* f = new SNcxFiles;
        SSynthBookOptions options;
        options.nSmilFiles = 50;
        options.nPars = 5000;
        options.nLargestSmilPars = 200;
        if (!f->dir.isValid() || !WriteSynthBook(f->dir.path(), options, f->book))
        {
            std::fprintf(stderr, "could not write the synthetic book\n");
            std::exit(2);
        }
        f->writtenPath = f->dir.filePath(QStringLiteral("written.ncx"));
        return f;
    }();
    return *files;
}

double g_rawNs = 0;
double g_ncxNs = 0;

void BM_RawParseAndSerialiseNcx(benchmark::State& state)
{
    SNcxFiles& files = Files();
    const QByteArray in = files.book.ncxPath.toUtf8();
    const QByteArray out = files.writtenPath.toUtf8();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
    {
        xmlDocPtr doc = xmlReadFile(in.constData(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlSaveFormatFileEnc(out.constData(), doc, "UTF-8", 0);
        xmlFreeDoc(doc);
    }
    g_rawNs = NsPerIteration(state, timer);
}
BENCHMARK(BM_RawParseAndSerialiseNcx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NcxReadIntoModelAndWrite(benchmark::State& state)
{
    SNcxFiles& files = Files();
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
    {
        CDTBook3NCX ncx;
        CNavMap map;
        CPageMap pages;
        CNavListCollection lists;
        CCustomTestList tests;
        if (!ncx.Load(&map, files.book.ncxPath))
            state.SkipWithError("the NCX did not load");
        ncx.BuildPageMap(&pages);
        ncx.ReadNavLists(lists);
        ncx.ReadCustomTests(tests);
        ncx.WritePageList(&pages);
        ncx.WriteNavLists(lists);
        ncx.WriteCustomTests(tests);
        if (ncx.Save(&map, files.writtenPath) != 1)
            state.SkipWithError("the NCX was not written");
        state.counters["points"] = map.GetSize();
        state.counters["pages"] = pages.GetSize();
    }
    g_ncxNs = NsPerIteration(state, timer);
}
BENCHMARK(BM_NcxReadIntoModelAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_rawNs > 0 && g_ncxNs > 0)
        ReportRatioAtMost("ncx_read_write_vs_raw_parse_serialise", g_ncxNs / g_rawNs, 2.0);
    return BenchExitCode();
}
