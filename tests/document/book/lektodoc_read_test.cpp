/*
 * Reads packages, NCX, SMIL and text files into a book document and checks both its state and the
 * files left on disk. The fixture gives a test its own temporary folder and document; helpers
 * write a small package and three SMIL files there. A test then sets spine, nav map or
 * distribution info by hand where the step it calls depends on them, so the order is files,
 * package, spine, call. Dialogs, prompts, frame and views are test doubles that record what the
 * document asked for. Settings and the application core are shared beyond a single document, so
 * the table tests reset what they touch there.
 */
#include "document/book/lektodoc.h"

#include "document/book/docids.h"
#include "model/common/profilekeys.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/distinfo/distinfo.h"
#include "model/nav/navpoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// The small package of the package tests with another multimedia type.
QString PackageOfType(const QString& type)
{
    // The replacement hits the literal audioFullText in the package text; with that same type as
    // argument the text comes back unchanged.
    QString text = QString::fromUtf8(kDc11Package);
    text.replace(QStringLiteral("content=\"audioFullText\""), QStringLiteral("content=\"%1\"").arg(type));
    return text;
}

// The three SMIL files of the small package (a, b, c), with clips summing to 1500, 2000 and 250 ms.
void WriteSpineFiles(const QString& folder)
{
    // A failed ASSERT in a void helper leaves just the helper, and the calling test goes on
    // without the files.
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("/a.smil"),
                              SmilText(QStringLiteral("<seq id=\"s1\">") +
                                       ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                                       ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 1500) +
                                       QStringLiteral("</seq>"))));
    // The clip starts at 500, so its length is 2500 - 500 = 2000; a sum that took clip ends would
    // give 2500 here and be noticed.
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("/b.smil"),
                              SmilText(QStringLiteral("<seq id=\"s1\">") +
                                       ParXml(QStringLiteral("p1"), QStringLiteral("b.wav"), 500, 2500) +
                                       QStringLiteral("</seq>"))));
    ASSERT_TRUE(WriteTextFile(folder + QStringLiteral("/c.smil"),
                              SmilText(QStringLiteral("<seq id=\"s1\">") +
                                       ParXml(QStringLiteral("p1"), QStringLiteral("c.wav"), 0, 250) +
                                       QStringLiteral("</seq>"))));
}

// The package keeps the reading position itself: kPosFirst restarts it, kPosNext moves on, and an
// empty name ends the loop. Calling this therefore moves that position, which is why the package
// is not const.
CSmilSequenceArray SpineOf(CDTBook3Package& package)
{
    CSmilSequenceArray spine;
    for (QString file = package.GetSpineItem(kPosFirst); !file.isEmpty();
         file = package.GetSpineItem(kPosNext))
        spine.append(CSmilSequence(static_cast<int>(spine.size()), file));
    return spine;
}

class CDocReadTest : public CDocTest
{
protected:
    // The base set-up runs first because it belongs to the fixture this one builds on. The folder
    // string ends with a slash, so tests append bare file names to it.
    void SetUp() override
    {
        CDocTest::SetUp();
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
    }
    // The small package as "book.opf" in the folder, read into the document.
    void ReadSmallPackage(const QString& type = QStringLiteral("audioFullText"))
    {
        // The package goes through a real file, so ReadPackage takes the same path as for a book
        // on disk and sets the document's folder from it.
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), PackageOfType(type)));
        ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
    }

    // QTemporaryDir by default deletes its folder when destroyed, so the fixture holds it until
    // the test is over.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Need not stay the folder of m_pDir: the DTD test points it to a new folder for each row, and
    // ReadSmallPackage follows it.
    QString m_strFolder;
};

} // namespace

TEST_F(CDocReadTest, PackageFromAPopfFileIsSavedAsOpf)
{
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.POPF"), QString::fromUtf8(kDc11Package)));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.POPF")));
    // The path held after reading is book.opf although book.POPF was read. The upper-case
    // extension shows that the change of name does not depend on lower case.
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("book.opf"));
    EXPECT_EQ(m_pDoc->m_bstrBookFolder, m_strFolder);
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("BOOK-11"));
    EXPECT_EQ(m_pDoc->m_bstrUidElementId, QStringLiteral("uid"));
    EXPECT_EQ(m_pDoc->GetFilePath(kBookFilePackage), m_strFolder + QStringLiteral("book.opf"));
    // The help path is built from the book folder; the test puts no such file there.
    EXPECT_EQ(m_pDoc->GetHelpFile(), m_strFolder + QStringLiteral("help/index.html"));
}

