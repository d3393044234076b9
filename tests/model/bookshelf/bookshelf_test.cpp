/*
 * Saves a shelf to bookshelf.xml in a temporary folder, loads it into another CBookShelf and
 * checks what survived. Mark and Item build content with predictable strings, and ExpectSameMark
 * compares a loaded mark with a built one. The round-trip tests give each stage a shelf of its own
 * in a scoped block, so a later stage sees only what the file holds. They call Load before Save
 * even when no file exists yet. The cursor test works in memory, on a shelf that was never loaded.
 */
#include "model/bookshelf/bookshelf.h"

#include "model/common/prompt.h"
#include "tests/model/bookshelf/bookshelftestutil.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// The strings derive from the tag, so mixing up two marks or two fields fails a comparison: "b1"
// gives b1.mp3, nav_b1, page_b1, b1.smil#par_1 and b1.xml#t1.
BOOKMARK Mark(const QString& tag, int time)
{
    BOOKMARK mark;
    mark.m_nTime = time;
    mark.m_nPosition = 77; // never stored
    mark.m_bstrAudioSrc = tag + QStringLiteral(".mp3");
    mark.m_bstrNavRef = QStringLiteral("nav_") + tag;
    mark.m_bstrPageRef = QStringLiteral("page_") + tag;
    mark.m_bstrUri = tag + QStringLiteral(".smil#par_1");
    mark.m_bstrTextRef = tag + QStringLiteral(".xml#t1");
    mark.m_nTimeOffset = 1500;
    mark.m_bstrCharOffset = QStringLiteral("12");
    return mark;
}

// Bookmark i has the tag "b" plus i and the time 1000 * i: three of them are b0 at 0, b1 at 1000
// and b2 at 2000. The path is left unset.
std::unique_ptr<CBookShelfItem> Item(const QString& uid, const QString& title, int bookmarks)
{
    auto item = std::make_unique<CBookShelfItem>();
    item->m_bstrUid = uid;
    item->m_bstrTitle = title;
    item->m_titleAudio.m_bstrSrc = QStringLiteral("title.mp3");
    item->m_titleAudio.m_nClipBegin = 1000;
    item->m_titleAudio.m_nClipEnd = 2500;
    item->m_lastMark = Mark(QStringLiteral("last"), 61000);
    for (int i = 0; i < bookmarks; ++i)
        item->m_bookmarks.Add(std::make_unique<BOOKMARK>(Mark(QStringLiteral("b%1").arg(i), 1000 * i)));
    return item;
}

