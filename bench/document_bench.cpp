// Benchmark of the book document reading the synthetic book (500 SMIL files, 50,000 pars, 5,000 nav points,
// 1,000 pages): the package, the NCX with its nav map and page map, the spine, and every SMIL file for the
// total time, against libxml2's own parse of the same files in the same run (at most 2 times its time); and
// the book loaded as the open operation loads it (package, NCX, every SMIL file of the spine, each parsed once:
// the first file stays loaded for the open), against the parse of those files (at most 2 times).
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/synthbook.h"
#include "document/book/lektodoc.h"
#include "document/book/docids.h"
#include "model/common/positioncodes.h"
#include "model/package/dtbook3package.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    // Every file of the book as an 8-bit path for libxml2: package, NCX, SMIL files.
    std::vector<QByteArray> files;
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book))
            FailSetUp("could not write the synthetic book");
        b->files.push_back(b->book.packagePath.toUtf8());
        b->files.push_back(b->book.ncxPath.toUtf8());
        for (const QString& smil : b->book.smilPaths)
            b->files.push_back(smil.toUtf8());
        return b;
    }();
    return *book;
}

void RawParseBook(const SBook& book)
{
    const CStockEntityLoader stock;
    for (const QByteArray& file : book.files)
    {
        xmlDocPtr doc = xmlReadFile(file.constData(), nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}

// The reading steps of opening a book; the total time in ms, -1 when a step failed.
int ReadBook(const SBook& book)
{
    CLektoDoc doc;
    if (!doc.ReadPackage(book.book.packagePath) || !doc.ReadNcx(book.book.ncxPath))
        return -1;
    CDTBook3Package& package = *doc.m_pPackage;
    for (QString file = package.GetSpineItem(kPosFirst); !file.isEmpty();
         file = package.GetSpineItem(kPosNext))
        doc.m_spine.append(CSmilSequence(static_cast<int>(doc.m_spine.size()), file));
    if (doc.m_spine.size() != book.book.smilPaths.size() || doc.m_navMap.GetSize() == 0)
        return -1;
    return doc.ComputeTotalTime(doc.m_pPackage.get(), doc.m_spine);
}

// The book loaded as a document, as the open operation does; false when it did not load whole.
bool LoadBook(const SBook& book)
{
    CLektoDoc doc;
    doc.m_bAlive = false;
    doc.m_nFileKind = kFileKindOpf;
    return doc.LoadBook(book.book.packagePath) && doc.m_spine.size() == book.book.smilPaths.size() &&
           doc.m_nSpineIndex == 0;
}

void BM_RawParseBook(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        RawParseBook(book);
    state.counters["files"] = static_cast<double>(book.files.size());
}
BENCHMARK(BM_RawParseBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DocumentReadBook(benchmark::State& state)
{
    SBook& book = Book();
    int total = 0;
    for (auto _ : state)
    {
        total = ReadBook(book);
        if (total <= 0)
        {
            FailBenchmark(state, "reading the book failed");
            return;
        }
    }
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_DocumentReadBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DocumentLoadBook(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        if (!LoadBook(book))
        {
            FailBenchmark(state, "loading the book failed");
            return;
        }
}
BENCHMARK(BM_DocumentLoadBook)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    SteadyHeap();
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    const SBook& book = Book();
    if (!ReportInterleavedRatio(
            "document_read_book_vs_raw_parse", 7, 2.0, [&] { RawParseBook(book); },
            [&] { return ReadBook(book) > 0; }))
        return 1;
    if (!ReportInterleavedRatio(
            "document_load_book_vs_raw_parse", 7, 2.0, [&] { RawParseBook(book); },
            [&] { return LoadBook(book); }))
        return 1;
    return BenchExitCode();
}