// Covers two ways to fail, XML that is not well formed and a file that does not exist. Both must
// leave the pointer null rather than an object half filled.
TEST_F(CDocReadTest, FilesThatDoNotLoadLeaveNullObjects)
{
    CRecordingPrompt prompt;
    ASSERT_TRUE(
        WriteTextFile(m_strFolder + QStringLiteral("broken.opf"), QStringLiteral("<package><unclosed>")));
    EXPECT_FALSE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("broken.opf")));
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_FALSE(m_pDoc->ReadNcx(m_strFolder + QStringLiteral("missing.ncx")));
    EXPECT_EQ(m_pDoc->m_pNcx, nullptr);
    // A folder without distribution info and an empty folder name give the same answer, null.
    EXPECT_EQ(m_pDoc->FindDistInfo(m_strFolder), nullptr);
    EXPECT_EQ(m_pDoc->FindDistInfo(QString()), nullptr);
    // These calls run with package and NCX both null, so each has to check its object first and
    // answer with an empty string or 0.
    EXPECT_TRUE(m_pDoc->GetFilePath(kBookFileNcx).isEmpty());
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileDistInfo).isEmpty());
    EXPECT_EQ(m_pDoc->RecomputeTotalTime(), 0);
}

// CheckVolume tells whether a SMIL file can be played from the medium in use. With distribution
// info it compares the file's medium with the current one; without, it compares the current nav
// point's volume with the document's. A refusal also leaves traces in the settings, the views and
// the application core, which the end of the loop checks.
TEST_F(CDocReadTest, CheckVolume)
{
    struct SRow
    {
        const char* name;
        bool bSpine;
        bool bDistInfo;
        // Null becomes an empty name in the call, and CheckVolume then falls back to b.smil, the
        // one spine entry, on medium 2.
        const char* pszSmil; // null: the current spine entry
        // Differs from 0, which means a current nav point that carries no volume. Both are
        // accepted, but by different conditions.
        int nPointVolume;    // -1: no current nav point
        bool bResult;
    };
    // The current medium and the document's volume are both 1. So b.smil on medium 2 is refused,
    // a.smil on medium 1 passes, and c.smil passes because no medium is recorded for it. The first
    // row would fail on every other count, with b.smil and volume 2, and passes since there is no
    // spine.
    const SRow rows[] = {
        {"no spine", false, true, "b.smil", 2, true},
        {"distInfo, medium 0", true, true, "c.smil", 1, true},
        {"distInfo, the same medium", true, true, "a.smil", 1, true},
        {"distInfo, another medium", true, true, "b.smil", 1, false},
        {"distInfo, the current entry on another medium", true, true, nullptr, 1, false},
        {"no distInfo, no nav point", true, false, nullptr, -1, true},
        {"no distInfo, volume 2 against 1", true, false, nullptr, 2, false},
        {"no distInfo, volume 0", true, false, nullptr, 0, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A refusing row stores "no" for auto advance; without clearing, the next row would find
        // that value where it expects an empty one.
        ClearSettings();
        CLektoDoc doc;
        CFakeDocView view;
        doc.AddView(&view);
        doc.m_bstrUid = QStringLiteral("BOOK-11");
        doc.m_nVolume = 1;
        if (row.bSpine)
        {
            doc.m_spine.append(CSmilSequence(0, m_strFolder + QStringLiteral("b.smil")));
            doc.m_nSpineIndex = 0;
        }
        if (row.bDistInfo)
        {
            doc.m_pDistInfo = std::make_unique<CDistInfo>();
            // The book has to be added before its media are set, since the calls below find it by
            // this identifier. It must equal the document's m_bstrUid, or CheckVolume would look
            // up another book.
            ASSERT_TRUE(doc.m_pDistInfo->AddBook(doc.m_bstrUid, QStringLiteral("book.opf")));
            doc.m_pDistInfo->SetTotalMedia(doc.m_bstrUid, 2);
            doc.m_pDistInfo->SetCurrentMedia(doc.m_bstrUid, 1);
            doc.m_pDistInfo->SetMediaRef(doc.m_bstrUid, QStringLiteral("a.smil"), 1);
            doc.m_pDistInfo->SetMediaRef(doc.m_bstrUid, QStringLiteral("b.smil"), 2);
        }
        // The root goes in before a heading is appended. Rows with -1 stop at the root.
        doc.m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
        if (row.nPointVolume >= 0)
        {
            auto point = std::make_unique<CNavPoint>();
            point->m_bstrId = QStringLiteral("h3");
            point->m_nVolume = row.nPointVolume;
            doc.m_navMap.SetCurrentNavPoint(doc.m_navMap.AppendNavPoint(std::move(point)));
        }
        // A marker that no nav point uses, so an untouched value can be told from one that was
        // overwritten with the heading's h3.
        TheAppCore().m_strPendingNavPointId = QStringLiteral("before");

        const QString smil = row.pszSmil ? QString::fromLatin1(row.pszSmil) : QString();
        EXPECT_EQ(doc.CheckVolume(smil), row.bResult);

        // Auto advance is switched off just for a refusal without distribution info. It then has
        // to show in three places: the member, the stored setting and one settings hint to the
        // view. With distribution info a refusal changes none of them.
        const bool bVolumeOff = !row.bResult && !row.bDistInfo;
        EXPECT_EQ(doc.m_bAutoAdvance, !bVolumeOff);
        EXPECT_EQ(ReadRawSetting(kAutoAdvance), bVolumeOff ? QStringLiteral("no") : QString());
        EXPECT_EQ(view.CountHint(kHintSettings), bVolumeOff ? 1 : 0);
        // Here the kind of refusal does not matter: with or without distribution info the current
        // heading is remembered.
        EXPECT_EQ(TheAppCore().m_strPendingNavPointId,
                  row.bResult ? QStringLiteral("before") : QStringLiteral("h3"));
        // The view was declared after the document and is destroyed before it, so it has to be
        // taken off first or the document would keep a pointer to a dead view.
        doc.RemoveView(&view);
    }
    // The application core outlives this test, and the last row leaves the marker in it.
    TheAppCore().m_strPendingNavPointId.clear();
}

TEST_F(CDocReadTest, TotalTimeIsStoredOrSummedFromTheSpine)
{
    WriteSpineFiles(m_strFolder);
    ReadSmallPackage();
    m_pDoc->m_spine = SpineOf(*m_pDoc->m_pPackage);
    ASSERT_EQ(m_pDoc->m_spine.size(), 3);

    // A stored total other than zero is returned as it is, though the clips add up to 3750, not
    // 5000.
    m_pDoc->m_pPackage->SetTotalTimeMs(5000);
    EXPECT_EQ(m_pDoc->RecomputeTotalTime(), 5000);

    // Zero counts as no stored total. The clips are summed, 1500 + 2000 + 250 = 3750, and the
    // result is put into the package too.
    m_pDoc->m_pPackage->SetTotalTimeMs(0);
    EXPECT_EQ(m_pDoc->RecomputeTotalTime(), 3750);
    EXPECT_EQ(m_pDoc->m_pPackage->GetTotalTimeMs(), 3750);

    // The current SMIL file counts from memory; the others are read without being written.
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("b.smil")), 0);
    const QByteArray before = ReadFileBytes(m_strFolder + QStringLiteral("a.smil"));
    EXPECT_EQ(m_pDoc->ComputeTotalTime(m_pDoc->m_pPackage.get(), m_pDoc->m_spine), 3750);
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("a.smil")), before);

    // A file that cannot be read keeps the stored total.
    QFile::remove(m_strFolder + QStringLiteral("c.smil"));
    // 1234 matches neither the full sum nor the 3500 of the two files still there, so a partial
    // sum cannot pass for the stored total.
    m_pDoc->m_pPackage->SetTotalTimeMs(1234);
    EXPECT_EQ(m_pDoc->ComputeTotalTime(m_pDoc->m_pPackage.get(), m_pDoc->m_spine), 1234);
    // Without a package or without spine entries the answer is 0, even while the package stores
    // 1234.
    EXPECT_EQ(m_pDoc->ComputeTotalTime(nullptr, m_pDoc->m_spine), 0);
    EXPECT_EQ(m_pDoc->ComputeTotalTime(m_pDoc->m_pPackage.get(), CSmilSequenceArray()), 0);
}

