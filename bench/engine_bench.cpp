// Benchmarks of the audio engine, with the figures asked of it:
//   decoding an MP3 to PCM at least 0.9 times the speed of the mpg123 command line on the same file,
//   opening a two-hour WAV with a peak memory growth under 100 MB, at most 3 times the time of libsndfile's
//   own open of the file in the same run (the header and chunks read, no sample),
//   position reports while playing on the silent device within 20 ms of the device's clock.
// A benchmark whose set-up or reference fails ends the program with status 2 and says why.
#include "bench/benchsupport.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audiosource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
constexpr int kRate = 44100;

QDir WorkDir()
{
    static QTemporaryDir dir;
    return QDir(dir.path());
}

// Writes ms of a tone with a slow vibrato (so the MP3 encoder has work) as a mono 16-bit WAV.
QString WriteWav(const QString& name, int64_t ms)
{
    const QString path = WorkDir().filePath(name);
    if (QFile::exists(path))
        return path;
    CWavWriter writer;
    writer.Create(path, SAudioFormat{kRate, 16, 1});
    std::vector<float> block(kRate);
    int64_t frame = 0;
    for (int64_t done = 0; done < ms; done += 1000)
    {
        for (int i = 0; i < kRate; ++i, ++frame)
        {
            const double t = static_cast<double>(frame) / kRate;
            block[static_cast<size_t>(i)] =
                static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (220 + 30 * std::sin(t)) * t));
        }
        writer.Write(block.data(), kRate);
    }
    writer.Close();
    return path;
}

QString TenMinuteMp3()
{
    const QString mp3 = WorkDir().filePath(QStringLiteral("ten.mp3"));
    if (QFile::exists(mp3))
        return mp3;
    const QString wav = WriteWav(QStringLiteral("ten.wav"), 10 * 60 * 1000);
    QProcess lame;
    lame.start(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"),
                                        QStringLiteral("-m"), QStringLiteral("m"), wav, mp3});
    lame.waitForFinished(600000);
    return lame.exitCode() == 0 ? mp3 : QString();
}

long PeakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

long CurrentRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return 0;
}

void ResetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}
} // namespace

static void BM_DecodeMp3VersusMpg123(benchmark::State& state)
{
    const QString mp3 = TenMinuteMp3();
    if (mp3.isEmpty())
    {
        FailBenchmark(state, "the lame command line did not run");
        return;
    }
    double ours = 0.0;
    double theirs = 0.0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        // Best of three each, so a busy machine does not decide the ratio.
        ours = theirs = 1e9;
        for (int round = 0; round < 3; ++round)
        {
            QElapsedTimer timer;
            timer.start();
            std::shared_ptr<CMp3Source> source;
            CMp3Source::Open(mp3, source);
            std::vector<float> block(65536);
            frames = 0;
            int64_t got = 0;
            while ((got = source->Read(frames, block.data(), 65536)) > 0)
                frames += got;
            ours = std::min(ours, timer.nsecsElapsed() / 1e9);

            timer.restart();
            QProcess mpg123;
            mpg123.setStandardOutputFile(QProcess::nullDevice());
            mpg123.start(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-s"), mp3});
            if (!mpg123.waitForFinished(600000) || mpg123.exitCode() != 0)
            {
                FailBenchmark(state, "the mpg123 command line did not run");
                return;
            }
            theirs = std::min(theirs, timer.nsecsElapsed() / 1e9);
        }
    }
    state.counters["ours_s"] = ours;
    state.counters["mpg123_s"] = theirs;
    std::printf("MP3 decoding of 10 minutes (%lld frames): %.3f s, mpg123 command line %.3f s, speed %.2f of "
                "mpg123's (at least 0.9)\n",
                static_cast<long long>(frames), ours, theirs, theirs / ours);
    ReportRatioAtMost("mp3_decode_time_vs_mpg123", ours / theirs, 1.0 / 0.9);
}
BENCHMARK(BM_DecodeMp3VersusMpg123)->Iterations(1)->Unit(benchmark::kSecond);

