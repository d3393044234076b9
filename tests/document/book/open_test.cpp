/*
 * Opens books through CLektoDoc::OpenBook and checks what the open leaves behind: position, shelf
 * entry, stored settings, view hints, nav map, text and speech. The shared fixture writes a
 * three-file package to a temporary folder, makes m_pDoc the active book through a hook in the
 * application core and attaches a recording view. A test then sets flags, a pending navigation or
 * a shelved position, calls OpenBook and reads the results. The hook, the pending navigation and
 * the shelf outlive a single document, so tests that go through several documents reset what the
 * next open would otherwise pick up.
 */
#include "document/book/lektodoc.h"

#include "document/speech/enginedocspeech.h"
#include "document/speech/speechengine.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/common/positioncodes.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/ncx/dtbook3ncx.h"
#include "model/records/customtest.h"
#include "model/smil/smil.h"
#include "model/text/booktext.h"
#include "platform/audio/fakeaudioengine.h"
#include "platform/speech/recordingspeechbackend.h"
#include "tests/document/book/doctestutil.h"
#include "tests/model/package/packagetestutil.h"
#include "tests/support/speechbackendfactory.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace
{

// Only the last path component counts, so a folder named x.mp3s or x.opf.d lends its files no
// kind. Case is ignored, ncc.html as a whole name goes before the plain HTML extension, and a name
// that is nothing but an extension, such as .popf, still has its kind.
TEST(CLektoDocFileKind, ByTheFileNameAndItsExtension)
{
    const struct
    {
        const char* path;
        int kind;
    } rows[] = {
        {"/b/book.opf", kFileKindOpf},       {"/b/.popf", kFileKindPopf},
        {"/b/NCC.HTML", kFileKindNcc},       {"/b/X.HTM", kFileKindHtml},
        {"/b/page.html", kFileKindHtml},     {"/b/t.txt", kFileKindText},
        {"/b/d.xml", kFileKindXml},          {"/b/s.smil", kFileKindSmil},
        {"/b/a.wav", kFileKindWav},          {"/b/a.mp3", kFileKindMp3},
        {"/b/a.MPG", kFileKindMp3},          {"/b/a.mp4", kFileKindMp3},
        {"/m/x.mp3s/track", kFileKindOther}, {"/m/x.opf.d/readme", kFileKindOther},
        {"/b/a.doc", kFileKindOther},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CLektoDoc::GetFileKind(QLatin1String(row.path)), row.kind) << row.path;
}

// The small package with its three SMIL files (a: p1, p2; b: p1; c: p1) in a folder of its own, on a shelf,
// with the document as the active book.
class COpenBookTest : public CDocTest
{
protected:
    // The base set-up goes first because the lines after it use m_pDoc and m_fakes, which this
    // class does not create.
    void SetUp() override
    {
        CDocTest::SetUp();
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        // Wraps the given pars in one seq and writes them as a SMIL file. A failed ASSERT_TRUE
        // returns from the lambda only, so the failure is recorded and SetUp carries on with the
        // next file.
        const auto write = [this](const char* name, const QString& pars)
        {
            ASSERT_TRUE(
                WriteTextFile(m_strFolder + QLatin1String(name),
                              SmilText(QStringLiteral("<seq id=\"s1\">") + pars + QStringLiteral("</seq>"))));
        };
        // Two pars here let a test tell the start of a file (p1) from its end (p2). The id p1
        // occurs in all three files, so a position means something only together with its file
        // name.
        write("a.smil", ParXml(QStringLiteral("p1"), QStringLiteral("a.wav"), 0, 1000) +
                            ParXml(QStringLiteral("p2"), QStringLiteral("a.wav"), 1000, 1500));
        write("b.smil", ParXml(QStringLiteral("p1"), QStringLiteral("b.wav"), 0, 500));
        write("c.smil", ParXml(QStringLiteral("p1"), QStringLiteral("c.wav"), 0, 250));
        m_strPackage = m_strFolder + QStringLiteral("book.opf");
        // The tests expect the identifier BOOK-11, the title "First title" and a spine of three
        // files from this text, so a change to it has to be carried over to them.
        ASSERT_TRUE(WriteTextFile(m_strPackage, QString::fromUtf8(kDc11Package)));
        ASSERT_TRUE(WriteEmptyNcx(m_strFolder + QStringLiteral("book.ncx")));
        m_fakes.application.m_pBookShelf = &m_shelf;
        // The lambda reads m_pDoc at each call, so a test may replace the document and the new one
        // is the active book without setting the hook again.
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
        // A pending navigation outranks the shelf's last position, so one left over from elsewhere
        // would move the place where a test's book opens.
        TheAppCore().m_nPendingNavigation = 0;
        TheAppCore().m_strPendingSmilRef.clear();
        m_pDoc->AddView(&m_view);
    }
    // The view is taken off while both it and the document exist: m_view belongs to this derived
    // class and is destroyed before the members of the base. The hook captures this fixture, so it
    // must be cleared before the fixture goes.
    void TearDown() override
    {
        m_pDoc->RemoveView(&m_view);
        TheAppCore().SetActiveBookHook(nullptr, nullptr);
        TheAppCore().m_nPendingNavigation = 0;
        TheAppCore().m_strPendingSmilRef.clear();
        CDocTest::TearDown();
    }
    // Gives the reading position as file name and node id, for example "a.smil#p1", the same form
    // the pending references and shelved positions use. It reads m_pSmil unchecked, so call it
    // only after an open that succeeded.
    QString Where() const
    {
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    // The shelf entry a book read before left, with its last position.
    void ShelveWithLastPosition(const QString& uri)
    {
        // The identifier and path are those of the test package, so the open can take this entry
        // for its own book. It has to be on the shelf before OpenBook runs, since the position is
        // read during the open.
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QStringLiteral("First title");
        item->m_bstrUid = QStringLiteral("BOOK-11");
        item->m_bstrPath = m_strPackage;
        item->m_lastMark.m_bstrUri = uri;
        // The shelf takes ownership here, and item is null afterwards.
        m_shelf.InsertItemAtTop(std::move(item));
    }

    // QTemporaryDir deletes its folder when destroyed, so it has to live as long as a test reads
    // or writes the package.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
    QString m_strPackage;
    // The fake application holds the address of this shelf, and a document's m_pShelfItem points
    // at an entry inside it.
    CBookShelf m_shelf;
    CFakeDocView m_view{kViewKindAudio};
};

// "Auto Play" off: the book opens at its position and waits; the setting is kept.
TEST_F(COpenBookTest, WithAutoPlayOffTheOpenSendsNoPlayHint)
{
    m_pDoc->m_bAutoPlay = false;
    ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
    EXPECT_TRUE(m_pDoc->m_bOpenComplete);
    EXPECT_FALSE(m_pDoc->m_bAutoPlay);
    for (const auto& update : m_view.m_updates)
        EXPECT_NE(update.nHint, kHintPlay);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));
}

