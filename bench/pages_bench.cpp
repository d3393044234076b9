// Benchmark of the SMIL mapping on the synthetic book (500 SMIL files, 50,000 pars, 5,000 nav points, 1,000
// pages): every SMIL file opened and mapped against the nav map of the book's NCX (UpdateSmilMap), then the
// page map brought in step (UpdatePageMap), against the SMIL benchmark's walk of the same pars (open every
// file, read every par's clips and text), in the same run: at most 3 times its time; and against libxml2's
// own parse of the SMIL files, at most 3 times the walk's limit.
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/smilwalk.h"
#include "bench/synthbook.h"
#include "document/book/lektodoc.h"
#include "model/smil/smil.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book))
            FailSetUp("could not write the synthetic book");
        return b;
    }();
    return *book;
}

// The NCX read, every SMIL file opened and mapped, then the page map updated; the number of nav points
// afterwards, -1 when a step failed.
long MapBook(const SBook& book)
{
    CLektoDoc doc;
    if (!doc.ReadNcx(book.book.ncxPath))
        return -1;
    doc.m_bComplete = true;
    doc.m_navMap.SetCurrentNavPoint(doc.m_navMap.GetRootNavPoint());
    doc.m_pSmil = std::make_unique<CSmil>();
    for (const QString& path : book.book.smilPaths)
    {
        if (doc.m_pSmil->Open(path) <= 1)
            return -1;
        doc.UpdateSmilMap(doc.m_pSmil.get());
    }
    doc.UpdatePageMap();
    return doc.m_navMap.GetSize();
}

void BM_SmilWalk(benchmark::State& state)
{
    const SBook& book = Book();
    RunCheckedLoop(state, "open failed", [&] { return OpenAndWalkEveryPar(book.book.smilPaths) >= 0; });
}
BENCHMARK(BM_SmilWalk)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UpdateSmilMapAndPageMap(benchmark::State& state)
{
    const SBook& book = Book();
    long points = 0;
    RunCheckedLoop(state, "mapping failed",
                   [&]
                   {
                       points = MapBook(book);
                       return points > 0;
                   });
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_UpdateSmilMapAndPageMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    const SBook& book = Book();
    return RunBenchmarksAndSmilWalkRatios(argc, argv, "update_smil_map_and_page_map", 5, 3.0,
                                          book.book.smilPaths, [&] { return MapBook(book) > 0; });
}
