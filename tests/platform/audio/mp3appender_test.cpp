/*
 * Tests an appender that keeps one destination open over many stretches, with the one-shot
 * CMp3File::Append as its reference. Sources are encoded tones in a temporary folder. A test
 * appends stretches by source time, reads the running length in between, and closes the appender
 * before it looks at the finished file. Refused stretches must leave that length alone, whereas a
 * failed write also makes later appends fail.
 */
#include "platform/audio/mp3appender.h"

#include "platform/audio/mp3encoder.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/pcmsource.h"
#include "tests/platform/audio/signals.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// A tone of the length encoded as MP3 at the rate; the path, empty on failure.
QString EncodeTone(const QString& path, int nMs, int nRate, int nKbps)
{
    const std::vector<float> samples = MakeSignal({{nMs, true}}, nRate, 1);
    const CMemoryPcmSource source(samples.data(), static_cast<int64_t>(samples.size()), nRate, 1);
    SMp3Settings settings;
    settings.BitRate = nKbps;
    // Pins the output to the rate of the signal, so that files of different bit rates still share
    // one format and can be joined.
    settings.ResampleRate = nRate;
    return CMp3Encoder::Encode(source, path, settings) ? path : QString();
}

// The whole content of a file; one that cannot be opened gives an empty array, just as an empty
// file does.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// A book's clips in runs from two files, and stretches long enough to be copied file to file between
// them: the same bytes as appending each stretch with CMp3File::Append.
TEST(Mp3Appender, RunsOfStretchesGiveTheBytesOfSeparateAppends)
{
    QTemporaryDir dir;
    const QString a = EncodeTone(dir.filePath("a.mp3"), 8000, 22050, 32);
    const QString b = EncodeTone(dir.filePath("b.mp3"), 5000, 22050, 48);
    const QString c = EncodeTone(dir.filePath("c.mp3"), 50000, 22050, 48);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    ASSERT_FALSE(c.isEmpty());
    // The order covers stretches that continue the one before (a to 2000, then from 2000), changes
    // of source, returns to an earlier source and jumps back in time. The stretch from 100 to 99
    // ends before it begins and must still succeed in both ways of appending.
    const struct
    {
        QString source;
        int begin, end;
    } stretches[] = {{a, 0, 2000},    {a, 2000, 4500}, {b, 0, 1200},  {c, 0, 50000},  {c, 1000, 3000},
                     {b, 1200, 5000}, {a, 4500, 8000}, {a, 100, 99},  {c, 500, 49000}, {a, 0, 1000}};
    const QString joined = dir.filePath("joined.mp3");
    const QString reference = dir.filePath("reference.mp3");
    CMp3Appender appender(joined);
    for (const auto& s : stretches)
    {
        ASSERT_TRUE(appender.Append(s.source, s.begin, s.end));
        int64_t nLength = 0;
        ASSERT_TRUE(CMp3File::Append(s.source, s.begin, s.end, reference, &nLength));
        EXPECT_EQ(appender.Length(), nLength);
    }
    // Closed before the comparison, since bytes may still be held back until then.
    ASSERT_TRUE(appender.Close());
    EXPECT_EQ(Bytes(joined), Bytes(reference));
}

