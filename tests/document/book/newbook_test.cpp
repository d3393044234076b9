// New books from audio files (an empty book, a recorded set, one file through the New Book dialog) and
// inserted audio files.

#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "tests/document/book/cliptimesbook.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

class CNewBookTest : public CDocFolderTest
{
protected:
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        m_pDoc->m_bAlive = false;
        m_fakes.application.m_pBookShelf = &m_shelf;
    }
    void TearDown() override
    {
        m_fakes.application.m_pBookShelf = nullptr;
        CDocFolderTest::TearDown();
    }

    // A tone of the length in the book folder.
    QString Tone(const QString& name, int ms = 1500)
    {
        const QString made = WriteToneWav(name, ms);
        const QString path = m_strFolder + name;
        QFile::remove(path);
        EXPECT_TRUE(QFile::rename(made, path)) << path.toStdString();
        return path;
    }

    // The audio sources of the SMIL file, in document order.
    QStringList AudioSources() const
    {
        QStringList sources;
        CXmlNodeList audios;
        m_pDoc->m_pSmil->SelectNodes(QStringLiteral("//audio"), audios);
        for (const CXmlNode& audio : audios)
            sources.append(m_pDoc->m_pSmil->GetAttribute(audio, QStringLiteral("src")));
        return sources;
    }

    int CountLevel1Points() const
    {
        int count = 0;
        for (int i = 0; i < m_pDoc->m_navMap.GetSize(); ++i)
            if (m_pDoc->m_navMap.GetNavPointAt(i)->m_nLevel == 1)
                ++count;
        return count;
    }

    QStringList FolderFiles() const { return QDir(m_strFolder).entryList(QDir::Files, QDir::Name); }

    // A tone of 8 kHz in the book folder with the marks (frames), written by the engine.
    QString Marked(const QString& name, int ms, const std::vector<SClipMark>& marks)
    {
        const QString path = m_strFolder + name;
        EXPECT_TRUE(WriteClipTimesWav(path, {{ms, 440}}, marks)) << path.toStdString();
        return path;
    }

    // A tone encoded as MP3 in the book folder.
    QString Mp3(const QString& name, int ms = 1500)
    {
        const QString wav = WriteToneWav(QStringLiteral("newbook-mp3.wav"), ms);
        const QString path = m_strFolder + name;
        int buffer = theAudioCtl.CreateBuffer();
        SMp3Settings settings;
        EXPECT_EQ(theAudioCtl.Load(buffer, wav, 0), 1);
        EXPECT_TRUE(theAudioCtl.GetEncoderSettings(settings));
        theAudioCtl.EncodeMp3(buffer, path, settings);
        theAudioCtl.CloseBuffer(buffer);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        return path;
    }

    // Every par of the SMIL file with its clips: "file begin-end" each, pars apart by " | ".
    QString ParClips() const
    {
        CSmil& smil = *m_pDoc->m_pSmil;
        CXmlNodeList pars;
        smil.SelectNodes(QStringLiteral("//par"), pars);
        QStringList out;
        for (const CXmlNode& par : pars)
        {
            CAudioInfoList clips;
            smil.GetAudioList(par, clips, -1);
            QStringList spans;
            for (const auto& clip : clips)
                spans << QStringLiteral("%1 %2-%3")
                             .arg(GetFileNamePart(clip->m_bstrSrc))
                             .arg(clip->m_nClipBegin)
                             .arg(clip->m_nClipEnd);
            out << spans.join(QStringLiteral(", "));
        }
        return out.join(QStringLiteral(" | "));
    }

    // The marks of the file as a new buffer reads them from disk.
    static std::vector<std::pair<uint32_t, int64_t>> MarksOnDisk(const QString& path)
    {
        int buffer = theAudioCtl.CreateBuffer();
        EXPECT_EQ(theAudioCtl.Load(buffer, path, 0), 1);
        auto marks = theAudioCtl.ListMarks(buffer, 0xFFFFFFFFu, 0, theAudioCtl.GetLengthSamples(buffer));
        theAudioCtl.CloseBuffer(buffer);
        return marks;
    }

    CBookShelf m_shelf;
};

