// Benchmarks of the audio helpers, each against a reference measured in the same run:
//   MP3 encoding of espeak-ng speech against the lame command line on the same file and settings (at most 1.1
//   times its time),
//   pause search over an hour of speech-like audio against a minimal RMS pass over the same samples (the
//   least a search can do: every sample read once, squared and summed per 10 ms window),
//   appending a minute out of a one-hour MP3 to a one-hour MP3 (under a second),
//   opening an hour of untagged CBR and of untagged VBR MP3 in the engine (for its exact length) against the
//   whole file read and walked from frame header to frame header,
//   waveform peaks of an hour of audio against a minimal pass that takes each column's minimum and maximum;
// the pause search and the peaks also through the engine, on an hour of espeak-ng speech joined with
// silences, as a WAV and as an MP3 file, from the file's open, against the RMS and the minimum-maximum pass
// over a straight read of the file (libsndfile's read of the WAV, mpg123's decode of the MP3; the search's
// floor is both passes, one after the other, since an open takes the file's peaks); and the exactness of what
// the engine reports: the length of every kind of MP3 the lame command line makes equal to its full decode,
// every peak column equal to the minimum and maximum of a straight read of its samples, and at least 99 % of
// the pause ends (97 % of an MP3's, whose quietest onsets the encoder softens) within 10 ms of the sound. A
// benchmark whose set-up or reference fails ends the program with status 2 and says why.
#include "bench/benchsupport.h"
#include "bench/mp3decode.h"
#include "bench/mp3kinds.h"
#include "bench/speechaudio.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audioengine.h"
#include "platform/audio/audiosource.h"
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
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <limits>
#include <string>
#include <numbers>
#include <vector>

