/*
 * Checks how the application opens, switches, drops and closes books, from a path given to
 * OpenDocumentFile up to the commands of the main frame. COpenAppTest builds the application over
 * an audio engine that can be made to look busy. COpenDocumentTest adds recording documents
 * without frames, which the fixture owns, so a closed book can still be inspected;
 * COpenCommandsTest adds the main frame and lets the application own its documents. Opens that
 * clean HTML first finish from the event loop, so those tests turn the loop themselves. The audio
 * engine outlives the application in each fixture, because closing a book may still need it.
 */
#include "app/lektoapp.h"

#include "app/childframe.h"
#include "app/commands.h"
#include "app/mainframe.h"
#include "app/recentfilelist.h"
#include "document/audio/audioctl.h"
#include "document/book/lektodoc.h"
#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
#include "model/common/helpers.h"
#include "model/common/profilekeys.h"
#include "model/common/prompt.h"
#include "model/package/dtbook3package.h"
#include "model/smil/smil.h"
#include "platform/audio/fakeaudioengine.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/model/smil/smiltestutil.h"
#include "tests/support/docfakes.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// The engine as it is while it finishes work of its own (a recording, a save in the background): every
// buffer answers busy, whatever the book's close stops.
class CBusyAudioEngine : public CFakeAudioEngine
{
public:
    AudioResult IsBusy(int id, bool& busy) override
    {
        // While the flag is off the fake engine answers as usual; while it is on, the id does not
        // matter and the call itself still succeeds, so busy is not mistaken for an audio error.
        if (!m_bBusy)
            return CFakeAudioEngine::IsBusy(id, busy);
        busy = true;
        return kAudioOk;
    }
    // Off at first, so books open normally; a test turns it on once its book is open.
    bool m_bBusy = false;
};

// Makes the attached engine busy.
void MakeTheEngineBusy()
{
    // The cast succeeds because SetUp attached this class; with another engine attached the test
    // fails here instead of going on with an engine that is not busy.
    auto* engine = dynamic_cast<CBusyAudioEngine*>(theAudioCtl.GetEngine());
    ASSERT_NE(engine, nullptr);
    engine->m_bBusy = true;
}

// A book document that records what it was asked to open.
class CRecordingDoc : public CLektoDoc
{
public:
    explicit CRecordingDoc(QStringList& log) : m_log(log) {}
    bool OpenBook(const QString& path, const QString& textId) override
    {
        // The request is logged before the real open, so an open that fails is in the log too. An
        // entry reads "path | id", and without a fragment it ends in " | ".
        m_log.append(path + QStringLiteral(" | ") + textId);
        return CLektoDoc::OpenBook(path, textId);
    }
    // Refers to a list of the fixture that all its documents share, so the list must outlive them.
    QStringList& m_log;
};

// The application without start-up, over an engine that can be made busy: a shelf and the recent-file list.
class COpenAppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine is in place and initialised before the application is made, as the books it
        // opens work through theAudioCtl.
        theAudioCtl.AttachEngine(std::make_unique<CBusyAudioEngine>());
        ASSERT_EQ(theAudioCtl.InitEngine(), 1);
        m_pDir = MakeTestDir();
        m_strFolder = m_pDir->path() + QLatin1Char('/');
        m_pApp = std::make_unique<CLektoApp>();
        m_pApp->m_pBookShelf = std::make_unique<CBookShelf>();
        m_pApp->m_pRecentFileList =
            std::make_unique<CRecentFileList>(QStringLiteral("RecentFiles"), QStringLiteral("FILE%d"), 8, 30);
    }
    void TearDown() override
    {
        // The application goes before the engine, so that books closing with it still find the
        // audio control working.
        m_pApp.reset();
        theAudioCtl.DetachEngine();
    }
    // A book of its own identifier in a folder below the test folder; its package path.
    QString MakeBook(const QString& folder)
    {
        // The folder may have several levels, such as "shelf/one"; mkpath makes them all. The
        // identifier is built from the folder name, so two books made in one test do not pass for
        // the same book.
        const QString dir = m_strFolder + folder;
        EXPECT_TRUE(QDir().mkpath(dir));
        return WriteZ3986Book(dir, QStringLiteral("book"), QStringLiteral("uid-") + folder, folder);
    }

    // Keeps the texts the application shows and gives back the answers a test has set with Answer,
    // so no real dialog waits for a user.
    CRecordingPrompt m_prompt;
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString m_strFolder;
    std::unique_ptr<CLektoApp> m_pApp;
};