TEST(AudioSetBaseName, FollowsTheRecordingNames)
{
    const struct
    {
        const char* name;
        const char* base;
    } rows[] = {
        {"xyzann.wav", "xyz"},    {"xyzs01.wav", "xyz"},    {"xyzs10.mp3", "xyz"},
        {"xyzs00.wav", "xyzs00"}, {"sounds.wav", "sounds"}, {"talk.wav", "talk.wav"},
        {"BookANN.WAV", "Book"},  {"Books02.wav", "Book"},  {"my.files.s03.wav", "my.files."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CLektoDoc::AudioSetBaseName(QString::fromLatin1(row.name)), QString::fromLatin1(row.base))
            << row.name;
}

TEST_F(CNewBookTest, SetOrderComesFromTheNamesNotTheListing)
{
    // Made in a shuffled order; the capital "S03", another extension, another base, a number above 99 and
    // a folder named like a section file are not part of the set.
    for (const char* name : {"books10.wav", "bookS03.wav", "books02.wav", "other.wav", "bookann.wav",
                             "books01.mp3", "books100.wav", "xbooks05.wav"})
        Tone(QString::fromLatin1(name), 100);
    ASSERT_TRUE(QDir(m_strFolder).mkdir(QStringLiteral("books04.wav")));
    QStringList skipped;
    const QStringList set =
        CLektoDoc::FindAudioSet(m_strFolder, QStringLiteral("book"), QStringLiteral("wav"), &skipped);
    EXPECT_EQ(set, (QStringList{m_strFolder + QStringLiteral("bookann.wav"),
                                m_strFolder + QStringLiteral("books02.wav"),
                                m_strFolder + QStringLiteral("books10.wav")}));
    EXPECT_EQ(skipped, QStringList{m_strFolder + QStringLiteral("books100.wav")});
}

TEST_F(CNewBookTest, CreateBookFilesNamesIdsDefaultsAndShelfEntry)
{
    WriteRawSetting(kDefaultPublisher, QStringLiteral("Talking Press"));
    WriteRawSetting(kDefaultLanguage, QStringLiteral("fr"));
    const QString folder = m_strFolder + QStringLiteral("New Book");
    m_pDoc->CreateBookFiles(QString(), QString(), QStringLiteral("base"), folder, 3003);
    WriteRawSetting(kDefaultPublisher, QString());
    WriteRawSetting(kDefaultLanguage, QString());

    CDTBook3Package& package = *m_pDoc->m_pPackage;
    EXPECT_EQ(package.GetPath(), folder + QStringLiteral("/base.opf"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetPath(), folder + QStringLiteral("/base.smil"));
    EXPECT_EQ(m_pDoc->m_pNcx->GetPath(), folder + QStringLiteral("/base.ncx"));
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("DTBook1"));
    EXPECT_EQ(package.GetTitle(), QStringLiteral("DTBook1"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(m_pDoc->m_bstrUid)
                    .hasMatch())
        << m_pDoc->m_bstrUid.toStdString();
    QString uid;
    QString uidId;
    ASSERT_TRUE(package.GetIdentifier(uid, uidId));
    EXPECT_EQ(uid, m_pDoc->m_bstrUid);
    EXPECT_EQ(package.GetMultimediaType(), QStringLiteral("audioFullText"));
    EXPECT_EQ(package.GetDcElement(QStringLiteral("dc:Publisher")), QStringLiteral("Talking Press"));
    EXPECT_EQ(package.GetDcElement(QStringLiteral("dc:Language")), QStringLiteral("fr"));
    EXPECT_FALSE(package.GetManifestItem(QStringLiteral("opf")).IsNull());
    EXPECT_FALSE(package.GetManifestItem(QStringLiteral("ncx")).IsNull());
    ASSERT_EQ(m_pDoc->m_spine.size(), 1);
    CNavPoint* root = m_pDoc->m_navMap.GetRootNavPoint();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_label.m_bstrText, QStringLiteral("DTBook1"));
    EXPECT_TRUE(root->m_bstrContent.startsWith(QStringLiteral("base.smil#")))
        << root->m_bstrContent.toStdString();
    // The entry names the package, not the folder.
    ASSERT_EQ(m_shelf.GetItemCount(), 1);
    EXPECT_EQ(m_pDoc->m_pShelfItem->m_bstrPath, package.GetPath());
    EXPECT_TRUE(m_pDoc->m_bComplete);
}

// A book made from audio (a recorded set, or one file through the New Book dialog) is written whole in the
// version "Defaults" names: the package's dc:Format, the NCX and the SMIL file all of one version, whatever
// text the setting holds; a format that names no version gives the first-run Z39.86-2002.
TEST_F(CNewBookTest, ABookFromAudioIsWrittenWholeInTheVersionDefaultsNames)
{
    const struct
    {
        const char* setting;
        bool bSet;
        bool b2005;
        bool bZedVal; // one book of each way and version is judged whole (a run takes seconds)
    } rows[] = {
        {"ANSI/NISO Z39.86-2005", true, true, true},
        {"ANSI/NISO Z39.86-2005", false, true, true},
        {"Z39.86-2005", false, true, false},
        {"ANSI/NISO Z39.86-2002", true, false, true},
        {"", false, false, false},
    };
    int made = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.setting) + (row.bSet ? " set" : " one file"));
        WriteRawSetting(kDefaultFormat, QString::fromLatin1(row.setting));
        const QString folder = m_strFolder + QStringLiteral("v%1/").arg(++made);
        ASSERT_TRUE(QDir().mkpath(folder));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        const QString first = Tone(QStringLiteral("books01.wav"));
        ASSERT_TRUE(QFile::rename(first, folder + QStringLiteral("books01.wav")));
        if (row.bSet)
        {
            ASSERT_TRUE(m_pDoc->OpenAudioAsBook(folder + QStringLiteral("books01.wav")));
        }
        else
        {
            m_fakes.dialogs.AnswerNewBook(
                {QStringLiteral("Talk"), QStringLiteral("talk-1"), QStringLiteral("book"), folder, 0});
            ASSERT_TRUE(m_pDoc->NewBookFromAudioFile(folder + QStringLiteral("books01.wav")));
        }
        ASSERT_TRUE(m_pDoc->OnSave());
        const QString package = folder + QStringLiteral("book.opf");
        const QByteArray opf = ReadFileBytes(package);
        const QByteArray ncx = ReadFileBytes(folder + QStringLiteral("book.ncx"));
        QByteArray smil;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.smil")}))
            smil = ReadFileBytes(folder + name);
        if (row.b2005)
        {
            EXPECT_TRUE(opf.contains("<dc:Format>ANSI/NISO Z39.86-2005</dc:Format>")) << opf.toStdString();
            EXPECT_TRUE(ncx.contains("ncx-2005-1.dtd")) << ncx.toStdString();
            EXPECT_TRUE(smil.contains("dtbsmil-2005-2.dtd")) << smil.toStdString();
            EXPECT_TRUE(opf.contains("application/x-dtbncx+xml"));
        }
        else
        {
            EXPECT_TRUE(opf.contains("<dc:Format>ANSI/NISO Z39.86-2002</dc:Format>")) << opf.toStdString();
            EXPECT_TRUE(ncx.contains("ncx110.dtd")) << ncx.toStdString();
            EXPECT_TRUE(smil.contains("dtbsmil110.dtd")) << smil.toStdString();
        }
        EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioNCX"));
        if (row.bZedVal)
            VX_EXPECT_ZEDVAL(package);
    }
    WriteRawSetting(kDefaultFormat, QString());
}