// The type in the package decides which DTD files are written beside the book: textNCX adds
// dtbook110.dtd to the four that audioNCX gets. Each file must also be entered in the package.
TEST_F(CDocReadTest, DtdFilesFollowTheMultimediaType)
{
    struct SRow
    {
        const char* type;
        QStringList files;
    };
    const QStringList four = {QStringLiteral("oebpkg101.dtd"), QStringLiteral("oeb1.ent"),
                              QStringLiteral("dtbsmil110.dtd"), QStringLiteral("ncx110.dtd")};
    const SRow rows[] = {
        {"audioNCX", four},
        {"textNCX",
         {QStringLiteral("oebpkg101.dtd"), QStringLiteral("oeb1.ent"), QStringLiteral("dtbook110.dtd"),
          QStringLiteral("dtbsmil110.dtd"), QStringLiteral("ncx110.dtd")}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.type);
        // A new folder for each row keeps the first row's files out of the second row's listing.
        // The document is reused and gets the package of the new folder.
        auto dir = MakeTestDir();
        m_strFolder = dir->path() + QLatin1Char('/');
        // An existing file is kept as it is.
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("ncx110.dtd"), QStringLiteral("mine")));
        ReadSmallPackage(QString::fromLatin1(row.type));
        m_pDoc->WriteDtdFiles();
        QStringList written = QDir(m_strFolder).entryList({QStringLiteral("*.dtd"), QStringLiteral("*.ent")});
        QStringList expected = row.files;
        // The folder listing and the expected list come in different orders, so both are sorted
        // before they are compared.
        written.sort();
        expected.sort();
        EXPECT_EQ(written, expected);
        // This includes ncx110.dtd, which was there before: keeping a file's content does not
        // spare it the entry in the package.
        for (const QString& file : row.files)
            EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(m_strFolder + file), QStringLiteral("text/dtd"))
                << file.toStdString();
        EXPECT_EQ(m_pDoc->m_pPackage->GetItemIdByHref(QStringLiteral("oebpkg101.dtd")),
                  QStringLiteral("oebdtd"));
        EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("ncx110.dtd")), QByteArray("mine"));
        // A file that was missing must be a byte for byte copy of the one in the resources.
        EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("oeb1.ent")),
                  ReadFileBytes(SourceDir() + QStringLiteral("/resources/dtd/oeb/oeb1.ent")));
    }
}

