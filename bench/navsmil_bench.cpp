// Benchmark of SMIL playback navigation: NavigateSmil(16) stepping through every par of the synthetic book
// (500 SMIL files, 50,000 pars, with its dtbook text) on a non-interactive document opened by LoadBook,
// across the spine, over the fake audio engine; against the SMIL walk of the same files in the same run (at
// most 3 times its time) and against libxml2's own parse of the files (at most 3 times the walk's limit). A
// document that is not interactive tells no views and so loads no audio: each move reads the SMIL file it
// reaches, the par's clips and text, its nav point and page.
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/smilwalk.h"
#include "bench/synthbook.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/common/positioncodes.h"
#include "platform/audio/fakeaudioengine.h"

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
    QString textPath;
    // Opened once without views, cues or settings, as a document that is not interactive is.
    std::unique_ptr<CLektoDoc> doc;
};

SBook& Book()
{
    static SBook* book = []
    {
        auto* b = new SBook;
        if (!b->dir.isValid() || !WriteSynthBook(b->dir.path(), SSynthBookOptions(), b->book))
            FailSetUp("could not write the synthetic book");
        if (!WriteSynthText(b->dir.path(), SSynthTextOptions(), b->textPath))
            FailSetUp("could not write the synthetic text");
        b->doc = std::make_unique<CLektoDoc>();
        b->doc->m_bAlive = false;
        if (!b->doc->LoadBook(b->book.packagePath))
            FailSetUp("the book did not load");
        return b;
    }();
    return *book;
}

// From the first par of the book, NavigateSmil(16) to its end; the number of pars reached, or -1 when the
// first par could not be reached.
long NavigateEveryPar(SBook& book)
{
    CLektoDoc& doc = *book.doc;
    if (doc.NavigateSmil(kPosFirst) != kNavSmilPar)
        return -1;
    long pars = 1;
    for (int result = doc.NavigateSmil(kPosNext); result != kNavSmilNone; result = doc.NavigateSmil(kPosNext))
        if (result == kNavSmilPar)
            ++pars;
    return pars;
}

void BM_SmilWalkEveryPar(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenAndWalkEveryPar(book.book.smilPaths));
}
BENCHMARK(BM_SmilWalkEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NavigateSmilEveryPar(benchmark::State& state)
{
    SBook& book = Book();
    long pars = 0;
    RunCheckedLoop(state, "a par was missed",
                   [&]
                   {
                       pars = NavigateEveryPar(book);
                       return pars == static_cast<long>(SSynthBookOptions().nPars);
                   });
    state.counters["pars"] = static_cast<double>(pars);
}
BENCHMARK(BM_NavigateSmilEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    QCoreApplication app(argc, argv);
    QTemporaryDir engineFolder;
    theAudioCtl.AttachEngine(std::make_unique<CFakeAudioEngine>());
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the fake audio engine did not start");
    SBook& book = Book();
    const long pars = NavigateEveryPar(book);
    std::printf("pars reached by NavigateSmil(16): %ld of %d\n", pars, SSynthBookOptions().nPars);
    if (pars != SSynthBookOptions().nPars)
        FailSetUp("NavigateSmil did not reach every par");
    const int result =
        RunBenchmarksAndSmilWalkRatios(argc, argv, "navigate_smil_every_par", 7, 3.0, book.book.smilPaths,
                                       [&] { return NavigateEveryPar(book) > 0; });
    book.doc.reset();
    theAudioCtl.DetachEngine();
    return result;
}