// A Z39.86-2005 book with pages (a skippable structure, declared by the NCX's pagenum test) lists exactly one
// resource file, which names the structure for a player; the save makes it beside the package. A file of
// that name the book does not list is no file of the book and stays as it was. A 2002 book, and a 2005 book
// without such a structure, get none.
TEST_F(CNewBookTest, ABookWithPagesListsOneResourceFile)
{
    const struct
    {
        const char* format;
        bool bPage;
        bool bStray;          // a "book.res" the book does not list lies in the folder
        const char* expected; // the resource file the manifest lists; "" for none
    } rows[] = {
        {"ANSI/NISO Z39.86-2005", true, false, "book.res"},
        {"ANSI/NISO Z39.86-2005", true, true, "book-2.res"},
        {"ANSI/NISO Z39.86-2005", false, false, ""},
        {"ANSI/NISO Z39.86-2002", true, false, ""},
    };
    int made = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.format) + (row.bPage ? " page" : "") + (row.bStray ? " stray" : ""));
        WriteRawSetting(kDefaultFormat, QString::fromLatin1(row.format));
        const QString folder = m_strFolder + QStringLiteral("r%1/").arg(++made);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray stray = "not the book's\n";
        if (row.bStray)
            ASSERT_TRUE(WriteFileBytes(folder + QStringLiteral("book.res"), stray));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        m_pDoc->CreateBookFiles(QStringLiteral("Book"), QStringLiteral("id"), QStringLiteral("book"), folder,
                                3001);
        std::vector<SClipMark> marks{{0x20, 0}};
        if (row.bPage)
            marks.push_back({0x2000, 8000});
        ASSERT_TRUE(
            m_pDoc->InsertAudioFile(Marked(QStringLiteral("r%1/talk.wav").arg(made), 2000, marks), true));
        ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), row.bPage ? 1 : 0);
        // A second save lists no second file.
        ASSERT_TRUE(m_pDoc->OnSave());
        ASSERT_TRUE(m_pDoc->OnSave());
        const QString package = folder + QStringLiteral("book.opf");
        const QByteArray opf = ReadFileBytes(package);
        const QRegularExpression item(QStringLiteral(
            R"re(<item [^>]*href="([^"]*)"[^>]*media-type="application/x-dtbresource\+xml")re"));
        QStringList listed;
        for (auto it = item.globalMatch(QString::fromUtf8(opf)); it.hasNext();)
            listed << it.next().captured(1);
        EXPECT_EQ(listed.join(QLatin1Char(',')), QString::fromLatin1(row.expected)) << opf.toStdString();
        if (row.bStray)
            EXPECT_EQ(ReadFileBytes(folder + QStringLiteral("book.res")), stray);
        else if (!*row.expected)
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("book.res")));
        if (*row.expected)
        {
            // Its NCX scope names the page test the NCX declares.
            const QByteArray resources = ReadFileBytes(folder + QString::fromLatin1(row.expected));
            EXPECT_TRUE(resources.contains("nsuri=\"http://www.daisy.org/z3986/2005/ncx/\""))
                << resources.toStdString();
            EXPECT_TRUE(resources.contains("smilCustomTest[@id='pagenum']")) << resources.toStdString();
        }
        VX_EXPECT_ZEDVAL(package);
    }
    WriteRawSetting(kDefaultFormat, QString());
}

