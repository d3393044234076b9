#include "production/parlox/parloxexport.h"

#include "document/audio/audioctl.h"
#include "model/common/appcore.h"
#include "model/common/logfile.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/smil/smil.h"
#include "document/book/docids.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/audio/mp3file.h"
#include "platform/audio/mp3settings.h"
#include "production/parlox/parloxaudio.h"
#include "tests/document/book/doctestutil.h"
#include "tests/production/parlox/parloxtestbook.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{
QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The book most tests export: two SMIL files of MP3 clips, a chapter with a section, and three pages, the
// second beginning together with the section.
//   a.smil: a1 0-2000 (heading "One"), a2 2000-4000 (page 1), a3 4000-6000
//   b.smil: b1 0-3000 (heading "One.A" of level 2, which begins page 2), b2 3000-5000 (page 4; page 3 is
//           missing)
SPxBook SmallBook()
{
    SPxBook book;
    book.smils = {{QStringLiteral("a.smil"),
                   {{QStringLiteral("a1"), QStringLiteral("a.mp3"), 0, 2000, QString()},
                    {QStringLiteral("a2"), QStringLiteral("a.mp3"), 2000, 4000, QStringLiteral("pagenum")},
                    {QStringLiteral("a3"), QStringLiteral("a.mp3"), 4000, 6000, QString()}}},
                  {QStringLiteral("b.smil"),
                   {{QStringLiteral("b1"), QStringLiteral("b.mp3"), 0, 3000, QString()},
                    {QStringLiteral("b2"), QStringLiteral("b.mp3"), 3000, 5000, QStringLiteral("pagenum")}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#a1")},
                     {QStringLiteral("h_2"), 2, QStringLiteral("One.A"), QStringLiteral("b.smil#b1"),
                      QStringLiteral("pg2")}};
    book.pages = {{QStringLiteral("pg1"), QStringLiteral("1"), 1, QStringLiteral("a.smil#a2")},
                  {QStringLiteral("pg2"), QStringLiteral("2"), 2, QStringLiteral("b.smil#b1")},
                  {QStringLiteral("pg4"), QStringLiteral("4"), 4, QStringLiteral("b.smil#b2")}};
    return book;
}

class CParloxExportTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        m_strOut = m_strFolder + QStringLiteral("out/px");
        ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("out")));
    }
    void TearDown() override
    {
        g_bTrace = 0;
        CDocFolderTest::TearDown();
    }

    // Writes the book with its audio: each MP3 (or WAV) file named by a clip lasts as long as its last clip,
    // tone throughout.
    QString Write(const SPxBook& book)
    {
        std::map<QString, int> lengths;
        for (const SPxSmil& smil : book.smils)
            for (const SPxPar& par : smil.pars)
                lengths[par.audio] = std::max(lengths[par.audio], par.nEndMs);
        for (const auto& [name, ms] : lengths)
            if (!QFile::exists(m_strFolder + name))
            {
                const QString path = name.endsWith(QLatin1String(".mp3"))
                                         ? WritePxMp3(m_strFolder + name, {ms})
                                         : WritePxWav(m_strFolder + name, {ms});
                EXPECT_FALSE(path.isEmpty()) << qPrintable(name);
            }
        const QString package = WritePxBook(m_strFolder, book);
        EXPECT_FALSE(package.isEmpty());
        return package;
    }
    SParloxBookExport Request(const QString& package) const
    {
        SParloxBookExport request;
        request.bookPath = package;
        request.outPath = m_strOut;
        return request;
    }
    int Export(const SParloxBookExport& request)
    {
        m_pDoc.reset();
        return ExportBookToParlox(request);
    }
    QString Out(const char* suffix) const { return m_strOut + QLatin1String(suffix); }
    QByteArray Nav() const { return ReadBytes(Out(".nav")); }
    std::vector<SPxRecord> Index() const { return ReadPxIndex(Out(".vxi")); }

    QString m_strOut;
};

// Every record's offset is where an MP3 frame of the exported file begins.
void ExpectFrameStarts(const std::vector<SPxRecord>& records, const QString& mp3)
{
    const std::vector<qint64> frames = Mp3FrameOffsets(mp3);
    ASSERT_FALSE(frames.empty());
    for (const SPxRecord& record : records)
        EXPECT_TRUE(std::binary_search(frames.begin(), frames.end(), qint64(record.nOffset)))
            << std::hex << record.nFlags << " at " << std::dec << record.nOffset;
}
} // namespace