// Documents of the test's own that record their opens, with no frames.
class COpenDocumentTest : public COpenAppTest
{
protected:
    void SetUp() override
    {
        COpenAppTest::SetUp();
        // The application gets a plain pointer while the fixture keeps the document. That is what
        // lets a test look at m_bAlive and m_bClosing of a book after another has replaced it.
        m_pApp->m_hooks.newDocument = [this]()
        {
            m_docs.push_back(std::make_unique<CRecordingDoc>(m_opened));
            return m_docs.back().get();
        };
        // The document made last counts as the active one, even when its open has failed; before
        // the first there is none. A test that needs the book open before has to keep its pointer.
        m_pApp->SetActiveBookHook([this]() { return m_docs.empty() ? nullptr : m_docs.back().get(); },
                                  [](const CLektoDoc& doc) { return doc.m_bstrBookFolder; });
    }
    void TearDown() override
    {
        // The documents go while the application and the engine still exist; the base class takes
        // those down next.
        m_docs.clear();
        COpenAppTest::TearDown();
    }

    // A copy of the sample DAISY 2.02 book in the test folder; its ncc.html, empty when it was not copied.
    QString CopyD202Book()
    {
        // An empty result covers both a folder that could not be made and a copy that failed, so
        // callers assert on it before opening.
        const QString folder = m_strFolder + QStringLiteral("d202/");
        if (!QDir().mkpath(folder) ||
            !CopyFolderFiles(FixtureBooksDir() + QStringLiteral("/d202-dontworry"), folder))
            return QString();
        return folder + QStringLiteral("ncc.html");
    }
    // A long HTML page whose clean-up works for seconds: forty thousand ordinary paragraphs. Its path.
    QString WriteLongPage()
    {
        // The size matters: the clean-up has to be still running when the tests send a later
        // request or end the program.
        const QString page = m_strFolder + QStringLiteral("page.html");
        EXPECT_TRUE(
            WriteTextFile(page, QStringLiteral("<html><body><h1>T</h1>") +
                                    QStringLiteral("<p>Ordinary text of a paragraph, with <b>bold</b> "
                                                   "and <i>italic</i> words.\n")
                                        .repeated(40000) +
                                    QStringLiteral("</body></html>")));
        return page;
    }

    // In the order they were made, closed and failed ones included; an empty list therefore means
    // that no document was even created.
    std::vector<std::unique_ptr<CRecordingDoc>> m_docs;
    // One log for all documents, in the order of the opens. Tests clear it after their
    // preparations to see just the opens that follow.
    QStringList m_opened;
};

TEST_F(COpenDocumentTest, TheFragmentIsTheTextAfterTheLastHashOfTheFileName)
{
    const QString book = MakeBook(QStringLiteral("with#hash"));
    const QString folder = m_strFolder + QStringLiteral("with#hash/");
    // The folder name holds a '#' as well, so the split must look at the file name alone.
    // "with#hash/book.opf" has no fragment, while "with#hash/book.opf#p1" gives the path up to
    // ".opf" and the id "p1". The last row shows that the text after the hash is passed on as it
    // is and the book opens.
    const struct
    {
        QString request;
        QString opened;
    } rows[] = {
        {book, book + QStringLiteral(" | ")},
        {book + QStringLiteral("#p1"), book + QStringLiteral(" | p1")},
        {book + QStringLiteral("#nothing"), book + QStringLiteral(" | nothing")},
    };
    for (const auto& row : rows)
    {
        m_opened.clear();
        EXPECT_NE(m_pApp->OpenDocumentFile(row.request), nullptr) << qPrintable(row.request);
        EXPECT_EQ(m_opened, QStringList{row.opened});
        EXPECT_TRUE(folder.contains(QLatin1Char('#')));
    }
}

TEST_F(COpenDocumentTest, AFolderWithOneBookOpensIt)
{
    const QString book = MakeBook(QStringLiteral("one"));
    CLektoDoc* doc = nullptr;
    // TraceOf runs the open and returns the trace text written meanwhile, which goes into the
    // failure message.
    const QString trace =
        TraceOf([&] { doc = m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("one/")); });
    ASSERT_NE(doc, nullptr) << qPrintable(trace);
    ASSERT_EQ(m_opened.size(), 1);
    // Just the path is compared; the text id after it is left open.
    EXPECT_TRUE(m_opened.at(0).startsWith(book)) << qPrintable(m_opened.at(0));
}

TEST_F(COpenDocumentTest, AFolderWithTwoBooksAsksAndCancelChangesNothing)
{
    // One book is open first, so that cancelling has something it could wrongly close.
    const QString first = MakeBook(QStringLiteral("shelf/one"));
    MakeBook(QStringLiteral("shelf/two"));
    ASSERT_NE(m_pApp->OpenDocumentFile(first), nullptr);
    CLektoDoc* old = m_docs.back().get();
    m_opened.clear();
    int asked = 0;
    // Returning false plays Cancel. The path argument is left alone, as a cancelled dialog has
    // nothing to give.
    m_pApp->m_hooks.runBookShelfDialog = [&](CBookShelf&, const QString&, QString&)
    {
        ++asked;
        return false;
    };
    // The question comes before anything is closed or created: no open is logged, and the old
    // document is still active and alive.
    EXPECT_EQ(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("shelf/")), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_pApp->GetActiveBook(), old);
    EXPECT_TRUE(old->m_bAlive);

    // OK opens the chosen book.
    const QString chosen = m_strFolder + QStringLiteral("shelf/two/book.opf");
    // Returning true plays OK, and the path written to the last argument is what gets opened, with
    // no text id.
    m_pApp->m_hooks.runBookShelfDialog = [&](CBookShelf&, const QString&, QString& path)
    {
        path = chosen;
        return true;
    };
    EXPECT_NE(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("shelf/")), nullptr);
    EXPECT_EQ(m_opened, QStringList{chosen + QStringLiteral(" | ")});
}