// An empty path makes the open ask the file dialog, whose fake answers with the package path. From
// there the book is handled like one opened by path, and the play hint has to come after every
// other hint.
TEST_F(COpenBookTest, FromTheDialogTheShelfEntryNamesThePackageAndPlayIsTheLastHint)
{
    // The stored setting and the document's own flag are set to agree, so the outcome does not
    // depend on which of them the open consults.
    WriteRawSetting(kAutoPlay, QStringLiteral("yes"));
    m_pDoc->m_bAutoPlay = true;
    m_fakes.dialogs.m_strOpenFile = m_strPackage;
    ASSERT_TRUE(m_pDoc->OpenBook(QString()));
    ASSERT_EQ(m_fakes.dialogs.m_openFileFilters.size(), 1);
    // Only the first filter is pinned down; the text after it may change without failing the test.
    EXPECT_TRUE(
        m_fakes.dialogs.m_openFileFilters.at(0).startsWith(QStringLiteral("Package Files (*.opf)|*.opf|")));
    EXPECT_TRUE(m_pDoc->m_bOpenComplete);
    EXPECT_TRUE(m_pDoc->m_bComplete);
    EXPECT_TRUE(m_pDoc->m_bAutoPlay);
    EXPECT_EQ(m_pDoc->m_nFileKind, kFileKindOpf);
    ASSERT_EQ(m_shelf.GetItemCount(), 1);
    EXPECT_EQ(m_shelf.GetItemAt(0)->m_bstrPath, m_strPackage);
    EXPECT_EQ(m_shelf.GetItemAt(0)->m_bstrUid, QStringLiteral("BOOK-11"));
    // This compares pointers: the document must refer to the shelf's own entry, not to a copy of
    // it.
    EXPECT_EQ(m_pDoc->m_pShelfItem, m_shelf.GetItemAt(0));
    EXPECT_EQ(ReadRawSetting(kLastBookId), QStringLiteral("BOOK-11"));
    ASSERT_FALSE(m_view.m_updates.empty());
    EXPECT_EQ(m_view.m_updates.back().nHint, kHintPlay);
    EXPECT_EQ(Where(), QStringLiteral("a.smil#p1"));

    // A second open of the same book keeps its one entry.
    auto again = std::make_unique<CLektoDoc>();
    // OpenBook needs the hook to name a document, so the second one is made the active book before
    // its open.
    TheAppCore().SetActiveBookHook([&]() { return again.get(); }, nullptr);
    ASSERT_TRUE(again->OpenBook(m_strPackage));
    EXPECT_EQ(m_shelf.GetItemCount(), 1);
}

