#include "model/common/helpers.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The string table is compiled in (no initialisation call) and gives the texts by id.
TEST(Resources, StringTableGivesTextsById)
{
    EXPECT_EQ(LoadString(2034), QStringLiteral("ERROR! The path '%1' is not valid.\n"));
    // Ids 0, 1 and 2 are the transport state names; 3 is none.
    EXPECT_TRUE(LoadString(3).isEmpty());
}

// The bundled DTDs are the standards' own text: every file compiled in is byte for byte the published one,
// and every file of the source folder is compiled in.
TEST(Resources, BundledDtdsAreThePublishedText)
{
    const QString published = QDir::cleanPath(SourceDir() + QStringLiteral("/../shared/standards/dtd"));
    if (!QFileInfo(published).isDir())
        GTEST_SKIP() << "the published DTDs were not found (../shared/standards/dtd beside the checkout)";
    int compared = 0;
    QDirIterator it(QStringLiteral(":/dtd"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        const QString resource = it.next();
        const QString relative = resource.mid(QStringLiteral(":/dtd/").size());
        const QString standard = published + QLatin1Char('/') + relative;
        ASSERT_TRUE(QFileInfo::exists(standard)) << relative.toStdString() << " is no published file";
        EXPECT_EQ(ReadAll(resource), ReadAll(standard)) << relative.toStdString() << " differs";
        EXPECT_EQ(ReadAll(SourceDir() + QStringLiteral("/resources/dtd/") + relative), ReadAll(standard))
            << relative.toStdString() << " differs in the source tree";
        ++compared;
    }
    QDirIterator source(SourceDir() + QStringLiteral("/resources/dtd"), QDir::Files,
                        QDirIterator::Subdirectories);
    int files = 0;
    for (; source.hasNext(); source.next())
        ++files;
    EXPECT_EQ(compared, files) << "a DTD of the source tree is not compiled in";
    EXPECT_GT(compared, 0);
}

// The two notification cues: short PCM tones, the positive one rising and the negative one falling.
struct SPcm
{
    int rate = 0;
    std::vector<qint16> samples;
};

SPcm ReadPcm(const QByteArray& wav)
{
    SPcm pcm;
    if (!wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return pcm;
    // Little-endian fields read byte by byte: the chunk walk never reads past the data it was given.
    const auto LittleEndian = [&wav](qsizetype at, int bytes)
    {
        quint32 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<uchar>(wav.at(at + i));
        return value;
    };
    qsizetype pos = 12;
    int bits = 0;
    int channels = 0;
    while (pos + 8 <= wav.size())
    {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = LittleEndian(pos + 4, 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= wav.size())
        {
            const quint32 format = LittleEndian(body, 2);
            const quint32 ch = LittleEndian(body + 2, 2);
            const quint32 rate = LittleEndian(body + 4, 4);
            const quint32 b = LittleEndian(body + 14, 2);
            if (format != 1)
                return pcm;
            channels = ch;
            bits = b;
            pcm.rate = static_cast<int>(rate);
        }
        else if (id == "data" && bits == 16 && channels == 1)
        {
            const qsizetype n = qMin<qsizetype>(size, wav.size() - body) / 2;
            pcm.samples.resize(static_cast<size_t>(n));
            std::memcpy(pcm.samples.data(), wav.constData() + body, static_cast<size_t>(n) * 2);
        }
        pos = body + size + (size & 1);
    }
    return pcm;
}

// Sign changes per second in a part of the samples: twice the frequency of a tone.
double CrossingsPerSecond(const SPcm& pcm, size_t begin, size_t end)
{
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i)
        if ((pcm.samples[i - 1] < 0) != (pcm.samples[i] < 0))
            ++crossings;
    return crossings * double(pcm.rate) / double(end - begin);
}

TEST(Resources, CuesAreShortRisingAndFallingTones)
{
    for (const int id : {kWaveOnSound, kWaveOffSound})
    {
        SCOPED_TRACE(id);
        const SPcm pcm = ReadPcm(ReadAll(FindResource(id, QStringLiteral("wave"))));
        ASSERT_GT(pcm.rate, 0);
        const double ms = 1000.0 * double(pcm.samples.size()) / pcm.rate;
        EXPECT_GE(ms, 60);
        EXPECT_LE(ms, 200);
        const size_t third = pcm.samples.size() / 3;
        const double first = CrossingsPerSecond(pcm, 0, third);
        const double last = CrossingsPerSecond(pcm, 2 * third, pcm.samples.size());
        if (id == kWaveOnSound)
            EXPECT_GT(last, first * 1.2) << "the positive cue rises";
        else
            EXPECT_LT(last, first / 1.2) << "the negative cue falls";
        qint16 peak = 0;
        for (qint16 s : pcm.samples)
            peak = std::max<qint16>(peak, static_cast<qint16>(std::abs(s)));
        EXPECT_GT(peak, 3000) << "audible";
        EXPECT_LT(peak, 32000) << "not clipped";
    }
}
} // namespace