namespace
{
constexpr int kRate = 44100;
// The limits of our passes against their floors in the same run (CPU or wall time). Our passes came to about
// 1.2-1.5 (pause search), 1.0 (peaks), 1.7 (an MP3's open, CBR; a VBR file's Xing frame spares the walk), 1.9
// (the engine's search from the open) and 1.8 (the engine's peaks) on a busy machine.
constexpr double kPauseSearchLimit = 2.0;
constexpr double kPeaksLimit = 2.0;
constexpr double kMp3OpenLimit = 3.0;
constexpr double kEnginePauseSearchLimit = 3.0;
constexpr double kEnginePeaksLimit = 2.5;

// Reads mono frames of a pattern repeated to nFrames.
int64_t ReadLooped(const std::vector<float>& pattern, int64_t nFrames, int64_t nFrame, int64_t nCount,
                   float* pOut)
{
    nCount = std::min(nCount, nFrames - nFrame);
    const int64_t nPattern = static_cast<int64_t>(pattern.size());
    for (int64_t done = 0; done < nCount;)
    {
        const int64_t nAt = (nFrame + done) % nPattern;
        const int64_t n = std::min(nCount - done, nPattern - nAt);
        std::memcpy(pOut + done, pattern.data() + nAt, static_cast<size_t>(n) * sizeof(float));
        done += n;
    }
    return std::max<int64_t>(0, nCount);
}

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
        return ReadLooped(m_pattern, m_nFrames, nFrame, nCount, pOut);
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

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

QTemporaryDir& WorkDir()
{
    static QTemporaryDir dir;
    return dir;
}

// The floor of a pause search over blocks of mono samples: each squared and summed per 10 ms window, the
// windows below -40 dBFS counted.
class CRmsPass
{
public:
    explicit CRmsPass(int rate) : m_nWindow(rate / 100) {}
    void Add(const float* p, int64_t n)
    {
        for (int64_t i = 0; i < n; ++i)
        {
            m_dSum += static_cast<double>(p[i]) * p[i];
            if (++m_nIn == m_nWindow)
            {
                m_nQuiet += m_dSum < 1e-4 * m_nWindow;
                m_dSum = 0;
                m_nIn = 0;
            }
        }
    }
    int64_t Quiet() const { return m_nQuiet; }

private:
    int64_t m_nWindow;
    int64_t m_nIn = 0;
    double m_dSum = 0;
    int64_t m_nQuiet = 0;
};

// The floor of waveform peaks: each column's minimum and maximum of the mono samples it covers.
class CMinMaxPass
{
public:
    explicit CMinMaxPass(int64_t perColumn) : m_nPerColumn(perColumn) {}
    void Add(const float* p, int64_t n)
    {
        for (int64_t i = 0; i < n; ++i)
        {
            m_fMin = std::min(m_fMin, p[i]);
            m_fMax = std::max(m_fMax, p[i]);
            if (++m_nIn == m_nPerColumn)
            {
                m_dSpan += m_fMax - m_fMin;
                m_fMin = std::numeric_limits<float>::infinity();
                m_fMax = -std::numeric_limits<float>::infinity();
                m_nIn = 0;
            }
        }
    }
    double Span() const { return m_dSpan; }

private:
    int64_t m_nPerColumn;
    int64_t m_nIn = 0;
    float m_fMin = std::numeric_limits<float>::infinity();
    float m_fMax = -std::numeric_limits<float>::infinity();
    double m_dSpan = 0;
};

// Every frame of a source read in blocks of a second, as a pass over a file reads it.
template <class Pass> void ReadSource(const CPcmSource& source, Pass& pass)
{
    std::vector<float> block(static_cast<size_t>(source.Rate()));
    for (int64_t at = 0;;)
    {
        const int64_t got = source.Read(at, source.Rate(), block.data());
        if (got <= 0)
            break;
        pass.Add(block.data(), got);
        at += got;
    }
}

// A minute of espeak-ng speech with silences, and the same repeated to ten minutes.
QString SpeechMinutes(int minutes)
{
    return SpeechWav(WorkDir().filePath(QStringLiteral("speech-%1min.wav").arg(minutes)), minutes * 60);
}

bool RunLame(const QStringList& arguments)
{
    QProcess lame;
    lame.start(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + arguments);
    return lame.waitForFinished(600000) && lame.exitStatus() == QProcess::NormalExit && lame.exitCode() == 0;
}

void BM_EncodeMp3VersusLame(benchmark::State& state)
{
    const QString strWav = SpeechMinutes(10);
    if (strWav.isEmpty())
    {
        FailBenchmark(state, "espeak-ng did not run");
        return;
    }
    SMp3Settings settings;
    settings.BitRate = 64;
    settings.Mode = SMp3Settings::kMono;
    settings.Quality = 5;
    settings.ResampleRate = 22050;
    const QStringList lameArguments = {"--noreplaygain",
                                       "-b",
                                       "64",
                                       "-m",
                                       "m",
                                       "-q",
                                       "5",
                                       "--resample",
                                       "22.05",
                                       strWav,
                                       WorkDir().filePath("lame.mp3")};
    bool bLameRan = true;
    for (auto _ : state)
    {
        // The engine's encoder reads the file as it reads a buffer's file; lame reads it too.
        const bool bOk = ReportInterleavedRatio(
            "mp3_encode_vs_lame", 5, 1.1, [&] { bLameRan = RunLame(lameArguments) && bLameRan; },
            [&]
            {
                const CWavFileSource source(strWav);
                return CMp3Encoder::Encode(source, WorkDir().filePath("ours.mp3"), settings);
            });
        if (!bOk)
            FailBenchmark(state, "encoding failed");
        if (!bLameRan)
            FailBenchmark(state, "the lame command line did not run");
    }
}
BENCHMARK(BM_EncodeMp3VersusLame)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PauseSearchHour(benchmark::State& state)
{
    const CSpeechLikeSource source(3600LL * kRate);
    const CPauseDetector detector(source, SPauseParameters());
    const int nLevel = static_cast<int>(state.range(0));
    int64_t nPauses = 0;
    int64_t nQuiet = 0;
    SRatios ratios;
    for (auto _ : state)
    {
        ratios = InterleavedRatios(
            3,
            [&]
            {
                CRmsPass pass(kRate);
                ReadSource(source, pass);
                nQuiet = pass.Quiet();
            },
            [&]
            {
                nPauses = 0;
                for (int64_t nPos = 0;;)
                {
                    const auto pause = detector.Next(nPos, nLevel, 1800LL * kRate);
                    if (!pause)
                        break;
                    ++nPauses;
                    nPos = pause->nEnd;
                }
            });
    }
    state.counters["pauses"] = static_cast<double>(nPauses);
    std::printf("Pause search, level %d, over an hour: %lld pauses (%lld quiet windows in the RMS pass)\n",
                nLevel, static_cast<long long>(nPauses), static_cast<long long>(nQuiet));
    if (nPauses == 0)
        FailBenchmark(state, "the pause search found no pause");
    ReportRatiosAtMost((std::string("pause_search_level") + std::to_string(nLevel) + "_vs_rms_pass").c_str(),
                       ratios, kPauseSearchLimit);
}
BENCHMARK(BM_PauseSearchHour)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

// An hour of untagged MP3 (CBR 32 kbit/s or VBR), as many books hold: a minute of speech encoded by the lame
// command line without its Info frame, its frames repeated sixty times.
QString UntaggedHourMp3(bool bVbr)
{
    const QString strHour = WorkDir().filePath(bVbr ? "hour-vbr.mp3" : "hour-cbr.mp3");
    if (QFile::exists(strHour))
        return strHour;
    const QString strWav = SpeechMinutes(1);
    const QString strMinute = WorkDir().filePath(bVbr ? "minute-vbr.mp3" : "minute-cbr.mp3");
    const QStringList rate = bVbr ? QStringList{"-V", "6"} : QStringList{"-b", "32"};
    if (strWav.isEmpty() ||
        !RunLame(QStringList{"-t", "--noreplaygain", "-m", "m"} + rate + QStringList{strWav, strMinute}))
        return QString();
    QFile minute(strMinute);
    QFile hour(strHour);
    if (!minute.open(QIODevice::ReadOnly) || !hour.open(QIODevice::WriteOnly))
        return QString();
    const QByteArray bytes = minute.readAll();
    for (int i = 0; i < 60; ++i)
        hour.write(bytes);
    return strHour;
}

// Straight reads of a file from its start (libsndfile for a WAV, a gapless libmpg123 decode for an MP3), in
// blocks of interleaved float samples handed to a visitor with the channel count; false when the file cannot
// be read.
template <class Visit> bool ReadStraight(const QString& strPath, Visit&& visit)
{
    std::vector<float> block(1 << 16);
    if (!strPath.endsWith(QStringLiteral(".mp3")))
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(strPath).constData(), SFM_READ, &info);
        if (!file)
            return false;
        for (sf_count_t n;
             (n = sf_read_float(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0;)
            visit(block.data(), static_cast<int64_t>(n), info.channels);
        sf_close(file);
        return true;
    }
    return DecodeMp3Blocks(strPath, visit);
}

// Samples per channel of a full decode by libmpg123: the length the engine must report; -1 when it fails.
int64_t DecodedSamples(const QString& strPath)
{
    int64_t nSamples = 0;
    int nChannels = 1;
    if (!ReadStraight(strPath,
                      [&](const float*, int64_t n, int channels)
                      {
                          nSamples += n;
                          nChannels = channels;
                      }))
        return -1;
    return nSamples / std::max(1, nChannels);
}

void BM_AppendFromHourMp3(benchmark::State& state)
{
    const QString strHour = UntaggedHourMp3(false);
    if (strHour.isEmpty())
    {
        FailBenchmark(state, "espeak-ng or lame did not run");
        return;
    }
    double dWorst = 0;
    for (auto _ : state)
    {
        // A stretch out of the middle, appended to a file of an hour: the old file is copied whole first.
        const QString strDest = WorkDir().filePath("dest.mp3");
        QFile::remove(strDest);
        QFile::copy(strHour, strDest);
        QElapsedTimer timer;
        timer.start();
        int64_t nLength = 0, nAppended = 0;
        if (!CMp3File::Append(strHour, 1800000, 1860000, strDest, &nLength, &nAppended))
            FailBenchmark(state, "append failed");
        dWorst = std::max(dWorst, Seconds(timer));
    }
    state.counters["seconds"] = dWorst;
    ReportRatioAtMost("mp3_append_minute_to_hour_s", dWorst, 1.0);
}
BENCHMARK(BM_AppendFromHourMp3)->Iterations(3)->Unit(benchmark::kMillisecond);

// The least an exact length of an MP3 file costs: the file read whole (as cat reads it) and walked from
// frame header to frame header (Layer III of MPEG 1, 2 and 2.5), each frame's length taken from its
// bit rate, sample rate and padding. The frames walked; -1 when the file cannot be read.
qint64 WalkMp3Frames(const QString& strPath)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    static constexpr int kBitRates[2][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}, // MPEG 1
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};    // MPEG 2 and 2.5
    static constexpr int kSampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qint64 nFrames = 0;
    for (qsizetype at = 0; at + 4 <= size;)
    {
        const int version = (data[at + 1] >> 3) & 3;
        const int bitRate = kBitRates[version == 3 ? 0 : 1][data[at + 2] >> 4];
        const int sampleRate = kSampleRates[version][(data[at + 2] >> 2) & 3];
        if (data[at] != 0xFF || (data[at + 1] & 0xE6) != 0xE2 || bitRate == 0 || sampleRate == 0)
        {
            ++at; // not a Layer III frame header: look on for the next sync
            continue;
        }
        at += (version == 3 ? 144000 : 72000) * bitRate / sampleRate + ((data[at + 2] >> 1) & 1);
        ++nFrames;
    }
    return nFrames;
}