TEST_F(CNewBookTest, RecordedSetBecomesOneBookInOrder)
{
    for (const char* name : {"books02.wav", "bookann.wav", "books01.wav"})
        Tone(QString::fromLatin1(name));
    ASSERT_TRUE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("books01.wav")));
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("book.opf"));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("us-nls-book"));
    EXPECT_EQ(m_pDoc->GetBookTitle(), QStringLiteral("book"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMultimediaType(), QStringLiteral("audioNCX"));
    EXPECT_EQ(AudioSources(), (QStringList{QStringLiteral("bookann.wav"), QStringLiteral("books01.wav"),
                                           QStringLiteral("books02.wav")}));
    for (const char* name : {"bookann.wav", "books01.wav", "books02.wav"})
        EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(m_strFolder + QString::fromLatin1(name)), 0) << name;
    EXPECT_GT(m_pDoc->m_pPackage->GetTotalTimeMs(), 4000);
    EXPECT_TRUE(m_pDoc->m_bHasAudio);
    // Nothing is written before the save but the DTD files; the recordings are as they were.
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("book.opf")));
}

TEST_F(CNewBookTest, MarkedSetGetsItsStructureAndItsLabelsInAHeadingsFile)
{
    // The announcement: the title from the level-1 mark at its start, the author from the generic mark to the
    // end mark. The first section has two headings; the second carries no mark and goes in as one clip.
    Marked(QStringLiteral("bookann.wav"), 3000, {{0x20, 0}, {0x1, 8000}, {0x4000, 16000}});
    Marked(QStringLiteral("books01.wav"), 3000, {{0x20, 0}, {0x20, 12000}});
    Marked(QStringLiteral("books02.wav"), 2000, {});
    ASSERT_TRUE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("bookann.wav")));
    EXPECT_EQ(ParClips(), QStringLiteral("bookann.wav 0-998, bookann.wav 1000-1998 | books01.wav 0-1499 | "
                                         "books01.wav 1500-2999, books02.wav 0-2000"));
    EXPECT_EQ(CountLevel1Points(), 3);
    for (const char* name : {"bookann.wav", "books01.wav", "books02.wav"})
        EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(m_strFolder + QString::fromLatin1(name)), 0) << name;

    // Title and author play from the headings file, one after the other.
    const QString headings = m_strFolder + QStringLiteral("bookhdgs.wav");
    EXPECT_EQ(m_pDoc->m_titleAudio.m_bstrSrc, headings);
    EXPECT_EQ(m_pDoc->m_titleAudio.m_nClipBegin, 0);
    EXPECT_EQ(m_pDoc->m_titleAudio.m_nClipEnd, 998);
    EXPECT_EQ(m_pDoc->m_authorAudio.m_bstrSrc, headings);
    EXPECT_EQ(m_pDoc->m_authorAudio.m_nClipBegin, 998);
    EXPECT_EQ(m_pDoc->m_authorAudio.m_nClipEnd, 1996);
    EXPECT_EQ(m_pDoc->m_navMap.GetRootNavPoint()->m_label.m_audio.m_bstrSrc, headings);
    EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(headings), 0);
    int buffer = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(buffer, headings, 0), 1);
    EXPECT_EQ(theAudioCtl.GetLength(buffer), 1996);
    theAudioCtl.CloseBuffer(buffer);

    ASSERT_TRUE(m_pDoc->OnSave());
    const QString ncx = QString::fromUtf8(ReadFileBytes(m_strFolder + QStringLiteral("book.ncx")));
    EXPECT_TRUE(ncx.contains(
        QRegularExpression(QStringLiteral("<docTitle>.*<audio [^>]*src=\"bookhdgs.wav\".*</docTitle>"),
                           QRegularExpression::DotMatchesEverythingOption)))
        << ncx.toStdString();
    EXPECT_TRUE(ncx.contains(
        QRegularExpression(QStringLiteral("<docAuthor>.*<audio [^>]*src=\"bookhdgs.wav\".*</docAuthor>"),
                           QRegularExpression::DotMatchesEverythingOption)))
        << ncx.toStdString();
}

