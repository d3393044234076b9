#include "platform/audio/wavmarks.h"

#include "tests/platform/audio/signals.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QtEndian>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sndfile.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace
{
// Writes a second of tone at 44.1 kHz with the marks (and cue points only, when asked) and reads it back.
CBufferMarks RoundTrip(const QString& strPath, const CBufferMarks& marks, bool bCuesOnly = false)
{
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(QFile::encodeName(strPath).constData(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (bCuesOnly)
    {
        SF_CUES cues{};
        cues.cue_count = static_cast<uint32_t>(marks.All().size());
        for (size_t i = 0; i < marks.All().size(); ++i)
        {
            cues.cue_points[i].indx = static_cast<int32_t>(i + 1);
            cues.cue_points[i].sample_offset = static_cast<uint32_t>(marks.All()[i].nPosition);
        }
        EXPECT_EQ(sf_command(out, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
    }
    else
        EXPECT_TRUE(CWavMarks::Write(out, marks));
    const auto samples = MakeSignal({{1000, true}}, 44100);
    EXPECT_EQ(sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size())),
              static_cast<sf_count_t>(samples.size()));
    sf_close(out);

    SF_INFO readInfo{};
    SNDFILE* in = sf_open(QFile::encodeName(strPath).constData(), SFM_READ, &readInfo);
    EXPECT_NE(in, nullptr);
    if (!in)
        return {};
    EXPECT_EQ(readInfo.frames, 44100);
    // The audio itself must survive the chunks: its first samples are the tone's.
    float first[8] = {};
    sf_readf_float(in, first, 8);
    EXPECT_NEAR(first[1], samples[1], 1e-3);
    CBufferMarks back = CWavMarks::Read(in, QFileInfo(strPath).size(), readInfo.frames);
    sf_close(in);
    return back;
}
} // namespace

TEST(WavMarks, TypesAndPositionsSurviveSavingAndLoading)
{
    QTemporaryDir dir;
    CBufferMarks marks;
    marks.Set(0x20, 0);
    marks.Set(0x1, 0);
    marks.Set(0x10000, 22050);
    marks.Set(0x2000, 44099);
    // More than the 100 cue points of libsndfile's fixed list.
    for (int i = 0; i < 150; ++i)
        marks.Set(0x800, 100 + i * 200);
    const CBufferMarks back = RoundTrip(dir.filePath("marks.wav"), marks);
    EXPECT_EQ(back.All(), marks.All());
}

TEST(WavMarks, CuePointsOfOtherEditorsBecomeGenericMarks)
{
    QTemporaryDir dir;
    CBufferMarks marks;
    marks.Set(0x20, 441);
    marks.Set(0x800, 30000);
    const CBufferMarks back = RoundTrip(dir.filePath("cues.wav"), marks, true);
    EXPECT_EQ(back.All(), (std::vector<SAudioMark>{{441, 0x1}, {30000, 0x1}}));
}

TEST(WavMarks, AFileWithoutMarksGivesNone)
{
    QTemporaryDir dir;
    EXPECT_TRUE(RoundTrip(dir.filePath("plain.wav"), CBufferMarks()).IsEmpty());
}

TEST(WavMarks, MarksBeyondTheAudioAreClampedToIt)
{
    QTemporaryDir dir;
    CBufferMarks marks;
    marks.Set(0x20, 1000);
    marks.Set(0x10000, 90000); // past the second of audio
    const CBufferMarks back = RoundTrip(dir.filePath("far.wav"), marks);
    EXPECT_EQ(back.All(), (std::vector<SAudioMark>{{1000, 0x20}, {44100, 0x10000}}));
}

TEST(WavMarks, AChunkSizeLargerThanTheFileIsNotTrusted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.wav");
    CBufferMarks marks;
    marks.Set(0x20, 1000);
    RoundTrip(path, marks);
    // The marks chunk moves behind the audio and declares 0xFFF00000 bytes: the audio is still found and
    // read, and only the marks chunk lies.
    QByteArray bytes = ReadFileBytes(path);
    ASSERT_TRUE(bytes.startsWith("RIFF"));
    QByteArray chunks;
    QByteArray marksChunk;
    for (qsizetype at = 12; at + 8 <= bytes.size();)
    {
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype whole = 8 + qsizetype(size) + (size & 1);
        (bytes.mid(at, 4) == "vxmk" ? marksChunk : chunks) += bytes.mid(at, whole);
        at += whole;
    }
    ASSERT_FALSE(marksChunk.isEmpty());
    marksChunk.replace(4, 4, QByteArray("\x00\x00\xF0\xFF", 4));
    bytes = bytes.left(12) + chunks + marksChunk;
    qToLittleEndian<quint32>(quint32(bytes.size() - 8), bytes.data() + 4);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    SF_INFO info{};
    SNDFILE* in = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // The declared size is the marks chunk's alone: the audio is still read as before.
    ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(info.frames, 44100);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const CBufferMarks back = CWavMarks::Read(in, QFileInfo(path).size(), info.frames);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    sf_close(in);
    // The chunk is not read at the size it declares (the process's peak memory would grow by 4 GB), and the
    // cue points written beside it give the mark back.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kB more at the peak";
    EXPECT_EQ(back.All(), (std::vector<SAudioMark>{{1000, CWavMarks::kGenericMark}}));
}