TEST(ParloxFlags, HeadingFlagWords)
{
    const struct
    {
        int level;
        quint32 flags;
    } rows[] = {{1, 0xD00001FD}, {2, 0x500001F5}, {3, 0x500001E5},
                {6, 0x50000105}, {0, 0x50000005}, {7, 0x50000005}};
    for (const auto& row : rows)
        EXPECT_EQ(ParloxHeadingFlags(row.level), row.flags) << row.level;
    EXPECT_EQ(ParloxHeadingFlags(2) & 0x1F8, 0x1F0u);
    EXPECT_EQ((ParloxHeadingFlags(1) | kParloxPage | kParloxMark) >> 28, 15u);
    EXPECT_EQ((kParloxPage | kParloxMark) >> 28, 3u);
}

TEST_F(CParloxExportTest, WithoutRangeTheInformationFileIsCompleteAndNoAudioIsWritten)
{
    const QString package = Write(SmallBook());
    ASSERT_EQ(Export(Request(package)), 1);
    const QByteArray nav = Nav();
    // Offsets are estimates at 32 kbit/s (seconds times 4); page 3 is missing, so the index holds its
    // filler record only.
    const QByteArray expected =
        "#version 1.0\r\n"
        "#title Parlox Book\r\n#guid PX-0001\r\n#type audio\r\n#protected no\r\n"
        "#MP3.BitRate 32\r\n#MP3.MaxBitRate 128\r\n#MP3.Mode 3\r\n"
        "#MP3.ResampleRate 22050\r\n#MP3.Level 1\r\n#MP3.Layer 3\r\n#MP3.Quality 3\r\n"
        "#MP3.VBRQuality 4\r\n#MP3.UseVBR 0\r\n"
        "00000000 00000001 One\r\n"
        "00000008 00000002 1\r\n"
        "00000018 00000004 One.A\r\n"
        "00000024 00000005 4\r\n"
        "0000002C 00000000 <end>\r\n#pages 1 4\r\n";
    EXPECT_EQ(nav, expected);
    EXPECT_FALSE(QFile::exists(Out(".mp3")));
    EXPECT_EQ(Index().size(), 1u);
}

namespace
{
// The flag words of SmallBook's pars exported in turn, with the filler record of page 3 before b2's.
const std::vector<quint32> kSmallBookFlags = {0xD00001FD,
                                              kParloxPage | kParloxMark,
                                              0,
                                              kParloxPage | kParloxMark | ParloxHeadingFlags(2),
                                              kParloxPage | kParloxMark,
                                              kParloxPage | kParloxMark};
} // namespace

TEST_F(CParloxExportTest, RangesChooseTheExportedPars)
{
    const QString package = Write(SmallBook());
    const struct Row
    {
        const char* name;
        int start;
        int through;
        bool complete;
        std::vector<quint32> flags; // of every record, in order
        qint64 exportedMs;          // audio in the MP3; 0: no MP3
        const char* pages;
    } rows[] = {
        // The filler record of page 3 carries every flag gathered since the last record.
        {"start alone exports nothing", 1, -1, false, {0xF00001FF}, 0, "#pages 1 4"},
        {"through 0 sets no limit", 1, 0, false, kSmallBookFlags, 11000, "#pages 1 4"},
        {"marks 2 to 3", 2, 3, false, {0xF00001FF, 0, 0x700001F7}, 4000, "#pages 1 1"},
        {"complete", -1, -1, true, kSmallBookFlags, 11000, "#pages 1 4"},
    };
    for (const Row& row : rows)
    {
        SParloxBookExport request = Request(package);
        request.nStart = row.start;
        request.nThrough = row.through;
        request.bComplete = row.complete;
        ASSERT_EQ(Export(request), 1) << row.name;
        const std::vector<SPxRecord> records = Index();
        std::vector<quint32> flags;
        for (const SPxRecord& record : records)
            flags.push_back(record.nFlags);
        EXPECT_EQ(flags, row.flags) << row.name;
        EXPECT_TRUE(Nav().endsWith(QByteArray(row.pages) + "\r\n")) << row.name;
        // Every mark line is written whatever the range.
        EXPECT_TRUE(Nav().contains("00000024 00000005 4\r\n")) << row.name;
        if (row.exportedMs == 0)
        {
            EXPECT_FALSE(QFile::exists(Out(".mp3"))) << row.name;
            continue;
        }
        // Records of pages after the range point at the end of the audio.
        const qint64 size = QFileInfo(Out(".mp3")).size();
        std::vector<SPxRecord> inside;
        std::copy_if(records.begin(), records.end(), std::back_inserter(inside),
                     [&](const SPxRecord& r) { return r.nOffset < size; });
        EXPECT_GE(inside.size(), records.size() - 1) << row.name;
        ExpectFrameStarts(inside, Out(".mp3"));
        // Each clip is copied as whole frames: at most one frame (26 ms at 22.05 kHz) more at each end.
        const qint64 ms = Mp3DurationMs(Out(".mp3"));
        const int clips = static_cast<int>(
            std::count_if(records.begin(), records.end(),
                          [&](const SPxRecord& r) { return &r == &records.front() || r.nOffset > 0; }));
        EXPECT_GE(ms, row.exportedMs - 30) << row.name;
        EXPECT_LE(ms, row.exportedMs + clips * 2 * 27) << row.name;
        EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                                   [](const SPxRecord& a, const SPxRecord& b)
                                   { return a.nOffset < b.nOffset; }))
            << row.name;
    }
}