// Here a is the loaded mark and b the one it was built from. The last mark is stored without its
// time and audio source, so with bTimeAndAudio false these two must come back as 0 and an empty
// string.
void ExpectSameMark(const BOOKMARK& a, const BOOKMARK& b, bool bTimeAndAudio)
{
    EXPECT_EQ(a.m_nTime, bTimeAndAudio ? b.m_nTime : 0);
    EXPECT_EQ(a.m_bstrAudioSrc, bTimeAndAudio ? b.m_bstrAudioSrc : QString());
    // Mark sets 77, so 0 shows that the position did not travel through the file.
    EXPECT_EQ(a.m_nPosition, 0);
    EXPECT_EQ(a.m_bstrNavRef, b.m_bstrNavRef);
    EXPECT_EQ(a.m_bstrPageRef, b.m_bstrPageRef);
    EXPECT_EQ(a.m_bstrUri, b.m_bstrUri);
    EXPECT_EQ(a.m_bstrTextRef, b.m_bstrTextRef);
    EXPECT_EQ(a.m_nTimeOffset, b.m_nTimeOffset);
    EXPECT_EQ(a.m_bstrCharOffset, b.m_bstrCharOffset);
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder and no shelf
// file.
class BookShelfTest : public ::testing::Test
{
protected:
    QString ShelfPath() const { return m_dir.filePath(QStringLiteral("bookshelf.xml")); }

    CRecordingPrompt m_prompt;
    QTemporaryDir m_dir;
};

TEST_F(BookShelfTest, SaveLoadSaveKeepsEverything)
{
    // A twin of the item put on the shelf: that one is moved away, so the comparison needs its own
    // copy.
    const auto original = Item(QStringLiteral("uid-1"), QStringLiteral("A book"), 3);
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1); // no file yet: the template
        auto item = Item(QStringLiteral("uid-1"), QStringLiteral("A book"), 3);
        auto highlight = std::make_unique<HIGHLITESTRUCT>();
        highlight->start = Mark(QStringLiteral("hs"), 5000);
        highlight->end = Mark(QStringLiteral("he"), 9000);
        item->m_highlights.Add(std::move(highlight));
        shelf.InsertItemAtTop(std::move(item));
        ASSERT_EQ(shelf.Save(), 1);
    }
    const int paths = CountInFile(ShelfPath(), QStringLiteral("<path>"));
    EXPECT_EQ(paths, 1); // the shared books folder
    // The first round loads a file saved from built items, the second one saved from loaded items.
    // Whatever a rewrite loses or doubles shows up in the second.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        // An ASSERT, because the lines below dereference the first item.
        ASSERT_EQ(shelf.GetItemCount(), 1);
        const CBookShelfItem* item = shelf.GetFirstItem();
        EXPECT_EQ(item->m_bstrTitle, QStringLiteral("A book"));
        EXPECT_EQ(item->m_bstrUid, QStringLiteral("uid-1"));
        EXPECT_TRUE(item->m_bstrPath.isEmpty());
        EXPECT_EQ(item->m_titleAudio.m_bstrSrc, QStringLiteral("title.mp3"));
        EXPECT_EQ(item->m_titleAudio.m_nClipBegin, 1000);
        EXPECT_EQ(item->m_titleAudio.m_nClipEnd, 2500);
        ExpectSameMark(item->m_lastMark, original->m_lastMark, false);
        ASSERT_EQ(item->m_bookmarks.GetSize(), 3);
        for (int i = 0; i < 3; ++i)
            ExpectSameMark(*item->m_bookmarks.GetAt(i), *original->m_bookmarks.GetAt(i), true);
        ASSERT_EQ(item->m_highlights.GetSize(), 1);
        // A highlight's ends keep their time, as bookmarks do and the last mark does not.
        EXPECT_EQ(item->m_highlights.GetAt(0)->start.m_nTime, 5000);
        EXPECT_EQ(item->m_highlights.GetAt(0)->end.m_bstrUri, QStringLiteral("he.smil#par_1"));
        ASSERT_EQ(shelf.Save(), 1);
        EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<path>")), paths);
        // The closing bracket keeps the bookmarkSet element out of this count. That element
        // carries attributes, so its own search below leaves the bracket off.
        EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<bookmark>")), 3);
        EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<highlite>")), 1);
        EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<bookmarkSet")), 1);
    }
}

// Both items have uid-1, and the file holds one element for it. The newer item is inserted last
// and lies on top, so its title, last mark and 2 bookmarks must survive; adding up both items'
// bookmarks would give 3.
TEST_F(BookShelfTest, ItemsOfOneUidWriteTheTopOnesMarks)
{
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        auto older = Item(QStringLiteral("uid-1"), QStringLiteral("Old title"), 1);
        older->m_lastMark.m_bstrUri = QStringLiteral("old.smil#p");
        auto newer = Item(QStringLiteral("uid-1"), QStringLiteral("New title"), 2);
        newer->m_lastMark.m_bstrUri = QStringLiteral("new.smil#p");
        shelf.InsertItemAtTop(std::move(older));
        shelf.InsertItemAtTop(std::move(newer));
        // The element is written once, by the item on top: the older one never overwrites it.
        ASSERT_EQ(shelf.Save(), 1);
    }
    EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<bookmarkSet")), 1);
    CBookShelf shelf;
    ASSERT_EQ(shelf.Load(ShelfPath()), 1);
    ASSERT_EQ(shelf.GetItemCount(), 1);
    EXPECT_EQ(shelf.GetFirstItem()->m_bstrTitle, QStringLiteral("New title"));
    EXPECT_EQ(shelf.GetFirstItem()->m_lastMark.m_bstrUri, QStringLiteral("new.smil#p"));
    EXPECT_EQ(shelf.GetFirstItem()->m_bookmarks.GetSize(), 2);
}

