// Benchmarks of the audio helpers, with the ratios asked of them:
//   MP3 encoding against the lame command line on the same file and settings (at most 1.1 times its time),
//   pause search over an hour of speech-like audio (at least 300 times real time),
//   appending a stretch out of a one-hour MP3 (under a second),
//   waveform peaks of an hour of audio (at least 1000 times real time).
#include "platform/audio/mp3encoder.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/pausedetector.h"
#include "platform/audio/pcmsource.h"
#include "platform/audio/waveformpeaks.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 44100;

// Speech-like audio: syllables of 120 to 380 ms (a voiced tone with a little noise) separated by gaps of 40
// ms to 1.6 s, over a hiss at about -60 dBFS. A pattern of 30 s repeats, so an hour needs no hour of memory.
class CSpeechLikeSource : public CPcmSource
{
public:
    explicit CSpeechLikeSource(int64_t nFrames) : m_nFrames(nFrames)
    {
        const int64_t nPattern = 30LL * kRate;
        m_pattern.resize(static_cast<size_t>(nPattern));
        uint32_t nSeed = 7;
        auto next = [&]
        {
            nSeed = nSeed * 1664525u + 1013904223u;
            return nSeed >> 8;
        };
        int64_t i = 0;
        while (i < nPattern)
        {
            const int64_t nSyllable = (120 + next() % 260) * kRate / 1000;
            const double dPitch = 110.0 + next() % 120;
            for (int64_t k = 0; k < nSyllable && i < nPattern; ++k, ++i)
            {
                const double dEnvelope = std::sin(std::numbers::pi * static_cast<double>(k) / nSyllable);
                m_pattern[i] =
                    static_cast<float>(0.4 * dEnvelope * std::sin(2 * std::numbers::pi * dPitch * i / kRate) +
                                       0.02 * ((next() % 2000) / 1000.0 - 1.0));
            }
            const int nGapMs = (next() % 5 == 0) ? 700 + next() % 900 : 40 + next() % 300;
            for (int64_t k = 0; k < int64_t(nGapMs) * kRate / 1000 && i < nPattern; ++k, ++i)
                m_pattern[i] = static_cast<float>(0.001 * ((next() % 2000) / 1000.0 - 1.0));
        }
    }
    int Rate() const override { return kRate; }
    int Channels() const override { return 1; }
    int64_t Frames() const override { return m_nFrames; }
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override
    {
        nCount = std::min(nCount, m_nFrames - nFrame);
        const int64_t nPattern = static_cast<int64_t>(m_pattern.size());
        for (int64_t done = 0; done < nCount;)
        {
            const int64_t nAt = (nFrame + done) % nPattern;
            const int64_t n = std::min(nCount - done, nPattern - nAt);
            std::memcpy(pOut + done, m_pattern.data() + nAt, static_cast<size_t>(n) * sizeof(float));
            done += n;
        }
        return std::max<int64_t>(0, nCount);
    }

private:
    int64_t m_nFrames;
    std::vector<float> m_pattern;
};

// A WAV file read through libsndfile, as the engine reads its buffers' files.
class CWavFileSource : public CPcmSource
{
public:
    explicit CWavFileSource(const QString& strPath)
    {
        m_pFile = sf_open(QFile::encodeName(strPath).constData(), SFM_READ, &m_info);
    }
    ~CWavFileSource() override
    {
        if (m_pFile)
            sf_close(m_pFile);
    }
    int Rate() const override { return m_info.samplerate; }
    int Channels() const override { return m_info.channels; }
    int64_t Frames() const override { return m_info.frames; }
    int64_t Read(int64_t nFrame, int64_t nCount, float* pOut) const override
    {
        if (sf_seek(m_pFile, nFrame, SEEK_SET) < 0)
            return 0;
        return sf_readf_float(m_pFile, pOut, nCount);
    }

private:
    SNDFILE* m_pFile = nullptr;
    SF_INFO m_info{};
};

void WriteWav(const QString& strPath, const CPcmSource& source)
{
    SF_INFO info{};
    info.samplerate = source.Rate();
    info.channels = source.Channels();
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(QFile::encodeName(strPath).constData(), SFM_WRITE, &info);
    std::vector<float> buffer(65536);
    for (int64_t n = 0; n < source.Frames(); n += 65536)
    {
        const int64_t nGot = source.Read(n, 65536, buffer.data());
        sf_writef_float(out, buffer.data(), nGot);
    }
    sf_close(out);
}

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

