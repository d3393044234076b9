// Benchmark of the waveform window: the widest view of an hour of espeak-ng speech (a WAV file the engine
// reads from disc) painted offscreen into a 1920 x 200 image, its columns taken afresh from the engine's peak
// summary each time (as after an edit), against QPainter drawing the same 1920 vertical lines from an array
// computed beforehand; it must cost at most 1.5 times that. Zooming in to a summary block per column and out
// again, and scrolling there, must read no samples once the summary is built: the read calls of the thread
// that paints are counted.
#include "app/views/wavewidget.h"
#include "bench/benchsupport.h"
#include "bench/speechaudio.h"
#include "bench/threadreads.h"
#include "document/audio/audioctl.h"
#include "platform/audio/fakeaudioengine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr int kSpeechSeconds = 3600;
constexpr int kWidth = 1920;
constexpr int kHeight = 200;
// Paints per side and round of the ratio, and rounds.
constexpr int kPaintsPerRound = 20;
constexpr int kRounds = 15;
constexpr double kLimit = 1.5;

struct SWave
{
    CWaveWidget* widget = nullptr;
    QImage image{kWidth, kHeight, QImage::Format_RGB32};
    // The reference: a vertical line per column of the widest view, from its largest sample to its smallest.
    std::vector<QLine> lines;
    QImage linesImage{kWidth, kHeight, QImage::Format_RGB32};
};

// What the window does when its widest view is painted after a change: its columns read again from the
// engine's summary, the background, the waveform, the marks and the cursor drawn.
void PaintWidest(SWave& wave)
{
    wave.widget->Refresh();
    QPainter painter(&wave.image);
    wave.widget->Paint(painter, wave.image.rect());
}

// The same number of vertical lines as the waveform has columns, from the array.
void DrawLines(SWave& wave)
{
    QPainter painter(&wave.linesImage);
    painter.setPen(QColor(40, 90, 160));
    painter.drawLines(wave.lines.data(), static_cast<int>(wave.lines.size()));
}

void BM_PaintWidestView(benchmark::State& state, SWave* wave)
{
    for (auto _ : state)
        PaintWidest(*wave);
}

void BM_DrawLinesFromArray(benchmark::State& state, SWave* wave)
{
    for (auto _ : state)
        DrawLines(*wave);
}

// Zooms from the widest view in to a block of the summary per column and out again, scrolling a third of the
// view at every step; the read calls this thread made meanwhile (the counting's own taken off).
int64_t ReadCallsWhileZooming(CWaveWidget& widget)
{
    const int64_t first = ThreadReadCalls();
    const int64_t looking = ThreadReadCalls() - first;
    const int64_t before = ThreadReadCalls();
    if (first < 0)
        return -1;
    int steps = 0;
    const int64_t widest = widget.GetFramesPerColumn();
    while (widget.GetFramesPerColumn() / 2 >= 256)
    {
        widget.ZoomIn();
        widget.ColumnMins();
        widget.SetView(widget.GetFirstFrame() + kWidth * widget.GetFramesPerColumn() / 3,
                       widget.GetFramesPerColumn());
        widget.ColumnMins();
        ++steps;
    }
    while (widget.GetFramesPerColumn() < widest)
    {
        widget.ZoomOut();
        widget.ColumnMins();
    }
    const int64_t reads = ThreadReadCalls() - before - looking;
    std::printf("zoomed in %d steps from %lld to 256 frames a column and out again\n", steps,
                static_cast<long long>(widest));
    return reads;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid())
        FailSetUp("no temporary folder");
    theAudioCtl.AttachEngine(std::make_unique<CFakeAudioEngine>());
    theAudioCtl.SetTempFolder(folder.filePath(QStringLiteral("engine")));
    if (theAudioCtl.InitEngine() != 1)
        FailSetUp("the audio engine did not start");
    const QString speech = SpeechWav(folder.filePath(QStringLiteral("hour.wav")), kSpeechSeconds);
    if (speech.isEmpty())
        FailSetUp("espeak-ng could not make the speech audio");
    int buffer = theAudioCtl.CreateBuffer();
    if (theAudioCtl.Load(buffer, speech, 0) != 1 || !theAudioCtl.IsPcmBuffer(buffer))
        FailSetUp("the speech did not load");

    SWave wave;
    CWaveWidget widget(theAudioCtl);
    wave.widget = &widget;
    widget.resize(kWidth, kHeight);
    widget.SetBuffer(buffer);
    widget.ZoomToAll();
    // The first widest view builds the summary (the one read of the whole file).
    const std::vector<float> mins = widget.ColumnMins();
    const std::vector<float> maxs = widget.ColumnMaxs();
    if (static_cast<int>(mins.size()) != kWidth || *std::max_element(maxs.begin(), maxs.end()) < 0.1f)
        FailSetUp("the widest view shows no speech");
    for (int x = 0; x < kWidth; ++x)
        wave.lines.emplace_back(x, kHeight / 2 - static_cast<int>(maxs[static_cast<size_t>(x)] * kHeight / 2),
                                x,
                                kHeight / 2 - static_cast<int>(mins[static_cast<size_t>(x)] * kHeight / 2));

    const int64_t zoomReads = ReadCallsWhileZooming(widget);
    if (zoomReads < 0)
        FailSetUp("/proc/thread-self/io does not count this thread's reads");
    widget.ZoomToAll();

    benchmark::RegisterBenchmark("BM_PaintWidestView", BM_PaintWidestView, &wave)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_DrawLinesFromArray", BM_DrawLinesFromArray, &wave)
        ->Unit(benchmark::kMillisecond);
    RunBenchmarks(argc, argv);

    ReportRatioAtMost("waveview_zoom_read_calls", static_cast<double>(zoomReads), 0);
    const SRatios ratios = InterleavedRatios(
        kRounds,
        [&]
        {
            for (int i = 0; i < kPaintsPerRound; ++i)
                DrawLines(wave);
        },
        [&]
        {
            for (int i = 0; i < kPaintsPerRound; ++i)
                PaintWidest(wave);
        });
    ReportRatiosAtMost("waveview_paint_widest_vs_lines", ratios, kLimit);

    widget.SetBuffer(-1);
    theAudioCtl.CloseBuffer(buffer);
    theAudioCtl.DetachEngine();
    return BenchExitCode();
}
