// Benchmark of the audio view's playback tick: TrackPlayback as the view's 20 ms timer calls it, while a clip
// of espeak-ng speech plays in the largest SMIL file of the synthetic book (10,000 pars), over the audio
// engine on a manual clock that moves 20 ms per tick, with the view's widgets offscreen. The mean tick must
// stay under 2 % of the timer period: a tick reads one position and updates the texts, and the clip list is
// refilled only when the par changes.
#include "app/views/vxaudioview.h"
#include "bench/benchsupport.h"
#include "bench/rawxml.h"
#include "bench/speechaudio.h"
#include "bench/synthbook.h"
#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "document/book/lektodoc.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/fakeaudioengine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// The par the clip belongs to: its clip lies at 30 s to 31.5 s of the speech.
constexpr int kParIndex = 20;
constexpr int kSpeechSeconds = 40;
constexpr int kTicks = 20000;

struct SPlayback
{
    QTemporaryDir dir;
    SSynthBook book;
    QString textPath;
    CFakeAudioEngine* engine = nullptr;
    std::unique_ptr<CLektoDoc> doc;
    std::unique_ptr<CVxAudioView> view;
};

// The largest SMIL file's audio is speech (a WAV under the ".mp3" name the pars give: the engine reads it by
// its content).
void WriteSpeech(const SPlayback& playback)
{
    const QString wav = SpeechWav(playback.dir.filePath(QStringLiteral("speech.wav")), kSpeechSeconds);
    if (wav.isEmpty())
        FailSetUp("espeak-ng could not make the speech audio");
    const QFileInfo smil(playback.book.LargestSmil());
    if (!QFile::copy(wav, smil.absolutePath() + QLatin1Char('/') + smil.completeBaseName() +
                              QStringLiteral(".mp3")))
        FailSetUp("could not copy the speech audio");
}

// The book open at the par, its clip loaded, the audio view playing it.
void StartPlaying(SPlayback& playback)
{
    playback.doc = std::make_unique<CLektoDoc>();
    CLektoDoc& doc = *playback.doc;
    doc.m_bstrBookFolder = QFileInfo(playback.book.packagePath).absolutePath() + QLatin1Char('/');
    doc.m_pPackage = std::make_unique<CDTBook3Package>();
    if (!doc.m_pPackage->Load(playback.book.packagePath))
        FailSetUp("the package did not open");
    doc.m_pSmil = std::make_unique<CSmil>();
    if (doc.m_pSmil->Open(playback.book.LargestSmil()) <= 1)
        FailSetUp("the largest SMIL file did not open");
    CSmil& smil = *doc.m_pSmil;
    for (int i = 0; i < kParIndex; ++i)
        smil.SetCurrentNode(smil.GetNextParNode());
    doc.m_bAutoAdvance = true;
    doc.m_bAutoSync = true;
    doc.m_bComplete = true;
    if (!doc.UpdateTextInfo() || !doc.m_bHasAudio)
        FailSetUp("the par has no audio");
    playback.view = std::make_unique<CVxAudioView>(doc, theAudioCtl);
    playback.view->SetCommandSink([](int) {});
    doc.UpdateAllViews(nullptr, kHintAudioClip);
    doc.UpdateAllViews(nullptr, kHintPlay);
    if (doc.m_nTransport != kTransportStatePlaying || !playback.view->GetCurrentClip())
        FailSetUp("the clip did not start playing");
}

// The mean cost of a tick in ns over ticks of 20 ms each of the manual clock; the clip goes back to its begin
// (untimed) before its end, so that every timed tick is one while the clip plays.
double MeanTickNs(SPlayback& playback, int ticks)
{
    CVxAudioView& view = *playback.view;
    CLektoDoc& doc = *playback.doc;
    qint64 totalNs = 0;
    QElapsedTimer timer;
    const int fillsBefore = view.GetClipListFills();
    const QString parId = doc.m_pSmil->GetAttribute(doc.m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    for (int i = 0; i < ticks; ++i)
    {
        AUDIOINFO* clip = view.GetCurrentClip();
        if (!clip)
            FailSetUp("no current clip");
        if (theAudioCtl.GetPosition(clip->m_nBuffer) + 2 * CVxAudioView::kTimerPeriodMs >= clip->m_nClipEnd)
        {
            theAudioCtl.Stop();
            theAudioCtl.SetClipPosition(clip, clip->m_nClipBegin);
            view.StartPlayback();
        }
        playback.engine->Clock().Advance(CVxAudioView::kTimerPeriodMs);
        timer.start();
        const bool bGoesOn = view.TrackPlayback();
        totalNs += timer.nsecsElapsed();
        if (!bGoesOn || doc.m_nTransport != kTransportStatePlaying)
            FailSetUp("playback stopped during a tick");
    }
    if (doc.m_pSmil->GetAttribute(doc.m_pSmil->GetCurrentNode(), QStringLiteral("id")) != parId)
        FailSetUp("the ticks moved to another par");
    if (view.GetClipListFills() != fillsBefore)
        FailSetUp("a tick refilled the clip list within one par");
    return static_cast<double>(totalNs) / ticks;
}

void BM_PlaybackTick(benchmark::State& state, SPlayback* playback)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MeanTickNs(*playback, 1000));
}

} // namespace

int main(int argc, char** argv)
{
    StockEntityLoader();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir engineFolder;
    auto engine = std::make_unique<CFakeAudioEngine>();
    SPlayback playback;
    playback.engine = engine.get();
    theAudioCtl.AttachEngine(std::move(engine));
    theAudioCtl.SetTempFolder(engineFolder.path());
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the audio engine did not start");
    if (!playback.dir.isValid() || !WriteSynthBook(playback.dir.path(), SSynthBookOptions(), playback.book) ||
        !WriteSynthText(playback.dir.path(), SSynthTextOptions(), playback.textPath))
        FailSetUp("could not write the synthetic book");
    WriteSpeech(playback);
    StartPlaying(playback);

    benchmark::RegisterBenchmark("BM_PlaybackTick_1000", BM_PlaybackTick, &playback)
        ->Unit(benchmark::kMillisecond);
    RunBenchmarks(argc, argv);

    const double meanNs = MeanTickNs(playback, kTicks);
    const double share = meanNs / (CVxAudioView::kTimerPeriodMs * 1e6);
    std::printf("mean tick %.1f us over %d ticks (%.3f %% of the %d ms period)\n", meanNs / 1000, kTicks,
                share * 100, CVxAudioView::kTimerPeriodMs);
    ReportRatioAtMost("playback_tick_vs_timer_period", share, 0.02);

    playback.view.reset();
    playback.doc.reset();
    theAudioCtl.DetachEngine();
    return BenchExitCode();
}