// Removing a book takes it off the shelf, but its bookmarkSet stays in the file. uid-a has 1
// bookmark and uid-b has 2, so after both removals the file still holds 2 sets and 3 bookmarks.
TEST_F(BookShelfTest, RemovedBooksStayRemovedAndKeepTheirMarks)
{
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        shelf.InsertItemAtTop(Item(QStringLiteral("uid-a"), QStringLiteral("A"), 1));
        shelf.InsertItemAtTop(Item(QStringLiteral("uid-b"), QStringLiteral("B"), 2));
        ASSERT_EQ(shelf.Save(), 1);
    }
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        ASSERT_EQ(shelf.GetItemCount(), 2);
        ASSERT_EQ(shelf.RemoveItemAt(0), 1);
        ASSERT_EQ(shelf.Save(), 1);
    }
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        ASSERT_EQ(shelf.GetItemCount(), 1);
        ASSERT_EQ(shelf.RemoveItemAt(0), 1);
        // The last one: the file is still written, to record it.
        ASSERT_EQ(shelf.Save(), 1);
    }
    CBookShelf shelf;
    ASSERT_EQ(shelf.Load(ShelfPath()), 1);
    EXPECT_EQ(shelf.GetItemCount(), 0);
    EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<bookmarkSet")), 2);
    EXPECT_EQ(CountInFile(ShelfPath(), QStringLiteral("<bookmark>")), 3);

    // The book comes back with its marks.
    const QString package = WriteZ3986Book(m_dir.filePath(QStringLiteral("b")), QStringLiteral("b"),
                                           QStringLiteral("uid-b"), QStringLiteral("B"));
    ASSERT_EQ(shelf.AddBook(package, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.GetItemCount(), 1);
    // The package written above contains no marks, so these can come only from the element kept in
    // the file.
    EXPECT_EQ(shelf.GetFirstItem()->m_bookmarks.GetSize(), 2);
    EXPECT_EQ(shelf.GetFirstItem()->m_lastMark.m_bstrNavRef, QStringLiteral("nav_last"));
    ASSERT_EQ(shelf.Save(), 1);
    // Adding the book again must also undo the record of its removal, or this load would leave it
    // out. uid-a stays off the shelf.
    CBookShelf again;
    ASSERT_EQ(again.Load(ShelfPath()), 1);
    ASSERT_EQ(again.GetItemCount(), 1);
    EXPECT_EQ(again.GetFirstItem()->m_bstrUid, QStringLiteral("uid-b"));
}

// Without a file Load succeeds, but Save gives 0 and creates nothing. An emptied shelf differs: it
// has removals to record.
TEST_F(BookShelfTest, EmptyShelfIsNotSaved)
{
    CBookShelf shelf;
    ASSERT_EQ(shelf.Load(ShelfPath()), 1);
    EXPECT_EQ(shelf.Save(), 0);
    EXPECT_FALSE(QFile::exists(ShelfPath()));
}

// After a failed Load, Save refuses to write, so the marks in a damaged file are not replaced by a
// nearly empty shelf.
TEST_F(BookShelfTest, UnreadableFileIsKept)
{
    // None of the three elements is closed, so the text is not well-formed XML.
    const QByteArray broken = "<bookshelf><collection><bookmarkSet uid='x'>";
    WriteBytes(ShelfPath(), broken);
    CBookShelf shelf;
    EXPECT_EQ(shelf.Load(ShelfPath()), 0);
    EXPECT_EQ(shelf.GetItemCount(), 0);
    EXPECT_TRUE(shelf.m_arrSearchPaths.isEmpty());
    EXPECT_EQ(shelf.Save(), 0);
    // With an item on the shelf, emptiness can no longer be the reason why Save gives 0.
    shelf.InsertItemAtTop(Item(QStringLiteral("uid-1"), QStringLiteral("A"), 0));
    EXPECT_EQ(shelf.Save(), 0);
    QFile file(ShelfPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken);
}

