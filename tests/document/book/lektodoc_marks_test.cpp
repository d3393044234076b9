/*
 * Checks how a book document sets, orders, finds, removes and lists its bookmarks, and how it
 * records the last reading position. The fixture binds the document to one shelf entry, and the
 * tests work on that entry's own bookmark list. A position comes either from a single clip with
 * audio on, where moves compare times, or from the current par of a small SMIL file, where a
 * "bookmark" attribute holds an index into the list. That attribute has to follow every change of
 * the list, so several tests read both sides after one command.
 */
#include "document/book/lektodoc.h"

#include "document/audio/audioctl.h"
#include "document/book/docids.h"
#include "model/bookshelf/bookshelf.h"
#include "model/common/appcore.h"
#include "model/common/helpers.h"
#include "model/nav/navpoint.h"
#include "model/nav/pagepoint.h"
#include "model/smil/smil.h"
#include "tests/document/book/doctestutil.h"
#include "tests/platform/audio/audiotestfiles.h"

#include <gtest/gtest.h>

namespace
{

class CMarksTest : public CDocTest
{
protected:
    // The document gets the same title and identifier as the shelf item because GetBookmarkData
    // finds the entry by them. With a different title the lookup fails, as the last test of this
    // fixture shows.
    void SetUp() override
    {
        CDocTest::SetUp();
        auto item = std::make_unique<CBookShelfItem>();
        item->m_bstrTitle = QStringLiteral("Book");
        item->m_bstrUid = QStringLiteral("UID-1");
        m_shelf.InsertItemAtTop(std::move(item));
        m_fakes.application.m_pBookShelf = &m_shelf;
        m_pDoc->m_bstrTitle = QStringLiteral("Book");
        m_pDoc->m_bstrUid = QStringLiteral("UID-1");
        // Sets m_pShelfItem, which Marks() follows without a check. A fatal failure in SetUp keeps
        // the test body from running, so no test starts without an entry.
        ASSERT_TRUE(m_pDoc->GetBookmarkData());
    }
    void TearDown() override
    {
        // The application holds a plain pointer to a member of this fixture. It is cleared before
        // the base class tears down, so nothing done there can reach the shelf through it.
        m_fakes.application.m_pBookShelf = nullptr;
        CDocTest::TearDown();
    }

    // Usable only while m_pShelfItem is set; the tests that set it to null do so after their last
    // use of the list.
    CBookmarkList& Marks() { return m_pDoc->m_pShelfItem->m_bookmarks; }
    // The current position as book time: one clip starting at that time.
    void StandAt(int bookMs)
    {
        // Clips of an earlier call go first, so that index 0 below names the new clip. The start
        // time given comes back unchanged as the bookmark's time: StandAt(5000) followed by the
        // set command yields a bookmark at 5000.
        m_pDoc->m_clips.DeleteAll();
        auto clip = std::make_unique<AUDIOINFO>();
        clip->m_bstrSrc = QStringLiteral("/book/a.wav");
        clip->m_nClipEnd = 1000;
        clip->m_nPosition = bookMs;
        m_pDoc->m_clips.Add(std::move(clip));
        m_pDoc->m_nClip = 0;
        // With audio on, next and prior compare book times. Without it they go by the marks on the
        // pars.
        m_pDoc->m_bHasAudio = true;
    }
    // Appends in call order without sorting by time, and leaves the SMIL marks alone. A test that
    // needs marks on the pars calls MarkBookmarksInSmil afterwards.
    void AddMark(int timeMs, const QString& uri = QString())
    {
        auto mark = std::make_unique<BOOKMARK>();
        mark->m_nTime = timeMs;
        mark->m_bstrUri = uri;
        Marks().Add(std::move(mark));
    }
    std::vector<int> Times()
    {
        std::vector<int> times;
        for (int i = 0; i < Marks().GetSize(); ++i)
            times.push_back(Marks().GetAt(i)->m_nTime);
        return times;
    }
    // Three pars p1..p3 in "book.smil" with p1 current.
    void OpenSmil()
    {
        // The file name matters: a bookmark's address is this name without its folder, then # and
        // the par's id, and the tests write such addresses by hand.
        const QString path = MakeTestFolder(QStringLiteral("marks")) + QStringLiteral("/book.smil");
        ASSERT_TRUE(
            WriteTextFile(path, SmilText(QStringLiteral("<seq id=\"s1\"><par id=\"p1\"/><par id=\"p2\"/>"
                                                        "<par id=\"p3\"/></seq>"))));
        m_pDoc->m_pSmil = std::make_unique<CSmil>();
        ASSERT_GT(m_pDoc->m_pSmil->Open(path), 0);
        GoTo(QStringLiteral("p1"));
    }
    void GoTo(const QString& par) { m_pDoc->m_pSmil->SetCurrentNode(m_pDoc->m_pSmil->GetParNode(par)); }
    QString MarkOf(const QString& par)
    {
        // The attribute holds the zero-based list index as text. A par without a bookmark gives an
        // empty string, which differs from "0", the first bookmark.
        return m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetParNode(par), QStringLiteral("bookmark"));
    }