// Opening an hour of untagged MP3 in the engine: the exact length from a scan of the frame headers.
void BM_OpenHourMp3(benchmark::State& state)
{
    const bool bVbr = state.range(0) != 0;
    const QString strHour = UntaggedHourMp3(bVbr);
    if (strHour.isEmpty())
    {
        FailBenchmark(state, "espeak-ng or lame did not run");
        return;
    }
    const int64_t nExact = DecodedSamples(strHour);
    const std::unique_ptr<CAudioEngine> engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
    engine->SetTempFolder(WorkDir().filePath("engine"));
    engine->Open();
    int64_t nFrames = -1;
    bool bOpened = true;
    bool bRead = true;
    SRatios ratios;
    for (auto _ : state)
    {
        ratios = InterleavedRatios(
            7, [&] { bRead = WalkMp3Frames(strHour) > 0 && bRead; },
            [&]
            {
                int id = kNoBuffer;
                engine->CreateBuffer(id);
                engine->SetBufferFile(id, strHour);
                bOpened = engine->LoadFile(id, kMediaAudio) == kAudioOk &&
                          engine->GetLengthSamples(id, nFrames) == kAudioOk && bOpened;
                engine->CloseBuffer(id);
            });
    }
    if (!bOpened || !bRead)
    {
        FailBenchmark(state, bOpened ? "the hour could not be read" : "the hour did not open");
        return;
    }
    const char* kind = bVbr ? "vbr" : "cbr";
    ReportRatiosAtMost((std::string("mp3_open_hour_untagged_") + kind + "_vs_frame_walk").c_str(), ratios,
                       kMp3OpenLimit);
    ReportRatioAtMost((std::string("mp3_open_hour_untagged_") + kind + "_length_error_samples").c_str(),
                      static_cast<double>(std::llabs(nFrames - nExact)), 0.0);
}
BENCHMARK(BM_OpenHourMp3)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Every kind of MP3 the lame command line makes, from ten seconds of speech: the engine's length of each
// equals the samples of its full decode.
void BM_Mp3LengthOfEveryKind(benchmark::State& state)
{
    const QString mono = SpeechWav(WorkDir().filePath(QStringLiteral("speech-10s.wav")), 10);
    const QString stereo =
        mono.isEmpty() ? QString()
                       : StereoCopy(mono, WorkDir().filePath(QStringLiteral("speech-10s-stereo.wav")));
    if (stereo.isEmpty())
    {
        FailBenchmark(state, "espeak-ng or sox did not run");
        return;
    }
    const std::unique_ptr<CAudioEngine> engine = CreateAudioEngine(std::make_unique<CSilentDevice>());
    engine->SetTempFolder(WorkDir().filePath("engine"));
    engine->Open();
    int nWrong = 0;
    for (auto _ : state)
    {
        int nKind = 0;
        for (const SLameKind& kind : LameKinds())
        {
            const QString path = MakeLameMp3(kind, mono, stereo,
                                             WorkDir().filePath(QStringLiteral("kind-%1.mp3").arg(++nKind)));
            int id = kNoBuffer;
            int64_t nFrames = -1;
            engine->CreateBuffer(id);
            engine->SetBufferFile(id, path);
            if (path.isEmpty() || engine->LoadFile(id, kMediaAudio) != kAudioOk ||
                engine->GetLengthSamples(id, nFrames) != kAudioOk || nFrames != DecodedSamples(path))
            {
                std::printf("MP3 of the kind \"%s\": the length %lld is not that of its full decode\n",
                            kind.name, static_cast<long long>(nFrames));
                ++nWrong;
            }
            engine->CloseBuffer(id);
        }
    }
    state.counters["wrong"] = nWrong;
    ReportRatioAtMost("mp3_kinds_with_a_wrong_length", nWrong, 0.0);
}
BENCHMARK(BM_Mp3LengthOfEveryKind)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WaveformPeaksHour(benchmark::State& state)
{
    const CSpeechLikeSource source(3600LL * kRate);
    constexpr int64_t kPerColumn = kRate / 100;
    double dSpan = 0;
    size_t nColumns = 0;
    SRatios ratios;
    for (auto _ : state)
    {
        ratios = InterleavedRatios(
            3,
            [&]
            {
                CMinMaxPass pass(kPerColumn);
                ReadSource(source, pass);
                dSpan = pass.Span();
            },
            [&]
            {
                const auto peaks = CWaveformPeaks::Compute(source, 0, source.Frames(), kPerColumn);
                nColumns = peaks.size();
                benchmark::DoNotOptimize(peaks.data());
            });
    }
    std::printf("Waveform peaks (10 ms columns) of an hour: %zu columns (spans %.0f in the minimum-maximum "
                "pass)\n",
                nColumns, dSpan);
    if (nColumns == 0)
        FailBenchmark(state, "no peaks were computed");
    ReportRatiosAtMost("waveform_peaks_hour_vs_min_max_pass", ratios, kPeaksLimit);
}
BENCHMARK(BM_WaveformPeaksHour)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- Through the engine, on synthesised speech ----