// Block elements come one a line; a paragraph's inline elements stay together, since a line break between
// them would be text of the book. Without a DTD to tell the two apart nothing is broken.
TEST_F(CDocReadTest, SourceTextBreaksBetweenBlocksOnly)
{
    const QString body =
        QStringLiteral("<dtbook><book><p id=\"p1\"><em>one</em><strong>two</strong></p></book></dtbook>");
    m_pDoc->m_pText = std::make_unique<CBookText>();
    ASSERT_TRUE(m_pDoc->m_pText->LoadXml(
        QStringLiteral("<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" \"dtbook-2005-2.dtd\">") +
        body));
    const QString text = m_pDoc->GetSourceText(kBookFileText);
    // Breaks stand between dtbook, book and p, but none between em and strong.
    EXPECT_TRUE(text.contains(QStringLiteral(
        "<dtbook>\r\n<book>\r\n<p id=\"p1\"><em>one</em><strong>two</strong></p>\r\n</book>\r\n"
        "</dtbook>")))
        << text.toStdString();
    // One wait cursor was shown for the call, and a depth of 0 means it was taken back.
    EXPECT_EQ(m_fakes.frame.m_nWaitCursors, 1);
    EXPECT_EQ(m_fakes.frame.m_nWaitDepth, 0);

    // The same body without a DOCTYPE comes back unchanged except for the line end added after it.
    ASSERT_TRUE(m_pDoc->m_pText->LoadXml(body));
    EXPECT_EQ(m_pDoc->GetSourceText(kBookFileText), body + QStringLiteral("\r\n"));
}

