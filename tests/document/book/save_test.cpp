/*
 * Checks what a document writes when it is saved and what a close does with unsaved changes. Most
 * tests put a small book or a copied sample into a temporary folder, read it into m_pDoc, set
 * flags or make an edit, and then save or close. The outcome is read from the files on disk, the
 * recorded prompts and the document's flags. Answers have to be queued in m_prompt before the
 * action that asks. Later tests convert a DAISY 2 book, follow edited SMIL files that are kept
 * aside, and hold saves to the book's own folder.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/prompt.h"
#include "model/nav/pagepoint.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/package/dtbook3package.h"
#include "model/records/audioinfo.h"
#include "model/smil/smil.h"
#include "model/xml/xmldomdoc.h"
#include "platform/ini/inifile.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/platform/audio/audiotestfiles.h"
#include "tests/support/bookcheck.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// A page of the map with its id, number, label and type; numbered automatically or not.
CPagePoint* AddPage(CPageMap& map, const QString& id, int value, const QString& label, const QString& type,
                    bool bAuto)
{
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = id;
    page->m_nValue = value;
    page->m_label.m_bstrText = label;
    page->m_bstrType = type;
    page->m_bAutoNumber = bAuto ? 1 : 0;
    // The page has moved into the map, so the pointer to return is looked up by the index that Add
    // answers.
    return map.GetAt(map.Add(std::move(page)));
}

CNavTarget Target(const QString& id, int value, const QString& label)
{
    CNavTarget target;
    target.m_bstrId = id;
    target.m_nValue = value;
    target.m_label.m_bstrText = label;
    return target;
}

class CDocSaveTest : public CDocFolderTest
{
protected:
    // A navigation waiting for another volume keeps the closing cue quiet: on the fake engine's manual clock
    // it would never end, and it would take the audio device from the buffers the tests keep busy.
    void SetUp() override
    {
        CDocFolderTest::SetUp();
        TheAppCore().m_nPendingNavigation = 2;
    }
    void TearDown() override
    {
        // The field belongs to the application core, which outlives the fixture, so a value left
        // here would carry over into later tests.
        TheAppCore().m_nPendingNavigation = 0;
        CDocFolderTest::TearDown();
    }

    // The small package with one SMIL file of two clips, read into the document; no NCX.
    void ReadSmallBook()
    {
        QString package = QString::fromUtf8(kDc11Package);
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), package));
        // The three spine files get the same content: clips from 0 to 1000 and from 1000 to 1500
        // ms, so 1500 ms each. The first one becomes the current file below; the others exist on
        // disk and in the spine.
        for (const char* name : {"a.smil", "b.smil", "c.smil"})
            ASSERT_TRUE(
                WriteTextFile(m_strFolder + QString::fromLatin1(name),
                              SmilText(QStringLiteral("<seq id=\"s1\">") +
                                       ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                                       ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 1500) +
                                       QStringLiteral("</seq>"))));
        ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("book.opf")));
        // Has to follow ReadPackage, because the spine is taken from m_pPackage.
        ReadSpine();
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("a.smil")), 0);
    }

    // The spine of the document's package into m_spine.
    void ReadSpine()
    {
        // Walks the package's cursor until it answers an empty name. The entries are appended and
        // m_spine is not cleared, so a document should go through this once; a second call would
        // add the same files again with higher numbers.
        for (QString file = m_pDoc->m_pPackage->GetSpineItem(kPosFirst); !file.isEmpty();
             file = m_pDoc->m_pPackage->GetSpineItem(kPosNext))
            m_pDoc->m_spine.append(CSmilSequence(static_cast<int>(m_pDoc->m_spine.size()), file));
    }

    // The project file shares the base name of the package: book.opf goes with book.vxp, and a
    // book saved as copy.opf gets copy.vxp.
    QString Project() const { return m_strFolder + QStringLiteral("book.vxp"); }

    // Records the questions of the whole test. Tests that act more than once call Clear between
    // the steps, so that the counts and back() refer to the latest step.
    CRecordingPrompt m_prompt;
};

} // namespace

// ---- The project file -------------------------------------------------------------------------------------

TEST_F(CDocSaveTest, ProjectFileKeepsLabelsWholeAndDropsStaleKeys)
{
    ReadSmallBook();
    // A label with line breaks. Written as it stands, it would add a key line and a section header
    // to the project file.
    const QString hostile = QStringLiteral("ix\nDestination Path=/tmp/evil\n[Build Params]");
    // The labels hold what a line of key, equals sign and blank-separated fields could lose or
    // split: double and trailing blanks, an equals sign, a percent sign, line breaks, U+001A and
    // no text at all. The first page is numbered automatically and takes the other path, on which
    // nothing is stored.
    const struct
    {
        const char* id;
        int value;
        QString label;
        const char* type;
        bool bAuto;
    } pages[] = {
        {"page_1", 1, QStringLiteral("1"), "normal", true},
        {"p-front", 3, QStringLiteral("iii  with blanks "), "front", false},
        {"p-eq", 7, QStringLiteral("a=b % 100%"), "special", false},
        {"p-break", 9, hostile, "normal", false},
        {"p-sub", 12, QStringLiteral("x") + QChar(0x1A) + QStringLiteral("y"), "normal", false},
        {"p-empty", 14, QString(), "normal", false},
    };
    for (const auto& row : pages)
        AddPage(m_pDoc->m_pageMap, QString::fromLatin1(row.id), row.value, row.label,
                QString::fromLatin1(row.type), row.bAuto);
    CNavList list;
    list.m_bstrId = QStringLiteral("list01");
    list.Add(Target(QStringLiteral("note1"), 4, QStringLiteral("Note = one\ttab")));
    m_pDoc->m_navLists.Add(list);
    // A stale key of a page that no longer exists, and of a list target.
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("Pages"), QStringLiteral("gone"),
                                          QStringLiteral("5 old normal"), Project()));
    ASSERT_TRUE(WritePrivateProfileString(QStringLiteral("list.list01"), QStringLiteral("gone"),
                                          QStringLiteral("5 old"), Project()));

    ASSERT_TRUE(m_pDoc->WriteProjectFile());
    CIniFile file;
    ASSERT_TRUE(file.Load(Project()));
    const QString text = QString::fromUtf8(ReadFileBytes(Project()));
    EXPECT_FALSE(file.HasKey(QStringLiteral("Pages"), QStringLiteral("page_1"))) << "numbered automatically";
    EXPECT_FALSE(file.HasKey(QStringLiteral("Pages"), QStringLiteral("gone")));
    EXPECT_FALSE(file.HasKey(QStringLiteral("list.list01"), QStringLiteral("gone")));
    // If the label broke out of its line, a Destination Path line would appear under Pages and a
    // second Build Params header after it. The count of sections and the count of lines starting
    // with that key catch the two cases; the one line expected is the book's own, with an empty
    // value.
    EXPECT_EQ(file.GetString(QStringLiteral("Build Params"), QStringLiteral("Destination Path")), QString());
    EXPECT_EQ(file.GetSectionNames().count(QStringLiteral("Build Params")), 1) << text.toStdString();
    // No value starts a line of its own.
    EXPECT_EQ(
        text.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^Destination Path="))).size(),
        1)
        << text.toStdString();
    // The older form of a page entry uses this character between its fields, so a label must not
    // bring a raw one into the file. The page p-sub still has to come back with it.
    EXPECT_FALSE(text.contains(QChar(0x1A)));

    // Read back over other values: every field comes back as written.
    for (int i = 0; i < m_pDoc->m_pageMap.GetSize(); ++i)
    {
        // The fields are overwritten so that a match afterwards has to come from the file.
        // Automatic numbering is switched on for the same reason: the 0 expected below is then the
        // work of the read.
        CPagePoint* page = m_pDoc->m_pageMap.GetAt(i);
        page->m_label.m_bstrText = QStringLiteral("changed");
        page->m_nValue = 99;
        page->m_bstrType = QStringLiteral("normal");
        page->m_bAutoNumber = 1;
    }
    m_pDoc->m_navLists[0][0].m_label.m_bstrText.clear();
    m_pDoc->ReadProjectFile();
    for (const auto& row : pages)
    {
        const CPagePoint* page = m_pDoc->m_pageMap.GetPageById(QString::fromLatin1(row.id));
        ASSERT_TRUE(page) << row.id;
        // An automatic page has no key in the file, so the read leaves it alone and the label set
        // above is still there.
        if (row.bAuto)
        {
            EXPECT_EQ(page->m_label.m_bstrText, QStringLiteral("changed")) << row.id;
            continue;
        }
        EXPECT_EQ(page->m_label.m_bstrText, row.label) << row.id;
        EXPECT_EQ(page->m_nValue, row.value) << row.id;
        EXPECT_EQ(page->m_bstrType, QString::fromLatin1(row.type)) << row.id;
        EXPECT_EQ(page->m_bAutoNumber, 0) << row.id;
    }
    EXPECT_EQ(m_pDoc->m_navLists[0][0].m_label.m_bstrText, QStringLiteral("Note = one\ttab"));
    EXPECT_EQ(m_pDoc->m_navLists[0][0].m_nValue, 4);
}

TEST_F(CDocSaveTest, ProjectFileReadsOldFormsAWindowsFileAndNoFile)
{
    ReadSmallBook();
    AddPage(m_pDoc->m_pageMap, QStringLiteral("p1"), 1, QStringLiteral("one"), QStringLiteral("normal"),
            true);
    AddPage(m_pDoc->m_pageMap, QStringLiteral("p2"), 2, QStringLiteral("two"), QStringLiteral("normal"),
            true);
    // Differs from the 32 in the file below, so the same field shows both that a missing file
    // changes nothing and that an existing one is read.
    m_pDoc->m_buildInfo.m_nBitRate = 64;

    // No file: nothing changes.
    m_pDoc->ReadProjectFile();
    EXPECT_EQ(m_pDoc->m_buildInfo.m_nBitRate, 64);
    EXPECT_EQ(m_pDoc->m_pageMap.GetPageById(QStringLiteral("p1"))->m_label.m_bstrText, QStringLiteral("one"));

    // A file made on Windows: CRLF, Windows-1252, the old blank form and the old U+001A form.
    QByteArray bytes = "[Build Params]\r\nBit Rate=32\r\n[Pages]\r\np1=5 Seite f\xfcnf front\r\np2=";
    // In this form U+001A stands before each field, so blanks in the label need no care: the
    // fields are 6, "six six" and "special". The literal is cut after \x1a because a hex escape
    // takes in all hex digits that follow, and \x1a6 would not fit in a char.
    bytes += "\x1a"
             "6\x1a"
             "six six\x1a"
             "special\r\n";
    ASSERT_TRUE(WriteFileBytes(Project(), bytes));
    m_pDoc->ReadProjectFile();
    EXPECT_EQ(m_pDoc->m_buildInfo.m_nBitRate, 32);
    const CPagePoint* p1 = m_pDoc->m_pageMap.GetPageById(QStringLiteral("p1"));
    EXPECT_EQ(p1->m_label.m_bstrText, QStringLiteral("Seite f\u00fcnf"));
    EXPECT_EQ(p1->m_nValue, 5);
    EXPECT_EQ(p1->m_bstrType, QStringLiteral("front"));
    const CPagePoint* p2 = m_pDoc->m_pageMap.GetPageById(QStringLiteral("p2"));
    EXPECT_EQ(p2->m_label.m_bstrText, QStringLiteral("six six"));
    EXPECT_EQ(p2->m_nValue, 6);
    EXPECT_EQ(p2->m_bstrType, QStringLiteral("special"));
    // The page was added with automatic numbering; an entry in the file switches it off.
    EXPECT_EQ(p2->m_bAutoNumber, 0);
}

// ---- Saving -----------------------------------------------------------------------------------------------

TEST_F(CDocSaveTest, LockedReadOnlyOrDaisy2AnsweredNoWritesNothing)
{
    ReadSmallBook();
    const QByteArray package = ReadFileBytes(m_strFolder + QStringLiteral("book.opf"));
    const struct
    {
        const char* name;
        bool bLocked;
        bool bWritable;
        int nFileKind;
    } rows[] = {
        {"locked", true, true, kFileKindOpf},
        {"read-only", false, false, kFileKindOpf},
        {"DAISY 2, No", false, true, kFileKindNcc},
    };
    // One document serves all rows, since a refused save leaves the files as they were and the
    // flags are set again each time.
    for (const auto& row : rows)
    {
        m_pDoc->m_bLocked = row.bLocked;
        m_pDoc->m_bWritable = row.bWritable;
        m_pDoc->m_nFileKind = row.nFileKind;
        m_pDoc->SetModifiedFlag(true);
        m_prompt.Clear();
        // The answer is queued in all rows, but the DAISY 2 row alone has a question to use it on.
        m_prompt.Answer(EPromptAnswer::No);
        EXPECT_FALSE(m_pDoc->OnSaveDocument(QString())) << row.name;
        // A save that wrote nothing has to leave the changes marked, or a later close would drop
        // them without asking.
        EXPECT_TRUE(m_pDoc->IsModified()) << row.name;
        EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("book.opf")), package) << row.name;
        EXPECT_FALSE(QFileInfo::exists(Project())) << row.name;
        EXPECT_FALSE(QFileInfo::exists(m_strFolder + QStringLiteral("book.ncx"))) << row.name;
        // The two sides are both true when no question was asked and the book is not DAISY 2. The
        // locked and read-only rows refuse without a prompt at this level.
        EXPECT_EQ(m_prompt.Asked().empty(), row.nFileKind != kFileKindNcc) << row.name;
    }
}

TEST_F(CDocSaveTest, SaveWritesEveryFileAndMakesAMissingNcx)
{
    ReadSmallBook();
    ASSERT_FALSE(m_pDoc->m_pNcx);
    // Marks the current SMIL file as changed so that the save writes it; the generator check on
    // a.smil below depends on that.
    m_pDoc->m_pSmil->SetModified(true);
    m_pDoc->SetModifiedFlag(true);
    ASSERT_TRUE(m_pDoc->OnSave());
    EXPECT_FALSE(m_pDoc->IsModified());
    EXPECT_TRUE(m_prompt.Asked().empty());
    ASSERT_TRUE(m_pDoc->m_pNcx);
    EXPECT_TRUE(QFileInfo::exists(m_strFolder + QStringLiteral("book.ncx")));
    EXPECT_TRUE(QFileInfo::exists(Project()));
    const QString generator = CLektoDoc::GetGeneratorText();
    EXPECT_TRUE(generator.startsWith(QStringLiteral("Voxtrel Verozara, "))) << generator.toStdString();

    // The files are loaded into new objects, so the checks see what is on disk and not what the
    // document holds in memory.
    CDTBook3NCX ncx;
    ASSERT_TRUE(ncx.Load(nullptr, m_strFolder + QStringLiteral("book.ncx")));
    EXPECT_EQ(ncx.GetGenerator(), generator);
    EXPECT_EQ(ncx.GetMeta(QStringLiteral("dtb:uid")), m_pDoc->m_bstrUid);
    CSmil smil;
    ASSERT_GT(smil.Open(m_strFolder + QStringLiteral("a.smil")), 0);
    EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:generator")), generator);
    CDTBook3Package package;
    ASSERT_TRUE(package.Load(m_strFolder + QStringLiteral("book.opf")));
    // Three SMIL files of 1500 ms each.
    EXPECT_EQ(package.GetTotalTime(), QStringLiteral("00:00:04.500"));
    // An NCX made by the save also needs its entry in the manifest, so the package has to be
    // written with the new item in it.
    EXPECT_FALSE(package.GetItemIdByHref(QStringLiteral("book.ncx")).isEmpty());
}

TEST_F(CDocSaveTest, ADocumentWithoutABookWritesNoFile)
{
    // Relative names would land in the current folder, so the test makes that its own empty folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_strFolder));
    ASSERT_FALSE(m_pDoc->m_pPackage);
    m_pDoc->SetModifiedFlag(true);
    // The result is kept and the folder put back before the checks, so that a failing one cannot
    // end the test with the process still in the temporary folder.
    const bool bSaved = m_pDoc->OnSave();
    QDir::setCurrent(previous);

    // With no package there is nothing to write and so nothing that can fail: the save answers
    // true and makes no NCX.
    EXPECT_TRUE(bSaved);
    EXPECT_FALSE(m_pDoc->m_pNcx);
    EXPECT_TRUE(m_prompt.Asked().empty());
    // Hidden and system entries are listed too, so a file with no base name, such as ".vxp", would
    // also be noticed.
    EXPECT_EQ(
        QDir(m_strFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList());
}

TEST_F(CDocSaveTest, AFileThatFailsMakesTheSaveFailAndTheCloseStayOpen)
{
    ReadSmallBook();
    // The SMIL file's folder does not exist: its write fails.
    m_pDoc->m_pSmil->SetPath(m_strFolder + QStringLiteral("missing/a.smil"));
    m_pDoc->m_pSmil->SetModified(true);
    EXPECT_FALSE(m_pDoc->OnSave());
    ASSERT_FALSE(m_prompt.Asked().empty());
    EXPECT_TRUE(m_prompt.Asked().back().text.startsWith(
        QStringLiteral("These files of the book could not be saved")));
    EXPECT_TRUE(m_prompt.Asked().back().text.contains(QStringLiteral("missing/a.smil")));
    // The message lists the files that failed and leaves out the others, so the package is not in
    // it.
    EXPECT_FALSE(m_prompt.Asked().back().text.contains(QStringLiteral("book.opf")));
    // One failed file is enough to keep the whole document marked as changed.
    EXPECT_TRUE(m_pDoc->IsModified());

    m_pDoc->m_bComplete = true;
    m_prompt.Clear();
    // Yes makes the close save first. The SMIL path still leads to the missing folder, so that
    // save fails too, and the close has to stop with the document open and complete, and without a
    // word to the application.
    m_prompt.Answer(EPromptAnswer::Yes);
    m_pDoc->OnCloseDocument();
    EXPECT_FALSE(m_pDoc->IsClosed());
    EXPECT_TRUE(m_pDoc->m_bComplete);
    EXPECT_TRUE(m_fakes.application.m_closed.empty());

    // Answered No, the close goes through.
    m_prompt.Clear();
    // No skips the save, so the unwritable file no longer stands in the way.
    m_prompt.Answer(EPromptAnswer::No);
    m_pDoc->OnCloseDocument();
    EXPECT_TRUE(m_pDoc->IsClosed());
    EXPECT_EQ(m_fakes.application.m_closed.size(), 1u);
}

TEST_F(CDocSaveTest, SaveAsStaysInTheBooksFolder)
{
    ReadSmallBook();
    // A path outside the book's folder is refused with one message, and the package keeps the path
    // it had.
    m_fakes.dialogs.AnswerSaveFile(QDir::tempPath() + QStringLiteral("/elsewhere/book.opf"));
    m_pDoc->OnCommand(kCmdSaveAs);
    ASSERT_EQ(m_fakes.dialogs.m_saveFileShown.size(), 1u);
    EXPECT_EQ(m_fakes.dialogs.m_saveFileShown[0].strDefaultExtension, QStringLiteral(".opf"));
    EXPECT_EQ(m_fakes.dialogs.m_saveFileShown[0].strFilter, QStringLiteral("Package Files (*.opf)|*.opf|"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetPath(), m_strFolder + QStringLiteral("book.opf"));
    EXPECT_EQ(m_prompt.Asked().size(), 1u);

    // Inside the folder the command just takes over the new name. The next save writes the package
    // under it and names the project file to match.
    m_fakes.dialogs.AnswerSaveFile(m_strFolder + QStringLiteral("copy.opf"));
    m_pDoc->OnCommand(kCmdSaveAs);
    EXPECT_FALSE(QFileInfo::exists(m_strFolder + QStringLiteral("copy.opf"))) << "nothing is written yet";
    ASSERT_TRUE(m_pDoc->OnSave());
    EXPECT_TRUE(QFileInfo::exists(m_strFolder + QStringLiteral("copy.opf")));
    EXPECT_TRUE(QFileInfo::exists(m_strFolder + QStringLiteral("copy.vxp")));
}

TEST_F(CDocSaveTest, AudioFilesAreListedOnceWithTheirMediaTypes)
{
    ReadSmallBook();
    // Counts the exact href attribute in the package XML, so a file listed twice would give 2.
    const auto itemsOf = [&](const QString& href)
    { return CountOf(m_pDoc->m_pPackage->GetXml(), QStringLiteral("href=\"%1\"").arg(href)); };
    m_pDoc->AddAudioToManifest(m_strFolder + QStringLiteral("rec-0001.wav"));
    // The same file a second time must not add another item.
    m_pDoc->AddAudioToManifest(m_strFolder + QStringLiteral("rec-0001.wav"));
    m_pDoc->AddAudioToManifest(m_strFolder + QStringLiteral("part.mp3"));
    // Without an extension there is no media type to give, so no item is made. The empty name
    // after it has to be accepted quietly as well.
    m_pDoc->AddAudioToManifest(m_strFolder + QStringLiteral("noextension"));
    m_pDoc->AddAudioToManifest(QString());
    EXPECT_EQ(itemsOf(QStringLiteral("rec-0001.wav")), 1);
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("rec-0001.wav")),
              QStringLiteral("audio/x-wav"));
    EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(QStringLiteral("part.mp3")), QStringLiteral("audio/mpeg"));
    EXPECT_EQ(itemsOf(QStringLiteral("noextension")), 0);
    // The package names a single audio format although both a wave and an MP3 file were added; the
    // MP3 file came later.
    EXPECT_EQ(m_pDoc->m_pPackage->GetAudioFormat(), QStringLiteral("mp3"));
    EXPECT_TRUE(m_pDoc->m_bHasAudio);
}

// ---- Closing ----------------------------------------------------------------------------------------------

TEST_F(CDocSaveTest, AnUnchangedBookClosesWithoutAQuestion)
{
    ReadSmallBook();
    m_pDoc->m_bComplete = true;
    // The setup may have marked these parts as changed, and either change could bring up the save
    // question.
    m_pDoc->m_pPackage->SetModified(false);
    m_pDoc->m_pSmil->SetModified(false);
    // The second argument is the bit this view reports; the close collects it in m_nOpenViews,
    // where it is expected again below.
    CFakeDocView view(0, 0x4);
    m_pDoc->AddView(&view);
    m_pDoc->OnCloseDocument();
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_TRUE(m_pDoc->IsClosed());
    // The views hear of the close once, not once for each step of it.
    EXPECT_EQ(view.CountHint(kHintClosing), 1);
    EXPECT_EQ(m_pDoc->m_nOpenViews, 0x4);
    EXPECT_EQ(m_fakes.application.m_recentFiles, QStringList{m_strFolder + QStringLiteral("book.opf")});
    // The value -1 means that the document holds no audio buffer any more.
    EXPECT_EQ(m_pDoc->m_nMainBuffer, -1);
}

TEST_F(CDocSaveTest, ABusyBufferHoldsTheCloseUntilASecondClose)
{
    ReadSmallBook();
    m_pDoc->m_bComplete = true;
    m_pDoc->m_pSmil->SetModified(true);
    // The fake engine's clock is moved by hand, so this clip does not end by itself and the buffer
    // stays busy until StopBuffer.
    const QString tone = WriteToneWav(QStringLiteral("close-busy.wav"), 3000);
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    AUDIOINFO clip;
    // The clip has to name its buffer and its end before LoadClip, and playing it is what makes
    // the buffer busy for the close below.
    clip.m_bstrSrc = tone;
    clip.m_nBuffer = m_pDoc->m_nMainBuffer;
    clip.m_nClipEnd = 3000;
    ASSERT_TRUE(theAudioCtl.LoadClip(&clip));
    ASSERT_TRUE(theAudioCtl.Play(m_pDoc->m_nMainBuffer));
    ASSERT_TRUE(theAudioCtl.IsBufferBusy(-1));

    // The question is asked and answered although the close cannot finish yet.
    m_prompt.Answer(EPromptAnswer::No);
    m_pDoc->OnCloseDocument();
    EXPECT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_FALSE(m_pDoc->IsClosed());
    // This flag marks the time between the two calls. The question has been settled, and the
    // second OnCloseDocument completes the close instead of starting over.
    EXPECT_TRUE(m_pDoc->m_bClosing);

    // The buffer is released (its notification closes again): no question a second time.
    theAudioCtl.StopBuffer(m_pDoc->m_nMainBuffer);
    m_prompt.Clear();
    m_pDoc->OnCloseDocument();
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_TRUE(m_pDoc->IsClosed());
    EXPECT_EQ(m_pDoc->m_nMainBuffer, -1);
}

TEST_F(CDocSaveTest, ALockedBookWithChangesStaysOpenAfterYes)
{
    ReadSmallBook();
    m_pDoc->m_bComplete = true;
    m_pDoc->m_bLocked = true;
    m_pDoc->SetModifiedFlag(true);
    // Yes leads to a save that the lock refuses. Going on with the close would lose the changes,
    // so the document stays open.
    m_prompt.Answer(EPromptAnswer::Yes);
    m_pDoc->OnCloseDocument();
    EXPECT_FALSE(m_pDoc->IsClosed());
    // Two prompts in order: the question whether to save, then at index 1 the message that the
    // book is locked.
    ASSERT_EQ(m_prompt.Asked().size(), 2u);
    EXPECT_TRUE(m_prompt.Asked()[1].text.contains(QStringLiteral("locked")));
    EXPECT_FALSE(QFileInfo::exists(Project()));
}

// A locked book refuses edits where they are made and says why: Meta Data does not show its sheet (its edits
// could never be saved), and Ctrl+S says the book is locked instead of writing nothing without a word.
TEST_F(CDocSaveTest, ALockedBookRefusesMetaDataAndCtrlSWithTheLockMessage)
{
    ReadSmallBook();
    const QString package = m_pDoc->m_pPackage->GetPath();
    const QByteArray before = ReadFileBytes(package);
    m_pDoc->m_bLocked = true;
    m_pDoc->SetModifiedFlag(true);
    for (const int command : {kCmdMetaData, kCmdSave})
    {
        // Adds the command number to a failure message, as both commands run through the same
        // checks.
        SCOPED_TRACE(command);
        m_prompt.Clear();
        m_pDoc->OnCommand(command);
        // Exactly one message for each command: neither silence nor a second prompt after it.
        ASSERT_EQ(m_prompt.Texts().size(), 1);
        EXPECT_EQ(m_prompt.Texts()[0], LoadString(kIdsBookLocked));
    }
    EXPECT_TRUE(m_fakes.dialogs.m_metaDataShown.empty());
    EXPECT_EQ(ReadFileBytes(package), before);
    EXPECT_FALSE(QFileInfo::exists(Project()));
    // Unlocked, both work as before.
    m_pDoc->m_bLocked = false;
    m_prompt.Clear();
    m_pDoc->OnCommand(kCmdMetaData);
    EXPECT_EQ(m_fakes.dialogs.m_metaDataShown.size(), 1u);
    // The modified flag set at the start is still on, so this save has something to write and the
    // project file appears.
    m_pDoc->OnCommand(kCmdSave);
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo::exists(Project()));
}

TEST_F(CDocSaveTest, WithNobodyToAnswerTheCloseSavesAZ3986BookAndLeavesALockedOrDaisy2BookAlone)
{
    const struct
    {
        const char* name;
        bool bLocked;
        int nFileKind;
        bool bSaved;
    } rows[] = {
        {"Z39.86", false, kFileKindOpf, true},
        {"locked", true, kFileKindOpf, false},
        {"DAISY 2", false, kFileKindNcc, false},
    };
    for (const auto& row : rows)
    {
        // The close at the end of a row uses up the document, so the next row needs a new one. The
        // project file of the first row has to go as well, or its presence would look like a save
        // in the rows that must not write.
        m_pDoc = std::make_unique<CLektoDoc>();
        QFile::remove(Project());
        ReadSmallBook();
        const QByteArray package = ReadFileBytes(m_strFolder + QStringLiteral("book.opf"));
        m_pDoc->m_bComplete = true;
        m_pDoc->m_bLocked = row.bLocked;
        m_pDoc->m_nFileKind = row.nFileKind;
        // A real change in the package, so that a save shows in the bytes of book.opf and a
        // missing save shows as equal bytes.
        m_pDoc->m_pPackage->SetTitle(QStringLiteral("Edited"));
        m_pDoc->SetModifiedFlag(true);
        m_prompt.Clear();
        {
            // Stands in for m_prompt during the close alone; the inner block ends its life before
            // the checks.
            CUnattendedPrompt unattended;
            m_pDoc->OnCloseDocument();
        }
        // No question waited for an answer, and the close finished either way.
        EXPECT_TRUE(m_prompt.Asked().empty()) << row.name;
        EXPECT_TRUE(m_pDoc->IsClosed()) << row.name;
        EXPECT_EQ(QFileInfo::exists(Project()), row.bSaved) << row.name;
        // The bytes must be equal exactly when the row expects no save. The package was read after
        // ReadSmallBook had written it afresh, so earlier rows do not matter.
        EXPECT_EQ(ReadFileBytes(m_strFolder + QStringLiteral("book.opf")) == package, !row.bSaved)
            << row.name;
    }
}

// ---- The sample book --------------------------------------------------------------------------------------

TEST_F(CDocSaveTest, SampleBookSavedIntoACopyStaysValid)
{
    VX_REQUIRE_FIXTURES();
    // The test saves into the book, so it works on a copy and leaves the sample as it is for other
    // tests.
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("z3986-dontworry")), m_pDir->path()));
    ASSERT_TRUE(m_pDoc->ReadPackage(m_strFolder + QStringLiteral("06-speechgen.opf")));
    ASSERT_TRUE(m_pDoc->ReadNcx(m_strFolder + QStringLiteral("06-speechgen.ncx")));
    ReadSpine();
    m_pDoc->m_pSmil = std::make_unique<CSmil>();
    ASSERT_GT(m_pDoc->m_pSmil->Open(m_strFolder + QStringLiteral("speechgen0002.smil")), 0);
    // Nothing was edited; the flags make the save write the SMIL file and the NCX, so that the
    // validation sees the program's own output.
    m_pDoc->m_pSmil->SetModified(true);
    m_pDoc->m_pNcx->SetModified(true);
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // An empty result means that the validator found no errors.
    for (const char* name : {"06-speechgen.opf", "06-speechgen.ncx", "speechgen0002.smil"})
        EXPECT_EQ(ValidationErrors(m_strFolder + QString::fromLatin1(name)), "") << name;
    EXPECT_TRUE(BookResolvesInItsFolder(m_strFolder + QStringLiteral("06-speechgen.opf")));
    VX_EXPECT_ZEDVAL(m_strFolder + QStringLiteral("06-speechgen.opf"));
}

// ---- A DAISY 2.02 book saved as a Z39.86 book -------------------------------------------------------------

TEST_F(CDocSaveTest, Daisy2BookSavedAsZ3986BookIsValidAndReopens)
{
    VX_REQUIRE_FIXTURES();
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("d202-dontworry")), m_pDir->path()));
    const QString ncc = m_strFolder + QStringLiteral("ncc.html");
    // Kept for a comparison after the conversion, which must leave ncc.html byte for byte as it
    // was.
    const QByteArray nccBytes = ReadFileBytes(ncc);
    // Sorted by name, which for this book is also the order of the spine. The checks of the start
    // times and the use of smilFiles[1] for the edited second file rely on it.
    const QStringList smilFiles =
        QDir(m_strFolder).entryList({QStringLiteral("*.smil")}, QDir::Files, QDir::Name);
    ASSERT_EQ(smilFiles.size(), 7);
    int pars = 0;
    // Counted in the DAISY 2 files before anything is converted, and compared at the end with the
    // pars that the reopened book plays. The blank after the name keeps longer element names out.
    for (const QString& name : smilFiles)
        pars += CountOf(ReadTextFile(m_strFolder + name), QStringLiteral("<par "));
    m_pDoc->m_bAlive = false;
    m_pDoc->m_nFileKind = kFileKindNcc;
    ASSERT_TRUE(m_pDoc->LoadBook(ncc));
    ASSERT_EQ(m_pDoc->m_spine.size(), 7);

    // An edit of the second file, kept aside when the third is read (a DAISY 2 file is not saved on a move);
    // the third is current, the others are never touched.
    ASSERT_TRUE(m_pDoc->ReadSmil(m_pDoc->m_spine.at(1).m_strHref));
    CXmlNode par;
    ASSERT_TRUE(m_pDoc->m_pSmil->SelectSingleNode(QStringLiteral("//par"), par));
    m_pDoc->m_pSmil->SetAttribute(par, QStringLiteral("class"), QStringLiteral("edited"));
    ASSERT_TRUE(m_pDoc->ReadSmil(m_pDoc->m_spine.at(2).m_strHref));
    // The file that was edited is held aside; a file that was merely read is not, so the count is
    // 1.
    ASSERT_EQ(m_pDoc->m_keptSmil.size(), 1u);

    // A file of the spine that cannot be read is named, the save answers false and the book stays a DAISY 2
    // book, so the next save converts again.
    const QString last = m_pDoc->m_spine.at(6).m_strHref;
    ASSERT_TRUE(QFile::rename(last, last + QStringLiteral(".away")));
    m_prompt.Answer(EPromptAnswer::Yes);
    EXPECT_FALSE(m_pDoc->OnSave());
    // The first prompt is the question about converting, the second the message that names the
    // file.
    ASSERT_EQ(m_prompt.Asked().size(), 2u);
    EXPECT_TRUE(m_prompt.Asked().back().text.contains(last)) << m_prompt.Asked().back().text.toStdString();
    EXPECT_EQ(m_pDoc->m_nFileKind, kFileKindNcc);
    // The file has to be back before the next save, which reads the whole spine again.
    ASSERT_TRUE(QFile::rename(last + QStringLiteral(".away"), last));

    m_prompt.Clear();
    m_prompt.Answer(EPromptAnswer::Yes);
    CBookShelfItem shelfItem;
    shelfItem.m_bstrPath = ncc;
    // The save has to move the shelf entry to the new package, or the shelf would go on opening
    // ncc.html.
    m_pDoc->m_pShelfItem = &shelfItem;
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // The item is a local object of this test, so the document gives up the pointer as soon as the
    // save has used it.
    m_pDoc->m_pShelfItem = nullptr;
    EXPECT_EQ(m_prompt.Asked().size(), 1u) << "the DAISY 2 question only";
    EXPECT_EQ(ReadFileBytes(ncc), nccBytes);
    // The edits held aside are now in the files, so nothing may stay in the list to be written a
    // second time.
    EXPECT_TRUE(m_pDoc->m_keptSmil.empty());
    EXPECT_EQ(m_pDoc->m_nFileKind, kFileKindOpf);
    // The package and the NCX carry the same name as the book's identifier, which is checked below
    // in the SMIL files and in the package.
    const QString opf = m_strFolder + QStringLiteral("F00000.opf");
    EXPECT_EQ(m_pDoc->GetPathName(), opf);
    EXPECT_EQ(m_pDoc->GetBookFilePath(), opf);
    EXPECT_EQ(shelfItem.m_bstrPath, opf);

    for (const QString& name :
         QStringList{QStringLiteral("F00000.opf"), QStringLiteral("F00000.ncx")} + smilFiles)
        EXPECT_EQ(ValidationErrors(m_strFolder + name), "") << name.toStdString();
    const QString generator = CLektoDoc::GetGeneratorText();
    // Starts at -1 so that the first file may begin at 0. From there each start must be strictly
    // later than the one before.
    int elapsedBefore = -1;
    for (const QString& name : smilFiles)
    {
        SCOPED_TRACE(name.toStdString());
        const QString text = ReadTextFile(m_strFolder + name);
        EXPECT_TRUE(text.contains(QStringLiteral("\"-//NISO//DTD dtbsmil 2005-2//EN\"")))
            << text.toStdString();
        // This attribute spelling and the npt= prefix belong to DAISY 2 clips. One left over would
        // mean that the file was given the new document type but not converted.
        EXPECT_FALSE(text.contains(QStringLiteral("clip-begin")));
        EXPECT_FALSE(text.contains(QStringLiteral("npt=")));
        CSmil smil;
        ASSERT_GT(smil.Open(m_strFolder + name), 0);
        EXPECT_FALSE(smil.IsConvertedDaisy2());
        EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:uid")), QStringLiteral("F00000"));
        EXPECT_EQ(smil.GetMeta(QStringLiteral("dtb:generator")), generator);
        // Each file starts where the files before it end.
        const int start = smil.ParseClock(smil.GetTotalElapsedTimeMeta());
        EXPECT_GT(start, elapsedBefore);
        elapsedBefore = start;
        EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(name), QStringLiteral("application/smil"));
        // In this sample each SMIL file has an MP3 file with the same base name.
        const QString audio = QString(name).replace(QStringLiteral(".smil"), QStringLiteral(".mp3"));
        EXPECT_EQ(m_pDoc->m_pPackage->GetMediaType(audio), QStringLiteral("audio/mpeg"))
            << audio.toStdString();
    }
    EXPECT_EQ(CountOf(ReadTextFile(m_strFolder + smilFiles[1]), QStringLiteral("class=\"edited\"")), 1)
        << "the kept edit is written";
    // Every file a SMIL file refers to (audio, text) is in the manifest of the converted book.
    const QRegularExpression source(QStringLiteral("\\bsrc=\"([^\"#]+)"));
    for (const QString& name : smilFiles)
        for (const QRegularExpressionMatch& match : source.globalMatch(ReadTextFile(m_strFolder + name)))
            EXPECT_FALSE(m_pDoc->m_pPackage->GetMediaType(match.captured(1)).isEmpty())
                << name.toStdString() << ": " << match.captured(1).toStdString();
    EXPECT_FALSE(m_pDoc->m_pPackage->GetItemIdByHref(QStringLiteral("F00000.ncx")).isEmpty());
    QString identifier;
    QString identifierId;
    CDTBook3Package package;
    // Loaded from disk, so the identifier is the one that was written and not the one in the
    // document's memory.
    ASSERT_TRUE(package.Load(opf));
    ASSERT_TRUE(package.GetIdentifier(identifier, identifierId));
    EXPECT_EQ(identifier, QStringLiteral("F00000"));
    // The title clip's source is relative to the NCX, as every other source of the book.
    const QString ncx = ReadTextFile(m_strFolder + QStringLiteral("F00000.ncx"));
    EXPECT_TRUE(ncx.contains(QStringLiteral("<audio src=\"speechgen0001.mp3\""))) << ncx.toStdString();
    // The footnote the DAISY 2 files mark as skippable is a custom test of the SMIL files and the NCX.
    EXPECT_EQ(CountOf(ncx, QStringLiteral("<smilCustomTest id=\"note\"")), 1) << ncx.toStdString();
    // One count of the declaration in the NCX and one of its use in the second SMIL file: the test
    // must be declared once, however often the files name it, and its use must survive the
    // conversion.
    EXPECT_EQ(CountOf(ReadTextFile(m_strFolder + smilFiles[1]), QStringLiteral("customTest=\"note\"")), 1);

    // A second save asks nothing.
    m_prompt.Clear();
    // The flag gives the second save something to do. The file kind is now that of a package, so
    // the question about converting has no reason to return.
    m_pDoc->SetModifiedFlag(true);
    ASSERT_TRUE(m_pDoc->OnSave());
    EXPECT_TRUE(m_prompt.Asked().empty());

    // The package opens as a Z39.86 book, and every par of every file plays from its clip.
    m_pDoc = std::make_unique<CLektoDoc>();
    m_pDoc->m_bAlive = false;
    m_pDoc->m_nFileKind = kFileKindOpf;
    ASSERT_TRUE(m_pDoc->LoadBook(opf)) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(m_pDoc->m_spine.size(), 7);
    int walked = 0;
    for (int i = 0; i < m_pDoc->m_spine.size(); ++i)
    {
        ASSERT_TRUE(m_pDoc->ReadSmil(m_pDoc->m_spine.at(i).m_strHref));
        CSmil& smil = *m_pDoc->m_pSmil;
        EXPECT_FALSE(smil.IsConvertedDaisy2());
        for (CXmlNode node = smil.GetFirstLeafContainer(); node; node = smil.GetNextParNode())
        {
            // GetNextParNode takes no node and goes on from the position held by the SMIL object,
            // so the position is set to the par being looked at.
            smil.SetCurrentNode(node);
            // Declared inside the loop, so a par without a clip cannot pass with the times of the
            // par before it.
            AUDIOINFO clip;
            smil.GetNodeAudioInfo(node, clip);
            EXPECT_GT(clip.m_nClipEnd, clip.m_nClipBegin)
                << smil.GetAttribute(node, QStringLiteral("id")).toStdString();
            ++walked;
        }
    }
    // Equal to the count taken before the conversion, so no par was lost, added or passed over.
    EXPECT_EQ(walked, pars);
}

TEST_F(CDocSaveTest, KeptSmilFilesAreWrittenAndAFailureNamesThem)
{
    ReadSmallBook();
    // The lock keeps the edit from being written when another file is read, which is what sends it
    // to m_keptSmil.
    m_pDoc->m_bLocked = true;
    const QString a = m_strFolder + QStringLiteral("a.smil");
    const QString b = m_strFolder + QStringLiteral("b.smil");
    const QByteArray aBytes = ReadFileBytes(a);
    // Marks the first par of whichever SMIL file is current at the time of the call, so the order
    // of editCurrent and ReadSmil decides which file gets the edit.
    const auto editCurrent = [&](const QString& cls)
    {
        CXmlNode par;
        ASSERT_TRUE(m_pDoc->m_pSmil->SelectSingleNode(QStringLiteral("//par"), par));
        m_pDoc->m_pSmil->SetAttribute(par, QStringLiteral("class"), cls);
    };
    // Locked: the edit of a.smil goes aside when b.smil is read, and a save writes nothing.
    editCurrent(QStringLiteral("kept-a"));
    ASSERT_TRUE(m_pDoc->ReadSmil(b));
    ASSERT_EQ(m_pDoc->m_keptSmil.size(), 1u);
    m_pDoc->SetModifiedFlag(true);
    // The refused save must neither touch a.smil nor drop the edit; the list still holds it for
    // the save after unlocking.
    EXPECT_FALSE(m_pDoc->OnSave());
    EXPECT_EQ(ReadFileBytes(a), aBytes);
    EXPECT_EQ(m_pDoc->m_keptSmil.size(), 1u);

    // Unlocked, the save writes it with the book's identifier.
    m_pDoc->m_bLocked = false;
    ASSERT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_pDoc->m_keptSmil.empty());
    // The current file is b.smil by now, so the saved a.smil is opened in an object of its own.
    CSmil saved;
    ASSERT_GT(saved.Open(a), 0);
    EXPECT_EQ(CountOf(saved.GetXml(), QStringLiteral("class=\"kept-a\"")), 1);
    EXPECT_EQ(saved.GetMeta(QStringLiteral("dtb:uid")), m_pDoc->m_bstrUid);
    EXPECT_EQ(ValidationErrors(a), "");

    // A kept file that cannot be written is named, the save answers false and the edit stays kept.
    m_pDoc->m_bLocked = true;
    editCurrent(QStringLiteral("kept-b"));
    ASSERT_TRUE(m_pDoc->ReadSmil(m_strFolder + QStringLiteral("c.smil")));
    ASSERT_EQ(m_pDoc->m_keptSmil.size(), 1u);
    m_pDoc->m_bLocked = false;
    // The kept file is sent to a folder that does not exist, so its write fails while the rest of
    // the book can be saved.
    m_pDoc->m_keptSmil[0]->SetPath(m_strFolder + QStringLiteral("missing/b.smil"));
    m_prompt.Clear();
    EXPECT_FALSE(m_pDoc->OnSave());
    ASSERT_FALSE(m_prompt.Asked().empty());
    EXPECT_TRUE(m_prompt.Asked().back().text.contains(QStringLiteral("missing/b.smil")));
    // A kept edit leaves the list only after it has been written, so the user can try the save
    // again.
    EXPECT_EQ(m_pDoc->m_keptSmil.size(), 1u);
    EXPECT_TRUE(m_pDoc->IsModified());
}

// ---- Files out of the book --------------------------------------------------------------------------------

namespace
{
// A package in the folder whose spine is the hrefs in order, with an empty NCX beside it.
void WriteSpinePackage(const QString& folder, const QStringList& hrefs)
{
    QString items;
    QString refs;
    for (int i = 0; i < hrefs.size(); ++i)
    {
        // The number ties the manifest to the spine: the item s0 is named by the first itemref, s1
        // by the second. The hrefs are inserted as they are and must not hold characters that XML
        // reserves.
        items += QStringLiteral("<item id=\"s%1\" href=\"%2\" media-type=\"application/smil\"/>")
                     .arg(i)
                     .arg(hrefs[i]);
        refs += QStringLiteral("<itemref idref=\"s%1\"/>").arg(i);
    }
    ASSERT_TRUE(WriteTextFile(
        folder + QStringLiteral("book.opf"),
        QStringLiteral(
            "<?xml version=\"1.0\"?>\n<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\" "
            "unique-identifier=\"uid\"><metadata><dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:Title>Hostile</dc:Title><dc:Identifier id=\"uid\">HOSTILE-1</dc:Identifier>"
            "</dc-metadata><x-metadata/></metadata><manifest>"
            "<item id=\"ncx\" href=\"book.ncx\" media-type=\"application/x-dtbncx+xml\"/>") +
            items + QStringLiteral("</manifest><spine>") + refs + QStringLiteral("</spine></package>")));
    // The package names book.ncx in its manifest, so the file has to exist before LoadBook.
    ASSERT_TRUE(WriteEmptyNcx(folder + QStringLiteral("book.ncx")));
}

QString OneParSmil()
{
    return SmilText(QStringLiteral("<seq id=\"s1\">") +
                    ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                    QStringLiteral("</seq>"));
}
} // namespace

// A spine that names files out of the book's folder: they are read and played, but no save writes them,
// whether the book was edited elsewhere or in them; the book's own files are saved.
TEST_F(CDocSaveTest, FilesNamedOutOfTheBookAreReadButNeverWritten)
{
    // Book and outside are siblings within the temporary folder, so ../outside leaves the book but
    // not the test's own directory.
    const QString book = m_strFolder + QStringLiteral("book/");
    const QString outside = m_strFolder + QStringLiteral("outside/");
    ASSERT_TRUE(QDir().mkpath(book) && QDir().mkpath(outside));
    ASSERT_TRUE(WriteTextFile(outside + QStringLiteral("victim.smil"), OneParSmil()));
    ASSERT_TRUE(
        WriteTextFile(outside + QStringLiteral("config.xml"), QStringLiteral("<config><a>1</a></config>")));
    ASSERT_TRUE(WriteTextFile(book + QStringLiteral("own.smil"), OneParSmil()));
    // The outside file comes first because LoadBook makes the first spine file the current one,
    // and the later edit needs it there. The last entry is an XML file that is no SMIL file at
    // all.
    WriteSpinePackage(book, {QStringLiteral("../outside/victim.smil"), QStringLiteral("own.smil"),
                             QStringLiteral("../outside/config.xml")});
    const QByteArray victim = ReadFileBytes(outside + QStringLiteral("victim.smil"));
    const QByteArray config = ReadFileBytes(outside + QStringLiteral("config.xml"));

    m_pDoc->m_nFileKind = kFileKindOpf;
    ASSERT_TRUE(m_pDoc->LoadBook(book + QStringLiteral("book.opf")));
    // The path may still hold the ../ of the href, so both sides are cleaned before they are
    // compared.
    ASSERT_EQ(QDir::cleanPath(m_pDoc->m_pSmil->GetPath()),
              QDir::cleanPath(outside + QStringLiteral("victim.smil")));
    EXPECT_FALSE(m_pDoc->IsInsideBookFolder(m_pDoc->m_pSmil->GetPath()));
    EXPECT_TRUE(m_pDoc->IsInsideBookFolder(book + QStringLiteral("own.smil")));

    // An edit of the book elsewhere: saved, and the files outside stay as they were.
    m_prompt.Clear();
    m_pDoc->m_pPackage->SetTitle(QStringLiteral("Edited"));
    m_pDoc->SetModifiedFlag(true);
    // The outside files have no change of their own, so leaving them unwritten is no failure, and
    // the save answers true.
    EXPECT_TRUE(m_pDoc->OnSave()) << m_prompt.Texts().join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("victim.smil")), victim);
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("config.xml")), config);
    EXPECT_TRUE(ReadFileBytes(book + QStringLiteral("book.opf")).contains("Edited"));

    // An edit of the file outside: the save says it cannot be written and writes nothing there.
    m_prompt.Clear();
    // The current file is still victim.smil. Its edit has nowhere to go, so this time the save has
    // to fail and name the file.
    m_pDoc->m_pSmil->SetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("class"),
                                  QStringLiteral("x"));
    m_pDoc->SetModifiedFlag(true);
    EXPECT_FALSE(m_pDoc->OnSave());
    ASSERT_FALSE(m_prompt.Texts().isEmpty());
    EXPECT_TRUE(m_prompt.Texts().back().contains(QStringLiteral("victim.smil")))
        << m_prompt.Texts().back().toStdString();
    EXPECT_TRUE(m_prompt.Texts().join('\n').contains(QStringLiteral("outside the folder of the book")))
        << m_prompt.Texts().join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("victim.smil")), victim);
    // The edit is still unsaved, so the document must stay marked as changed.
    EXPECT_TRUE(m_pDoc->IsModified());
    // Still the two files made above: the refused save left no temporary or backup file beside
    // them either.
    EXPECT_TRUE(QDir(outside).entryList(QDir::Files | QDir::Hidden).size() == 2);
}

// A book saved while another book is active (its close question answered after the other was opened) is held
// to its own folder: a folder of it that is a link out of it is not written through.
TEST_F(CDocSaveTest, ABookSavedWhileAnotherIsActiveKeepsToItsOwnFolder)
{
    const QString book = m_strFolder + QStringLiteral("book/");
    const QString outside = m_strFolder + QStringLiteral("outside/");
    ASSERT_TRUE(QDir().mkpath(book) && QDir().mkpath(outside));
    ASSERT_TRUE(WriteTextFile(outside + QStringLiteral("linked.smil"), OneParSmil()));
    // By its text the path parts/linked.smil lies inside the book; that it leads out shows only
    // once the link is resolved. A comparison of path names alone would let the write through.
    ASSERT_TRUE(QFile::link(outside, book + QStringLiteral("parts")));
    WriteSpinePackage(book, {QStringLiteral("parts/linked.smil")});
    const QByteArray linked = ReadFileBytes(outside + QStringLiteral("linked.smil"));
    m_pDoc->m_nFileKind = kFileKindOpf;
    ASSERT_TRUE(m_pDoc->LoadBook(book + QStringLiteral("book.opf")));

    // Another book, in another folder, is the active one.
    CLektoDoc other;
    other.m_bAlive = false;
    other.m_bstrBookFolder = m_strFolder + QStringLiteral("other/");
    // The first function answers the active book and the second the folder of a given book. With
    // other active, a save that asked for the active book's folder would check against the wrong
    // one.
    TheAppCore().SetActiveBookHook([&other] { return &other; },
                                   [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
    m_prompt.Clear();
    m_pDoc->SetModifiedFlag(true);
    // An EXPECT and not an ASSERT, so the test goes on to the next line even on a failure. The
    // hook holds a reference to the local object other and has to be removed before that object is
    // gone.
    EXPECT_FALSE(m_pDoc->OnSave());
    TheAppCore().SetActiveBookHook({}, {});
    EXPECT_EQ(ReadFileBytes(outside + QStringLiteral("linked.smil")), linked);
    ASSERT_FALSE(m_prompt.Texts().isEmpty());
    EXPECT_TRUE(m_prompt.Texts().back().contains(QStringLiteral("linked.smil")))
        << m_prompt.Texts().back().toStdString();
    // The list is compared as a whole, so an extra file written through the link would be noticed
    // as well as a missing one.
    EXPECT_TRUE(QDir(outside).entryList(QDir::Files | QDir::Hidden) ==
                QStringList{QStringLiteral("linked.smil")});
}