constexpr int kSpeechRate = 22050;
// An hour of espeak-ng speech joined with silences as a WAV (format 0) or an MP3 of it (format 1), made once.
QString SpeechHourFile(int nFormat)
{
    const QString wav = SpeechWav(WorkDir().filePath(QStringLiteral("speech-hour.wav")), 3600);
    if (nFormat == 0 || wav.isEmpty())
        return wav;
    const QString path = WorkDir().filePath(QStringLiteral("speech-hour.mp3"));
    if (!QFile::exists(path))
    {
        SMp3Settings settings;
        settings.BitRate = 32;
        settings.ResampleRate = kSpeechRate;
        CMp3Encoder::Encode(CWavFileSource(wav), path, settings);
    }
    return path;
}

// An engine (its clock moved by hand: nothing plays) with the hour loaded in a buffer.
struct SSpeechEngine
{
    explicit SSpeechEngine(int nFormat) : engine(CreateAudioEngine(std::make_unique<CManualClockDevice>()))
    {
        engine->SetTempFolder(WorkDir().filePath(QStringLiteral("engine-temp")));
        engine->Open();
        engine->CreateBuffer(id);
        engine->SetBufferFile(id, SpeechHourFile(nFormat));
        bLoaded = engine->LoadFile(id, kMediaAudio) == kAudioOk &&
                  engine->GetLengthSamples(id, nFrames) == kAudioOk;
    }
    double Seconds() const { return static_cast<double>(nFrames) / kSpeechRate; }
    std::unique_ptr<CAudioEngine> engine;
    int id = kNoBuffer;
    int64_t nFrames = 0;
    bool bLoaded = false;
};