TEST_F(COpenDocumentTest, AFolderWithoutBooksOpensNothing)
{
    ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("empty")));
    EXPECT_EQ(m_pApp->OpenDocumentFile(m_strFolder + QStringLiteral("empty/")), nullptr);
    // Stronger than a null result: not even a document was made, so there is none to close again.
    EXPECT_TRUE(m_docs.empty());
}

TEST_F(COpenDocumentTest, SwitchingBooksPutsTheOldOneOnTopOfTheRecentList)
{
    const QString a = MakeBook(QStringLiteral("a"));
    const QString b = MakeBook(QStringLiteral("b"));
    ASSERT_NE(m_pApp->OpenDocumentFile(a), nullptr);
    // A book enters the list when another replaces it, not when it opens, so the list is still
    // empty after the first open.
    EXPECT_TRUE(m_pApp->m_pRecentFileList->Files().isEmpty());
    CLektoDoc* docA = m_docs.back().get();
    ASSERT_NE(m_pApp->OpenDocumentFile(b), nullptr);
    // The pointer is still good, since m_docs keeps the closed document.
    EXPECT_FALSE(docA->m_bAlive);
    EXPECT_TRUE(docA->m_bClosing);
    ASSERT_FALSE(m_pApp->m_pRecentFileList->Files().isEmpty());
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().at(0), a);

    // A failed open leaves the open book as it was and the failed document closed.
    CLektoDoc* docB = m_docs.back().get();
    // docB is remembered first because the failed open adds a document of its own, and
    // m_docs.back() is that one from then on.
    const QString broken = m_strFolder + QStringLiteral("b/broken.opf");
    ASSERT_TRUE(WriteTextFile(broken, QStringLiteral("not a package")));
    EXPECT_EQ(m_pApp->OpenDocumentFile(broken), nullptr);
    EXPECT_TRUE(docB->m_bAlive);
    EXPECT_FALSE(m_docs.back()->m_bAlive);
}

TEST_F(COpenDocumentTest, ARecentEntryThatFailsIsRemoved)
{
    const QString a = MakeBook(QStringLiteral("a"));
    // Adding the same path twice must leave one entry, moved to the front: three calls give a list
    // of two, the missing file first and then the real book.
    m_pApp->AddToRecentFileList(m_strFolder + QStringLiteral("gone/book.opf"));
    m_pApp->AddToRecentFileList(a);
    m_pApp->AddToRecentFileList(m_strFolder + QStringLiteral("gone/book.opf"));
    ASSERT_EQ(m_pApp->m_pRecentFileList->Files().size(), 2);
    // Entry 0 is the missing file; it fails and drops out, which moves the real book up to 0. The
    // second call with the same index therefore opens that book, and it stays listed. One logged
    // open means the missing file did not get as far as OpenBook.
    m_pApp->OnOpenRecentFile(0);
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files(), QStringList{a});
    m_pApp->OnOpenRecentFile(0);
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files(), QStringList{a});
    EXPECT_EQ(m_opened.size(), 1);
}

TEST_F(COpenDocumentTest, ADaisy202BookIsRememberedByItsNccFile)
{
    VX_REQUIRE_FIXTURES();
    // Its package is made in memory and never written: only the ncc.html opens the book again.
    const QString ncc = CopyD202Book();
    ASSERT_FALSE(ncc.isEmpty());
    ASSERT_NE(m_pApp->OpenDocumentFile(ncc), nullptr);
    CLektoDoc* d202 = m_pApp->GetActiveBook();
    ASSERT_TRUE(d202->m_pPackage);
    // The package has a path although no file is there, so remembering that path would leave an
    // entry that cannot be opened. The book file path and the shelf item both have to name the
    // ncc.html.
    EXPECT_FALSE(QFileInfo::exists(d202->m_pPackage->GetPath()));
    EXPECT_EQ(d202->GetBookFilePath(), ncc);
    ASSERT_NE(d202->m_pShelfItem, nullptr);
    EXPECT_EQ(d202->m_pShelfItem->m_bstrPath, ncc);

    const QString a = MakeBook(QStringLiteral("a"));
    ASSERT_NE(m_pApp->OpenDocumentFile(a), nullptr);
    // Opening the other book puts the ncc.html on top. Opening it again from entry 0 closes that
    // other book, which goes on top in its turn, so the ncc.html is at 1 in the end.
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().value(0), ncc);
    m_opened.clear();
    m_pApp->OnOpenRecentFile(0);
    EXPECT_EQ(m_opened, QStringList{ncc + QStringLiteral(" | ")});
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().value(1), ncc);
}