// A DAISY 2.02 book only opened and listened to, par after par into its later SMIL files, holds no changes:
// what the open built in memory (its package and NCX) is no edit. Its close asks nothing and writes nothing.
TEST_F(COpenBookTest, OnlyListenedDaisy202BookClosesWithoutAQuestion)
{
    VX_REQUIRE_FIXTURES();
    const QString folder = m_strFolder + QStringLiteral("d202/");
    // The book is copied into the temporary folder, so the closes below act on the copy and not on
    // the shared fixture.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(CopyFolderFiles(FixtureBookPath(QStringLiteral("d202-dontworry")), folder));
    const QStringList before = QDir(folder).entryList(QDir::Files);
    // The closing cue is over at once: the manual clock never moves.
    m_pEngine->Force(QStringLiteral("IsPlaying"), kAudioFalse);
    // Collects the questions put to the user. An empty list after the first close shows that none
    // was asked.
    CRecordingPrompt prompt;
    ASSERT_TRUE(m_pDoc->OpenBook(folder + QStringLiteral("ncc.html")));
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
    // Steps par by par until the spine index is 2. The cap of 200 steps turns a navigation that
    // never gets there into a failed check on the index instead of an endless loop.
    for (int i = 0; i < 200 && m_pDoc->m_nSpineIndex < 2; ++i)
        ASSERT_TRUE(m_pDoc->NavigateSmil(kPosNext)) << Where().toStdString();
    EXPECT_EQ(m_pDoc->m_nSpineIndex, 2);
    EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
    m_pDoc->OnCloseDocument();
    EXPECT_TRUE(prompt.Texts().isEmpty()) << prompt.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_pDoc->IsClosed());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);

    // An edit is a change, also while its file waits aside for a save that must ask first.
    m_pDoc = std::make_unique<CLektoDoc>();
    m_pDoc->AddView(&m_view);
    ASSERT_TRUE(m_pDoc->OpenBook(folder + QStringLiteral("ncc.html")));
    // Setting the flag is enough to count as an edit; the content itself stays as it was loaded.
    m_pDoc->m_pSmil->SetModified(true);
    const int edited = m_pDoc->m_nSpineIndex;
    for (int i = 0; i < 200 && m_pDoc->m_nSpineIndex == edited; ++i)
        ASSERT_TRUE(m_pDoc->NavigateSmil(kPosNext)) << Where().toStdString();
    // The current SMIL file is now another one and unmodified, so the unsaved change reported next
    // can only come from the edited file left behind.
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
    EXPECT_TRUE(m_pDoc->HasUnsavedChanges());
    // The answer has to be in place before the close asks. With No, the one question is put and
    // the folder still holds the same files.
    prompt.Answer(EPromptAnswer::No);
    m_pDoc->OnCloseDocument();
    EXPECT_EQ(prompt.Texts().size(), 1);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), before);
}

