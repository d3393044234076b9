// Benchmark of the SMIL document on a large synthetic book: opening every SMIL file with CSmil and walking
// every par (its clips and text references read) against libxml2's own parse of the same files, in the same
// run (at most 1.5 times its time).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/smilwalk.h"
#include "bench/synthbook.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>

namespace
{
struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    std::vector<QByteArray> paths; // the SMIL files, as 8-bit paths for libxml2
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book))
            FailSetUp("could not write the synthetic book");
        for (const QString& path : b->book.smilPaths)
            b->paths.push_back(path.toUtf8());
        return b;
    }();
    return *book;
}

void BM_RawParseSmilFiles(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        RawParseFiles(book.paths);
}
BENCHMARK(BM_RawParseSmilFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SmilOpenAndWalkEveryPar(benchmark::State& state)
{
    const SBook& book = Book();
    long pars = 0;
    RunCheckedLoop(state, "open failed",
                   [&]
                   {
                       pars = OpenAndWalkEveryPar(book.book.smilPaths);
                       return pars >= 0;
                   });
    state.counters["pars"] = static_cast<double>(pars);
}
BENCHMARK(BM_SmilOpenAndWalkEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    const SBook& book = Book();
    return RunBenchmarksAndRatio(
        argc, argv, "smil_open_and_walk_vs_raw_parse", 11, kSmilWalkVsRawParseLimit,
        [&] { RawParseFiles(book.paths); }, [&] { return OpenAndWalkEveryPar(book.book.smilPaths) >= 0; });
}
