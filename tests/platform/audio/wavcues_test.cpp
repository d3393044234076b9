#include "platform/audio/wavmarks.h"

#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
void PutLe(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QByteArray Chunk(const char* id, const QByteArray& data)
{
    QByteArray chunk(id, 4);
    PutLe(chunk, static_cast<quint32>(data.size()));
    chunk += data;
    if (data.size() % 2)
        chunk.append('\0');
    return chunk;
}

// A WAV file as another editor writes it: 16-bit mono at 8 kHz, the frames of silence, then a cue chunk with
// the points in the order given and the count it declares (the real count when -1).
QByteArray WavWithCues(int frames, const std::vector<quint32>& offsets, qint64 declared = -1)
{
    QByteArray fmt;
    PutLe(fmt, 0x00010001); // PCM, one channel
    PutLe(fmt, 8000);
    PutLe(fmt, 16000);
    PutLe(fmt, 0x00100002); // block align 2, 16 bits
    QByteArray cue;
    PutLe(cue, declared < 0 ? static_cast<quint32>(offsets.size()) : static_cast<quint32>(declared));
    quint32 name = 1;
    for (const quint32 offset : offsets)
    {
        PutLe(cue, name++);
        PutLe(cue, offset);
        cue += QByteArray("data", 4);
        PutLe(cue, 0);
        PutLe(cue, 0);
        PutLe(cue, offset);
    }
    const QByteArray body = QByteArray("WAVE", 4) + Chunk("fmt ", fmt) +
                            Chunk("data", QByteArray(frames * 2, '\0')) + Chunk("cue ", cue);
    QByteArray file("RIFF", 4);
    PutLe(file, static_cast<quint32>(body.size()));
    return file + body;
}

CBufferMarks ReadMarks(const QString& path)
{
    SF_INFO info{};
    SNDFILE* in = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(in, nullptr);
    if (!in)
        return {};
    CBufferMarks marks = CWavMarks::Read(in, QFileInfo(path).size(), info.frames, path);
    sf_close(in);
    return marks;
}

std::vector<quint32> Descending(int count, int frames)
{
    std::vector<quint32> offsets;
    for (int i = count; i > 0; --i)
        offsets.push_back(static_cast<quint32>(static_cast<qint64>(i) * (frames - 1) / count));
    return offsets;
}
} // namespace

// libsndfile leaves out a cue list of more than 2,500 points; the file's chunk then gives every one, sorted.
TEST(WavCues, ALongCueListGivesEveryPoint)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.wav"));
    const int frames = 40000;
    ASSERT_TRUE(WriteFileBytes(path, WavWithCues(frames, Descending(3000, frames))));
    const CBufferMarks marks = ReadMarks(path);
    ASSERT_EQ(marks.All().size(), 3000u);
    for (size_t i = 1; i < marks.All().size(); ++i)
        EXPECT_LT(marks.All()[i - 1].nPosition, marks.All()[i].nPosition) << i;
    EXPECT_EQ(marks.All().front().dwType, CWavMarks::kGenericMark);
    EXPECT_EQ(marks.All().back().nPosition, frames - 1);
}

// A count larger than the chunk, and points past the audio: only the points the file holds, clamped to it.
TEST(WavCues, NoCountOrPositionIsTrustedBeyondTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lying.wav"));
    ASSERT_TRUE(WriteFileBytes(path, WavWithCues(1000, {5000, 10, 20}, 0xFFFFFFF0)));
    const CBufferMarks marks = ReadMarks(path);
    ASSERT_EQ(marks.All().size(), 3u);
    EXPECT_EQ(marks.All()[0].nPosition, 10);
    EXPECT_EQ(marks.All()[2].nPosition, 1000);
    EXPECT_TRUE(CWavMarks::ReadCueChunk(dir.filePath(QStringLiteral("missing.wav"))).empty());
}

// Marks in descending order are read in time that grows with their number, not with its square.
TEST(WavCues, ReadingMarksInDescendingOrderIsLinear)
{
    QTemporaryDir dir;
    const int frames = 2000000;
    const auto path = [&](int n) { return dir.filePath(QStringLiteral("d%1.wav").arg(n)); };
    for (const int n : {20000, 80000})
        ASSERT_TRUE(WriteFileBytes(path(n), WavWithCues(frames, Descending(n, frames))));
    const double ratio = DoublingRatio(
        [&](int n)
        {
            const CBufferMarks marks = ReadMarks(path(n));
            EXPECT_EQ(marks.All().size(), static_cast<size_t>(n));
        },
        20000);
    EXPECT_LT(ratio, 3.0);
}