TEST_F(CNewBookTest, TitleAndAuthorRunFromTheirMarkToTheNextMark)
{
    // Times in the headings file (title first); 0-0 for a label that was not found. Audio before the first
    // heading goes into a first section of its own.
    const struct
    {
        const char* name;
        std::vector<SClipMark> marks;
        int titleEnd;
        int authorBegin;
        int authorEnd;
        const char* pars;
    } rows[] = {
        {"title at the start",
         {{0x20, 0}, {0x1, 8000}, {0x4000, 16000}},
         998,
         998,
         1996,
         "bookann.wav 0-998, bookann.wav 1000-1998"},
        {"title after the start",
         {{0x1, 0}, {0x20, 4000}, {0x1, 12000}},
         998,
         998,
         2497,
         "bookann.wav 0-499 | bookann.wav 500-1498, bookann.wav 1500-2999"},
        {"no level-1 mark: no title",
         {{0x1, 0}, {0x1, 8000}},
         0,
         0,
         1999,
         "bookann.wav 0-998, bookann.wav 1000-2999"},
        {"generic mark only at the start: no author",
         {{0x20, 0}, {0x1, 0}},
         2999,
         0,
         0,
         "bookann.wav 0-2999"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        QFile::remove(m_strFolder + QStringLiteral("bookhdgs.wav"));
        Marked(QStringLiteral("bookann.wav"), 3000, row.marks);
        ASSERT_TRUE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("bookann.wav")));
        EXPECT_EQ(m_pDoc->m_titleAudio.m_nClipBegin, 0);
        EXPECT_EQ(m_pDoc->m_titleAudio.m_nClipEnd, row.titleEnd);
        EXPECT_EQ(m_pDoc->m_authorAudio.m_nClipBegin, row.authorBegin);
        EXPECT_EQ(m_pDoc->m_authorAudio.m_nClipEnd, row.authorEnd);
        EXPECT_EQ(m_pDoc->m_authorAudio.m_bstrSrc.endsWith(QLatin1String("bookhdgs.wav")), row.authorEnd > 0);
        EXPECT_EQ(ParClips(), QString::fromLatin1(row.pars));
    }
}