// With the clean-up ahead, as the program with its window runs: the thread's event loop turned until the
// condition holds or the time is up.
void SpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Running out of time is not reported, so callers check their condition afterwards. A
    // condition that stays false makes this a plain wait of the given length with events still
    // handled.
    QElapsedTimer wall;
    wall.start();
    while (!done() && wall.elapsed() < timeoutMs)
    {
        // Handles what is pending, for 10 ms at most per round; the short sleep keeps the loop
        // from using a whole processor while the worker is busy.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// An ncc.html opened is cleaned on a worker first, with the text the book shows first: the call returns at
// once with the old book stopped and still open, and the book opens from the event loop, taking those
// clean-ups; the caller hears of the new document then.
TEST_F(COpenDocumentTest, AnNccFileIsCleanedAwayAndOpensFromTheEventLoop)
{
    VX_REQUIRE_FIXTURES();
    const QString ncc = CopyD202Book();
    ASSERT_FALSE(ncc.isEmpty());
    const QString a = MakeBook(QStringLiteral("a"));
    ASSERT_NE(m_pApp->OpenDocumentFile(a), nullptr);
    CLektoDoc* docA = m_pApp->GetActiveBook();
    m_opened.clear();
    m_prompt.Clear();
    // Set after the first book is open, so that just the ncc.html takes the way through the
    // worker. Tests that leave it off get their document straight from the call.
    m_pApp->m_bCleanHtmlAhead = true;

    QList<CLektoDoc*> heard;
    // Null does not mean failure here: the open is pending, which IsOpenPending tells apart. The
    // document comes later through the callback.
    EXPECT_EQ(m_pApp->OpenDocumentFile(ncc, [&heard](CLektoDoc* doc) { heard.append(doc); }), nullptr);
    EXPECT_TRUE(m_pApp->IsOpenPending());
    EXPECT_TRUE(m_opened.isEmpty());
    // The old book must stay usable until the new one opens, since the pending open can still be
    // dropped.
    EXPECT_EQ(m_pApp->GetActiveBook(), docA);
    EXPECT_TRUE(docA->m_bAlive);
    // The minute is just an upper limit; the loop ends as soon as nothing is pending.
    const QString trace = TraceOf([this] { SpinUntil([this] { return !m_pApp->IsOpenPending(); }, 60000); });
    ASSERT_FALSE(m_pApp->IsOpenPending());
    EXPECT_EQ(m_opened, QStringList{ncc + QStringLiteral(" | ")});
    // The open took the clean-ups made away: the ncc.html's and its text's, which the open imports first.
    for (const QString& file : {ncc, GetFolderPart(ncc) + QStringLiteral("content.html")})
        EXPECT_TRUE(trace.contains(QStringLiteral("The clean-up of \"%1\" was done ahead.").arg(file)))
            << qPrintable(file) << "\n"
            << qPrintable(trace);
    // The callback has to come once, with the document that is active by then; a second call would
    // give two entries.
    ASSERT_EQ(heard.size(), 1);
    ASSERT_NE(heard.front(), nullptr);
    EXPECT_EQ(heard.front(), m_pApp->GetActiveBook());
    EXPECT_EQ(heard.front()->GetBookFilePath(), ncc);
    EXPECT_FALSE(docA->m_bAlive);
    // The late switch leaves the same traces as a direct one: the old book is closed and on top of
    // the recent list.
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().value(0), a);
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << qPrintable(m_prompt.Texts().join(QLatin1Char('\n')));
}

// While a page is cleaned, the same request again is the same open, and a request for another book wins:
// that book opens at once and the page never does. A new book is such a later request too.
TEST_F(COpenDocumentTest, WhileAPageIsCleanedTheLaterRequestWins)
{
    const QString page = WriteLongPage();
    const QString b = MakeBook(QStringLiteral("b"));
    m_pApp->m_bCleanHtmlAhead = true;
    int heard = 0;
    // Both calls pass a callback, so a count of 0 at the end shows that neither is told anything
    // about an open that was dropped, not even with null.
    EXPECT_EQ(m_pApp->OpenDocumentFile(page, [&heard](CLektoDoc*) { ++heard; }), nullptr);
    EXPECT_EQ(m_pApp->OpenDocumentFile(page, [&heard](CLektoDoc*) { ++heard; }), nullptr);
    EXPECT_TRUE(m_pApp->IsOpenPending());
    QElapsedTimer wall;
    wall.start();
    ASSERT_NE(m_pApp->OpenDocumentFile(b), nullptr);
    // Well below the seconds the page needs, so the new open cannot have waited for the clean-up
    // to finish.
    EXPECT_LT(wall.elapsed(), 2000);
    EXPECT_FALSE(m_pApp->IsOpenPending());
    EXPECT_EQ(m_opened, QStringList{b + QStringLiteral(" | ")});
    // Gives a late result of the worker time to arrive through the event loop; the log must still
    // hold the second book alone.
    SpinUntil([] { return false; }, 300);
    EXPECT_EQ(m_opened, QStringList{b + QStringLiteral(" | ")});
    EXPECT_EQ(heard, 0);
    // Dropping the page is no error, so no message may mention it.
    for (const QString& text : m_prompt.Texts())
        EXPECT_FALSE(text.contains(QLatin1String("page.html"))) << qPrintable(text);
}

