// Exactness of what the engine reads and draws from spoken audio: MP3 samples after any seek equal a
// straight decode, and waveform peaks at every zoom equal a brute-force minimum and maximum of the samples.
#include "bench/mp3kinds.h"
#include "platform/audio/audiodevice.h"
#include "platform/audio/audiosource.h"
#include "platform/audio/waveformpeaks.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// Spoken audio in the folder, mono and stereo, as WAV and as the lame command line encodes it.
struct SSpokenFiles
{
    QString folder, monoWav, stereoWav;
    explicit SSpokenFiles(const QString& name) : folder(MakeTestFolder(name))
    {
        monoWav = SpokenSentenceWav(folder);
        if (!monoWav.isEmpty())
            stereoWav = StereoCopy(monoWav, folder + QStringLiteral("/stereo.wav"));
    }
    bool Ok() const { return !monoWav.isEmpty() && !stereoWav.isEmpty(); }
    QString Lame(const QString& name, bool bStereo, const QStringList& arguments) const
    {
        const QString path = QDir(folder).filePath(name);
        return RunTool(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + arguments +
                                                   QStringList{bStereo ? stereoWav : monoWav, path})
                   ? path
                   : QString();
    }
};

// The next value of a fixed pseudo-random sequence, so that every run reads the same positions.
uint32_t Next(uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}
} // namespace

TEST(Mp3Reads, EveryReadAfterASeekGivesTheSamplesOfAStraightDecode)
{
    const SSpokenFiles spoken(QStringLiteral("mp3-seeks"));
    ASSERT_TRUE(spoken.Ok());
    struct
    {
        const char* name;
        bool bStereo;
        QStringList arguments;
    } rows[] = {
        {"MPEG-1 joint stereo VBR", true, {"-V", "4", "--resample", "44.1"}},
        {"MPEG-1 mono CBR", false, {"-b", "64", "--resample", "44.1"}},
        {"MPEG-2 mono CBR", false, {"-b", "32"}},
        {"MPEG-2 stereo ABR", true, {"--abr", "40", "--resample", "16"}},
        {"MPEG-2.5 mono", false, {"-b", "8", "--resample", "8"}},
        {"CRC-protected without Info frame", false, {"-p", "-t", "-b", "48"}},
        {"free format", true, {"--freeformat", "-b", "160", "--resample", "32"}},
    };
    int nRow = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString path = spoken.Lame(QStringLiteral("%1.mp3").arg(++nRow), row.bStereo, row.arguments);
        ASSERT_FALSE(path.isEmpty());
        int channels = 0;
        const std::vector<float> straight = DecodeMp3(path, &channels);
        std::shared_ptr<CMp3Source> source;
        ASSERT_EQ(CMp3Source::Open(path, source), kAudioOk);
        ASSERT_EQ(source->Channels(), channels);
        const int64_t nFrames = source->Frames();
        ASSERT_EQ(nFrames * channels, static_cast<int64_t>(straight.size()));
        // Stretches anywhere, forwards and backwards, short and long; short hops forwards (a waveform drawn
        // column by column); then the whole file in one read.
        uint32_t seed = 5;
        std::vector<float> got;
        int nDiffering = 0;
        for (int i = 0; i <= 160; ++i)
        {
            const int64_t nStart = i == 160 ? 0 : i < 120 ? Next(seed) % nFrames : (i - 120) * 2345 % nFrames;
            const int64_t nCount = std::min<int64_t>(i == 160  ? nFrames
                                                     : i < 120 ? 1 + Next(seed) % 6000
                                                               : 300,
                                                     nFrames - nStart);
            got.assign(static_cast<size_t>(nCount * channels), 1e9f);
            ASSERT_EQ(source->Read(nStart, got.data(), nCount), nCount);
            if (std::memcmp(got.data(), straight.data() + nStart * channels, got.size() * sizeof(float)) != 0)
                ++nDiffering;
        }
        EXPECT_EQ(nDiffering, 0) << "reads that differ from the straight decode";

        // A second reader (the waveform summary's) gives the same, while the first goes on elsewhere.
        const std::unique_ptr<CAudioSource> reader = source->OpenReader();
        ASSERT_TRUE(reader);
        std::vector<float> other(4096 * static_cast<size_t>(channels));
        for (int64_t at = 0; at < nFrames; at += 4096)
        {
            const int64_t n = std::min<int64_t>(4096, nFrames - at);
            source->Read((at * 7919) % nFrames, other.data(), 1000);
            ASSERT_EQ(reader->Read(at, other.data(), n), n);
            ASSERT_EQ(std::memcmp(other.data(), straight.data() + at * channels,
                                  static_cast<size_t>(n * channels) * sizeof(float)),
                      0)
                << "at " << at;
        }
    }
}