TEST(LektoDocReplaceAll, Cases)
{
    struct SRow
    {
        const char* name;
        const char* text;
        const char* search;
        const char* replacement;
        bool bFromStart;
        const char* result;
    };
    // From the start means that the search begins again at the front after each replacement:
    // "aaaa" becomes "aaa", "aa", then "a". Otherwise it goes on behind the inserted text, so two
    // pairs give "aa". When the replacement holds the search text, starting again would never end;
    // the search then has to go on behind it even if a restart was asked for, and "a-a" becomes
    // "aa-aa". An empty search text changes nothing.
    const SRow rows[] = {
        {"every occurrence", "<a><b><c>", "><", ">\n<", true, "<a>\n<b>\n<c>"},
        {"joined again from the start", "aaaa", "aa", "a", true, "a"},
        {"not from the start", "aaaa", "aa", "a", false, "aa"},
        {"empty search", "abc", "", "x", true, "abc"},
        {"replacement holds the search", "a-a", "a", "aa", true, "aa-aa"},
        {"replacement holds the search, not from the start", "a-a", "a", "ba", false, "ba-ba"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        QString text = QString::fromLatin1(row.text);
        CLektoDoc::ReplaceAll(text, QString::fromLatin1(row.search), QString::fromLatin1(row.replacement),
                              row.bFromStart);
        EXPECT_EQ(text, QString::fromLatin1(row.result));
    }
}

// The first line of the text is the suggested title, and the dialog may replace it. The resulting
// title names both the folder below the base folder and the XML file in it, so neither may contain
// a path.
TEST_F(CDocReadTest, RawTextImportKeepsTheTitleInsideTheBaseFolder)
{
    struct SRow
    {
        const char* name;
        const char* firstLine;
        const char* dialogTitle; // null: the dialog is cancelled
        const char* folder;
    };
    // The folder and file names go into the book's references as they are: blanks and separators become
    // "_", and a title without a letter or digit leaves the name to the numbered default.
    const SRow rows[] = {
        {"plain", "My Book", nullptr, "My_Book"},
        {"slash", "Part 1/2", nullptr, "Part_1_2"},
        {"parent", "..", nullptr, "DTBook1"},
        {"parent path from the dialog", "Fine", "../../outside", ".._.._outside"},
    };
    // The test does not create this folder; the import has to make it along with the book's own.
    WriteRawSetting(kSourcePath, m_strFolder + QStringLiteral("base"));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const QString source = m_strFolder + QStringLiteral("source.txt");
        ASSERT_TRUE(
            WriteTextFile(source, QString::fromUtf8(row.firstLine) + QStringLiteral("\n\nThe body.\n")));
        // A row without an answer stands for a cancelled dialog. The import still succeeds, with
        // the first line as title.
        if (row.dialogTitle)
            m_fakes.dialogs.AnswerNewBook({QString::fromUtf8(row.dialogTitle), QStringLiteral("UID-7")});
        CLektoDoc doc;
        ASSERT_TRUE(doc.ImportRawText(source));
        const QString folder =
            m_strFolder + QStringLiteral("base/") + QString::fromUtf8(row.folder) + QLatin1Char('/');
        EXPECT_EQ(doc.m_bstrBookFolder, folder);
        const QString textPath = folder + QString::fromUtf8(row.folder) + QStringLiteral(".xml");
        EXPECT_EQ(doc.m_currentText.m_bstrSrc, textPath);
        EXPECT_EQ(FileExists(textPath), 1);
        EXPECT_TRUE(doc.m_bHasText);
        // After a cancel the identifier is the first line as written, such as "Part 1/2"; the
        // replacing of characters applies to file names and not to it.
        EXPECT_EQ(doc.m_bstrUid,
                  row.dialogTitle ? QStringLiteral("UID-7") : QString::fromUtf8(row.firstLine));
        // The dialog is offered the raw first line, whatever the user then answers. The last entry
        // belongs to this row, since the list grows over the loop.
        EXPECT_EQ(m_fakes.dialogs.m_newBookShown.back().strTitle, QString::fromUtf8(row.firstLine));
    }
    // Nothing was written beside the base folder.
    EXPECT_EQ(QDir(m_strFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("base")});
}

// A title longer than a file name may be (here 300 characters) names a folder and a text file cut to fit;
// the book keeps its whole title. A folder that cannot be made is named in a message.
TEST_F(CDocReadTest, RawTextImportOfALongTitleCutsOnlyItsFileName)
{
    CRecordingPrompt prompt;
    WriteRawSetting(kSourcePath, m_strFolder + QStringLiteral("base"));
    // 297 letters and "end" make 300 characters. The distinct ending shows whether the book's
    // title was kept to its last character.
    const QString title = QString(297, QChar(0x00E9)) + QStringLiteral("end");
    const QString source = m_strFolder + QStringLiteral("long.txt");
    ASSERT_TRUE(WriteTextFile(source, title + QStringLiteral("\n\nThe body.\n")));
    CLektoDoc doc;
    ASSERT_TRUE(doc.ImportRawText(source)) << prompt.Texts().join('\n').toStdString();
    EXPECT_EQ(doc.GetBookTitle(), title);
    // Two bytes of UTF-8 each: 90 of them fill the 180 bytes a name part may have.
    const QString name(90, QChar(0x00E9));
    EXPECT_EQ(doc.m_bstrBookFolder, m_strFolder + QStringLiteral("base/") + name + QLatin1Char('/'));
    // The extension comes on top of the cut name, so the file name is 180 + 4 = 184 bytes long.
    EXPECT_EQ(FileExists(doc.m_bstrBookFolder + name + QStringLiteral(".xml")), 1);
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join('\n').toStdString();

    // The base folder is a file: the book's folder cannot be made below it.
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("file"), QStringLiteral("x")));
    WriteRawSetting(kSourcePath, m_strFolder + QStringLiteral("file"));
    CLektoDoc blocked;
    EXPECT_FALSE(blocked.ImportRawText(source));
    // The list was empty just before, so this one message comes from the blocked import.
    ASSERT_EQ(prompt.Texts().size(), 1);
    EXPECT_TRUE(prompt.Texts().front().contains(QStringLiteral("cannot be made")))
        << prompt.Texts().front().toStdString();
}