// The system ending the program while a long page is cleaned (seconds of work) drops the open at once: the
// clean-up stops and nothing opens.
TEST_F(COpenDocumentTest, TheProgramEndingWhileAPageIsCleanedDropsTheOpenAtOnce)
{
    const QString page = WriteLongPage();
    m_pApp->m_bCleanHtmlAhead = true;
    EXPECT_EQ(m_pApp->OpenDocumentFile(page), nullptr);
    // Lets the clean-up get going, so that ending the program interrupts running work. The assert
    // after it makes sure the page has not finished already.
    SpinUntil([] { return false; }, 100);
    ASSERT_TRUE(m_pApp->IsOpenPending());
    QElapsedTimer wall;
    wall.start();
    m_pApp->OnTermRequest();
    // The limit shows that the call does not sit out the clean-up of the long page.
    EXPECT_LT(wall.elapsed(), 1000);
    EXPECT_FALSE(m_pApp->IsOpenPending());
    SpinUntil([] { return false; }, 300);
    EXPECT_TRUE(m_opened.isEmpty());
    // No document exists either: it is not created before the clean-up is done.
    EXPECT_TRUE(m_docs.empty());
}

TEST_F(COpenDocumentTest, AMissingFileOrAFolderWithoutBooksIsSaidOnceAndNothingElseOpens)
{
    // A book beside the missing file: it is not what was asked for.
    MakeBook(QStringLiteral("shelf/one"));
    ASSERT_TRUE(QDir().mkpath(m_strFolder + QStringLiteral("empty")));
    const QString missing = m_strFolder + QStringLiteral("shelf/missing.opf");
    const QString gone = m_strFolder + QStringLiteral("gone/");
    const QString empty = m_strFolder + QStringLiteral("empty/");
    // A folder that does not exist is "not found", while one that exists without a book gets the
    // other message. "empty" and "empty/" must read the same, so the message names the folder with
    // its closing slash in both cases.
    const struct
    {
        QString request;
        QString message;
    } rows[] = {
        {missing, QStringLiteral("\"%1\" was not found.").arg(missing)},
        {gone, QStringLiteral("\"%1\" was not found.").arg(gone)},
        {m_strFolder + QStringLiteral("empty"), QStringLiteral("No book was found in \"%1\".").arg(empty)},
        {empty, QStringLiteral("No book was found in \"%1\".").arg(empty)},
    };
    for (const auto& row : rows)
    {
        m_prompt.Clear();
        EXPECT_EQ(m_pApp->OpenDocumentFile(row.request), nullptr) << qPrintable(row.request);
        // Comparing the whole list catches a second message as well as a wrong one.
        EXPECT_EQ(m_prompt.Texts(), QStringList{row.message}) << qPrintable(row.request);
        EXPECT_TRUE(m_docs.empty()) << qPrintable(row.request);
        // A failed request must not leave the folder beside it among the shelf's search paths,
        // where the book in it would turn up later.
        EXPECT_FALSE(m_pApp->m_pBookShelf->m_arrSearchPaths.contains(m_strFolder + QStringLiteral("shelf/")))
            << qPrintable(row.request);
    }
}

TEST_F(COpenDocumentTest, WithNobodyToAnswerQuittingWhileAudioIsBusyGoesOn)
{
    ASSERT_NE(m_pApp->OpenDocumentFile(MakeBook(QStringLiteral("a"))), nullptr);
    // The engine turns busy after the book is open, so that the open itself runs undisturbed and
    // its messages can be cleared.
    MakeTheEngineBusy();
    ASSERT_TRUE(theAudioCtl.IsBufferBusy(-1));
    m_prompt.Clear();
    // With this prompt in place nobody can answer, so the quit has to go on by itself: the result
    // is true, and the recording prompt sees no question.
    CUnattendedPrompt unattended;
    EXPECT_TRUE(m_pApp->SaveAllModified());
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
}