    CBookShelf m_shelf;
};

} // namespace

// The command inserts by time, whatever the order of the calls: 5000 goes in front of 10000 and
// 20000, then 15000 goes between those two.
TEST_F(CMarksTest, SetBookmarkKeepsTimeOrder)
{
    OpenSmil();
    StandAt(10000);
    m_pDoc->OnCommand(kCmdSetBookmark);
    StandAt(20000);
    m_pDoc->OnCommand(kCmdSetBookmark);
    StandAt(5000);
    m_pDoc->OnCommand(kCmdSetBookmark);
    StandAt(15000);
    m_pDoc->OnCommand(kCmdSetBookmark);
    EXPECT_EQ(Times(), (std::vector<int>{5000, 10000, 15000, 20000}));
    // Index 0 is the bookmark at 5000 ms, the third one set. Its audio source has lost the folder:
    // /book/a.wav is kept as a.wav.
    const BOOKMARK* mark = Marks().GetAt(0);
    EXPECT_EQ(mark->m_bstrUri, QStringLiteral("book.smil#p1"));
    EXPECT_EQ(mark->m_bstrAudioSrc, QStringLiteral("a.wav"));
    EXPECT_EQ(mark->m_bstrCharOffset, QStringLiteral("0"));
    // Every bookmark points at p1: the par carries the last index marked.
    EXPECT_EQ(MarkOf(QStringLiteral("p1")), QStringLiteral("3"));
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified()) << "bookmark marks are working attributes";
}