const char* FormatName(int64_t nFormat)
{
    return nFormat == 0 ? "wav" : "mp3";
}

// The floor of a pass over a file: a straight read (libsndfile's for a WAV, mpg123's decode for an MP3) with
// the pass over its samples.
template <class Pass> bool StraightPass(const QString& strPath, Pass& pass)
{
    return ReadStraight(strPath, [&](const float* p, int64_t n, int) { pass.Add(p, n); });
}

// Next pause by next pause through the whole hour, as the user steps through a recording, in an engine that
// has just opened it.
void BM_EnginePauseSearchSpeechHour(benchmark::State& state)
{
    const int nFormat = static_cast<int>(state.range(0));
    const QString strPath = SpeechHourFile(nFormat);
    {
        SSpeechEngine e(nFormat);
        if (!e.bLoaded || e.Seconds() < 3500)
        {
            FailBenchmark(state, "the hour of speech could not be made (espeak-ng)");
            return;
        }
    }
    int nPauses = 0;
    bool bRead = true;
    std::vector<int> ends;
    SRatios ratios;
    for (auto _ : state)
    {
        ratios = InterleavedRatios(
            3,
            [&]
            {
                // The engine opens the file before it is searched, and an open takes the peaks of every
                // block: the floor of the two steps is a minimum-maximum pass, then the RMS pass.
                CMinMaxPass open(256);
                CRmsPass pass(kSpeechRate);
                bRead = StraightPass(strPath, open) && StraightPass(strPath, pass) && bRead;
            },
            [&]
            {
                SSpeechEngine e(nFormat);
                e.engine->SetPosition(e.id, 0);
                nPauses = 0;
                ends.clear();
                while (e.engine->NextPause(e.id, 0, 60000) == kAudioOk)
                {
                    ++nPauses;
                    int ms = 0;
                    e.engine->GetPosition(e.id, ms);
                    ends.push_back(ms);
                }
            });
    }
    if (!bRead)
    {
        FailBenchmark(state, "the hour of speech could not be read straight");
        return;
    }
    // Each silence between sentences against the first pause end at or after its begin.
    const std::vector<SSpeechSilence> silences = SpeechSilences(SpeechHourFile(0));
    int nWithin = 0;
    for (const SSpeechSilence& silence : silences)
    {
        const auto end =
            std::lower_bound(ends.begin(), ends.end(), static_cast<int>(silence.nBegin * 1000 / kSpeechRate));
        const int nTruthMs = static_cast<int>((silence.nEnd * 1000 + kSpeechRate / 2) / kSpeechRate);
        if (end != ends.end() && std::abs(*end - nTruthMs) <= 10)
            ++nWithin;
    }
    const double dShare = silences.empty() ? 0.0 : static_cast<double>(nWithin) / silences.size();
    std::printf("Pause ends within 10 ms of the sound (%s): %d of %zu\n", FormatName(nFormat), nWithin,
                silences.size());
    ReportRatioAtLeast((std::string("engine_pause_ends_within_10ms_share_") + FormatName(nFormat)).c_str(),
                       dShare, nFormat == 0 ? 0.99 : 0.97);
    state.counters["pauses"] = nPauses;
    std::printf("Engine pause search over an hour of speech (%s): %d pauses\n", FormatName(nFormat), nPauses);
    const std::string name =
        std::string("engine_pause_search_speech_") + FormatName(nFormat) + "_vs_" +
        (nFormat == 0 ? "min_max_then_rms_pass" : "mpg123_decodes_for_min_max_then_rms_pass");
    ReportRatiosAtMost(name.c_str(), ratios, kEnginePauseSearchLimit);
}
BENCHMARK(BM_EnginePauseSearchSpeechHour)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Columns of a mono file: from a frame, so many frames each.
struct SColumns
{
    int64_t nStart = 0;
    int64_t nPerColumn = 1;
    std::vector<float> mins, maxs;
};