TEST_F(COpenDocumentTest, QuittingWhileAudioIsBusyAsksOnceAndCancelKeepsTheBook)
{
    // Without a book and with idle audio there is nothing to ask, so quitting is allowed silently.
    EXPECT_TRUE(m_pApp->SaveAllModified());
    EXPECT_TRUE(m_prompt.Texts().isEmpty());
    ASSERT_NE(m_pApp->OpenDocumentFile(MakeBook(QStringLiteral("a"))), nullptr);
    CLektoDoc* book = m_pApp->GetActiveBook();
    MakeTheEngineBusy();
    ASSERT_TRUE(theAudioCtl.IsBufferBusy(-1));
    m_prompt.Clear();
    // The answer is set beforehand because the question is asked and answered inside
    // SaveAllModified.
    m_prompt.Answer(EPromptAnswer::Cancel);
    EXPECT_FALSE(m_pApp->SaveAllModified());
    EXPECT_EQ(ReadSetting(kLoadRecent), 1);
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts().at(0).startsWith(QStringLiteral("The program is busy")));
    EXPECT_EQ(m_pApp->GetActiveBook(), book);
    // Cancel has to come before the close begins: a book already marked as closing would be of no
    // use to the user who stays.
    EXPECT_FALSE(book->m_bClosing);
    // The engine is still busy, so this shows that OK lets the quit go on without waiting for the
    // audio.
    m_prompt.Answer(EPromptAnswer::Ok);
    EXPECT_TRUE(m_pApp->SaveAllModified());
}

// The application with its main frame: the commands arrive through the frame's route, from the key table and
// the menus, and each book document opens in frames of its own.
class COpenCommandsTest : public COpenAppTest
{
protected:
    void SetUp() override
    {
        COpenAppTest::SetUp();
        // The application must exist first, as it owns the frame; the frame is loaded and shown so
        // that key, menu and window tests act on a real window.
        m_pApp->m_pMainFrame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(Frame().LoadFrame());
        Frame().resize(1000, 800);
        Frame().show();
    }
    void TearDown() override
    {
        if (m_pApp->m_pMainFrame)
        {
            // Each document's frames are closed before the main frame goes, and the base class
            // then releases the application with its documents, so no view outlives the document
            // it shows.
            for (const auto& doc : m_pApp->Documents())
                Frame().CloseDocumentFrames(*doc);
            m_pApp->m_pMainFrame.reset();
        }
        COpenAppTest::TearDown();
    }
    // Valid while the application holds its main frame, that is between SetUp and TearDown.
    CMainFrame& Frame() { return *m_pApp->m_pMainFrame; }
    // The package path of the active book, empty without one.
    QString ActivePackage()
    {
        const CLektoDoc* doc = m_pApp->GetActiveBook();
        // A book that has no package gives the same empty string as no book at all.
        return doc && doc->m_pPackage ? doc->m_pPackage->GetPath() : QString();
    }
    // The documents the frames show; each frame shows one.
    QList<const CLektoDoc*> FramedDocuments() const
    {
        QList<const CLektoDoc*> docs;
        // Sub-windows of other classes are passed over, and a document shown in several frames is
        // listed once, so the result can be compared with a list of documents.
        for (QMdiSubWindow* window : m_pApp->m_pMainFrame->MdiArea()->subWindowList())
            if (auto* child = qobject_cast<CChildFrame*>(window);
                child && !docs.contains(child->GetDocument()))
                docs.append(child->GetDocument());
        return docs;
    }
    // The File menu as it shows when opened.
    QMenu* OpenFileMenu()
    {
        for (QAction* top : Frame().menuBar()->actions())
            if (top->text() == QLatin1String("&File") && top->menu())
            {
                // The signal makes the program bring the menu up to date as on a real opening, but
                // without a popup that would wait for the user. Callers emit aboutToHide when they
                // are done with the menu.
                emit top->menu()->aboutToShow();
                return top->menu();
            }
        return nullptr;
    }

    // Answers the file and new-book dialogs from its fields and keeps an entry for each one shown,
    // which lets the tests count them.
    CScriptedDocDialogs m_dialogs;
};

TEST_F(COpenCommandsTest, CtrlOOpensTheChosenBookInItsOwnFrameAndReplacesTheOldOne)
{
    const QString a = MakeBook(QStringLiteral("a"));
    const QString b = MakeBook(QStringLiteral("b"));
    m_dialogs.m_strOpenFile = a;
    // The command has run to its end when this returns, so the results can be checked at once.
    // True says that the key was taken, not that a book was opened.
    ASSERT_TRUE(Frame().TranslateAccelerator(Qt::Key_O, Qt::ControlModifier));
    // One set of filters was recorded, so the file dialog came up once.
    ASSERT_EQ(m_dialogs.m_openFileFilters.size(), 1);
    EXPECT_EQ(ActivePackage(), a);
    ASSERT_EQ(m_pApp->Documents().size(), 1u);
    EXPECT_EQ(Frame().ActiveDocument(), m_pApp->Documents().back().get());
    EXPECT_EQ(Frame().CurrentMenu(), kMenuBook);

    m_dialogs.m_strOpenFile = b;
    ASSERT_TRUE(Frame().TranslateAccelerator(Qt::Key_O, Qt::ControlModifier));
    EXPECT_EQ(ActivePackage(), b);
    // Here the application owns the documents, and the replaced one has to be gone from its list
    // as well as from the frames.
    ASSERT_EQ(m_pApp->Documents().size(), 1u);
    EXPECT_EQ(FramedDocuments(), QList<const CLektoDoc*>{m_pApp->Documents().back().get()});
    EXPECT_EQ(m_pApp->m_pRecentFileList->Files().value(0), a);

    // Cancel in the file dialog: the open book stays as it was, in its frame.
    const CLektoDoc* open = m_pApp->Documents().back().get();
    // An empty file name stands for Cancel. Three recorded filters afterwards show that the dialog
    // did come up a third time, so the unchanged book is not the effect of a key that was ignored.
    m_dialogs.m_strOpenFile.clear();
    ASSERT_TRUE(Frame().TranslateAccelerator(Qt::Key_O, Qt::ControlModifier));
    EXPECT_EQ(m_dialogs.m_openFileFilters.size(), 3);
    EXPECT_EQ(ActivePackage(), b);
    ASSERT_EQ(m_pApp->Documents().size(), 1u);
    EXPECT_EQ(m_pApp->Documents().back().get(), open);
    EXPECT_TRUE(open->m_bAlive);
    EXPECT_EQ(FramedDocuments(), QList<const CLektoDoc*>{open});
}