static void BM_OpenTwoHourWav(benchmark::State& state)
{
    const QString wav = WriteWav(QStringLiteral("twohours.wav"), 2LL * 3600 * 1000);
    const QByteArray wavName = QFile::encodeName(wav);
    double peakMb = 0.0;
    int lengthMs = 0;
    bool bOpened = true;
    bool bReferenceOpened = true;
    SRatios ratios;
    for (auto _ : state)
    {
        auto engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
        engine->SetTempFolder(WorkDir().filePath(QStringLiteral("temp")));
        engine->Open();
        const auto open = [&]
        {
            int id = kNoBuffer;
            engine->CreateBuffer(id);
            engine->SetBufferFile(id, wav);
            bOpened = engine->LoadFile(id, kMediaAudio) == kAudioOk && bOpened;
            engine->GetLength(id, lengthMs);
            engine->CloseBuffer(id);
        };
        // Drop the pages the writing left in this process so only the open counts.
        ResetPeakRss();
        const long before = CurrentRssKb();
        open();
        peakMb = static_cast<double>(PeakRssKb() - before) / 1024.0;
        // Many opens a round: one takes well under a millisecond.
        constexpr int kOpens = 20;
        ratios = InterleavedRatios(
            7,
            [&]
            {
                for (int i = 0; i < kOpens; ++i)
                {
                    SF_INFO info{};
                    SNDFILE* file = sf_open(wavName.constData(), SFM_READ, &info);
                    bReferenceOpened = file && info.frames > 0 && bReferenceOpened;
                    if (file)
                        sf_close(file);
                }
            },
            [&]
            {
                for (int i = 0; i < kOpens; ++i)
                    open();
            });
    }
    if (!bOpened || !bReferenceOpened)
    {
        FailBenchmark(state, bOpened ? "libsndfile did not open the WAV" : "the WAV did not open");
        return;
    }
    state.counters["peak_MB"] = peakMb;
    std::printf("Opening a two-hour WAV (%d ms, %.0f MB on disc): peak memory growth %.1f MB\n", lengthMs,
                QFileInfo(wav).size() / 1048576.0, peakMb);
    ReportRatiosAtMost("two_hour_wav_open_vs_libsndfile_open", ratios, 3.0);
    ReportRatioAtMost("two_hour_wav_open_peak_MB", peakMb, 100.0);
}
BENCHMARK(BM_OpenTwoHourWav)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_PositionReportsOnSilentDevice(benchmark::State& state)
{
    const QString wav = WriteWav(QStringLiteral("tenseconds.wav"), 10000);
    int worst = 0;
    int reports = 0;
    for (auto _ : state)
    {
        auto device = std::make_unique<CSilentDevice>();
        CSilentDevice* clock = device.get();
        auto engine = CreateAudioEngine(std::move(device));
        engine->SetTempFolder(WorkDir().filePath(QStringLiteral("temp")));
        engine->Open();
        int id = kNoBuffer;
        engine->CreateBuffer(id);
        engine->SetBufferFile(id, wav);
        engine->LoadFile(id, kMediaAudio);
        engine->SetPosition(id, 1000);
        engine->Play(id);
        // The audio view's 20 ms timer, for three seconds.
        for (int i = 0; i < 150; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The clock read on both sides of the report: a busy machine may stop this thread between
            // the reads, which is no error of the report; the report should lie between them.
            const auto clockMs = [&] { return 1000 + static_cast<int>(clock->ClockFrames() * 1000 / kRate); };
            const int before = clockMs();
            int ms = 0;
            engine->GetPosition(id, ms);
            const int after = clockMs();
            worst = std::max(worst, ms < before ? before - ms : ms > after ? ms - after : 0);
            ++reports;
        }
        engine->StopAll();
    }
    state.counters["worst_ms"] = worst;
    std::printf("Position reports on the silent device: %d reports, worst %d ms from its clock (limit 20)\n",
                reports, worst);
    ReportRatioAtMost("position_report_error_ms", worst, 20.0);
}
BENCHMARK(BM_PositionReportsOnSilentDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    RunBenchmarks(argc, argv);
    return BenchExitCode();
}
