// Benchmark of the package on a synthetic book of 10,000 SMIL files: walking the spine of a freshly loaded
// package from the first file to the last, each file's manifest item looked up by its href as well (the
// look-up tables are made on the way), against libxml2's own parse of the same package in the same run (at
// most 2 times its time). The load itself is timed on its own for the figures.
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "model/common/positioncodes.h"
#include "model/package/dtbook3package.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int kSmilFiles = 10000;

struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    QByteArray packagePath; // as an 8-bit path for libxml2
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        SSynthBookOptions options;
        options.nSmilFiles = kSmilFiles;
        options.nPars = kSmilFiles;
        options.nLargestSmilPars = 1;
        options.nNavPoints = 100;
        options.nPages = 10;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), options, b->book))
        {
            std::fprintf(stderr, "could not write the synthetic book\n");
            std::exit(2);
        }
        b->packagePath = b->book.packagePath.toUtf8();
        return b;
    }();
    return *book;
}

void RawParsePackage(const SBook& book)
{
    const CStockEntityLoader stock;
    xmlDocPtr doc = xmlReadFile(book.packagePath.constData(), nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

std::unique_ptr<CDTBook3Package> LoadPackage(const SBook& book)
{
    auto package = std::make_unique<CDTBook3Package>();
    if (!package->Load(book.book.packagePath))
    {
        std::fprintf(stderr, "the package did not load\n");
        std::exit(2);
    }
    return package;
}

// Walks the spine to its end, finding each file's item by its href; the number of files, or -1 when a file
// was not found in the manifest.
int WalkSpine(CDTBook3Package& package)
{
    int files = 0;
    for (QString path = package.GetSpineItem(kPosFirst); !path.isEmpty();
         path = package.GetSpineItem(kPosNext))
    {
        if (package.GetItemIdByHref(package.GetRelativePath(path)).isEmpty())
            return -1;
        ++files;
    }
    return files;
}

void BM_RawParsePackage(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        RawParsePackage(book);
}
BENCHMARK(BM_RawParsePackage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PackageLoad(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadPackage(book));
}
BENCHMARK(BM_PackageLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PackageSpineWalk(benchmark::State& state)
{
    SBook& book = Book();
    int files = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<CDTBook3Package> package = LoadPackage(book);
        state.ResumeTiming();
        files = WalkSpine(*package);
        if (files != kSmilFiles)
        {
            state.SkipWithError("the spine walk failed");
            return;
        }
        state.PauseTiming();
        package.reset();
        state.ResumeTiming();
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_PackageSpineWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SBook& book = Book();
    // Each round walks a package loaded before the timing, so that its tables are made in the walk.
    constexpr int kRounds = 11;
    std::vector<std::unique_ptr<CDTBook3Package>> packages;
    for (int i = 0; i < kRounds; ++i)
        packages.push_back(LoadPackage(book));
    size_t next = 0;
    if (!ReportInterleavedRatio(
            "package_spine_walk_vs_raw_parse", kRounds, 2.0, [&] { RawParsePackage(book); },
            [&] { return WalkSpine(*packages[next++]) == kSmilFiles; }))
        return 1;
    return BenchExitCode();
}
