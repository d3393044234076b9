// Benchmark of the package on a synthetic book of 10,000 SMIL files: loading the package and walking its
// spine from the first file to the last, each file's manifest item looked up by its href as well (the
// look-up tables are made on the way), against libxml2's own parse of the same package in the same run (at
// most 2 times its time).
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
    std::vector<QByteArray> packagePaths; // the package, as an 8-bit path for libxml2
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
            FailSetUp("could not write the synthetic book");
        b->packagePaths.push_back(b->book.packagePath.toUtf8());
        return b;
    }();
    return *book;
}

std::unique_ptr<CDTBook3Package> LoadPackage(const SBook& book)
{
    auto package = std::make_unique<CDTBook3Package>();
    if (!package->Load(book.book.packagePath))
        return nullptr;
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

// What opening a book does with its package: load it, then walk the whole spine (the look-up tables are made
// on the way); the package is freed again, as the raw parse frees its document.
bool LoadAndWalk(const SBook& book)
{
    std::unique_ptr<CDTBook3Package> package = LoadPackage(book);
    return package && WalkSpine(*package) == kSmilFiles;
}

void BM_RawParsePackage(benchmark::State& state)
{
    const SBook& book = Book();
    for (auto _ : state)
        RawParseFiles(book.packagePaths);
}
BENCHMARK(BM_RawParsePackage)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PackageLoadAndWalk(benchmark::State& state)
{
    const SBook& book = Book();
    RunCheckedLoop(state, "the package did not load or its spine walk failed",
                   [&] { return LoadAndWalk(book); });
}
BENCHMARK(BM_PackageLoadAndWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);
} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    const SBook& book = Book();
    return RunBenchmarksAndRatio(
        argc, argv, "package_load_and_walk_vs_raw_parse", 11, 2.0, [&] { RawParseFiles(book.packagePaths); },
        [&] { return LoadAndWalk(book); });
}