// An import whose text file already exists needs a yes. A no must end it with false and leave the
// file alone.
TEST_F(CDocReadTest, RawTextImportAsksBeforeReplacingAText)
{
    CRecordingPrompt prompt;
    WriteRawSetting(kSourcePath, m_strFolder);
    const QString source = m_strFolder + QStringLiteral("source.txt");
    ASSERT_TRUE(WriteTextFile(source, QStringLiteral("Twice\n\nBody.\n")));
    ASSERT_TRUE(m_pDoc->ImportRawText(source));
    const QString textPath = m_strFolder + QStringLiteral("Twice/Twice.xml");
    // Different content marks the file, so a later look tells whether the import wrote over it.
    ASSERT_TRUE(WriteTextFile(textPath, QStringLiteral("edited")));

    prompt.Answer(EPromptAnswer::No);
    CLektoDoc again;
    EXPECT_FALSE(again.ImportRawText(source));
    // The count covers the first import as well, which therefore asked nothing: there was no text
    // to replace yet.
    EXPECT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(ReadTextFile(textPath), QStringLiteral("edited"));

    prompt.Answer(EPromptAnswer::Yes);
    // The same document can import again after the refusal; nothing of the refused attempt stands
    // in the way.
    EXPECT_TRUE(again.ImportRawText(source));
    EXPECT_NE(ReadTextFile(textPath), QStringLiteral("edited"));

    // A source that cannot be read makes the import return false.
    EXPECT_FALSE(again.ImportRawText(m_strFolder + QStringLiteral("missing.txt")));
}

// Numbers are tried upwards from 1 in the book folder, and a name is taken whether a file or a
// folder bears it. DTBook1 as a file and DTBook2 as a folder therefore lead to DTBook3.
TEST_F(CDocReadTest, NextFreeTextNameSkipsFilesAndFolders)
{
    m_pDoc->m_bstrBookFolder = m_strFolder;
    EXPECT_EQ(m_pDoc->NextFreeTextName(), QStringLiteral("DTBook1"));
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("DTBook1"), QStringLiteral("x")));
    ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("DTBook2")));
    EXPECT_EQ(m_pDoc->NextFreeTextName(), QStringLiteral("DTBook3"));
}

// A new identifier goes at once into the package and the SMIL file in memory. For the other spine
// files it stays pending until WritePendingUid, so giving up the change leaves them untouched on
// disk.
TEST_F(CDocReadTest, ChangeUidWritesTheOtherSmilFilesOnlyWhenSaved)
{
    WriteSpineFiles(m_strFolder);
    ReadSmallPackage();
    m_pDoc->m_spine = SpineOf(*m_pDoc->m_pPackage);
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    // With a.smil open as the current file, b.smil and c.smil are the ones that have to wait.
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil")), 0);
    const QByteArray before = ReadFileBytes(m_strFolder + QStringLiteral("b.smil"));

    m_pDoc->ChangeUid(QStringLiteral("NEW-ID"));
    QString uid;
    QString id;
    m_pDoc->m_pPackage->GetIdentifier(uid, id);
    EXPECT_EQ(uid, QStringLiteral("NEW-ID"));
    EXPECT_EQ(m_pDoc->m_pSmil->GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("NEW-ID"));
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("b.smil")), before);

    // Locked or read-only: nothing is written, the identifier stays pending.
    m_pDoc->m_bLocked = true;
    // The result is the number of files written. Both refusals return 0 without dropping the
    // identifier, as the later count of 2 proves.
    EXPECT_EQ(m_pDoc->WritePendingUid(), 0);
    m_pDoc->m_bLocked = false;
    m_pDoc->m_bWritable = false;
    EXPECT_EQ(m_pDoc->WritePendingUid(), 0);
    EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("b.smil")), before);

    m_pDoc->m_bWritable = true;
    // Two of the three spine files are written, b.smil and c.smil; a.smil already has the
    // identifier in memory.
    EXPECT_EQ(m_pDoc->WritePendingUid(), 2);
    for (const char* name : {"b.smil", "c.smil"})
    {
        // A new object reads the file from disk, so the check does not rest on anything the
        // document holds.
        CSmil smil;
        ASSERT_GT(smil.Open(m_strFolder + QString::fromLatin1(name)), 0);
        EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("NEW-ID")) << name;
    }
    // A successful write clears what was pending, so a second call finds nothing to do.
    EXPECT_EQ(m_pDoc->WritePendingUid(), 0);
}