void BM_EncodeMp3VersusLame(benchmark::State& state)
{
    const QString strWav = WorkDir().filePath("speech10min.wav");
    if (!QFile::exists(strWav))
        WriteWav(strWav, CSpeechLikeSource(10LL * 60 * kRate));
    SMp3Settings settings;
    settings.BitRate = 64;
    settings.Mode = SMp3Settings::kMono;
    settings.Quality = 5;
    double dOurs = 0, dLame = 0;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        const CWavFileSource source(strWav);
        if (!CMp3Encoder::Encode(source, WorkDir().filePath("ours.mp3"), settings))
            state.SkipWithError("encoding failed");
        dOurs = Seconds(timer);

        timer.restart();
        QProcess lame;
        lame.start(QStringLiteral("lame"), {"--quiet", "--noreplaygain", "-b", "64", "-m", "m", "-q", "5",
                                            "--resample", "44.1", strWav, WorkDir().filePath("lame.mp3")});
        if (!lame.waitForFinished(600000) || lame.exitCode() != 0)
            state.SkipWithError("the lame command line did not run");
        dLame = Seconds(timer);
    }
    state.counters["ours_s"] = dOurs;
    state.counters["lame_s"] = dLame;
    state.counters["ratio"] = dOurs / dLame;
    std::printf("MP3 encoding of 10 minutes: %.2f s, lame command line %.2f s, ratio %.3f (limit 1.1)\n",
                dOurs, dLame, dOurs / dLame);
}
BENCHMARK(BM_EncodeMp3VersusLame)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PauseSearchHour(benchmark::State& state)
{
    const CSpeechLikeSource source(3600LL * kRate);
    const CPauseDetector detector(source, SPauseParameters());
    const int nLevel = static_cast<int>(state.range(0));
    int64_t nPauses = 0;
    double dSeconds = 0;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        nPauses = 0;
        for (int64_t nPos = 0;;)
        {
            const auto pause = detector.Next(nPos, nLevel, 1800LL * kRate);
            if (!pause)
                break;
            ++nPauses;
            nPos = pause->nEnd;
        }
        dSeconds = Seconds(timer);
    }
    state.counters["pauses"] = static_cast<double>(nPauses);
    state.counters["x_realtime"] = 3600.0 / dSeconds;
    std::printf(
        "Pause search, level %d, over an hour: %lld pauses in %.3f s, %.0f times real time (at least 300)\n",
        nLevel, static_cast<long long>(nPauses), dSeconds, 3600.0 / dSeconds);
}
BENCHMARK(BM_PauseSearchHour)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AppendFromHourMp3(benchmark::State& state)
{
    // A one-hour MP3: a minute encoded once, its frames appended sixty times.
    const QString strMinute = WorkDir().filePath("minute.mp3");
    const QString strHour = WorkDir().filePath("hour.mp3");
    if (!QFile::exists(strHour))
    {
        SMp3Settings settings;
        settings.BitRate = 64;
        settings.ResampleRate = 22050;
        CMp3Encoder::Encode(CSpeechLikeSource(60LL * kRate), strMinute, settings);
        int64_t nLength = 0;
        for (int i = 0; i < 60; ++i)
            CMp3File::Append(strMinute, 0, 60000, strHour, &nLength);
    }
    double dSeconds = 0;
    int64_t nHourMs = 0;
    for (auto _ : state)
    {
        QFile::remove(WorkDir().filePath("stretch.mp3"));
        QElapsedTimer timer;
        timer.start();
        int64_t nLength = 0, nAppended = 0;
        if (!CMp3File::Append(strHour, 1800000, 1860000, WorkDir().filePath("stretch.mp3"), &nLength,
                              &nAppended))
            state.SkipWithError("append failed");
        dSeconds = Seconds(timer);
    }
    CMp3File hour;
    hour.Open(strHour);
    nHourMs = hour.Info().nDurationMs;
    state.counters["seconds"] = dSeconds;
    std::printf("Append of a minute out of a %.1f-minute MP3: %.3f s (under 1 s)\n", nHourMs / 60000.0,
                dSeconds);
}
BENCHMARK(BM_AppendFromHourMp3)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_WaveformPeaksHour(benchmark::State& state)
{
    const CSpeechLikeSource source(3600LL * kRate);
    double dSeconds = 0;
    for (auto _ : state)
    {
        QElapsedTimer timer;
        timer.start();
        const auto peaks = CWaveformPeaks::Compute(source, 0, source.Frames(), kRate / 100);
        benchmark::DoNotOptimize(peaks.data());
        dSeconds = Seconds(timer);
    }
    state.counters["x_realtime"] = 3600.0 / dSeconds;
    std::printf("Waveform peaks (10 ms columns) of an hour: %.3f s, %.0f times real time (at least 1000)\n",
                dSeconds, 3600.0 / dSeconds);
}
BENCHMARK(BM_WaveformPeaksHour)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
