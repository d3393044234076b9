// Benchmark of the NCX reader and writer on the synthetic book's NCX, at 5,000 nav points (1,000 pages) and
// at 50,000 (10,000 pages): reading it into the nav model (tree, pages, lists, custom tests) and writing it
// back to a file, against libxml2 parsing the same file and serialising it to a file directly (at most 1.5
// times its time at either size, so that the cost grows with the file and no faster).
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
#include <string>

namespace
{
struct SNcxFiles
{
    QTemporaryDir dir;
    SSynthBook book;
    QString writtenPath;
};

// The book of a size (0: 5,000 nav points, 1: 50,000), made once.
SNcxFiles& Files(int nSize)
{
    static SNcxFiles* files[2] = {nullptr, nullptr};
    if (!files[nSize])
    {
        auto* f = new SNcxFiles;
        SSynthBookOptions options;
        options.nSmilFiles = 50;
        options.nPars = nSize == 0 ? 5000 : 50000;
        options.nLargestSmilPars = options.nPars / 25;
        options.nNavPoints = nSize == 0 ? 5000 : 50000;
        options.nPages = options.nNavPoints / 5;
        if (!f->dir.isValid() || !WriteSynthBook(f->dir.path(), options, f->book))
            FailSetUp("could not write the synthetic book");
        f->writtenPath = f->dir.filePath(QStringLiteral("written.ncx"));
        files[nSize] = f;
    }
    return *files[nSize];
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
    SNcxFiles& files = Files(static_cast<int>(state.range(0)));
    const QByteArray in = files.book.ncxPath.toUtf8();
    const QByteArray out = files.writtenPath.toUtf8();
    for (auto _ : state)
        RawParseAndSerialise(in, out);
}
BENCHMARK(BM_RawParseAndSerialiseNcx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_NcxReadIntoModelAndWrite(benchmark::State& state)
{
    SNcxFiles& files = Files(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const SNcxCounts counts = ReadIntoModelAndWrite(files);
        if (!counts.bOk)
        {
            FailBenchmark(state, "the NCX was not read and written");
            return;
        }
        state.counters["points"] = counts.points;
        state.counters["pages"] = counts.pages;
    }
}
BENCHMARK(BM_NcxReadIntoModelAndWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    for (int nSize : {0, 1})
    {
        const SNcxFiles& files = Files(nSize);
        const QByteArray in = files.book.ncxPath.toUtf8();
        const QByteArray out = files.writtenPath.toUtf8();
        const std::string name = std::string("ncx_read_write_vs_raw_parse_serialise_") +
                                 (nSize == 0 ? "5000_points" : "50000_points");
        if (!ReportInterleavedRatio(
                name.c_str(), nSize == 0 ? 21 : 11, 1.5, [&] { RawParseAndSerialise(in, out); },
                [&] { return ReadIntoModelAndWrite(files).bOk; }))
            return 1;
    }
    return BenchExitCode();
}