TEST_F(COpenCommandsTest, CtrlNAsksForANewBookWithAFreshIdentifier)
{
    // Reports that no files were made, so the test cannot leave a new book behind.
    m_pApp->m_hooks.createBookFiles = [](CLektoDoc&, const SNewBookData&) { return false; };
    EXPECT_TRUE(Frame().QueryCommand(kCmdFileNew).bEnabled);
    ASSERT_TRUE(Frame().TranslateAccelerator(Qt::Key_N, Qt::ControlModifier));
    ASSERT_EQ(m_dialogs.m_newBookShown.size(), 1u);
    // The fixed prefix is followed by a GUID in braces, in capital hex digits: a group of 8, three
    // groups of 4 and one of 12.
    const QRegularExpression uid(QStringLiteral("^us_twk_\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"));
    EXPECT_TRUE(uid.match(m_dialogs.m_newBookShown.at(0).strUid).hasMatch())
        << qPrintable(m_dialogs.m_newBookShown.at(0).strUid);
    // Cancelled: nothing was made.
    EXPECT_TRUE(m_pApp->Documents().empty());
    ASSERT_TRUE(Frame().TranslateAccelerator(Qt::Key_N, Qt::ControlModifier));
    ASSERT_EQ(m_dialogs.m_newBookShown.size(), 2u);
    // The identifier is made anew for each dialog; keeping the one from a cancelled dialog would
    // fail here.
    EXPECT_NE(m_dialogs.m_newBookShown.at(1).strUid, m_dialogs.m_newBookShown.at(0).strUid);
}

TEST_F(COpenCommandsTest, TheFileMenuListsTheRecentFilesAndTheirItemsOpenThem)
{
    // Picks the items by command id and not by text, so the placeholder counts as well. Hidden
    // items are left out, as the user does not see them.
    const auto itemsOf = [](QMenu* menu)
    {
        QList<QAction*> items;
        for (QAction* action : menu->actions())
        {
            const int id = ActionCommand(action);
            if (id >= kCmdRecentFileFirst && id <= kCmdRecentFileLast && action->isVisible())
                items.append(action);
        }
        return items;
    };
    QMenu* menu = OpenFileMenu();
    ASSERT_NE(menu, nullptr);
    QList<QAction*> items = itemsOf(menu);
    // Without recent files the grey placeholder shows.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0)->text(), QStringLiteral("Recent File"));
    EXPECT_FALSE(items.at(0)->isEnabled());
    emit menu->aboutToHide();

    const QString a = MakeBook(QStringLiteral("a"));
    const QString b = MakeBook(QStringLiteral("b"));
    m_pApp->AddToRecentFileList(a);
    m_pApp->AddToRecentFileList(b);
    // The menu is opened again because its recent items are brought up to date on opening; the two
    // files were added after the first time.
    menu = OpenFileMenu();
    items = itemsOf(menu);
    ASSERT_EQ(items.size(), 2);
    const CRecentFileList& list = *m_pApp->m_pRecentFileList;
    for (int i = 0; i < 2; ++i)
    {
        // The item's place gives its command: the first item has kCmdRecentFileFirst and opens
        // entry 0. The file added last comes first, so item 0 is b and item 1 is a. The text
        // starts with the place as a shortcut, such as "&1 ".
        EXPECT_EQ(ActionCommand(items.at(i)), kCmdRecentFileFirst + i);
        EXPECT_EQ(items.at(i)->text(), QStringLiteral("&%1 ").arg(i + 1) + list.GetDisplayName(i));
        EXPECT_TRUE(items.at(i)->isEnabled());
        EXPECT_LE(list.GetDisplayName(i).size(), 30);
    }
    EXPECT_TRUE(list.GetDisplayName(1).endsWith(QStringLiteral("/a/book.opf")))
        << qPrintable(list.GetDisplayName(1));
    // Two files are listed, so the command for a third must be disabled even if it arrives by
    // another way than the menu.
    EXPECT_FALSE(Frame().QueryCommand(kCmdRecentFileFirst + 2).bEnabled);

    items.at(1)->trigger();
    emit menu->aboutToHide();
    EXPECT_EQ(ActivePackage(), a);
    // Opened again, the menu lists the files once each.
    EXPECT_EQ(itemsOf(OpenFileMenu()).size(), 2);
}