// The shelf keeps 256 characters of a title while the package holds all 300. Adding the package
// again must match the shortened title; comparing it with the full one would give a second item.
TEST_F(BookShelfTest, LongTitleIsCutAndFoundAgain)
{
    const QString title(300, QLatin1Char('t'));
    const QString package = WriteZ3986Book(m_dir.filePath(QStringLiteral("long")), QStringLiteral("long"),
                                           QStringLiteral("uid-long"), title);
    {
        CBookShelf shelf;
        ASSERT_EQ(shelf.Load(ShelfPath()), 1);
        ASSERT_EQ(shelf.AddBook(package, CBookShelf::kKindPackage), 1);
        // The package has no such URI, so finding it at the end proves that the stored item was
        // reused.
        shelf.GetFirstItem()->m_lastMark.m_bstrUri = QStringLiteral("x.smil#p9");
        ASSERT_EQ(shelf.Save(), 1);
        EXPECT_EQ(shelf.GetFirstItem()->m_bstrTitle.size(), 256);
    }
    CBookShelf shelf;
    ASSERT_EQ(shelf.Load(ShelfPath()), 1);
    ASSERT_EQ(shelf.GetItemCount(), 1);
    EXPECT_EQ(shelf.GetFirstItem()->m_bstrTitle, title.left(256));
    ASSERT_EQ(shelf.AddBook(package, CBookShelf::kKindPackage), 1);
    ASSERT_EQ(shelf.GetItemCount(), 1);
    EXPECT_EQ(shelf.GetFirstItem()->m_bstrPath, package);
    EXPECT_EQ(shelf.GetFirstItem()->m_lastMark.m_bstrUri, QStringLiteral("x.smil#p9"));
}

TEST_F(BookShelfTest, CursorWalksAndStaysOnItsItem)
{
    CBookShelf shelf;
    EXPECT_EQ(shelf.GetFirstItem(), nullptr);
    EXPECT_EQ(shelf.GetCurrentItem(), nullptr);
    // Each insert goes on top, so the shelf reads a, b, c.
    for (const char* title : {"c", "b", "a"})
        shelf.InsertItemAtTop(Item(QString::fromLatin1(title), QString::fromLatin1(title), 0));
    EXPECT_EQ(shelf.GetLastItem()->m_bstrTitle, QStringLiteral("c"));
    // Stepping past the end gives null and leaves the cursor on the last item, index 2.
    EXPECT_EQ(shelf.GetNextItem(), nullptr);
    EXPECT_EQ(shelf.m_nCurrent, 2);
    EXPECT_EQ(shelf.GetFirstItem()->m_bstrTitle, QStringLiteral("a"));
    EXPECT_EQ(shelf.GetPrevItem(), nullptr);
    EXPECT_EQ(shelf.GetItemAt(3), nullptr);
    // GetItemAt moves the cursor too, here from 0 to 2, and the next check relies on it. An index
    // out of range, as above, gives null.
    EXPECT_EQ(shelf.GetItemAt(2)->m_bstrTitle, QStringLiteral("c"));
    // Removing an item before the cursor keeps the cursor on the same item.
    EXPECT_EQ(shelf.RemoveItemAt(0), 1);
    EXPECT_EQ(shelf.GetCurrentItem()->m_bstrTitle, QStringLiteral("c"));
    EXPECT_EQ(shelf.RemoveItemAt(5), 0);
    // A matching identifier with another title is not the book.
    EXPECT_EQ(shelf.FindAndPromoteItem(QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("/p")), 0);
    // The failed search changed no order: b is still on top.
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrTitle, QStringLiteral("b"));
    // Identifier and title both match now, so the item moves to the top and takes the given path.
    EXPECT_EQ(shelf.FindAndPromoteItem(QStringLiteral("c"), QStringLiteral("c"), QStringLiteral("/p")), 1);
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrTitle, QStringLiteral("c"));
    EXPECT_EQ(shelf.GetItemAt(0)->m_bstrPath, QStringLiteral("/p"));
}
} // namespace