TEST_F(CDocReadTest, SampleBookReadsWithSpineNavMapPagesAndTotalTime)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = FixtureBookPath(QStringLiteral("z3986-dontworry/"));
    ASSERT_TRUE(m_pDoc->ReadPackage(folder + QStringLiteral("06-speechgen.opf")));
    EXPECT_EQ(m_pDoc->m_bstrBookFolder, folder);
    EXPECT_FALSE(m_pDoc->m_bstrUid.isEmpty());
    ASSERT_TRUE(m_pDoc->ReadNcx(folder + QStringLiteral("06-speechgen.ncx")));
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), 7); // the root and six headings
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 0);
    EXPECT_FALSE(m_pDoc->m_titleAudio.m_bstrSrc.isEmpty());
    m_pDoc->m_spine = SpineOf(*m_pDoc->m_pPackage);
    EXPECT_EQ(m_pDoc->m_spine.size(), 7);
    // The total is 179064 ms, or 2 minutes 59.064 seconds. The next check sums the clips
    // themselves and allows a second of difference from that total.
    EXPECT_EQ(m_pDoc->RecomputeTotalTime(), 179064);
    EXPECT_NEAR(m_pDoc->ComputeTotalTime(m_pDoc->m_pPackage.get(), m_pDoc->m_spine), 179064, 1000);
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileNcx).contains(QStringLiteral("<navPoint")));

    // The command runs through the normal dispatch, and the dialog double keeps the data it was
    // given, so the fields can be compared with the package.
    m_pDoc->OnCommand(kCmdAboutBook);
    ASSERT_EQ(m_fakes.dialogs.m_about.size(), 1u);
    const SAboutBookData& about = m_fakes.dialogs.m_about[0];
    EXPECT_EQ(about.strTitle, m_pDoc->m_pPackage->GetTitle());
    EXPECT_EQ(about.strUid, m_pDoc->m_bstrUid);
    EXPECT_EQ(about.strRole, QStringLiteral("aut"));
    EXPECT_EQ(about.strMultimediaType, QStringLiteral("audioFullText"));
    EXPECT_EQ(about.strTotalTime, m_pDoc->m_pPackage->GetTotalTime());
}

// The position text is the id the source view looks for in the shown file. Each kind of file takes
// it from another place: nav map, current SMIL element or current text element.
TEST_F(CDocReadTest, PositionTextsOfTheSourceView)
{
    auto root = std::make_unique<CNavPoint>();
    root->m_bInNcx = true;
    root->m_bstrId = QStringLiteral("_root");
    // The nav map takes over the object below, so the pointer for the heading's parent is fetched
    // before the move.
    CNavPoint* rootPoint = root.get();
    m_pDoc->m_navMap.SetRootNavPoint(std::move(root));
    auto heading = std::make_unique<CNavPoint>();
    heading->m_bInNcx = true;
    heading->m_bstrId = QStringLiteral("h1");
    heading->m_pParent = rootPoint;
    CNavPoint* headingPoint = m_pDoc->m_navMap.AppendNavPoint(std::move(heading));
    // This point is not marked as part of the NCX, so its own id would not be found there. The
    // lookup goes up through m_pParent to the nearest marked point and returns h1, not _root.
    auto paragraph = std::make_unique<CNavPoint>();
    paragraph->m_bstrId = QStringLiteral("para7");
    paragraph->m_pParent = headingPoint;
    m_pDoc->m_navMap.SetCurrentNavPoint(m_pDoc->m_navMap.AppendNavPoint(std::move(paragraph)));
    EXPECT_EQ(m_pDoc->GetPositionText(kBookFileNcx), QStringLiteral("h1"));

    WriteSpineFiles(m_strFolder);
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    // The part behind "#" selects the element, and that id is what comes back as the position.
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil#p2")), 0);
    EXPECT_EQ(m_pDoc->GetPositionText(kBookFileSmil), QStringLiteral("p2"));

    m_pDoc->m_currentText.m_bstrId = QStringLiteral("dtb12");
    // An id alone is not enough: until the document is marked as having text, the position stays
    // empty.
    EXPECT_TRUE(m_pDoc->GetPositionText(kBookFileText).isEmpty());
    m_pDoc->m_bHasText = true;
    EXPECT_EQ(m_pDoc->GetPositionText(kBookFileText), QStringLiteral("dtb12"));
    EXPECT_TRUE(m_pDoc->GetPositionText(kBookFilePackage).isEmpty());
}