TEST_F(CParloxExportTest, PageTraceLinesInsteadOfMessageBoxes)
{
    const QString package = Write(SmallBook());
    SParloxBookExport request = Request(package);
    request.nStart = 2;
    request.nThrough = 3;
    CRecordingPrompt prompt;
    const QString trace = TraceOf([&] { EXPECT_EQ(Export(request), 1); });
    EXPECT_TRUE(prompt.Texts().isEmpty()) << qPrintable(prompt.Texts().join('|'));
    EXPECT_TRUE(trace.contains(QStringLiteral("Page 1\n"))) << qPrintable(trace.left(2000));
    EXPECT_TRUE(trace.contains(QStringLiteral("Audio formats match.\n")));
}

TEST_F(CParloxExportTest, BookOfTextWritesTheHeaderOnly)
{
    SPxBook book = SmallBook();
    book.multimediaType = QStringLiteral("textNCX");
    ASSERT_EQ(Export(Request(Write(book))), 1);
    EXPECT_EQ(Nav(), QByteArray("#version 1.0\r\n#title Parlox Book\r\n#guid PX-0001\r\n#type text\r\n"
                                "#protected no\r\n"));
    EXPECT_FALSE(QFile::exists(Out(".vxi")));
    EXPECT_FALSE(QFile::exists(Out(".mp3")));
}