TEST_F(CNewBookTest, SetOfMp3FilesGoesInWithoutMarksAndWithoutAHeadingsFile)
{
    Mp3(QStringLiteral("tapeann.mp3"));
    Mp3(QStringLiteral("tapes01.mp3"));
    ASSERT_TRUE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("tapes01.mp3")));
    EXPECT_EQ(AudioSources(), (QStringList{QStringLiteral("tapeann.mp3"), QStringLiteral("tapes01.mp3")}));
    EXPECT_EQ(CountLevel1Points(), 1);
    EXPECT_EQ(m_pDoc->m_titleAudio.GetDuration(), 0);
    EXPECT_FALSE(QFile::exists(m_strFolder + QStringLiteral("tapehdgs.wav")));
}

TEST_F(CNewBookTest, ExistingBookOfTheSetIsOpenedNotReplaced)
{
    Tone(QStringLiteral("xyzann.wav"));
    m_pDoc->CreateBookFiles(QStringLiteral("Old"), QStringLiteral("old-id"), QStringLiteral("xyz"),
                            m_strFolder, 3001);
    // An empty book is not saved: the old book holds a recording.
    ASSERT_TRUE(m_pDoc->InsertAudioFile(Tone(QStringLiteral("old.wav")), false));
    ASSERT_TRUE(m_pDoc->OnSave());
    const QByteArray before = ReadFileBytes(m_strFolder + QStringLiteral("xyz.opf"));
    m_pDoc = std::make_unique<CLektoDoc>();
    m_pDoc->m_bAlive = false;
    ASSERT_TRUE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("xyzann.wav")));
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("old-id"));
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("xyz.opf")), before);
}

TEST_F(CNewBookTest, CancelledDialogLeavesNoFileAndNoEntry)
{
    Tone(QStringLiteral("talk.wav"));
    EXPECT_FALSE(m_pDoc->OpenAudioAsBook(m_strFolder + QStringLiteral("talk.wav")));
    ASSERT_EQ(m_fakes.dialogs.m_newBookShown.size(), 1U);
    EXPECT_EQ(m_fakes.dialogs.m_newBookShown[0].strTitle, QStringLiteral("talk"));
    EXPECT_EQ(m_fakes.dialogs.m_newBookShown[0].strBaseName, QStringLiteral("talk"));
    EXPECT_EQ(FolderFiles(), QStringList{QStringLiteral("talk.wav")});
    EXPECT_EQ(m_shelf.GetItemCount(), 0);
}

TEST_F(CNewBookTest, OneFileBookGetsItsAudioInALevelOneSection)
{
    // A file of no set: the New Book dialog names the book. Automatic marking off, or a file without marks,
    // gives one level-1 section holding the whole file as one clip.
    // An MP3 file is never marked; a marked WAV with automatic marking gets its sections from the marks,
    // whatever the case of its extension (no empty first section before them).
    const struct
    {
        const char* name;
        bool bAutomark;
        bool bMarked;
        int sections;
        const char* clips;
    } rows[] = {
        {"talk.wav", false, false, 1, "talk.wav 0-1200"},
        {"talk.wav", true, false, 1, "talk.wav 0-1200"},
        {"Loud.WAV", false, false, 1, "Loud.WAV 0-1200"},
        {"talk.mp3", true, false, 1, nullptr},
        {"talk.wav", false, true, 1, "talk.wav 0-1200"},
        {"talk.wav", true, true, 2, "talk.wav 0-499 | talk.wav 500-1199"},
        {"Loud.WAV", true, true, 2, "Loud.WAV 0-499 | Loud.WAV 500-1199"},
        {"Loud.WAV", true, false, 1, "Loud.WAV 0-1200"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::string(row.name) + (row.bAutomark ? " automark" : "") +
                     (row.bMarked ? " marked" : ""));
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        const QString name = QString::fromLatin1(row.name);
        const QString path = name.endsWith(QLatin1String(".mp3")) ? Mp3(name, 1200)
                             : row.bMarked ? Marked(name, 1200, {{0x20, 0}, {0x20, 4000}})
                                           : Tone(name, 1200);
        WriteRawSetting(kAutomarkOnAudioInsert, row.bAutomark ? QStringLiteral("yes") : QStringLiteral("no"));
        m_fakes.dialogs.AnswerNewBook(
            {QStringLiteral("Talk"), QStringLiteral("talk-1"), QStringLiteral("talkbook"), m_strFolder, 0});
        ASSERT_TRUE(m_pDoc->NewBookFromAudioFile(path));
        EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("talkbook.opf"));
        EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("talk-1"));
        EXPECT_EQ(m_pDoc->m_pPackage->GetTitle(), QStringLiteral("Talk"));
        EXPECT_EQ(CountLevel1Points(), row.sections);
        if (row.clips)
        {
            EXPECT_EQ(ParClips(), QString::fromLatin1(row.clips));
        }
        else
        {
            EXPECT_EQ(AudioSources(), QStringList{name});
        }
        EXPECT_NE(m_pDoc->m_pPackage->IsInManifest(path), 0);
        QFile::remove(path);
    }
}