// The columns' minima and maxima from a straight read of the file; the columns that differ from them.
int WrongColumns(const QString& strPath, const std::vector<SColumns>& drawn)
{
    std::vector<SColumns> truth = drawn;
    for (SColumns& c : truth)
    {
        c.mins.assign(c.mins.size(), std::numeric_limits<float>::infinity());
        c.maxs.assign(c.maxs.size(), -std::numeric_limits<float>::infinity());
    }
    int64_t nAt = 0;
    if (!ReadStraight(strPath,
                      [&](const float* p, int64_t n, int)
                      {
                          for (SColumns& c : truth)
                              for (int64_t i = std::max<int64_t>(0, c.nStart - nAt); i < n; ++i)
                              {
                                  const size_t col = static_cast<size_t>((nAt + i - c.nStart) / c.nPerColumn);
                                  if (col >= c.mins.size())
                                      break;
                                  c.mins[col] = std::min(c.mins[col], p[i]);
                                  c.maxs[col] = std::max(c.maxs[col], p[i]);
                              }
                          nAt += n;
                      }))
        return -1;
    int nWrong = 0;
    for (size_t k = 0; k < truth.size(); ++k)
        for (size_t col = 0; col < truth[k].mins.size(); ++col)
            if (truth[k].mins[col] != drawn[k].mins[col] || truth[k].maxs[col] != drawn[k].maxs[col])
                ++nWrong;
    return nWrong;
}