TEST_F(CDocReadTest, AuthorComesFromThePackageUnlessGiven)
{
    // With m_pNcx still null the call has to return without using it.
    m_pDoc->SetAuthor(QStringLiteral("Nobody"), nullptr); // no NCX: nothing
    m_pDoc->m_pNcx = std::make_unique<CDTBook3NCX>();
    ReadSmallPackage();
    AUDIOINFO clip;
    clip.m_bstrSrc = m_strFolder + QStringLiteral("author.wav");
    clip.m_nClipEnd = 800;
    // An empty name means the author in the package, so the package must have been read by now.
    // The clip is taken over into m_authorAudio.
    m_pDoc->SetAuthor(QString(), &clip);
    EXPECT_TRUE(m_pDoc->m_pNcx->GetXml().contains(m_pDoc->m_pPackage->GetAuthor()));
    EXPECT_EQ(m_pDoc->m_authorAudio.m_nClipEnd, 800);
    m_pDoc->SetAuthor(QStringLiteral("Given Name"), nullptr);
    EXPECT_TRUE(m_pDoc->m_pNcx->GetXml().contains(QStringLiteral("Given Name")));
}

// A stop is sent to the views when the current spine entry lies on a medium other than the current
// one. Missing distribution info and the same medium both pass quietly.
TEST_F(CDocReadTest, PromptForVolumeStopsOnlyForAnotherMedium)
{
    CRecordingPrompt prompt; // the book has no change message for the medium
    CFakeDocView view;
    m_pDoc->AddView(&view);
    m_pDoc->m_bstrUid = QStringLiteral("BOOK-11");
    m_pDoc->m_spine.append(CSmilSequence(0, m_strFolder + QStringLiteral("a.smil")));
    m_pDoc->m_spine.append(CSmilSequence(1, m_strFolder + QStringLiteral("b.smil")));
    m_pDoc->PromptForVolume(); // no distInfo
    m_pDoc->m_pDistInfo = std::make_unique<CDistInfo>();
    ASSERT_TRUE(m_pDoc->m_pDistInfo->AddBook(m_pDoc->m_bstrUid, QStringLiteral("book.opf")));
    m_pDoc->m_pDistInfo->SetTotalMedia(m_pDoc->m_bstrUid, 2);
    m_pDoc->m_pDistInfo->SetCurrentMedia(m_pDoc->m_bstrUid, 1);
    m_pDoc->m_pDistInfo->SetMediaRef(m_pDoc->m_bstrUid, QStringLiteral("a.smil"), 1);
    m_pDoc->m_pDistInfo->SetMediaRef(m_pDoc->m_bstrUid, QStringLiteral("b.smil"), 2);
    m_pDoc->m_nSpineIndex = 0;
    m_pDoc->PromptForVolume();
    // One check covers both calls so far, the one without distribution info and the one for a.smil
    // on medium 1.
    EXPECT_EQ(view.CountHint(kHintStop), 0);
    // b.smil is on medium 2 while medium 1 is current, so this call sends the single stop.
    m_pDoc->m_nSpineIndex = 1;
    m_pDoc->PromptForVolume();
    EXPECT_EQ(view.CountHint(kHintStop), 1);
    m_pDoc->RemoveView(&view);
}

TEST_F(CDocReadTest, SetBookTitleWithoutAudioKeepsTheTitleAudioOfTheNcx)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = FixtureBookPath(QStringLiteral("z3986-dontworry/"));
    ASSERT_TRUE(m_pDoc->ReadNcx(folder + QStringLiteral("06-speechgen.ncx")));
    AUDIOINFO before;
    m_pDoc->m_pNcx->GetTitleAudio(before);
    // Without a real clip in the NCX the comparisons below would hold for empty values and prove
    // nothing.
    ASSERT_GT(before.GetDuration(), 0);
    // A null clip means that the audio is left as it is, not that it is removed; the text of the
    // title changes alone.
    m_pDoc->SetBookTitle(QStringLiteral("Another title"), nullptr);
    AUDIOINFO after;
    m_pDoc->m_pNcx->GetTitleAudio(after);
    EXPECT_EQ(after.m_bstrSrc, before.m_bstrSrc);
    EXPECT_EQ(after.m_nClipBegin, before.m_nClipBegin);
    EXPECT_EQ(after.m_nClipEnd, before.m_nClipEnd);
    EXPECT_TRUE(m_pDoc->m_pNcx->GetXml().contains(QStringLiteral("Another title")));
}
