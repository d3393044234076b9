/*
 * Encodes generated tones to MP3 files in a temporary folder, then opens, measures and joins those
 * files. The encoder tests read the written file back through CMp3File, so they rely on the
 * reader, while the append test uses the encoder to make its source. Durations are compared with a
 * tolerance of about one frame, because MP3 audio is stored in whole frames. Refused input must
 * also leave an error text.
 */
#include "platform/audio/mp3encoder.h"
#include "platform/audio/mp3file.h"

#include "platform/audio/pcmsource.h"
#include "tests/platform/audio/signals.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
struct STone
{
    std::vector<float> samples;
    // Must stay declared after samples: members are initialised in declaration order, and this one
    // is built from the vector's data and size. Its length is in frames, so the float count is
    // divided by the channels.
    CMemoryPcmSource source;
    STone(int nMs, int nRate, int nChannels)
        : samples(MakeSignal({{nMs, true}}, nRate, nChannels)),
          source(samples.data(), static_cast<int64_t>(samples.size() / nChannels), nRate, nChannels)
    {
    }
};

// The length of one frame in milliseconds, rounded down plus one, so that as a tolerance it is not
// shorter than the frame. 1152 samples at 44100 Hz give 26 + 1 = 27.
int64_t FrameMs(const SMp3FileInfo& info)
{
    return static_cast<int64_t>(info.nSamplesPerFrame) * 1000 / info.nRate + 1;
}
} // namespace

TEST(Mp3Encoder, EncodedToneDecodesToTheSameDurationWithTheAskedFormat)
{
    QTemporaryDir dir;
    struct Row
    {
        const char* name;
        int nRate, nChannels;
        // Filled by position: the second value is the bit rate and the fifth the output rate,
        // where 0 keeps the rate of the input.
        SMp3Settings settings;
        int nExpectedRate, nExpectedMode;
        bool bVbr;
    } rows[] = {
        // 32 kbit/s at 44.1 kHz would be resampled to 22.05 kHz without an explicit output rate.
        {"32 kbps mono keeps 44.1 kHz",
         44100,
         1,
         {46, 32, 0, 3, 0, 1, 3, 5, 4, 0},
         44100,
         SMp3Settings::kMono,
         false},
        {"48 kbps at 22.05 kHz",
         22050,
         1,
         {46, 48, 0, 3, 0, 1, 3, 5, 4, 0},
         22050,
         SMp3Settings::kMono,
         false},
        {"64 kbps mono", 44100, 1, {46, 64, 0, 3, 0, 1, 3, 5, 4, 0}, 44100, SMp3Settings::kMono, false},
        {"resampled to 22.05 kHz",
         44100,
         1,
         {46, 64, 0, 3, 22050, 1, 3, 2, 4, 0},
         22050,
         SMp3Settings::kMono,
         false},
        {"joint stereo VBR",
         44100,
         2,
         {46, 64, 160, 1, 0, 1, 3, 5, 2, 1},
         44100,
         SMp3Settings::kJointStereo,
         true},
    };
    for (const auto& row : rows)
    {
        const STone tone(3000, row.nRate, row.nChannels);
        const QString strPath = dir.filePath(QString::fromLatin1(row.name) + ".mp3");
        QString strError;
        ASSERT_TRUE(CMp3Encoder::Encode(tone.source, strPath, row.settings, &strError))
            << row.name << strError.toStdString();
        CMp3File file;
        ASSERT_TRUE(file.Open(strPath, &strError)) << row.name << strError.toStdString();
        const SMp3FileInfo& info = file.Info();
        EXPECT_EQ(info.nRate, row.nExpectedRate) << row.name;
        EXPECT_EQ(info.nMode, row.nExpectedMode) << row.name;
        EXPECT_EQ(info.bVbr, row.bVbr) << row.name;
        EXPECT_NEAR(info.nDurationMs, 3000, FrameMs(info)) << row.name;
        // With a variable bit rate the frames differ, so only the constant rows can be held to the
        // rate asked for.
        if (!row.bVbr)
        {
            EXPECT_EQ(info.nBitRate, row.settings.BitRate) << row.name;
        }

        SMp3Settings filled;
        // Set before the call so that an overwrite would show: the rate and layer come from the
        // file, the quality does not.
        filled.Quality = 7;
        file.FillSettings(filled);
        EXPECT_EQ(filled.ResampleRate, row.nExpectedRate);
        EXPECT_EQ(filled.Layer, 3);
        EXPECT_EQ(filled.Quality, 7) << "the encoder's own values stay";
    }
}