// Next wants a bookmark more than 5 ms ahead, prior one more than 2 s behind. Without these gaps a
// move could land on the bookmark the reader is already standing at.
TEST_F(CMarksTest, NextAndPriorKeepTheirDistanceFromThePosition)
{
    AddMark(10000);
    AddMark(20000);
    struct SRow
    {
        const char* name;
        int nPosition;
        int nNext;
        int nPrior;
    };
    // At 9995 the first bookmark is 5 ms ahead, too near, so next gives index 1; at 9994 it is 6
    // ms ahead and index 0 is taken. At 11999 it lies 1999 ms back and prior finds none; at 12001
    // it lies 2001 ms back and is found.
    const SRow rows[] = {
        {"5 ms before the first", 9995, 1, -1},
        {"6 ms before the first", 9994, 0, -1},
        {"less than 2 s after the first", 11999, 1, -1},
        {"more than 2 s after the first", 12001, 1, 0},
        {"after the last", 30000, -2, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        StandAt(row.nPosition);
        EXPECT_EQ(m_pDoc->NextBookmark(), row.nNext);
        EXPECT_EQ(m_pDoc->PriorBookmark(), row.nPrior);
    }
    // Only the document's link is cut; the shelf still owns the item. Both searches then answer as
    // if nothing were found, and their codes differ: -2 for next, -1 for prior.
    m_pDoc->m_pShelfItem = nullptr;
    EXPECT_EQ(m_pDoc->NextBookmark(), -2);
    EXPECT_EQ(m_pDoc->PriorBookmark(), -1);
}

// Here the moves read list indexes off the pars. Removing one bookmark shifts the later ones, so
// their marks have to be rewritten, or p3 would still say 2 in a list of two.
TEST_F(CMarksTest, ClearThenMoveWithoutAudioUsesTheNewIndexes)
{
    OpenSmil();
    AddMark(1000, QStringLiteral("book.smil#p1"));
    AddMark(2000, QStringLiteral("book.smil#p2"));
    // The file name is matched without regard to case: this address still marks p3 in book.smil.
    AddMark(3000, QStringLiteral("BOOK.SMIL#p3"));
    m_pDoc->MarkBookmarksInSmil();
    EXPECT_EQ(MarkOf(QStringLiteral("p3")), QStringLiteral("2"));

    // The clear command removes the bookmark at the current index. With index 0 gone, 2000 and
    // 3000 move down to 0 and 1.
    Marks().m_nCurBookmark = 0;
    m_pDoc->OnCommand(kCmdClearBookmark);
    ASSERT_EQ(Times(), (std::vector<int>{2000, 3000}));
    EXPECT_EQ(MarkOf(QStringLiteral("p1")), QString()) << "the removed bookmark's mark is gone";
    EXPECT_EQ(MarkOf(QStringLiteral("p2")), QStringLiteral("0"));
    EXPECT_EQ(MarkOf(QStringLiteral("p3")), QStringLiteral("1"));

    // From p2 the only earlier par is p1, whose mark was removed, so prior finds none; p3 ahead
    // carries index 1.
    GoTo(QStringLiteral("p2"));
    EXPECT_EQ(m_pDoc->PriorBookmark(), -1);
    EXPECT_EQ(m_pDoc->NextBookmark(), 1);
    // An index the file holds but the list no longer does means none.
    m_pDoc->m_pSmil->SetAttribute(m_pDoc->m_pSmil->GetParNode(QStringLiteral("p3")),
                                  QStringLiteral("bookmark"), QStringLiteral("5"));
    EXPECT_EQ(m_pDoc->NextBookmark(), -2);

    Marks().m_nCurBookmark = 7;
    m_pDoc->OnCommand(kCmdClearBookmark);
    EXPECT_EQ(Marks().GetSize(), 2) << "a current index outside the list removes nothing";
    // -2 is also what NextBookmark returns when it finds nothing, so this value must not be taken
    // for a position in the list.
    Marks().m_nCurBookmark = -2;
    m_pDoc->OnCommand(kCmdClearBookmark);
    EXPECT_EQ(Marks().GetSize(), 2);
}

// When no earlier par of the open file has a mark, the search goes back through the spine and
// takes the last bookmark that points into the nearest earlier file.
TEST_F(CMarksTest, PriorWithoutAudioSearchesTheEarlierSpineFiles)
{
    OpenSmil();
    m_pDoc->m_spine = {CSmilSequence(0, QStringLiteral("a.smil")), CSmilSequence(1, QStringLiteral("b.smil")),
                       CSmilSequence(2, QStringLiteral("book.smil"))};
    m_pDoc->m_nSpineIndex = 2;
    // From spine index 2 the file before is b.smil with bookmark 2. From index 1 it is a.smil,
    // which has bookmarks 0 and 1, and the later one wins. From index 0 no file is left, hence -1.
    // The test writes neither a.smil nor b.smil; the addresses alone decide.
    AddMark(1000, QStringLiteral("a.smil#x"));
    AddMark(2000, QStringLiteral("a.smil#y"));
    AddMark(3000, QStringLiteral("b.smil#z"));
    m_pDoc->MarkBookmarksInSmil();
    EXPECT_EQ(m_pDoc->PriorBookmark(), 2);
    m_pDoc->m_nSpineIndex = 1;
    EXPECT_EQ(m_pDoc->PriorBookmark(), 1);
    m_pDoc->m_nSpineIndex = 0;
    EXPECT_EQ(m_pDoc->PriorBookmark(), -1);
}

// While a navigation is pending the stored offset is not the buffer position but a code: -1 near
// the clip's end, 0 otherwise. With nothing pending the buffer position is stored as it is.
TEST_F(CMarksTest, LastPositionOffsetWithAVolumeChangePending)
{
    OpenSmil();
    const QString tone = WriteToneWav(QStringLiteral("marks-last.wav"), 4000);
    m_pDoc->m_nMainBuffer = theAudioCtl.CreateBuffer();
    ASSERT_EQ(theAudioCtl.Load(m_pDoc->m_nMainBuffer, tone, 0), 1);
    for (int begin : {0, 1000, 2000})
    {
        auto clip = std::make_unique<AUDIOINFO>();
        clip->m_bstrSrc = tone;
        clip->m_nClipBegin = begin;
        clip->m_nClipEnd = begin + 1000;
        m_pDoc->m_clips.Add(std::move(clip));
    }
    // The current clip runs from 2000 to 3000 ms. Position 2990 is 10 ms from its end and gives -1
    // when pending; 2970 is 30 ms away and gives 0.
    m_pDoc->m_nClip = 2;
    m_pDoc->m_bComplete = true;
    m_pDoc->m_currentText.m_bstrSrc = QStringLiteral("/book/text.xml");
    m_pDoc->m_currentText.m_bstrId = QStringLiteral("t7");
    struct SRow
    {
        const char* name;
        int nPending;
        int nBufferMs;
        int nOffset;
    };
    const SRow rows[] = {
        {"pending, in the last 20 ms", 2, 2990, -1},
        {"pending, before the last 20 ms", 3, 2970, 0},
        {"nothing pending", 0, 2990, 2990},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        TheAppCore().m_nPendingNavigation = row.nPending;
        theAudioCtl.SetPosition(m_pDoc->m_nMainBuffer, row.nBufferMs);
        m_pDoc->UpdateLastMark();
        EXPECT_EQ(m_pDoc->m_pShelfItem->m_lastMark.m_nTimeOffset, row.nOffset);
    }
    // The value belongs to the application core, not to this fixture, so it is put back before
    // other checks run.
    TheAppCore().m_nPendingNavigation = 0;
    // A reference, so the later UpdateLastMark calls show through it.
    const BOOKMARK& last = m_pDoc->m_pShelfItem->m_lastMark;
    EXPECT_EQ(last.m_bstrUri, QStringLiteral("book.smil#p1"));
    EXPECT_EQ(last.m_bstrTextRef, QStringLiteral("text.xml#t7"));
    // Each call saves the shelf once: three rows make three saves, and the call with an explicit
    // address below makes the fourth.
    EXPECT_EQ(m_fakes.application.m_nShelfSaves, 3);

    m_pDoc->UpdateLastMark(QStringLiteral("other.smil#p9"));
    EXPECT_EQ(last.m_bstrUri, QStringLiteral("other.smil#p9"));
    m_pDoc->m_bComplete = false;
    m_pDoc->UpdateLastMark();
    EXPECT_EQ(m_fakes.application.m_nShelfSaves, 4) << "an incomplete book writes no last position";
}

// A line holds number, page, time and heading, separated by tabs, with a dash for what is absent.
// The heading is cut after 25 characters, which ends this one at "tha".
TEST_F(CMarksTest, BookmarkListLinesWithAndWithoutPageAndHeading)
{
    m_pDoc->m_navMap.SetRootNavPoint(std::make_unique<CNavPoint>());
    auto point = std::make_unique<CNavPoint>();
    point->m_bstrId = QStringLiteral("n1");
    point->m_label.m_bstrText = QStringLiteral("A heading much longer than twenty-five characters");
    m_pDoc->m_navMap.AppendNavPoint(std::move(point));
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = QStringLiteral("pg5");
    page->m_label.m_bstrText = QStringLiteral("5");
    m_pDoc->m_pageMap.Add(std::move(page));
    AddMark(61000);
    AddMark(1000);
    Marks().GetAt(1)->m_bstrNavRef = QStringLiteral("n1");
    Marks().GetAt(1)->m_bstrPageRef = QStringLiteral("pg5");
    // The time shown is the bookmark's time plus its offset: 1000 + 500 = 1500 ms.
    Marks().GetAt(1)->m_nTimeOffset = 500;

    QHash<const BOOKMARK*, QString> lines;
    m_pDoc->m_bHasAudio = true;
    EXPECT_EQ(m_pDoc->MakeBookmarkList(lines, Marks()), 2);
    EXPECT_EQ(lines.value(Marks().GetAt(0)), QStringLiteral("1\t - \t%1\t - ").arg(MsToClockText(61000)));
    EXPECT_EQ(lines.value(Marks().GetAt(1)),
              QStringLiteral("2\t5\t%1\tA heading much longer tha").arg(MsToClockText(1500)));
    lines.clear();
    m_pDoc->m_bHasAudio = false;
    m_pDoc->MakeBookmarkList(lines, Marks());
    EXPECT_EQ(lines.value(Marks().GetAt(0)), QStringLiteral("1\t - \t - \t - "));
}

// The list and clear commands need only some bookmark to exist. Prior and next are enabled by the
// same search the move makes, so a command that is enabled also has somewhere to go.
TEST_F(CMarksTest, MarkCommandsAreEnabledWhenTheirMoveFindsAMarkFromThePosition)
{
    struct SRow
    {
        const char* name;
        std::vector<int> marks;
        int nPosition;
        // The mark last moved to, which says nothing of where the reader is now.
        int nCurrent;
        bool bList;
        bool bPrior;
        bool bNext;
    };
    // In the row just after the first, 11000 is only 1000 ms past 10000, less than the 2 s prior
    // asks for, so prior is off although a bookmark lies behind.
    const SRow rows[] = {
        {"no bookmarks", {}, 5000, 0, false, false, false},
        {"before the only one", {10000}, 5000, 0, true, false, true},
        {"well after the only one", {10000}, 15000, 0, true, true, false},
        {"before both, the last moved to", {10000, 20000}, 5000, 1, true, false, true},
        {"between them, the first moved to", {10000, 20000}, 15000, 0, true, true, true},
        {"just after the first", {10000, 20000}, 11000, 0, true, false, true},
        {"after both, the first moved to", {10000, 20000}, 30000, 0, true, true, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        Marks().DeleteAll();
        for (const int time : row.marks)
            AddMark(time);
        Marks().m_nCurBookmark = row.nCurrent;
        StandAt(row.nPosition);
        // One state object serves all four queries, so each update has to write bEnabled itself
        // instead of relying on a default.
        SCmdState state;
        m_pDoc->OnUpdateCommand(kCmdBookmarkList, state);
        EXPECT_EQ(state.bEnabled, row.bList);
        m_pDoc->OnUpdateCommand(kCmdClearBookmark, state);
        EXPECT_EQ(state.bEnabled, row.bList);
        m_pDoc->OnUpdateCommand(kCmdPriorMark, state);
        EXPECT_EQ(state.bEnabled, row.bPrior);
        EXPECT_EQ(state.bEnabled, m_pDoc->PriorBookmark() >= 0) << "the state and the move disagree";
        m_pDoc->OnUpdateCommand(kCmdNextMark, state);
        EXPECT_EQ(state.bEnabled, row.bNext);
        EXPECT_EQ(state.bEnabled, m_pDoc->NextBookmark() >= 0) << "the state and the move disagree";
    }
    m_pDoc->m_pShelfItem = nullptr;
    SCmdState state;
    m_pDoc->OnUpdateCommand(kCmdNextMark, state);
    EXPECT_FALSE(state.bEnabled);
}

TEST_F(CMarksTest, TheEntryIsFoundByIdentifierAndTitleAndRemoved)
{
    // The identifier still matches, but the title does not. A failed lookup also drops the link to
    // the entry found before.
    m_pDoc->m_bstrTitle = QStringLiteral("Other");
    EXPECT_FALSE(m_pDoc->GetBookmarkData());
    EXPECT_EQ(m_pDoc->m_pShelfItem, nullptr);
    m_pDoc->m_bstrTitle = QStringLiteral("Book");
    ASSERT_TRUE(m_pDoc->GetBookmarkData());
    // Removing the entry takes the item off the shelf, so the document must let go of its pointer
    // as well.
    m_pDoc->RemoveBookshelfEntry();
    EXPECT_EQ(m_pDoc->m_pShelfItem, nullptr);
    EXPECT_EQ(m_shelf.GetItemCount(), 0);
}