TEST_F(CParloxExportTest, PausesInsideLongClipsOnly)
{
    // One 20 s clip of tone with pauses of 1200, 400 and 1000 ms ending at 6.2, 11.1 and 16.1 s, and two
    // short clips with pauses of their own.
    ASSERT_FALSE(
        WritePxMp3(m_strFolder + QStringLiteral("long.mp3"), {5000, -1200, 4500, -400, 4000, -1000, 3900})
            .isEmpty());
    ASSERT_FALSE(
        WritePxWav(m_strFolder + QStringLiteral("short.wav"), {2000, -1000, 2000, -1000, 2000, -1000, 2000})
            .isEmpty());
    ASSERT_FALSE(
        WritePxWav(m_strFolder + QStringLiteral("long.wav"), {5000, -1200, 4500, -400, 4000, -1000, 3900})
            .isEmpty());
    SPxBook book;
    book.smils = {{QStringLiteral("a.smil"),
                   {{QStringLiteral("p1"), QStringLiteral("long.mp3"), 0, 20000, QString()},
                    {QStringLiteral("p2"), QStringLiteral("short.wav"), 0, 5000, QString()},
                    {QStringLiteral("p3"), QStringLiteral("short.wav"), 5000, 11000, QString()},
                    {QStringLiteral("p4"), QStringLiteral("long.wav"), 0, 20000, QString()}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#p1")}};
    const QString package = Write(book);
    for (const bool pauseIndex : {true, false})
    {
        SParloxBookExport request = Request(package);
        request.bComplete = true;
        request.bPauseIndex = pauseIndex;
        ASSERT_EQ(Export(request), 1);
        const std::vector<SPxRecord> records = Index();
        ExpectFrameStarts(records, Out(".mp3"));
        if (!pauseIndex)
        {
            EXPECT_EQ(records.size(), 4u) << "no pause records with npd";
            continue;
        }
        // The clip's record, one record at the end of each of its three pauses (each at least 2 s from its
        // ends and from the one before), the short clips' records, then the uncompressed long clip's record
        // and its pauses, in the frames its encoded audio took.
        ASSERT_EQ(records.size(), 10u);
        EXPECT_EQ(records[0].nFlags, 0xD00001FDu);
        EXPECT_EQ(records[0].nOffset, 0u);
        // A pause with a pause of level 1 (700 ms and more) about it is a mark; the short one is not.
        const quint32 flags[] = {kParloxMark, 0, kParloxMark};
        // At 32 kbit/s, 4 bytes a ms: each record points at the frame where the sound after its pause begins.
        const int ends[] = {6200, 11100, 16100};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(records[static_cast<size_t>(i + 1)].nFlags, flags[i]) << i;
            EXPECT_NEAR(records[static_cast<size_t>(i + 1)].nOffset, ends[i] * 4, 400) << i;
        }
        EXPECT_NEAR(records[4].nOffset, 20000 * 4, 400);
        EXPECT_GT(records[5].nOffset, records[4].nOffset);
        const quint32 start = records[6].nOffset;
        EXPECT_NEAR(start, 31000 * 4, 800);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(records[static_cast<size_t>(i + 7)].nFlags, flags[i]) << i;
            EXPECT_NEAR(records[static_cast<size_t>(i + 7)].nOffset - start, ends[i] * 4, 600) << i;
        }
    }
}

TEST_F(CParloxExportTest, PredominantFormatGivesTheSettings)
{
    const struct Row
    {
        const char* name;
        std::vector<int> lengths; // ms of a.wav, b.mp3 (16 kHz, 24 kbit/s), c.mp3 (22.05 kHz, 32 kbit/s)
        const char* lines;
    } rows[] = {
        {"half uncompressed, half MP3",
         {4000, 4000, 0},
         "#MP3.BitRate 24\r\n#MP3.MaxBitRate 128\r\n#MP3.Mode 3\r\n"
         "#MP3.ResampleRate 16000\r\n"},
        {"the longest MP3 format",
         {0, 3000, 5000},
         "#MP3.BitRate 32\r\n#MP3.MaxBitRate 128\r\n#MP3.Mode 3\r\n"
         "#MP3.ResampleRate 22050\r\n"},
        {"the longest MP3 format, the other way",
         {0, 5000, 3000},
         "#MP3.BitRate 24\r\n#MP3.MaxBitRate 128\r\n#MP3.Mode 3\r\n#MP3.ResampleRate 16000\r\n"},
        {"uncompressed only keeps the defaults",
         {4000, 0, 0},
         "#MP3.BitRate 32\r\n#MP3.MaxBitRate 128\r\n#MP3.Mode 3\r\n#MP3.ResampleRate 22050\r\n"},
    };
    int run = 0;
    for (const Row& row : rows)
    {
        const QString folder = m_strFolder + QStringLiteral("f%1/").arg(++run);
        ASSERT_TRUE(QDir().mkpath(folder));
        SPxBook book;
        SPxSmil smil{QStringLiteral("a.smil"), {}};
        const char* names[] = {"a.wav", "b.mp3", "c.mp3"};
        for (int i = 0; i < 3; ++i)
        {
            const int ms = row.lengths[static_cast<size_t>(i)];
            if (ms == 0)
                continue;
            const QString path = folder + QLatin1String(names[i]);
            ASSERT_FALSE((i == 0   ? WritePxWav(path, {ms}, 44100)
                          : i == 1 ? WritePxMp3(path, {ms}, 16000, 24)
                                   : WritePxMp3(path, {ms}, 22050, 32))
                             .isEmpty());
            // Two clips a file: the totals, not the clip counts, decide.
            smil.pars.push_back(
                {QStringLiteral("p%1a").arg(i), QLatin1String(names[i]), 0, ms / 2, QString()});
            smil.pars.push_back(
                {QStringLiteral("p%1b").arg(i), QLatin1String(names[i]), ms / 2, ms, QString()});
        }
        book.smils = {smil};
        book.headings = {
            {QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#") + smil.pars[0].id}};
        const QString package = WritePxBook(folder, book);
        ASSERT_FALSE(package.isEmpty());
        SParloxBookExport request = Request(package);
        request.bComplete = true;
        ASSERT_EQ(Export(request), 1) << row.name;
        EXPECT_TRUE(Nav().contains(row.lines)) << row.name << "\n" << Nav().constData();
        // Whatever each clip was, the MP3 is one stream of the chosen format.
        CMp3File mp3;
        ASSERT_TRUE(mp3.Open(Out(".mp3"))) << row.name;
        SMp3Settings settings;
        mp3.FillSettings(settings);
        EXPECT_TRUE(
            Nav().contains(QStringLiteral("#MP3.ResampleRate %1\r\n").arg(settings.ResampleRate).toLatin1()))
            << row.name;
        ExpectFrameStarts(Index(), Out(".mp3"));
    }
}

TEST_F(CParloxExportTest, MatchingClipIsCopiedByteForByteOtherIsEncoded)
{
    ASSERT_FALSE(WritePxMp3(m_strFolder + QStringLiteral("a.mp3"), {6000}).isEmpty());
    ASSERT_FALSE(WritePxMp3(m_strFolder + QStringLiteral("b.mp3"), {2000}, 16000, 24).isEmpty());
    SPxBook book;
    book.smils = {{QStringLiteral("a.smil"),
                   {{QStringLiteral("p1"), QStringLiteral("a.mp3"), 0, 6000, QString()},
                    {QStringLiteral("p2"), QStringLiteral("b.mp3"), 0, 2000, QString()}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#p1")}};
    SParloxBookExport request = Request(Write(book));
    request.bComplete = true;
    const QString trace = TraceOf([&] { ASSERT_EQ(Export(request), 1); });
    EXPECT_TRUE(trace.contains(QStringLiteral("Audio formats match.\n")));
    EXPECT_TRUE(trace.contains(QStringLiteral("Audio formats do not match.\n")));
    EXPECT_TRUE(trace.contains(QStringLiteral("Appending audio to new buffer.\n")));

    // The first clip's frames are the source's own: the first (where its audio begins) stands alone, and
    // every frame after it is the source's as it stands, to the source's end.
    const QByteArray source = ReadBytes(m_strFolder + QStringLiteral("a.mp3"));
    const QByteArray exported = ReadBytes(Out(".mp3"));
    const std::vector<qint64> sourceFrames = Mp3FrameOffsets(m_strFolder + QStringLiteral("a.mp3"));
    const std::vector<qint64> exportedFrames = Mp3FrameOffsets(Out(".mp3"));
    const std::vector<SPxRecord> records = Index();
    ASSERT_EQ(records.size(), 2u);
    ASSERT_GE(exportedFrames.size(), 2u);
    CMp3File sourceFile;
    ASSERT_TRUE(sourceFile.Open(m_strFolder + QStringLiteral("a.mp3")));
    const qint64 first = sourceFile.FrameAtMs(0);
    ASSERT_LT(first + 1, qint64(sourceFrames.size()));
    const qint64 copiedLength = records[1].nOffset - exportedFrames[1];
    EXPECT_EQ(copiedLength, source.size() - sourceFrames[static_cast<size_t>(first + 1)]);
    EXPECT_EQ(exported.mid(exportedFrames[1], copiedLength),
              source.mid(sourceFrames[static_cast<size_t>(first + 1)], copiedLength));
    // The other clip was encoded at 22.05 kHz and 32 kbit/s: one stream of about 8 s.
    const qint64 ms = Mp3DurationMs(Out(".mp3"));
    EXPECT_GE(ms, 7950);
    EXPECT_LE(ms, 8200);
    // No temporary file is left, and none of a fixed name is ever written.
    EXPECT_TRUE(
        QDir(TheAppCore().m_strTempFolder).entryList({QStringLiteral("*pxtemp*")}, QDir::Files).isEmpty());
}

TEST_F(CParloxExportTest, AFixedTemporaryNameIsNeverWritten)
{
    const QString fixed = TheAppCore().m_strTempFolder + QStringLiteral("_pxtemp.mp3");
    ASSERT_TRUE(WriteTextFile(fixed, QStringLiteral("another run's file")));
    ASSERT_FALSE(WritePxWav(m_strFolder + QStringLiteral("a.wav"), {3000}).isEmpty());
    SPxBook book;
    book.smils = {
        {QStringLiteral("a.smil"), {{QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 3000, QString()}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#p1")}};
    SParloxBookExport request = Request(Write(book));
    request.bComplete = true;
    ASSERT_EQ(Export(request), 1);
    EXPECT_EQ(ReadTextFile(fixed), QStringLiteral("another run's file"));
    EXPECT_GE(Mp3DurationMs(Out(".mp3")), 2950);
    QFile::remove(fixed);
}

TEST_F(CParloxExportTest, ClipThatCannotBeEncodedKeepsItsRecord)
{
    ASSERT_FALSE(WritePxMp3(m_strFolder + QStringLiteral("a.mp3"), {2000}).isEmpty());
    ASSERT_FALSE(WritePxWav(m_strFolder + QStringLiteral("b.wav"), {2000}).isEmpty());
    SPxBook book;
    book.smils = {{QStringLiteral("a.smil"),
                   {{QStringLiteral("p1"), QStringLiteral("a.mp3"), 0, 2000, QString()},
                    {QStringLiteral("p2"), QStringLiteral("b.wav"), 0, 2000, QString()},
                    {QStringLiteral("p3"), QStringLiteral("a.mp3"), 1000, 2000, QString()}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QStringLiteral("One"), QStringLiteral("a.smil#p1")}};
    SParloxBookExport request = Request(Write(book));
    request.bComplete = true;
    m_pEngine->Force(QStringLiteral("EncodeMp3"), kAudioErrWriteFailed);
    CRecordingPrompt prompt;
    ASSERT_EQ(Export(request), 1);
    m_pEngine->Unforce(QStringLiteral("EncodeMp3"));
    const std::vector<SPxRecord> records = Index();
    ASSERT_EQ(records.size(), 3u);
    // Nothing was appended for the second clip: the third starts where the second would have.
    EXPECT_EQ(records[1].nOffset, records[2].nOffset);
    EXPECT_GT(records[1].nOffset, 0u);
    ExpectFrameStarts({records[0], records[2]}, Out(".mp3"));
}

TEST_F(CParloxExportTest, BookThatCannotBeOpenedLeavesNoFiles)
{
    CRecordingPrompt prompt;
    for (const QString& book :
         {m_strFolder + QStringLiteral("missing.opf"), m_strFolder + QStringLiteral("bad.opf")})
    {
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("bad.opf"), QStringLiteral("<package><metadata>")));
        EXPECT_EQ(Export(Request(book)), 0) << qPrintable(book);
        for (const char* suffix : {".nav", ".vxi", ".mp3", ".txt"})
            EXPECT_FALSE(QFile::exists(Out(suffix))) << suffix;
        EXPECT_TRUE(prompt.Texts().contains(QStringLiteral("ERROR! Failed to load book.\n")));
    }
    // The files of an earlier export stay as they were, in every mode, and no temporary file is left.
    for (const char* suffix : {".nav", ".vxi", ".mp3", ".txt", "_title.mp3", "_title.txt"})
        ASSERT_TRUE(WriteTextFile(Out(suffix), QStringLiteral("kept ") + QLatin1String(suffix)));
    const QString missing = m_strFolder + QStringLiteral("missing.opf");
    SParloxBookExport failing = Request(missing);
    EXPECT_EQ(Export(failing), 0);
    failing.bTextOnly = true;
    EXPECT_EQ(Export(failing), 0);
    EXPECT_EQ(ExportTitleToParlox(missing, m_strOut), 0);
    for (const char* suffix : {".nav", ".vxi", ".mp3", ".txt", "_title.mp3", "_title.txt"})
        EXPECT_EQ(ReadTextFile(Out(suffix)), QStringLiteral("kept ") + QLatin1String(suffix)) << suffix;
    EXPECT_EQ(QDir(m_strFolder + QStringLiteral("out")).entryList(QDir::Files | QDir::Hidden).size(), 6);
    // An output folder that does not exist: nothing to write into.
    SParloxBookExport request = Request(Write(SmallBook()));
    request.outPath = m_strFolder + QStringLiteral("nowhere/px");
    EXPECT_EQ(Export(request), 0);
    EXPECT_FALSE(QFile::exists(request.outPath + QStringLiteral(".nav")));
}

TEST_F(CParloxExportTest, TextOnlyWritesTheTextBesideThePackage)
{
    SPxBook book = SmallBook();
    const QString package = Write(book);
    // The package is renamed with capitals and a dot inside: the text keeps both and ends in ".xml".
    const QString renamed = m_strFolder + QStringLiteral("My.Book.OPF");
    ASSERT_TRUE(QFile::rename(package, renamed));
    SParloxBookExport request = Request(renamed);
    request.bTextOnly = true;
    // Without a text the book's audio export goes on, without an information file.
    ASSERT_EQ(Export(request), 1);
    EXPECT_FALSE(QFile::exists(Out(".txt")));
    EXPECT_FALSE(QFile::exists(Out(".nav")));

    ASSERT_TRUE(
        WriteTextFile(m_strFolder + QStringLiteral("My.Book.xml"),
                      QStringLiteral("<dtbook><book><bodymatter><h1>T</h1><p>x</p></bodymatter></book>"
                                     "</dtbook>")));
    request.marks.headings = {QStringLiteral("h1")};
    request.marks.blocks = {QStringLiteral("p")};
    ASSERT_EQ(Export(request), 1);
    EXPECT_EQ(ReadBytes(Out(".txt")), QByteArray("\r\n\r\n\x7f\x7f\x7f\x01T \r\n\r\nx "));
    EXPECT_FALSE(QFile::exists(Out(".nav")));
}

TEST_F(CParloxExportTest, TitleFiles)
{
    ASSERT_FALSE(WritePxMp3(m_strFolder + QStringLiteral("a.mp3"), {3000}).isEmpty());
    SPxBook book = SmallBook();
    book.title = QStringLiteral("Caf\u00e9 \u201cNoir\u201d");
    book.titleAudio = QStringLiteral("a.mp3");
    book.nTitleEndMs = 1500;
    const QString package = Write(book);
    m_pDoc.reset();
    ASSERT_EQ(ExportTitleToParlox(package, m_strOut), 1);
    EXPECT_EQ(ReadBytes(Out("_title.txt")), QByteArray("Caf\xe9 \x93Noir\x94"));
    const qint64 ms = Mp3DurationMs(Out("_title.mp3"));
    EXPECT_GE(ms, 1450);
    EXPECT_LE(ms, 1560);

    // Without title audio no MP3 is left from before.
    book.titleAudio.clear();
    ASSERT_EQ(ExportTitleToParlox(Write(book), m_strOut), 1);
    EXPECT_FALSE(QFile::exists(Out("_title.mp3")));
    EXPECT_TRUE(QFile::exists(Out("_title.txt")));

    // A book that cannot be read, and a file that is no book, leave the title files as they were.
    CRecordingPrompt prompt;
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("bad.opf"), QStringLiteral("<package>")));
    const QByteArray text = ReadBytes(Out("_title.txt"));
    for (const QString& path :
         {m_strFolder + QStringLiteral("bad.opf"), m_strFolder + QStringLiteral("a.mp3")})
    {
        EXPECT_EQ(ExportTitleToParlox(path, m_strOut), 0) << qPrintable(path);
        EXPECT_EQ(ReadBytes(Out("_title.txt")), text);
        EXPECT_FALSE(QFile::exists(Out("_title.mp3")));
    }
    EXPECT_TRUE(prompt.Texts().contains(QStringLiteral("ERROR! Failed to load book.\n")));
}

TEST_F(CParloxExportTest, TitleOfADaisy202Book)
{
    VX_REQUIRE_FIXTURES();
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("d202-dontworry")), m_strFolder));
    m_pDoc.reset();
    ASSERT_EQ(ExportTitleToParlox(m_strFolder + QStringLiteral("ncc.html"), m_strOut), 1);
    EXPECT_FALSE(ReadBytes(Out("_title.txt")).isEmpty());
    EXPECT_GT(Mp3DurationMs(Out("_title.mp3")), 500);
}

TEST_F(CParloxExportTest, HeadingWithoutLabelIsNamedByItsMinutes)
{
    SPxBook book;
    book.smils = {{QStringLiteral("a.smil"),
                   {{QStringLiteral("p1"), QStringLiteral("a.mp3"), 0, 61000, QString()},
                    {QStringLiteral("p2"), QStringLiteral("a.mp3"), 61000, 62000, QString()}}}};
    book.headings = {{QStringLiteral("h_1"), 1, QString(), QStringLiteral("a.smil#p1")},
                     {QStringLiteral("h_2"), 1, QString(), QStringLiteral("a.smil#p2")}};
    ASSERT_EQ(Export(Request(Write(book))), 1);
    // The minutes of audio up to the end of the heading's first clip.
    EXPECT_TRUE(Nav().contains("00000000 00000001 1 m\r\n000000F4 00000002 1 m\r\n")) << Nav().constData();
}

TEST_F(CParloxExportTest, PackageWithoutMultimediaTypeIsWalked)
{
    SPxBook book = SmallBook();
    book.multimediaType.clear();
    ASSERT_EQ(Export(Request(Write(book))), 1);
    EXPECT_TRUE(Nav().contains("#type audio\r\n"));
    EXPECT_TRUE(Nav().contains("00000000 00000001 One\r\n"));
}

// A name of the set that is a symbolic link is refused before anything is written: the file it names stays
// as it was, and so does every other name.
TEST_F(CParloxExportTest, AnOutputNameThatIsALinkIsRefused)
{
    SParloxBookExport request = Request(Write(SmallBook()));
    request.bComplete = true;
    const QString other = m_strFolder + QStringLiteral("other.txt");
    ASSERT_TRUE(WriteTextFile(other, QStringLiteral("someone's file")));
    ASSERT_TRUE(WriteTextFile(Out(".mp3"), QStringLiteral("kept")));
    for (const char* suffix : {".nav", ".vxi", ".mp3", "_title.txt"})
    {
        QFile::remove(Out(suffix));
        ASSERT_TRUE(QFile::link(other, Out(suffix))) << suffix;
        CRecordingPrompt prompt;
        EXPECT_EQ(QString::fromLatin1(suffix).startsWith(QLatin1String("_title"))
                      ? ExportTitleToParlox(request.bookPath, m_strOut)
                      : Export(request),
                  0)
            << suffix;
        EXPECT_TRUE(prompt.Texts().join(QString()).contains(QStringLiteral("symbolic link"))) << suffix;
        EXPECT_EQ(ReadTextFile(other), QStringLiteral("someone's file")) << suffix;
        EXPECT_TRUE(QFileInfo(Out(suffix)).isSymLink()) << suffix;
        QFile::remove(Out(suffix));
    }
}

// An export over an earlier one replaces its files as a set and says which it wrote; a name of the set it does
// not write (the audio of an export without range) is not left over from the earlier one.
TEST_F(CParloxExportTest, AnExportReplacesTheEarlierSetAndSaysWhatItWrote)
{
    SParloxBookExport request = Request(Write(SmallBook()));
    request.bComplete = true;
    ASSERT_EQ(Export(request), 1);
    ASSERT_TRUE(QFile::exists(Out(".mp3")));
    const QByteArray nav = Nav();

    request.bComplete = false;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Export(request), 1);
    const QString said = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(QFile::exists(Out(".mp3")));
    EXPECT_EQ(Nav(), nav);
    EXPECT_TRUE(said.contains(QStringLiteral("Written: ") + Out(".nav"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("Not written: ") + Out(".mp3"))) << qPrintable(said);
    EXPECT_TRUE(said.contains(QStringLiteral("-pxstart"))) << qPrintable(said);
}

// Pages whose pars lie in a structure the book skips by default are pages all the same: each gets its mark
// line and record; their audio is left out, as a player leaves it out. Labels lose the white space around
// them, and each line ends in one CR LF.
TEST_F(CParloxExportTest, PagesOfSkippedStructuresAreExportedAndLabelsAreTrimmed)
{
    SPxBook book = SmallBook();
    book.headings[0].label = QStringLiteral("\n   One \n  ");
    const QString package = Write(book);
    for (const char* name : {"a.smil", "b.smil"})
    {
        QString smil = ReadTextFile(m_strFolder + QLatin1String(name));
        smil.replace(QStringLiteral("class=\"pagenum\""), QStringLiteral("class=\"pagenum\" customTest=\"pagenum\""));
        smil.replace(QStringLiteral("</layout>"),
                     QStringLiteral("</layout><customAttributes><customTest id=\"pagenum\" defaultState=\"false\" "
                                    "override=\"visible\"/></customAttributes>"));
        ASSERT_TRUE(WriteTextFile(m_strFolder + QLatin1String(name), smil));
    }
    SParloxBookExport request = Request(package);
    request.bComplete = true;
    ASSERT_EQ(Export(request), 1);
    const QByteArray nav = Nav();
    EXPECT_TRUE(nav.contains("00000001 One\r\n")) << nav.constData();
    EXPECT_TRUE(nav.contains(" 00000002 1\r\n")) << nav.constData();
    EXPECT_TRUE(nav.contains(" 00000005 4\r\n")) << nav.constData();
    EXPECT_FALSE(nav.contains("\n\r\n")) << nav.constData();
    // Every page has its record; the audio holds the three pars that are not page numbers (a1, a3, b1).
    int pages = 0;
    for (const SPxRecord& record : Index())
        pages += (record.nFlags & kParloxPage) == kParloxPage ? 1 : 0;
    EXPECT_GE(pages, 3);
    const qint64 ms = Mp3DurationMs(Out(".mp3"));
    EXPECT_GE(ms, 6900);
    EXPECT_LE(ms, 7200);
}