TEST(RecentFileList, LongPathsAreShortenedFromTheMiddle)
{
    // The limit for a shown name is 30 characters. The second path has 37 and keeps its first
    // folder, "...", and as many last folders as fit: 28 characters, where "talking/" would make
    // it 36. The fourth comes to exactly 30, which still fits. A file name is not cut, so the
    // third is shown without its folders although it has 38. An index past the end gives an empty
    // string.
    CRecentFileList list(QStringLiteral("RecentFiles"), QStringLiteral("FILE%d"), 8, 30);
    list.Files() = {QStringLiteral("/home/u/book.opf"),
                    QStringLiteral("/home/user/talking/books/two/ncc.html"),
                    QStringLiteral("/home/user/a-very-long-name-of-a-package-file.opf"),
                    QStringLiteral("relative/folder/with/a/long/name/b.opf")};
    EXPECT_EQ(list.GetDisplayName(0), QStringLiteral("/home/u/book.opf"));
    EXPECT_EQ(list.GetDisplayName(1), QStringLiteral("/home/.../books/two/ncc.html"));
    EXPECT_EQ(list.GetDisplayName(2), QStringLiteral("a-very-long-name-of-a-package-file.opf"));
    EXPECT_EQ(list.GetDisplayName(3), QStringLiteral("relative/.../a/long/name/b.opf"));
    EXPECT_EQ(list.GetDisplayName(4), QString());
}

TEST_F(COpenCommandsTest, ExitAndTheWindowCloseAskWhileAudioIsBusy)
{
    ASSERT_NE(m_pApp->OpenDocumentFile(MakeBook(QStringLiteral("a"))), nullptr);
    CLektoDoc* book = m_pApp->GetActiveBook();
    MakeTheEngineBusy();
    // (The made book's audio is no real audio: its view said so.)
    m_prompt.Clear();
    // Cancel is set before the command because the question is asked while the command runs.
    m_prompt.Answer(EPromptAnswer::Cancel);
    // True means that the command was handled, not that the program ended; the visible window and
    // the unchanged book show that the exit was called off.
    ASSERT_TRUE(Frame().RouteCommand(kCmdAppExit));
    ASSERT_EQ(m_prompt.Texts().size(), 1);
    EXPECT_TRUE(m_prompt.Texts().at(0).startsWith(QStringLiteral("The program is busy")));
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_EQ(m_pApp->GetActiveBook(), book);

    m_prompt.Answer(EPromptAnswer::Cancel);
    // Closing the window takes a way of its own, so it must ask again. close returns false when
    // the window refuses, and the count of texts goes from 1 to 2.
    EXPECT_FALSE(Frame().close());
    EXPECT_EQ(m_prompt.Texts().size(), 2);
    EXPECT_TRUE(Frame().isVisible());

    // The engine is still busy: OK alone is enough to let the window close.
    m_prompt.Answer(EPromptAnswer::Ok);
    EXPECT_TRUE(Frame().close());
    EXPECT_FALSE(Frame().isVisible());
}

} // namespace

// A close that waits for busy audio keeps the book until the buffers are free; the book goes after that.
TEST_F(COpenCommandsTest, ABookWhoseCloseWaitsForBusyAudioIsKeptUntilTheCloseFinishes)
{
    ASSERT_NE(m_pApp->OpenDocumentFile(MakeBook(QStringLiteral("a"))), nullptr);
    CLektoDoc* book = m_pApp->GetActiveBook();
    ASSERT_EQ(m_pApp->Documents().size(), 1u);
    MakeTheEngineBusy();
    // The close begins but cannot finish while buffers are busy, so the document is marked as
    // closing without being closed. The application has to keep it, as the audio notification
    // still needs it.
    m_pApp->CloseBookDocument(book);
    ASSERT_EQ(m_pApp->Documents().size(), 1u) << "the pending close keeps its document";
    EXPECT_TRUE(book->m_bClosing);
    EXPECT_FALSE(book->IsClosed());
    // Clearing the flag does not finish the close by itself; the document goes on when the next
    // audio notification reaches it.
    dynamic_cast<CBusyAudioEngine*>(theAudioCtl.GetEngine())->m_bBusy = false;
    book->OnAudioNotify(-1, 0, 0);
    // The document can still be asked here because the application lets go of it from the event
    // loop, not inside the document's own call. After the events below are processed, book must
    // not be used any more.
    EXPECT_TRUE(book->IsClosed());
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_pApp->Documents().empty());
}