// The dialog's fake is given no file here, so it returns an empty path as a cancelled dialog
// would. The second call names a file that is not on disk; neither failure may put an entry on the
// shelf.
TEST_F(COpenBookTest, CancelledDialogOrEmptyPathOpensNothing)
{
    EXPECT_FALSE(m_pDoc->OpenBook(QString()));
    EXPECT_FALSE(m_pDoc->m_bOpenComplete);
    EXPECT_EQ(m_pDoc->m_pPackage, nullptr);
    EXPECT_FALSE(m_pDoc->OpenBook(m_strFolder + QStringLiteral("missing.opf")));
    EXPECT_EQ(m_shelf.GetItemCount(), 0);
}

TEST_F(COpenBookTest, WithoutAnActiveBookTheOpenFails)
{
    // The package is the same valid one the other tests open, so the failure comes from the
    // cleared hook alone.
    TheAppCore().SetActiveBookHook(nullptr, nullptr);
    EXPECT_FALSE(m_pDoc->OpenBook(m_strPackage));
    EXPECT_FALSE(m_pDoc->m_bOpenComplete);
}

// With m_bAlive off the open loads the package but leaves out everything the user would notice:
// hints, windows, the shelf entry, the stored last book and the start position. The whole-map test
// further down uses this mode for its reference document.
TEST_F(COpenBookTest, NonInteractiveOpenOnlyLoads)
{
    m_pDoc->m_bAlive = false;
    ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
    EXPECT_TRUE(m_pDoc->m_bOpenComplete);
    EXPECT_FALSE(m_pDoc->m_bComplete);
    EXPECT_NE(m_pDoc->m_pPackage, nullptr);
    EXPECT_TRUE(m_view.m_updates.empty());
    EXPECT_TRUE(m_fakes.frame.m_createdKinds.empty());
    EXPECT_TRUE(m_fakes.frame.m_activated.empty());
    EXPECT_EQ(m_shelf.GetItemCount(), 0);
    EXPECT_EQ(m_pDoc->m_pShelfItem, nullptr);
    EXPECT_TRUE(ReadRawSetting(kLastBookId).isEmpty());
    // Not positioned: no par's clips were taken.
    EXPECT_TRUE(m_pDoc->m_clips.IsEmpty());
}

TEST_F(COpenBookTest, ABookWithPagesGainsThePageNumTestOnce)
{
    const QString page = QStringLiteral("<pageList><pageTarget id=\"pg1\" type=\"normal\" value=\"1\" "
                                        "playOrder=\"1\"><navLabel><text>1</text></navLabel>"
                                        "<content src=\"a.smil#p2\"/></pageTarget></pageList>");
    // The state "false" is read back as 0, while a test the open adds has state 1. That difference
    // shows whether the book's own test was kept or replaced.
    const QString test =
        QStringLiteral("<smilCustomTest id=\"pagenum\" title=\"pages\" defaultState=\"false\" "
                       "override=\"visible\" bookStruct=\"PAGE_NUMBER\"/>");
    const struct
    {
        const char* name;
        QString head;
        QString lists;
        int nTests; // "pagenum" tests of the NCX and the SMIL file after the open
        // The -1 of the row without pages is never compared, because no "pagenum" test is found
        // there.
        int nDefaultState;
    } rows[] = {
        {"pages, no test", QString(), page, 1, 1},
        {"pages and a test of its own", test, page, 1, 0},
        {"no pages", QString(), QString(), 0, -1},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Each row writes the NCX anew, so nothing from the row before is left in it.
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("book.ncx"),
                          QStringLiteral("<?xml version=\"1.0\"?>\n<ncx version=\"1.1.0\" lang=\"en\">"
                                         "<head>%1</head><docTitle><text>Book</text></docTitle>"
                                         "<navMap/>%2</ncx>")
                              .arg(row.head, row.lists)));
        auto doc = std::make_unique<CLektoDoc>();
        TheAppCore().SetActiveBookHook([&doc]() { return doc.get(); },
                                       [](const CLektoDoc& d) { return d.m_bstrBookFolder; });
        ASSERT_TRUE(doc->OpenBook(m_strPackage));
        EXPECT_EQ(doc->m_pageMap.IsEmpty(), row.lists.isEmpty());
        CCustomTestList ncxTests;
        CCustomTestList smilTests;
        doc->m_pNcx->ReadCustomTests(ncxTests);
        doc->m_pSmil->ReadCustomTests(smilTests);
        // With pages and no test, both lists hold one test of state 1. With a test of its own, the
        // NCX keeps one of state 0 and the SMIL file holds none. Without pages both lists hold
        // none. Counting, instead of stopping at the first match, also catches a test added twice.
        for (const CCustomTestList* tests : {&ncxTests, &smilTests})
        {
            int count = 0;
            for (int i = 0; i < tests->GetSize(); ++i)
                if (tests->GetAt(i).GetId() == QLatin1String("pagenum"))
                {
                    ++count;
                    EXPECT_EQ(tests->GetAt(i).GetDefaultState(), row.nDefaultState);
                }
            // The SMIL file holds none of its own before: it gains the test only where the NCX lacked it.
            EXPECT_EQ(count, tests == &smilTests && !row.head.isEmpty() ? 0 : row.nTests);
        }
        // The hook holds a reference to this pass's doc, which is destroyed at the end of the
        // pass, so it is pointed back at m_pDoc first.
        TheAppCore().SetActiveBookHook([this]() { return m_pDoc.get(); },
                                       [](const CLektoDoc& d) { return d.m_bstrBookFolder; });
    }
}