TEST_F(CNewBookTest, InsertAudioFileCommandMakesASectionAtTheRootUnlessTheMarksDo)
{
    // At the root, a file not marked automatically goes into a new level-1 section, whose heading audio
    // runs to the first generic mark; marked automatically, its heading marks make the sections (the last
    // one current, its heading audio its whole clip without a generic mark). A locked
    // book refuses with 2058, a cancelled dialog does nothing.
    const struct
    {
        const char* name;
        bool bAutomark;
        bool bLocked;
        bool bChosen;
        int sections;
        const char* clips;
        int labelEnd;
    } rows[] = {
        {"automark off", false, false, true, 1, "ins.wav 0-1200", 500},
        {"automark on", true, false, true, 2, "ins.wav 0-499 | ins.wav 500-1199", 1199},
        {"locked", false, true, true, 0, "", -1},
        {"cancelled", false, false, false, 0, "", -1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->m_bAlive = false;
        const QString path = row.bAutomark
                                 ? Marked(QStringLiteral("ins.wav"), 1200, {{0x20, 0}, {0x20, 4000}})
                                 : Marked(QStringLiteral("ins.wav"), 1200, {{0x1, 4000}});
        WriteRawSetting(kAutomarkOnAudioInsert, row.bAutomark ? QStringLiteral("yes") : QStringLiteral("no"));
        m_pDoc->CreateBookFiles(QStringLiteral("Book"), QStringLiteral("id"), QStringLiteral("book"),
                                m_strFolder, 3001);
        m_pDoc->m_bLocked = row.bLocked;
        m_fakes.dialogs.m_strOpenFile = row.bChosen ? path : QString();
        m_fakes.dialogs.m_openFileFilters.clear();
        CRecordingPrompt prompt;
        m_pDoc->OnInsertAudioFile();
        EXPECT_EQ(prompt.Texts(), row.bLocked ? QStringList{LoadString(kIdsBookLocked)} : QStringList());
        EXPECT_EQ(m_fakes.dialogs.m_openFileFilters,
                  row.bLocked ? QStringList()
                              : QStringList{QStringLiteral("Audio Files|*.wav;*.mp3;*.mpg|| wav")});
        EXPECT_EQ(CountLevel1Points(), row.sections);
        EXPECT_EQ(ParClips(), QString::fromLatin1(row.clips));
        EXPECT_EQ(m_pDoc->m_pPackage->IsInManifest(path) != 0, row.sections > 0);
        if (row.labelEnd >= 0)
        {
            const AUDIOINFO& label = m_pDoc->m_navMap.GetCurrentNavPoint()->m_label.m_audio;
            EXPECT_EQ(GetFileNamePart(label.m_bstrSrc), QStringLiteral("ins.wav"));
            EXPECT_EQ(label.m_nClipEnd, row.labelEnd);
        }
        QFile::remove(path);
    }
    WriteRawSetting(kAutomarkOnAudioInsert, QString());
}

TEST_F(CNewBookTest, InsertRefusesAFileTwiceAndAMissingFile)
{
    const QString path = Tone(QStringLiteral("a.wav"));
    m_pDoc->CreateBookFiles(QStringLiteral("Book"), QStringLiteral("id"), QStringLiteral("book"), m_strFolder,
                            3001);
    CRecordingPrompt prompt;
    ASSERT_TRUE(m_pDoc->InsertAudioFile(path, false));
    EXPECT_TRUE(prompt.Texts().isEmpty());
    EXPECT_FALSE(m_pDoc->InsertAudioFile(path, false));
    EXPECT_FALSE(m_pDoc->InsertAudioFile(m_strFolder + QStringLiteral("none.wav"), false));
    ASSERT_EQ(prompt.Texts().size(), 2);
    EXPECT_EQ(prompt.Texts()[0],
              QStringLiteral("Cannot insert the file '%1'. It is already a part of this book.\n").arg(path));
    EXPECT_EQ(prompt.Texts()[1], QStringLiteral("The file '%1none.wav' was not found.\n").arg(m_strFolder));
    EXPECT_EQ(AudioSources(), QStringList{QStringLiteral("a.wav")});
}

TEST_F(CNewBookTest, MarkedFileKeepsTheNarratorsMarksOnDiskWhenMarkedIntoStructure)
{
    // Speech rate and marks at frames between whole milliseconds: the clips made from them begin at whole
    // milliseconds, and their marks are set there.
    const QString made = WriteToneWav(QStringLiteral("newbook-22k.wav"), 3000, SAudioFormat{22050, 16, 1});
    const QString path = m_strFolder + QStringLiteral("marked.wav");
    const std::vector<std::pair<uint32_t, int64_t>> narrator = {{0x20, 0}, {0x1, 22071}, {0x2000, 44123}};
    {
        int buffer = theAudioCtl.CreateBuffer();
        ASSERT_EQ(theAudioCtl.Load(buffer, made, 0), 1);
        for (const auto& [type, frame] : narrator)
            ASSERT_TRUE(theAudioCtl.SetMark(buffer, type, frame, true));
        theAudioCtl.SetBufferPath(buffer, path);
        ASSERT_TRUE(theAudioCtl.SaveBuffer(buffer, true));
        theAudioCtl.CloseBuffer(buffer);
    }
    m_pDoc->CreateBookFiles(QStringLiteral("Book"), QStringLiteral("id"), QStringLiteral("book"), m_strFolder,
                            3001);
    ASSERT_TRUE(m_pDoc->InsertAudioFile(path, true));
    EXPECT_EQ(CountLevel1Points(), 1);
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    ASSERT_TRUE(m_pDoc->OnSave());
    // Every mark of the narrator is still there, of its type, within half a millisecond (11 frames).
    const auto marks = MarksOnDisk(path);
    for (const auto& wanted : narrator)
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [&](const auto& mark) {
                                    return mark.first == wanted.first &&
                                           std::abs(mark.second - wanted.second) <= 11;
                                }))
            << std::hex << wanted.first << " at " << std::dec << wanted.second;
}