TEST(Mp3Appender, OffsetsOfTimesAreFrameStartsOfTheLastStretch)
{
    QTemporaryDir dir;
    const QString a = EncodeTone(dir.filePath("a.mp3"), 10000, 22050, 32);
    ASSERT_FALSE(a.isEmpty());
    const QString out = dir.filePath("out.mp3");
    CMp3Appender appender(out);
    EXPECT_EQ(appender.OffsetAtMs(0), -1) << "nothing appended yet";
    ASSERT_TRUE(appender.Append(a, 0, 3000));
    // The length before the second append is the byte offset at which that stretch begins.
    const int64_t nStart = appender.Length();
    ASSERT_TRUE(appender.Append(a, 5000, 9000));
    ASSERT_TRUE(appender.Close());

    CMp3File file;
    ASSERT_TRUE(file.Open(out));
    const std::vector<int64_t>& frames = file.Info().frameOffsets;
    int64_t nPrevious = -1;
    // The times are those of the source, not of the joined file. A frame of 576 samples at 22050
    // Hz lasts about 26 ms, so steps of 250 ms must each reach a later frame. At 6000 ms the
    // offset should be near nStart + 4000, and the 250 bytes allowed are a little over two frames
    // of about 104 bytes.
    for (int ms = 5000; ms < 9000; ms += 250)
    {
        const int64_t nOffset = appender.OffsetAtMs(ms);
        EXPECT_TRUE(std::binary_search(frames.begin(), frames.end(), nOffset)) << ms;
        EXPECT_GT(nOffset, nPrevious) << ms;
        nPrevious = nOffset;
        // 32 kbit/s: 4 bytes a ms after the stretch's start, within a frame or two.
        EXPECT_NEAR(nOffset - nStart, (ms - 5000) * 4, 250) << ms;
    }
    EXPECT_EQ(appender.OffsetAtMs(0), nStart) << "a time before the stretch: its first frame";
    EXPECT_EQ(appender.OffsetAtMs(60000), appender.Length()) << "a time after it: its end";
}

// A destination that takes no bytes: the append, or at the latest the close, says so, and nothing is
// appended after it.
TEST(Mp3Appender, AWriteThatFailsIsReported)
{
    // On Linux this device can be opened for writing, but each write reports a full disk. Systems
    // without it skip the test.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const QString a = EncodeTone(dir.filePath("a.mp3"), 3000, 22050, 32);
    ASSERT_FALSE(a.isEmpty());
    CMp3Appender appender(QStringLiteral("/dev/full"));
    QString strError;
    const bool bAppended = appender.Append(a, 0, 1000, &strError);
    // Close gets the error string only if the append succeeded, so it cannot replace the text of
    // an append that has already failed.
    const bool bClosed = appender.Close(bAppended ? &strError : nullptr);
    EXPECT_FALSE(bAppended && bClosed);
    EXPECT_TRUE(strError.contains(QStringLiteral("cannot be written"))) << qPrintable(strError);
    strError.clear();
    // The failure sticks: a later append is refused with the same text, even after the close.
    EXPECT_FALSE(appender.Append(a, 1000, 2000, &strError));
    EXPECT_TRUE(strError.contains(QStringLiteral("cannot be written"))) << qPrintable(strError);
}

TEST(Mp3Appender, OtherStreamsAndMissingSourcesAreRefusedWithTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString a = EncodeTone(dir.filePath("a.mp3"), 3000, 22050, 32);
    // It is the sample rate, 16000 against 22050 Hz, that makes this a different stream; bit rates
    // alone may differ within one file, as the 32 and 48 kbit/s sources above show.
    const QString other = EncodeTone(dir.filePath("other.mp3"), 3000, 16000, 24);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const QString out = dir.filePath("out.mp3");
    // An existing destination fixes the stream and is appended to.
    int64_t nLength = 0;
    ASSERT_TRUE(CMp3File::Append(a, 0, 1000, out, &nLength));
    CMp3Appender appender(out);
    ASSERT_TRUE(appender.Append(a, 1000, 2000));
    EXPECT_GT(appender.Length(), nLength);
    const int64_t nBefore = appender.Length();
    QString strError;
    EXPECT_FALSE(appender.Append(other, 0, 1000, &strError));
    EXPECT_TRUE(strError.contains(QStringLiteral("the formats differ"))) << qPrintable(strError);
    strError.clear();
    EXPECT_FALSE(appender.Append(dir.filePath("missing.mp3"), 0, 1000, &strError));
    EXPECT_FALSE(strError.isEmpty());
    // Neither refusal may move the length, and after the close the file on disk must have exactly
    // that size.
    EXPECT_EQ(appender.Length(), nBefore);
    ASSERT_TRUE(appender.Close());
    EXPECT_EQ(QFile(out).size(), nBefore);
    CMp3File file;
    EXPECT_TRUE(file.Open(out));
}