TEST(Peaks, EveryColumnAtThreeZoomsAndOfTheWholeFileIsTheMinimumAndMaximumOfItsSamples)
{
    const SSpokenFiles spoken(QStringLiteral("peaks"));
    ASSERT_TRUE(spoken.Ok());
    struct SFile
    {
        const char* name;
        QString path;
    };
    const SFile files[] = {
        {"mono WAV", spoken.monoWav},
        {"stereo WAV", spoken.stereoWav},
        {"mono MP3", spoken.Lame(QStringLiteral("mono.mp3"), false, {"-b", "32"})},
        {"joint stereo MP3",
         spoken.Lame(QStringLiteral("stereo.mp3"), true, {"-V", "5", "--resample", "44.1"})},
    };
    for (const SFile& file : files)
    {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.path.isEmpty());
        // The samples as a straight read gives them: libsndfile for a WAV, libmpg123 for an MP3.
        std::vector<float> samples;
        int channels = 1;
        if (file.path.endsWith(QStringLiteral(".mp3")))
        {
            samples = DecodeMp3(file.path, &channels);
        }
        else
        {
            std::shared_ptr<CWavSource> wav;
            ASSERT_EQ(CWavSource::Open(file.path, wav), kAudioOk);
            channels = wav->Channels();
            samples.resize(static_cast<size_t>(wav->Frames() * channels));
            ASSERT_EQ(wav->Read(0, samples.data(), wav->Frames()), wav->Frames());
        }
        const int64_t nFrames = static_cast<int64_t>(samples.size()) / channels;
        STestEngine e(std::make_unique<CManualClockDevice>(), QStringLiteral("peaks-engine"));
        const int id = e.Load(file.path);
        // The finest zoom (every column read from the samples), a middle one, one from the summary, and the
        // whole file in one column; each from a start that is not block-aligned as well.
        for (const int64_t nPerColumn : {int64_t{7}, int64_t{333}, int64_t{4100}, nFrames})
            for (const int64_t nStart : {int64_t{0}, int64_t{1234}})
            {
                SCOPED_TRACE(std::to_string(nPerColumn) + " frames per column from " +
                             std::to_string(nStart));
                const int count = static_cast<int>((nFrames - nStart + nPerColumn - 1) / nPerColumn);
                std::vector<float> mins(static_cast<size_t>(count)), maxs(static_cast<size_t>(count));
                ASSERT_EQ(e.engine->GetPeaks(id, nStart, nPerColumn, count, mins.data(), maxs.data()),
                          kAudioOk);
                int nWrong = 0;
                int nOneSided = 0;
                for (int c = 0; c < count; ++c)
                {
                    const int64_t nFrom = nStart + c * nPerColumn;
                    const int64_t nTo = std::min(nFrames, nFrom + nPerColumn);
                    const auto [lo, hi] = std::minmax_element(samples.begin() + nFrom * channels,
                                                              samples.begin() + nTo * channels);
                    if (mins[static_cast<size_t>(c)] != *lo || maxs[static_cast<size_t>(c)] != *hi)
                        ++nWrong;
                    if (*lo > 0.0f || *hi < 0.0f)
                        ++nOneSided;
                }
                EXPECT_EQ(nWrong, 0) << "of " << count << " columns";
                if (nPerColumn == 7)
                {
                    EXPECT_GT(nOneSided, 0)
                        << "the finest zoom has columns whose samples are all of one sign";
                }
            }
    }
}

namespace
{
// A source of silence that counts the reads made of it.
class CCountingSource : public CAudioSource
{
public:
    explicit CCountingSource(std::atomic<int>& reads) : m_reads(reads) {}
    int64_t Frames() const override { return 4 * 64 * CPeakSummary::kBlockFrames; }
    int Channels() const override { return 1; }
    int SampleRate() const override { return 44100; }
    int64_t Read(int64_t start, float* out, int64_t count) override
    {
        ++m_reads;
        const int64_t n = std::clamp<int64_t>(Frames() - start, 0, count);
        std::fill(out, out + n, 0.25f);
        return n;
    }

private:
    std::atomic<int>& m_reads;
};
} // namespace

// The background summary begins a source once it has stayed open for the settling time: a source closed
// before then is never read for it, one left open is summarised whole.
TEST(PeakSummaryBuilder, ASourceClosedBeforeItSettlesIsNeverRead)
{
    const struct
    {
        const char* name;
        std::vector<bool> kept; // the sources opened one after the other; false: closed at once
    } rows[] = {
        {"closed", {false}},
        {"kept", {true}},
        {"passed through, then kept", {false, false, false, true}},
        {"kept, then passed through", {true, false, false}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<std::atomic<int>> reads(row.kept.size());
        std::vector<std::shared_ptr<CAudioSource>> kept;
        QElapsedTimer timer;
        timer.start();
        {
            CPeakSummaryBuilder builder;
            for (size_t i = 0; i < row.kept.size(); ++i)
            {
                auto source = std::make_shared<CCountingSource>(reads[i]);
                builder.Add(source);
                if (row.kept[i])
                    kept.push_back(source);
            }
            // A machine busy enough to hold this thread past the settling time says nothing of the closed.
            const bool bClosedInTime = timer.elapsed() < CPeakSummaryBuilder::kSettle.count() / 2;
            for (const auto& source : kept)
            {
                QElapsedTimer wait;
                wait.start();
                while (!CPeakSummary::IsReady(*source) && wait.elapsed() < 10000)
                    QThread::msleep(5);
                ASSERT_TRUE(CPeakSummary::IsReady(*source));
                float lo = 1.0f;
                float hi = -1.0f;
                CPeakSummary::Of(*source)->Extend(0, 4 * 64, lo, hi);
                EXPECT_EQ(lo, 0.25f);
                EXPECT_EQ(hi, 0.25f);
            }
            // Ready no sooner than the settling time.
            if (!kept.empty())
                EXPECT_GE(timer.elapsed(), CPeakSummaryBuilder::kSettle.count());
            for (size_t i = 0; i < row.kept.size(); ++i)
                if (!row.kept[i] && bClosedInTime)
                    EXPECT_EQ(reads[i].load(), 0) << "source " << i;
        }
    }
}