TEST_F(CNewBookTest, InsertKeepsTheNarratorsMarksOnDisk)
{
    // Marks set by the narrator: a heading and a page mark go from the clip in memory only.
    const QString path = Tone(QStringLiteral("marked.wav"), 3000);
    {
        int buffer = theAudioCtl.CreateBuffer();
        ASSERT_GE(buffer, 0);
        ASSERT_TRUE(theAudioCtl.Load(buffer, path, 0));
        ASSERT_TRUE(theAudioCtl.SetMark(buffer, 0x20, 1000, false));
        ASSERT_TRUE(theAudioCtl.SetMark(buffer, 0x2000, 2000, false));
        ASSERT_TRUE(theAudioCtl.SaveBuffer(buffer, true));
        theAudioCtl.CloseBuffer(buffer);
    }
    m_pDoc->CreateBookFiles(QStringLiteral("Book"), QStringLiteral("id"), QStringLiteral("book"), m_strFolder,
                            3001);
    ASSERT_TRUE(m_pDoc->InsertAudioFile(path, false));
    // The file is one clip; saved with the book, it still has both of the narrator's marks.
    ASSERT_TRUE(m_pDoc->OnSave());
    int buffer = theAudioCtl.CreateBuffer();
    ASSERT_TRUE(theAudioCtl.Load(buffer, path, 0));
    EXPECT_EQ(theAudioCtl.FindMark(buffer, 0x20u, 990, 1010), 0x20);
    EXPECT_EQ(theAudioCtl.FindMark(buffer, 0x2000u, 1990, 2010), 0x2000);
    theAudioCtl.CloseBuffer(buffer);
}

} // namespace
