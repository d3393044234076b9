// Benchmark of the NCX reader and writer on the synthetic book's NCX (5,000 nav points, 1,000 pages):
// reading it into the nav model (tree, pages, lists, custom tests) and writing it back to a file, against
// libxml2 parsing the same file and serialising it to a file directly (at most 2 times its time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "model/nav/navlistcollection.h"
#include "model/nav/navmap.h"
#include "model/nav/pagemap.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/records/customtest.h"

#include <QCoreApplication>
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

void RawParseAndSerialise(const QByteArray& in, const QByteArray& out)
{
    const CStockEntityLoader stock;
    xmlDocPtr doc = xmlReadFile(in.constData(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlSaveFormatFileEnc(out.constData(), doc, "UTF-8", 0);
    xmlFreeDoc(doc);
}

struct SNcxCounts
{
    int points = 0;
    int pages = 0;
    bool bOk = false;
};

// Reads the NCX into the model (tree, pages, lists, custom tests) and writes it all back to a file.
SNcxCounts ReadIntoModelAndWrite(const SNcxFiles& files)
{
    SNcxCounts counts;
    CDTBook3NCX ncx;
    CNavMap map;
    CPageMap pages;
    CNavListCollection lists;
    CCustomTestList tests;
    if (!ncx.Load(&map, files.book.ncxPath))
        return counts;
    ncx.BuildPageMap(&pages);
    ncx.ReadNavLists(lists);
    ncx.ReadCustomTests(tests);
    ncx.WritePageList(&pages);
    ncx.WriteNavLists(lists);
    ncx.WriteCustomTests(tests);
    counts.bOk = ncx.Save(&map, files.writtenPath) == 1;
    counts.points = map.GetSize();
    counts.pages = pages.GetSize();
    return counts;
}

void BM_RawParseAndSerialiseNcx(benchmark::State& state)
{
    SNcxFiles& files = Files();
    const QByteArray in = files.book.ncxPath.toUtf8();
    const QByteArray out = files.writtenPath.toUtf8();
    for (auto _ : state)
        RawParseAndSerialise(in, out);
}
BENCHMARK(BM_RawParseAndSerialiseNcx)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NcxReadIntoModelAndWrite(benchmark::State& state)
{
    SNcxFiles& files = Files();
    for (auto _ : state)
    {
        const SNcxCounts counts = ReadIntoModelAndWrite(files);
        if (!counts.bOk)
        {
            state.SkipWithError("the NCX was not read and written");
            return;
        }
        state.counters["points"] = counts.points;
        state.counters["pages"] = counts.pages;
    }
}
BENCHMARK(BM_NcxReadIntoModelAndWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SNcxFiles& files = Files();
    const QByteArray in = files.book.ncxPath.toUtf8();
    const QByteArray out = files.writtenPath.toUtf8();
    if (!ReportInterleavedRatio(
            "ncx_read_write_vs_raw_parse_serialise", 21, 2.0, [&] { RawParseAndSerialise(in, out); },
            [&] { return ReadIntoModelAndWrite(files).bOk; }))
        return 1;
    return BenchExitCode();
}