TEST(Mp3Encoder, RefusedSettingsAndUnwritablePathsFail)
{
    const STone tone(500, 44100, 1);
    QString strError;
    SMp3Settings layer2;
    layer2.Layer = 2;
    EXPECT_FALSE(CMp3Encoder::Encode(tone.source, QStringLiteral("/tmp/never.mp3"), layer2, &strError));
    EXPECT_FALSE(strError.isEmpty());
    // Emptied so that the next check cannot pass on the text of the first refusal.
    strError.clear();
    EXPECT_FALSE(CMp3Encoder::Encode(tone.source, QStringLiteral("/nonexistent-folder/x.mp3"), SMp3Settings(),
                                     &strError));
    EXPECT_TRUE(strError.contains("/nonexistent-folder/x.mp3"));
}

TEST(Mp3File, AppendingTwoStretchesGivesTheSummedDuration)
{
    QTemporaryDir dir;
    const STone tone(10000, 22050, 1);
    const QString strSource = dir.filePath("source.mp3");
    SMp3Settings settings;
    settings.BitRate = 64; // large enough frames for the Info frame
    ASSERT_TRUE(CMp3Encoder::Encode(tone.source, strSource, settings));
    CMp3File source;
    ASSERT_TRUE(source.Open(strSource));
    const int64_t nFrameMs = FrameMs(source.Info());

    // Offsets rise with time and stay inside the audio.
    EXPECT_GT(source.ByteOffsetAtMs(0), 0) << "the Info frame is skipped";
    EXPECT_LT(source.ByteOffsetAtMs(1000), source.ByteOffsetAtMs(2000));
    // A time past the end is clamped to the end of the audio data instead of failing.
    EXPECT_EQ(source.ByteOffsetAtMs(999999), source.Info().nDataEnd);

    const QString strDest = dir.filePath("dest.mp3");
    int64_t nLength = 0, nFirstMs = 0, nSecondMs = 0;
    // The destination does not exist yet, so the first call creates it and the second adds to it.
    // The length returned is that of the whole destination file, while the last argument receives
    // the duration of the stretch just added.
    ASSERT_TRUE(CMp3File::Append(strSource, 1000, 3500, strDest, &nLength, &nFirstMs));
    EXPECT_EQ(nLength, QFile(strDest).size());
    ASSERT_TRUE(CMp3File::Append(strSource, 6000, 7000, strDest, &nLength, &nSecondMs));
    EXPECT_EQ(nLength, QFile(strDest).size());
    EXPECT_NEAR(nFirstMs, 2500, nFrameMs);
    EXPECT_NEAR(nSecondMs, 1000, nFrameMs);

    CMp3File dest;
    ASSERT_TRUE(dest.Open(strDest));
    // Each of the two stretches is cut at frame boundaries and may be off by a frame, so 2500 +
    // 1000 ms is allowed two frames.
    EXPECT_NEAR(dest.Info().nDurationMs, 3500, 2 * nFrameMs);
    EXPECT_NEAR(dest.Info().nDurationMs, nFirstMs + nSecondMs, 2);

    QString strError;
    EXPECT_FALSE(
        CMp3File::Append(dir.filePath("missing.mp3"), 0, 1000, strDest, &nLength, nullptr, &strError));
    EXPECT_FALSE(strError.isEmpty());
}

TEST(Mp3File, AFileThatIsNotMp3IsRefused)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("text.mp3"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The letter x is 0x78, so the file has no 0xFF byte and therefore nothing that could begin a
    // frame header.
    file.write(QByteArray(4096, 'x'));
    file.close();
    CMp3File mp3;
    QString strError;
    EXPECT_FALSE(mp3.Open(file.fileName(), &strError));
    EXPECT_FALSE(strError.isEmpty());
}