// The first draw of the whole hour (1000 columns, the summary built on the way) in an engine that has just
// opened it, then a zoom to a minute and one to a second; every column then against a straight read of the
// file.
void BM_EnginePeaksSpeechHour(benchmark::State& state)
{
    const int nFormat = static_cast<int>(state.range(0));
    const QString strPath = SpeechHourFile(nFormat);
    int64_t nFrames = 0;
    {
        SSpeechEngine e(nFormat);
        if (!e.bLoaded || e.Seconds() < 3500)
        {
            FailBenchmark(state, "the hour of speech could not be made (espeak-ng)");
            return;
        }
        nFrames = e.nFrames;
    }
    constexpr int kColumns = 1000;
    std::vector<SColumns> columns(3);
    columns[0].nPerColumn = (nFrames + kColumns - 1) / kColumns;
    columns[1].nStart = nFrames / 2;
    columns[1].nPerColumn = 60LL * kSpeechRate / kColumns;
    columns[2].nStart = nFrames / 3 + 17;
    columns[2].nPerColumn = kSpeechRate / kColumns;
    bool bRead = true;
    bool bDrawn = true;
    SRatios ratios;
    for (auto _ : state)
    {
        ratios = InterleavedRatios(
            3,
            [&]
            {
                CMinMaxPass pass(columns[0].nPerColumn);
                bRead = StraightPass(strPath, pass) && bRead;
            },
            [&]
            {
                SSpeechEngine e(nFormat);
                for (SColumns& c : columns)
                {
                    c.mins.resize(kColumns);
                    c.maxs.resize(kColumns);
                    bDrawn = e.engine->GetPeaks(e.id, c.nStart, c.nPerColumn, kColumns, c.mins.data(),
                                                c.maxs.data()) == kAudioOk &&
                             bDrawn;
                }
            });
    }
    if (!bRead || !bDrawn)
    {
        FailBenchmark(state,
                      bRead ? "the engine gave no peaks" : "the hour of speech could not be read straight");
        return;
    }
    const std::string name = std::string("engine_peaks_speech_") + FormatName(nFormat);
    ReportRatiosAtMost(
        (name + (nFormat == 0 ? "_vs_min_max_pass" : "_vs_mpg123_decode_and_min_max_pass")).c_str(), ratios,
        kEnginePeaksLimit);
    ReportRatioAtMost((name + "_wrong_columns").c_str(), WrongColumns(strPath, columns), 0.0);
}
BENCHMARK(BM_EnginePeaksSpeechHour)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    RunBenchmarks(argc, argv);
    return BenchExitCode();
}