// A pending navigation wins over the shelf's last position, and that wins over the first par. A
// last position that cannot be reached, such as gone.smil#p9, falls back to a.smil#p1 and does not
// fail the open.
TEST_F(COpenBookTest, ReadingResumesByPriority)
{
    struct SRow
    {
        const char* name;
        // 1 goes to the par named in the reference, 2 to the start of the named file and 3 to its
        // end. With 0 nothing is pending, and a reference that is still set is ignored.
        int pendingKind;
        const char* pendingRef;
        const char* lastPosition;
        const char* where;
    };
    const SRow rows[] = {
        {"pending reference over the last position", 1, "b.smil#p1", "c.smil#p1", "b.smil#p1"},
        {"pending start of a file", 2, "b.smil", "c.smil#p1", "b.smil#p1"},
        {"pending end of a file", 3, "a.smil", "", "a.smil#p2"},
        {"last position", 0, "", "c.smil#p1", "c.smil#p1"},
        {"failed last position", 0, "", "gone.smil#p9", "a.smil#p1"},
        {"stale reference without a pending navigation", 0, "b.smil#p1", "", "a.smil#p1"},
        {"first par", 0, "", "", "a.smil#p1"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The view is moved by hand: off the old document before that is destroyed, and onto the
        // new one before it opens.
        m_pDoc->RemoveView(&m_view);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->AddView(&m_view);
        // An open shelves its book, so even a row without a last position leaves an entry behind.
        // Without this loop the next row would meet that entry.
        while (m_shelf.GetItemCount() > 0)
            m_shelf.RemoveItemAt(0);
        // An empty string means no entry at all, as for a book that was never opened before.
        if (*row.lastPosition)
            ShelveWithLastPosition(QLatin1String(row.lastPosition));
        TheAppCore().m_nPendingNavigation = row.pendingKind;
        TheAppCore().m_strPendingSmilRef = QLatin1String(row.pendingRef);
        ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
        EXPECT_EQ(Where(), QLatin1String(row.where));
        if (row.pendingKind == 3)
        {
            // The end of a file means the last clip of its last par, not just that par.
            EXPECT_EQ(m_pDoc->GetClipIndex(), m_pDoc->m_clips.GetSize() - 1);
        }
        // A pending reference is taken once: the next book opens at its own place.
        if (row.pendingKind != 0)
        {
            // Rows of kind 0 are left out, so the test claims nothing about what becomes of a
            // stale reference.
            EXPECT_TRUE(TheAppCore().m_strPendingSmilRef.isEmpty());
        }
    }
}

// Every nav point of the map in document order: its id, content, level and its parent's id.
QStringList MapOutline(const CNavMap& map)
{
    QStringList outline;
    // A std::function lets the lambda call itself. Each point is listed before its children and
    // siblings follow in their linked order, so two outlines are equal only if order, levels and
    // parents all agree. The root has no parent and ends in an empty field.
    const std::function<void(const CNavPoint*)> walk = [&](const CNavPoint* point)
    {
        outline << QStringLiteral("%1 %2 %3 %4")
                       .arg(point->m_bstrId, point->m_bstrContent)
                       .arg(point->m_nLevel)
                       .arg(point->m_pParent ? point->m_pParent->m_bstrId : QString());
        for (const CNavPoint* child = point->m_pFirstChild; child; child = child->m_pNextSibling)
            walk(child);
    };
    if (map.GetRootNavPoint())
        walk(map.GetRootNavPoint());
    return outline;
}

// A view that notes how many points the document's nav map holds when the open asks it to play.
class CPlayWatchView : public CFakeDocView
{
public:
    // Keeps a reference to the document, so it can watch only that one, and each new document
    // needs a new view.
    explicit CPlayWatchView(const CLektoDoc& doc) : CFakeDocView(kViewKindAudio), m_doc(doc) {}
    void OnUpdate(CDocView* sender, quint32 hint, void* hintObject) override
    {
        // The base class records the update first, so m_updates and CountHint work here as they do
        // in the plain fake.
        CFakeDocView::OnUpdate(sender, hint, hintObject);
        if (hint & kHintPlay)
        {
            m_nPointsAtPlay = m_doc.m_navMap.GetSize();
            m_strLastBookIdAtPlay = ReadRawSetting(kLastBookId);
        }
    }
    const CLektoDoc& m_doc;
    // Stays -1 until a play hint arrives, which tells "never asked to play" from an empty map.
    // Each further play hint overwrites both noted values.
    int m_nPointsAtPlay = -1;
    QString m_strLastBookIdAtPlay;
};

// The book plays before the profile is written (its save waits for the disc, long on a busy one); the open
// still leaves the book's identifier there.
TEST_F(COpenBookTest, TheLastBookIsWrittenToTheProfileOnceTheBookPlays)
{
    m_pDoc->RemoveView(&m_view);
    CPlayWatchView watch(*m_pDoc);
    m_pDoc->AddView(&watch);
    m_pDoc->m_bAutoPlay = true;
    ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
    // watch is a local and must be off the document before it goes out of scope. m_view is put
    // back for TearDown to remove.
    m_pDoc->RemoveView(&watch);
    m_pDoc->AddView(&m_view);
    // Proves that a play hint came. Without this the empty identifier checked next would mean
    // nothing, since it is also the member's initial value.
    EXPECT_GE(watch.m_nPointsAtPlay, 0);
    EXPECT_TRUE(watch.m_strLastBookIdAtPlay.isEmpty());
    EXPECT_EQ(ReadRawSetting(kLastBookId), QStringLiteral("BOOK-11"));
}

// A live open plays once the file it starts in (the first, or the last position's) is mapped; the files
// after it are mapped from the event loop after the open, into the same map a load of the whole spine makes,
// and the views are told of the whole tree once more when it is done.
TEST_F(COpenBookTest, PlaysOnceItsStartIsMappedAndEndsWithTheWholeMap)
{
    // The reference document opens with m_bAlive off, which maps the whole spine within the open
    // and leaves the shelf untouched for the rows.
    auto whole = std::make_unique<CLektoDoc>();
    whole->m_bAlive = false;
    ASSERT_TRUE(whole->OpenBook(m_strPackage));
    const QStringList expected = MapOutline(whole->m_navMap);
    // The root and the four pars.
    ASSERT_EQ(expected.size(), 5) << expected.join(QLatin1Char('\n')).toStdString();
    struct SRow
    {
        const char* lastPosition;
        // The root plus the pars of the files up to and including the start file: 1 + 2 = 3 for
        // a.smil, 1 + 2 + 1 = 4 for b.smil and 5 for c.smil. Files before the start are mapped
        // too.
        int pointsAtPlay;
        const char* where;
    };
    const SRow rows[] = {{"", 3, "a.smil#p1"}, {"b.smil#p1", 4, "b.smil#p1"}, {"c.smil#p1", 5, "c.smil#p1"}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.lastPosition);
        m_pDoc->RemoveView(&m_view);
        m_pDoc = std::make_unique<CLektoDoc>();
        // Made after m_pDoc is replaced, because it binds to the document that exists at this
        // moment.
        CPlayWatchView watch(*m_pDoc);
        m_pDoc->AddView(&watch);
        while (m_shelf.GetItemCount() > 0)
            m_shelf.RemoveItemAt(0);
        if (*row.lastPosition)
            ShelveWithLastPosition(QLatin1String(row.lastPosition));
        m_pDoc->m_bAutoPlay = true;
        EXPECT_TRUE(m_pDoc->OpenBook(m_strPackage));
        EXPECT_EQ(watch.m_nPointsAtPlay, row.pointsAtPlay);
        // Starting in a.smil or b.smil leaves files to map, since 3 and 4 are less than 5.
        // Starting in c.smil leaves none.
        const bool bPending = row.pointsAtPlay < expected.size();
        EXPECT_EQ(m_pDoc->IsSpineMappingPending(), bPending);
        // Counted after the open and before the event loop runs, so the increase checked below is
        // the one hint that belongs to the finished mapping.
        const int treeHints = watch.CountHint(kHintNavTree);
        // The rest of the mapping advances only while events are processed. The cap of 100 turns
        // makes a mapping that never ends fail the next check instead of hanging the test.
        for (int turn = 0; turn < 100 && m_pDoc->IsSpineMappingPending(); ++turn)
            QCoreApplication::processEvents();
        EXPECT_FALSE(m_pDoc->IsSpineMappingPending());
        EXPECT_EQ(watch.CountHint(kHintNavTree), treeHints + (bPending ? 1 : 0));
        EXPECT_EQ(MapOutline(m_pDoc->m_navMap), expected);
        EXPECT_EQ(Where(), QLatin1String(row.where));
        EXPECT_EQ(m_pDoc->m_spine.size(), 3);
        // watch is destroyed at the end of this pass while m_pDoc lives on, so it is taken off
        // first.
        m_pDoc->RemoveView(&watch);
        m_pDoc->AddView(&m_view);
    }
}

