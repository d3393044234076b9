// Benchmark of the book document's move to every par of the synthetic book (500 SMIL files, 50,000 pars)
// with its dtbook text (50,000 paragraphs, referred to by the pars) and espeak-ng speech as the audio files,
// over the fake audio engine: the text reference, the text element and the clips refreshed after each move
// (UpdateTextInfo, with the audio of a new file loaded), against the SMIL walk of the same pars in the same
// run (at most 3 times its time) and against libxml2's own parse of the SMIL files (at most 3 times the
// walk's limit).
#include "bench/benchsupport.h"
#include "bench/bookaudio.h"
#include "bench/rawxml.h"
#include "bench/smilwalk.h"
#include "bench/speechaudio.h"
#include "bench/synthbook.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/audio/mp3settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace
{

struct SBook
{
    QTemporaryDir dir;
    SSynthBook book;
    QString textPath;
    // The open book: its text loaded once, as opening the book loads it; the moves then load the SMIL files
    // and the audio files they reach.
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
        // Every SMIL file's audio is a hard link to one MP3 of speech: real decoding at every load.
        LinkSpeechMp3(b->dir.path(), b->book.smilPaths, 30);
        b->doc = std::make_unique<CLektoDoc>();
        CLektoDoc& doc = *b->doc;
        doc.m_bstrBookFolder = QFileInfo(b->book.packagePath).absolutePath() + QLatin1Char('/');
        doc.m_bComplete = true;
        doc.m_pSmil = std::make_unique<CSmil>();
        if (doc.m_pSmil->Open(b->book.LargestSmil()) <= 1 || !doc.UpdateTextInfo() || !doc.m_pText)
            FailSetUp("the book did not open with its text");
        return b;
    }();
    return *book;
}

// Moves through every par of the open book as the navigation does, refreshing the text and the clips after
// each move; the number of pars, or -1 when a file did not open or a par lost its text or audio.
long MoveThroughEveryPar(SBook& book)
{
    CLektoDoc& doc = *book.doc;
    long pars = 0;
    for (const QString& path : book.book.smilPaths)
    {
        doc.m_pSmil = std::make_unique<CSmil>();
        if (doc.m_pSmil->Open(path) <= 1)
            return -1;
        CSmil& smil = *doc.m_pSmil;
        for (CXmlNode par = smil.GetCurrentNode(); par; par = smil.SetCurrentNode(smil.GetNextParNode()))
        {
            if (!doc.UpdateTextInfo() || !doc.m_bHasText || !doc.m_bHasAudio)
                return -1;
            ++pars;
        }
    }
    return pars;
}

void BM_SmilWalkEveryPar(benchmark::State& state)
{
    SBook& book = Book();
    for (auto _ : state)
        benchmark::DoNotOptimize(OpenAndWalkEveryPar(book.book.smilPaths));
}
BENCHMARK(BM_SmilWalkEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DocumentMoveThroughEveryPar(benchmark::State& state)
{
    SBook& book = Book();
    long pars = 0;
    RunCheckedLoop(state, "a move failed",
                   [&]
                   {
                       pars = MoveThroughEveryPar(book);
                       return pars >= 0;
                   });
    state.counters["pars"] = static_cast<double>(pars);
}
BENCHMARK(BM_DocumentMoveThroughEveryPar)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
    const int result =
        RunBenchmarksAndSmilWalkRatios(argc, argv, "document_move_every_par", 7, 3.0, book.book.smilPaths,
                                       [&] { return MoveThroughEveryPar(book) > 0; });
    book.doc.reset();
    theAudioCtl.DetachEngine();
    return result;
}
