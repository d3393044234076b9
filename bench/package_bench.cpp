// Benchmark of the package on a synthetic book of 10,000 SMIL files: loading the package and walking its
// spine from the first file to the last, each file's manifest item looked up by its href as well, against
// libxml2's own parse of the same package in the same run (at most 2 times its time).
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

// Loads the package and walks the spine to its end, finding each file's item by its href; the number of
// files, or -1 when the package did not load or a file was not found in the manifest.
int LoadAndWalkSpine(const SBook& book)
{
    CDTBook3Package package;
    if (!package.Load(book.book.packagePath))
        return -1;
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

void BM_PackageLoadAndWalkSpine(benchmark::State& state)
{
    SBook& book = Book();
    int files = 0;
    for (auto _ : state)
    {
        files = LoadAndWalkSpine(book);
        if (files != kSmilFiles)
        {
            state.SkipWithError("the spine walk failed");
            return;
        }
        benchmark::DoNotOptimize(files);
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_PackageLoadAndWalkSpine)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SBook& book = Book();
    if (!ReportInterleavedRatio(
            "package_spine_walk_vs_raw_parse", 11, 2.0, [&] { RawParsePackage(book); },
            [&] { return LoadAndWalkSpine(book) == kSmilFiles; }))
        return 1;
    return BenchExitCode();
}