// The text an open shows first is the first par's, whether the package lists that text, another or none.
TEST_F(COpenBookTest, TheFirstTextShownIsTheFirstParsWhateverThePackageLists)
{
    // The one word is the document's only text, with no white space between the elements, so the
    // root's text content equals it exactly.
    const auto dtbook = [](const char* words)
    {
        return QStringLiteral(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dtbook "
                   "xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\"><head/><book>"
                   "<bodymatter><level1 id=\"l\"><p id=\"x\">%1</p></level1></bodymatter></book>"
                   "</dtbook>\n")
            .arg(QLatin1String(words));
    };
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("one.xml"), dtbook("one")));
    ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("two.xml"), dtbook("two")));
    struct SRow
    {
        // Names separated by spaces; an empty string lists none.
        const char* listed; // the package's dtbook items
        const char* shown;  // the first par's text
    };
    // The last row tells the two sources apart: the package lists one.xml first, but the par
    // points at two.xml, and the par must win.
    const SRow rows[] = {
        {"one.xml", "one.xml"}, {"one.xml", "two.xml"}, {"", "two.xml"}, {"one.xml two.xml", "two.xml"}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(std::string(row.listed) + " / " + row.shown);
        QString items;
        // Skipping empty parts makes an empty list yield no items; otherwise it would yield one
        // with an empty href.
        for (const QString& href :
             QString::fromLatin1(row.listed).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            items += QStringLiteral("<item id=\"%1\" href=\"%1\" media-type=\"application/x-dtbook+xml\"/>\n")
                         .arg(href);
        // Built from the unchanged constant each time, so the items of earlier rows do not pile up
        // in the manifest.
        ASSERT_TRUE(WriteTextFile(m_strPackage, QString::fromUtf8(kDc11Package)
                                                    .replace(QStringLiteral("</manifest>"),
                                                             items + QStringLiteral("</manifest>"))));
        ASSERT_TRUE(WriteTextFile(
            m_strFolder + QStringLiteral("a.smil"),
            SmilText(QStringLiteral("<seq id=\"s1\"><par id=\"p1\"><text src=\"%1#x\"/></par></seq>")
                         .arg(QLatin1String(row.shown)))));
        m_pDoc->RemoveView(&m_view);
        m_pDoc = std::make_unique<CLektoDoc>();
        m_pDoc->AddView(&m_view);
        ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
        ASSERT_TRUE(m_pDoc->m_pText);
        // Both the path and the words are compared, so a right file name over the other file's
        // content would still fail.
        EXPECT_EQ(GetFileNamePart(m_pDoc->m_pText->GetSourcePath()), QLatin1String(row.shown));
        EXPECT_EQ(m_pDoc->m_pText->GetTextContent(m_pDoc->m_pText->GetDocumentElement()),
                  QLatin1String(row.shown) == QLatin1String("one.xml") ? QStringLiteral("one")
                                                                       : QStringLiteral("two"));
    }
}

// The speech engine's start waits for its first use: a new document asks word notices for itself, which
// starts nothing, and the open's first speech (this book's title, which has no audio of its own) starts the
// engine with those notices asked of it before the text is spoken.
TEST_F(COpenBookTest, TheSpeechEngineStartsAtTheOpensFirstSpeechWithTheWordNoticesAsked)
{
    // Notes the message id and passes the call on, so the engine still gets the request as it
    // would without the watcher.
    class CWatchedSpeech : public CEngineDocSpeech
    {
    public:
        using CEngineDocSpeech::CEngineDocSpeech;
        void SetWordNotify(int messageId) override
        {
            m_nAsked = messageId;
            CEngineDocSpeech::SetWordNotify(messageId);
        }
        int m_nAsked = 0;
    };
    CRecordingSpeechBackend* backend = nullptr;
    CSpeechEngine engine(BackendMadeInto(backend));
    ASSERT_NE(backend, nullptr);
    CWatchedSpeech speech(engine);
    // Must be in place before the new document is made, since that document asks for its word
    // notices before any book is opened.
    SetDocSpeech(&speech);
    int failed = 0;
    // Only arranges the start, which stays pending until something is spoken. The callback counts
    // failed starts, and the test ends by expecting none.
    engine.InitializeWhenNeeded(nullptr, QStringLiteral("Voxtrel Verozara"), [&failed] { ++failed; });
    m_pDoc->RemoveView(&m_view);
    m_pDoc = std::make_unique<CLektoDoc>();
    m_pDoc->AddView(&m_view);
    EXPECT_NE(speech.m_nAsked, 0);
    EXPECT_TRUE(engine.IsStartPending());
    // Speech already reports itself available while the start is pending, although the backend has
    // received no call.
    EXPECT_TRUE(speech.IsAvailable());
    EXPECT_TRUE(backend->Calls().empty());

    m_pDoc->m_bAutoPlay = true;
    ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
    const std::vector<int> codes = backend->Codes();
    const auto notify = std::find(codes.begin(), codes.end(), SpeechCode::kNotifyWindow);
    const auto speak = std::find(codes.begin(), codes.end(), SpeechCode::kSpeak);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), SpeechCode::kStart);
    ASSERT_NE(speak, codes.end());
    EXPECT_EQ(backend->Calls().at(speak - codes.begin()).text1, QStringLiteral("First title"));
    // A request that was never sent fails here too: find then returns the end, which does not lie
    // before speak.
    ASSERT_LT(notify, speak);
    // Exactly one request may reach the backend, so the notices asked before the start are not
    // sent a second time after it.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), SpeechCode::kNotifyWindow), 1);
    const CRecordingSpeechBackend::SCall& asked = backend->Calls().at(notify - codes.begin());
    EXPECT_EQ(asked.a1, 0);
    EXPECT_EQ(asked.a2, speech.m_nAsked);
    EXPECT_TRUE(engine.IsStarted());
    EXPECT_EQ(failed, 0);
    // speech and engine are locals, so the fixture's fake is put back before they are destroyed.
    SetDocSpeech(&m_fakes.speech);
}

TEST_F(COpenBookTest, ReadOnlyPackageIsNotWritable)
{
    // setPermissions replaces the whole set, so no write permission remains on the package. The
    // book still opens, and only m_bWritable tells the difference.
    ASSERT_TRUE(QFile::setPermissions(m_strPackage, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    ASSERT_TRUE(m_pDoc->OpenBook(m_strPackage));
    EXPECT_FALSE(m_pDoc->m_bWritable);
}

} // namespace
