// The edited text of the XML source view applied to the book file of its kind.
#include "document/book/lektodoc.h"

#include "model/bookshelf/bookshelf.h"
#include "model/bookshelf/bookshelfitem.h"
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

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// The children are pasted in as ready-made XML after the content element, so a nested point is
// built first and passed to its parent. Nothing is escaped: labels and refs must already be valid
// XML.
QString SourceNavPoint(const QString& id, const QString& label, const QString& src,
                       const QString& children = {})
{
    return QStringLiteral("<navPoint id=\"%1\" class=\"h1\"><navLabel><text>%2</text></navLabel>"
                          "<content src=\"%3\"/>%4</navPoint>")
        .arg(id, label, src, children);
}

// The label fills both the value attribute and the visible text, so the page "2" has value 2 and
// reads "2".
QString SourcePageTarget(const QString& id, const QString& label, const QString& src)
{
    return QStringLiteral("<pageTarget id=\"%1\" type=\"normal\" value=\"%2\"><navLabel><text>%2</text>"
                          "</navLabel><content src=\"%3\"/></pageTarget>")
        .arg(id, label, src);
}

// Headings n1 (a.smil#p1), n2 (b.smil#p1) with n2a (b.smil#p2) under it, n3 (c.smil#p1); pages 1 and 2 at
// a.smil#p1 and b.smil#p2.
QString SourceNcxText()
{
    // Putting n2a inside n2 gives the tree two levels, as the dtb:depth meta states. Four pars are
    // pointed at, and b.smil#p2 by both a heading and a page, which the test that deletes both
    // relies on.
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx v1.1.0//EN\" \"ncx110.dtd\">\n"
                          "<ncx version=\"1.1.0\" lang=\"en\"><head><meta name=\"dtb:depth\" content=\"2\"/>"
                          "</head><docTitle><text>Book</text></docTitle><navMap>") +
           SourceNavPoint(QStringLiteral("n1"), QStringLiteral("Part one"), QStringLiteral("a.smil#p1")) +
           SourceNavPoint(QStringLiteral("n2"), QStringLiteral("Part two"), QStringLiteral("b.smil#p1"),
                          SourceNavPoint(QStringLiteral("n2a"), QStringLiteral("Chapter two"),
                                         QStringLiteral("b.smil#p2"))) +
           SourceNavPoint(QStringLiteral("n3"), QStringLiteral("Part three"), QStringLiteral("c.smil#p1")) +
           QStringLiteral("</navMap><pageList>") +
           SourcePageTarget(QStringLiteral("pg1"), QStringLiteral("1"), QStringLiteral("a.smil#p1")) +
           SourcePageTarget(QStringLiteral("pg2"), QStringLiteral("2"), QStringLiteral("b.smil#p2")) +
           QStringLiteral("</pageList></ncx>");
}

// Each file holds three pars of one second, at 0, 1000 and 2000 ms. The ids p1 to p3 are the same
// in each file, so a position is only told apart by file name and id together.
QString SourceSmil(const QString& audio)
{
    return SmilText(QStringLiteral("<seq id=\"s1\">") + ParXml(QStringLiteral("p1"), audio, 0, 1000) +
                    ParXml(QStringLiteral("p2"), audio, 1000, 2000) +
                    ParXml(QStringLiteral("p3"), audio, 2000, 3000) + QStringLiteral("</seq>"));
}

// The small package's book with three SMIL files, an NCX with pages, a dtbook text, a distInfo and a
// bookshelf file holding the book (two bookmarks) and another book.
class CSourceUpdateTest : public CDocFolderTest
{
protected:
    // The files must be on disk before LoadBook reads them. The text, the distInfo and the shelf
    // are then attached by hand, and the starting position and the view come last, once everything
    // they depend on is there.
    void SetUp() override
    {
        // The base goes first, because the folder and the document used below are inherited from
        // it.
        CDocFolderTest::SetUp();
        // Pending navigation is kept in the application object, which outlives a test. It is
        // cleared here and in TearDown so that one test's request cannot move the next one's book.
        TheAppCore().m_nPendingNavigation = 0;
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("a.smil"), SourceSmil(QStringLiteral("a.wav"))));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("b.smil"), SourceSmil(QStringLiteral("b.wav"))));
        ASSERT_TRUE(
            WriteTextFile(m_strFolder + QStringLiteral("c.smil"), SourceSmil(QStringLiteral("c.wav"))));
        // The tests count on this package giving the identifier BOOK-11. The distInfo and the
        // shelf entry below use the same one.
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.opf"), QString::fromUtf8(kDc11Package)));
        ASSERT_TRUE(WriteTextFile(m_strFolder + QStringLiteral("book.ncx"), SourceNcxText()));
        m_pDoc->m_nFileKind = kFileKindOpf;
        ASSERT_TRUE(m_pDoc->LoadBook(m_strFolder + QStringLiteral("book.opf")));

        const QString text = m_strFolder + QStringLiteral("text.xml");
        ASSERT_TRUE(WriteTextFile(
            text,
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<dtbook version=\"1.1.0\"><head/>"
                           "<book><bodymatter><p id=\"t1\" smilref=\"a.smil#p1\">Alpha</p></bodymatter>"
                           "</book></dtbook>\n")));
        m_pDoc->m_pText = std::make_unique<CBookText>();
        ASSERT_NE(m_pDoc->m_pText->Open(text), 0);

        const QString distInfo = m_strFolder + QStringLiteral("distinfo.dinf");
        ASSERT_TRUE(WriteTextFile(
            distInfo, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<!DOCTYPE distInfo PUBLIC \"-//NISO//DTD distInfo v1.1.0//EN\" "
                                     "\"distInfo110.dtd\">\n<distInfo version=\"1.1.0\">\n"
                                     "<book uid=\"BOOK-11\" pkgRef=\"book.opf\"/>\n</distInfo>\n")));
        m_pDoc->m_pDistInfo = std::make_unique<CDistInfo>();
        ASSERT_NE(m_pDoc->m_pDistInfo->Load(distInfo), 0);

        // The shelf file as the program writes it.
        m_strShelf = m_strFolder + QStringLiteral("bookshelf.xml");
        {
            // A separate shelf writes the file and is gone before m_shelf loads it, so the entries
            // under test have been through the file. The book is inserted last and therefore sits
            // at index 0, above the other book at index 1.
            CBookShelf writer;
            writer.SetPath(m_strShelf);
            auto other = std::make_unique<CBookShelfItem>();
            other->m_bstrTitle = QStringLiteral("Other book");
            other->m_bstrUid = QStringLiteral("OTHER-1");
            writer.InsertItemAtTop(std::move(other));
            auto item = std::make_unique<CBookShelfItem>();
            item->m_bstrTitle = m_pDoc->GetBookTitle();
            item->m_bstrUid = QStringLiteral("BOOK-11");
            // The marks lie in two different files, and neither is the position b.smil#p2 where
            // the tests start, so a mark cannot be mistaken for the current place.
            for (const char* uri : {"a.smil#p2", "b.smil#p3"})
            {
                auto mark = std::make_unique<BOOKMARK>();
                mark->m_bstrUri = QLatin1String(uri);
                item->m_bookmarks.Add(std::move(mark));
            }
            writer.InsertItemAtTop(std::move(item));
            ASSERT_EQ(writer.Save(), 1);
        }
        ASSERT_EQ(m_shelf.Load(m_strShelf), 1);
        // The document gets at the shelf through the application, so the pointer is set before
        // GetBookmarkData ties the document to its entry, m_pShelfItem.
        m_fakes.application.m_pBookShelf = &m_shelf;
        ASSERT_TRUE(m_pDoc->GetBookmarkData());

        // The start is in the middle of the book: the second file of the spine and its second par,
        // the one n2a points at. A commit that fell back to the beginning would show at once in
        // Where().
        ASSERT_TRUE(m_pDoc->NavigateSmilByRef(QStringLiteral("b.smil#p2")));
        // The view is registered after the navigation above, so the updates it records come from
        // the test itself and not from the setup.
        m_pDoc->AddView(&m_view);
    }
    // The document must let go of the view and the shelf entry here: both live in members of this
    // class, which are destroyed before the members of the base class. The base TearDown comes
    // last because the lines above still need the document.
    void TearDown() override
    {
        m_pDoc->RemoveView(&m_view);
        m_pDoc->m_pShelfItem = nullptr;
        TheAppCore().m_nPendingNavigation = 0;
        TheAppCore().m_strPendingSmilRef.clear();
        CDocFolderTest::TearDown();
    }
    // Gives the position in the form NavigateSmilByRef takes, such as "b.smil#p2". It reads the
    // file now loaded and its current node, so it shows a wrong file as well as a wrong par. A
    // SMIL file must be loaded.
    QString Where() const
    {
        return GetFileNamePart(m_pDoc->m_pSmil->GetPath()) + QLatin1Char('#') +
               m_pDoc->m_pSmil->GetAttribute(m_pDoc->m_pSmil->GetCurrentNode(), QStringLiteral("id"));
    }
    // The source text of the kind with one text replaced (which must be there).
    QString Edited(int kind, const QString& from, const QString& to)
    {
        // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
        // Every occurrence is replaced, so callers pass a piece that is specific enough, such as
        // ">BOOK-11<" with its brackets.
        QString text = m_pDoc->GetSourceText(kind);
        EXPECT_TRUE(text.contains(from)) << from.toStdString();
        return text.replace(from, to);
    }
    // The hint must match exactly. An update sent with kHintNavPoint | kHintNavTree does not count
    // as kHintNavTree alone, and the other way round. Updates pile up from SetUp on unless a test
    // clears them.
    bool GotHint(quint32 hint) const
    {
        for (const CFakeDocView::SUpdate& update : m_view.m_updates)
            if (update.nHint == hint)
                return true;
        return false;
    }

    // The document's m_pShelfItem points into this shelf's items, so whatever replaces the items
    // has to renew that pointer.
    CBookShelf m_shelf;
    QString m_strShelf;
    CFakeDocView m_view{kViewKindSource};
    // Collects messages instead of showing them, so a test can check both what was reported and
    // that nothing was.
    CRecordingPrompt m_prompt;
};

// The six refused commits run one after the other on the same document. The checks after the loop
// therefore also show that no refusal left something behind that a later one made worse.
TEST_F(CSourceUpdateTest, TextThatDoesNotParseLeavesTheFileOfItsKindAsItWasAndSaysWhere)
{
    const int kinds[] = {kBookFilePackage, kBookFileNcx,       kBookFileSmil,
                         kBookFileText,    kBookFileBookmarks, kBookFileDistInfo};
    const QString shelfFile = ReadTextFile(m_strShelf);
    const int navPoints = m_pDoc->m_navMap.GetSize();
    for (const int kind : kinds)
    {
        SCOPED_TRACE(kind);
        // The text is taken anew for each kind and must not be empty, since half of an empty text
        // would prove nothing. Afterwards the document has to give back exactly this text.
        const QString before = m_pDoc->GetSourceText(kind);
        ASSERT_FALSE(before.isEmpty());
        // Cleared for each kind, so that the report read below belongs to this commit and not to
        // the one before.
        m_prompt.Clear();
        // Cut off inside an element: no document element ends.
        EXPECT_FALSE(m_pDoc->UpdateFromSourceText(before.left(before.size() / 2), kind));
        EXPECT_EQ(m_pDoc->GetSourceText(kind), before);
        // The report names the file and the line and column of the fault.
        ASSERT_FALSE(m_prompt.Texts().isEmpty());
        const QString report = m_prompt.Texts().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("At \\d+:\\d+"))))
            << report.toStdString();
        EXPECT_TRUE(report.contains(GetFileNamePart(m_pDoc->GetFilePath(kind)))) << report.toStdString();
    }
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("BOOK-11"));
    EXPECT_EQ(m_pDoc->m_navMap.GetSize(), navPoints);
    // A successful bookshelf commit reaches the file on disk without a separate save, so for a
    // refused one the file is compared too, not only the items in memory.
    EXPECT_EQ(ReadTextFile(m_strShelf), shelfFile);
    EXPECT_EQ(m_shelf.GetItemCount(), 2);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    // A refused text must not mark its file as modified, or the next save would write a file that
    // nobody changed.
    EXPECT_FALSE(m_pDoc->m_pPackage->IsModified());
    EXPECT_FALSE(m_pDoc->m_pNcx->IsModified());
    EXPECT_FALSE(m_pDoc->m_pSmil->IsModified());
    EXPECT_FALSE(m_pDoc->m_pText->IsModified());
    EXPECT_FALSE(m_pDoc->m_pDistInfo->IsModified());
}

TEST_F(CSourceUpdateTest, AnNcxThatLostANavPointRebuildsTheMapsBeforeTheParIsEnteredAgain)
{
    // n2a is the point for b.smil#p2, where the document stands. Removing it takes away the
    // current nav point itself, which is the hard case for rebuilding the map.
    ASSERT_NE(m_pDoc->m_navMap.GetNavPointById(QStringLiteral("n2a")), nullptr);
    ASSERT_EQ(m_pDoc->m_pageMap.GetSize(), 2);
    QString text = m_pDoc->GetSourceText(kBookFileNcx);
    // [^>]* keeps the id within one start tag, and the closing quote keeps "n2" from matching. The
    // lazy .*? ends at the first </navPoint>, which is the right one only because n2a has no
    // children. The dot must match line breaks, as the source text may be split over lines.
    static const QRegularExpression point(QStringLiteral("<navPoint[^>]*id=\"n2a\".*?</navPoint>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression page(QStringLiteral("<pageTarget[^>]*id=\"pg2\".*?</pageTarget>"),
                                         QRegularExpression::DotMatchesEverythingOption);
    ASSERT_TRUE(text.contains(point));
    ASSERT_TRUE(text.contains(page));
    text.remove(point).remove(page);
    // Renaming n2, which stays, shows that the map is read again from the text and does not merely
    // lose the removed point. "Chapter two" is not touched, as it went with n2a.
    text.replace(QStringLiteral("Part two"), QStringLiteral("Part 2"));

    m_pDoc->UpdateFromSourceText(text, kBookFileNcx);
    EXPECT_EQ(m_pDoc->m_navMap.GetNavPointById(QStringLiteral("n2a")), nullptr);
    const CNavPoint* two = m_pDoc->m_navMap.GetNavPointById(QStringLiteral("n2"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_label.m_bstrText, QStringLiteral("Part 2"));
    EXPECT_EQ(m_pDoc->m_pageMap.GetSize(), 1);
    EXPECT_TRUE(GotHint(kHintNavPoint | kHintNavTree));
    // The par is entered again in the new map: its nav point is one of the map's.
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    // Looking the point up by its id and comparing pointers catches a current point left over from
    // the old tree, which could carry the same id as a new one.
    const CNavPoint* current = m_pDoc->m_navMap.GetCurrentNavPoint();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(m_pDoc->m_navMap.GetNavPointById(current->m_bstrId), current);
    EXPECT_TRUE(m_pDoc->HasUnsavedChanges());
    // Saved, the NCX holds the edit.
    ASSERT_TRUE(m_pDoc->OnSave());
    const QString saved = ReadTextFile(m_strFolder + QStringLiteral("book.ncx"));
    EXPECT_TRUE(saved.contains(QStringLiteral("Part 2")));
    EXPECT_FALSE(saved.contains(QStringLiteral("\"n2a\"")));
}

// The map rebuilt from the text has neither a current point nor the pars of the SMIL files: they are mapped
// again as when the book was opened, every file of the spine from the root, and nothing is asked (a question
// here holds the program in a message box until someone answers it, and Save waits behind it).
TEST_F(CSourceUpdateTest, AnUnchangedNcxCommitAsksNothingAndLeavesTheNavMapAsTheOpeningBuiltIt)
{
    // The tree in document order: level, kind and content of every point.
    const auto tree = [this]
    {
        // A walk in document order without recursion: down to the first child where there is one,
        // otherwise on to the next sibling, climbing as far as needed to find one.
        QStringList rows;
        const CNavPoint* point = m_pDoc->m_navMap.GetRootNavPoint();
        while (point)
        {
            rows.append(
                QStringLiteral("%1 %2 %3").arg(point->m_nLevel).arg(point->m_bstrName, point->m_bstrContent));
            if (point->m_pFirstChild)
                point = point->m_pFirstChild;
            else
            {
                // Climbs until a point with a next sibling is found. After the last point of the
                // tree the climb goes past the top and yields null, which ends the outer loop;
                // hence the null check in the condition.
                while (point && !point->m_pNextSibling)
                    point = point->m_pParent;
                point = point ? point->m_pNextSibling : nullptr;
            }
        }
        return rows;
    };
    // Three files of three pars make nine. The NCX points at four of them (a.smil#p1, b.smil#p1,
    // b.smil#p2, c.smil#p1), which leaves the five rows of kind "par" expected here.
    const QStringList opened = tree();
    // The pars of every file that are not NCX points, not only the current file's.
    ASSERT_EQ(opened.filter(QStringLiteral(" par ")).size(), 5)
        << opened.join(QLatin1Char('\n')).toStdString();
    m_prompt.Clear();

    m_pDoc->UpdateFromSourceText(m_pDoc->GetSourceText(kBookFileNcx), kBookFileNcx);
    EXPECT_TRUE(m_prompt.Texts().isEmpty()) << m_prompt.Texts().join(QLatin1Char('\n')).toStdString();
    // The rows include the pars of a.smil and c.smil, so a rebuild that mapped only the current
    // file would give a shorter list.
    EXPECT_EQ(tree(), opened);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_EQ(m_pDoc->m_navMap.GetCurrentNavPoint(),
              m_pDoc->m_navMap.GetNavPointBySmilRef(QStringLiteral("b.smil#p2")));
}

TEST_F(CSourceUpdateTest, CommittingThePackageRefreshesTheIdentifierAndTheShelfEntryFollows)
{
    // The entry's address is kept so that the end of the test can tell the same entry from a new
    // one made for the new identifier.
    CBookShelfItem* entry = m_pDoc->m_pShelfItem;
    ASSERT_NE(entry, nullptr);
    m_pDoc->UpdateFromSourceText(
        Edited(kBookFilePackage, QStringLiteral(">BOOK-11<"), QStringLiteral(">BOOK-12<")), kBookFilePackage);
    EXPECT_EQ(m_pDoc->m_bstrUid, QStringLiteral("BOOK-12"));
    // Only the text of the identifier element was edited, so the id by which the package refers to
    // that element stays the same.
    EXPECT_EQ(m_pDoc->m_bstrUidElementId, QStringLiteral("uid"));
    EXPECT_TRUE(m_pDoc->m_pPackage->IsModified());
    // The lookup is repeated now that the identifier is BOOK-12. It must lead back to the same
    // entry with both bookmarks, or the reader would lose them by editing the identifier.
    ASSERT_TRUE(m_pDoc->GetBookmarkData());
    EXPECT_EQ(m_pDoc->m_pShelfItem, entry);
    EXPECT_EQ(entry->m_bookmarks.GetSize(), 2);
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
}

TEST_F(CSourceUpdateTest, ABookshelfCommitKeepsTheItemsAndARemovedBookmarkStaysRemoved)
{
    QString text = m_pDoc->GetSourceText(kBookFileBookmarks);
    // The part before the ref may not run over a </bookmark>, so the match begins at the bookmark
    // that holds b.smil#p3. A plain .*? would begin at the first bookmark and take a.smil#p2 away
    // as well.
    static const QRegularExpression mark(
        QStringLiteral("<bookmark>(?:(?!</bookmark>).)*b\\.smil#p3.*?</bookmark>"),
        QRegularExpression::DotMatchesEverythingOption);
    ASSERT_TRUE(text.contains(mark)) << text.toStdString();
    text.remove(mark);

    EXPECT_TRUE(m_pDoc->UpdateFromSourceText(text, kBookFileBookmarks));
    EXPECT_EQ(m_shelf.GetItemCount(), 2);
    // The document holds the entry read again, not the one that went with the old items.
    ASSERT_NE(m_pDoc->m_pShelfItem, nullptr);
    EXPECT_EQ(m_shelf.m_items.Find(m_pDoc->m_pShelfItem), 0);
    // Exactly one mark is left, and the next check shows it is the right one: a.smil#p2 stays and
    // b.smil#p3 is gone.
    ASSERT_EQ(m_pDoc->m_pShelfItem->m_bookmarks.GetSize(), 1);
    EXPECT_EQ(m_pDoc->m_pShelfItem->m_bookmarks.GetAt(0)->m_bstrUri, QStringLiteral("a.smil#p2"));
    // Read before any call to Save in this test: the commit itself has already brought the file on
    // disk up to date.
    EXPECT_FALSE(ReadTextFile(m_strShelf).contains(QStringLiteral("b.smil#p3")));

    // The book's next save of its position writes the shelf again: the mark does not come back.
    m_pDoc->m_bComplete = true;
    m_pDoc->UpdateLastMark();
    m_shelf.Save();
    // A fresh shelf reads the file, so the count comes from what was written and not from items
    // still in memory.
    CBookShelf again;
    ASSERT_EQ(again.Load(m_strShelf), 1);
    EXPECT_EQ(again.GetItemCount(), 2);
    EXPECT_FALSE(ReadTextFile(m_strShelf).contains(QStringLiteral("b.smil#p3")));
}

TEST_F(CSourceUpdateTest, ATextDeclaringLatin1KeepsItsCharactersAndTellsTheTextViews)
{
    QString text = m_pDoc->GetSourceText(kBookFileText);
    text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"ISO-8859-1\""));
    ASSERT_TRUE(text.contains(QStringLiteral("ISO-8859-1")));
    // The three characters differ in kind: é exists in Latin-1, while Ŵ and 中 do not. Encoding the
    // text by its declaration alone would lose the last two.
    text.replace(QStringLiteral(">Alpha<"), QStringLiteral(">Café Ŵ 中<"));
    m_pDoc->UpdateFromSourceText(text, kBookFileText);
    EXPECT_TRUE(m_pDoc->m_pText->IsModified());
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileText).contains(QStringLiteral(">Café Ŵ 中<")));
    EXPECT_TRUE(GotHint(kHintTextContent | kHintTextElement));
    // After the save the characters must stand in the file as themselves, not as question marks or
    // character references, since the literal string is searched for.
    ASSERT_TRUE(m_pDoc->OnSave());
    EXPECT_TRUE(
        ReadTextFile(m_strFolder + QStringLiteral("text.xml")).contains(QStringLiteral(">Café Ŵ 中<")));
}

// The text file's source committed as it stands changes none of the book's text: adjacent inline elements,
// inline elements in a heading, comments, CDATA and instructions in a paragraph keep their text and markup
// exactly, and the block elements still come one a line.
TEST_F(CSourceUpdateTest, AnUnchangedTextCommitKeepsEveryElementsTextAndBlocksStayOneALine)
{
    // Each row is a level1's content written on one line, and the lines the source view should
    // make of it.
    struct SRow
    {
        const char* name;
        const char* body;               // the content of a level1
        std::vector<const char*> lines; // the lines the level1's content takes in the source text
    };
    // Several rows have >< where no line may be broken: between inline elements, or inside a
    // comment, a CDATA section or an instruction. Breaking at every >< would change the book's
    // text there.
    const SRow rows[] = {
        {"adjacent inline elements in a paragraph",
         "<p id=\"t1\">x <em>a</em><strong>b</strong></p>",
         {"<p id=\"t1\">x <em>a</em><strong>b</strong></p>"}},
        {"text then inline elements",
         "<p>Alpha <em><strong>beta</strong></em><sup>2</sup></p>",
         {"<p>Alpha <em><strong>beta</strong></em><sup>2</sup></p>"}},
        {"inline elements in a heading",
         "<h1><pagenum id=\"g1\" page=\"normal\">1</pagenum><em>Title</em></h1><p>x</p>",
         {"<h1><pagenum id=\"g1\" page=\"normal\">1</pagenum><em>Title</em></h1>", "<p>x</p>"}},
        {"comments holding ><",
         "<!-- a><b --><p>x<!--c><d-->y</p>",
         {"<!-- a><b -->", "<p>x<!--c><d-->y</p>"}},
        {"a CDATA section and an instruction",
         "<p><![CDATA[1 ><2]]><?pi a><b?><em>e</em></p>",
         {"<p><![CDATA[1 ><2]]><?pi a><b?><em>e</em></p>"}},
        {"a list of block elements",
         "<list type=\"pl\"><li>one</li><li><em>t</em><strong>w</strong></li></list>",
         {"<list type=\"pl\">", "<li>one</li>", "<li><em>t</em><strong>w</strong></li>", "</list>"}},
    };
    // Elements whose content the dtbook DTD declares element-only: their text gains the line breaks only.
    const QStringList blocks = {QStringLiteral("dtbook"), QStringLiteral("head"),
                                QStringLiteral("book"),   QStringLiteral("bodymatter"),
                                QStringLiteral("level1"), QStringLiteral("list")};
    const QString path = m_strFolder + QStringLiteral("text.xml");
    // Name, text and markup of every element in document order.
    const auto elements = [this]
    {
        QStringList rows;
        const CBookText& text = *m_pDoc->m_pText;
        // One row per element, as name|text|markup. The comparison below splits at the bars, so no
        // test text may contain one.
        for (CXmlNode e = text.GetDocumentElement(); !e.IsNull(); e = text.GetNextElement(e))
            rows.append(text.GetNodeName(e) + QLatin1Char('|') + text.GetTextContent(e) + QLatin1Char('|') +
                        text.GetXml(e));
        return rows;
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteTextFile(
            path, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
                                 "\"dtbook-2005-2.dtd\">\n<dtbook xmlns=\"http://www.daisy.org/z3986/2005/"
                                 "dtbook/\" version=\"2005-2\"><head><meta name=\"dtb:uid\" "
                                 "content=\"BOOK-11\"/></head><book><bodymatter><level1>") +
                      QString::fromUtf8(row.body) +
                      QStringLiteral("</level1></bodymatter></book></dtbook>\n")));
        ASSERT_NE(m_pDoc->m_pText->Open(path), 0);
        const QStringList before = elements();

        const QString source = m_pDoc->GetSourceText(kBookFileText);
        // The lines are joined with CR LF and nothing else, so they must follow each other
        // directly and without indentation: <level1>, then for the list row <list type="pl">,
        // <li>one</li> and so on.
        QStringList expected = {QStringLiteral("<level1>")};
        for (const char* line : row.lines)
            expected.append(QString::fromUtf8(line));
        expected.append(QStringLiteral("</level1>"));
        EXPECT_TRUE(source.contains(expected.join(QStringLiteral("\r\n")))) << source.toStdString();

        // Committed as the editor holds it, in lines.
        QString edited = source;
        edited.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_pDoc->UpdateFromSourceText(edited, kBookFileText);
        // Even an unchanged text marks the file as modified. That proves the commit was really
        // loaded, without which the comparison below would hold trivially.
        ASSERT_TRUE(m_pDoc->m_pText->IsModified());
        const QStringList after = elements();
        // The elements are compared by index, so the counts must agree first.
        ASSERT_EQ(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
        {
            const QString name = before[i].section(QLatin1Char('|'), 0, 0);
            // Elements with mixed content must be identical in text and markup, since a line break
            // added there would become part of the text.
            if (!blocks.contains(name))
            {
                EXPECT_EQ(after[i].toStdString(), before[i].toStdString());
                continue;
            }
            // For element-only blocks the markup has gained line breaks, so only the text is
            // compared, with the breaks taken out on both sides.
            QString was = before[i].section(QLatin1Char('|'), 1, 1);
            QString now = after[i].section(QLatin1Char('|'), 1, 1);
            EXPECT_EQ(now.remove(QLatin1Char('\n')), was.remove(QLatin1Char('\n'))) << name.toStdString();
        }
        // What the view showed is what the book holds now, and shows again.
        EXPECT_EQ(m_pDoc->GetSourceText(kBookFileText)
                      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                      .toStdString(),
                  edited.toStdString());
    }
}

TEST_F(CSourceUpdateTest, AnEditedSmilFileKeepsItsCurrentParAndAnEditedDistInfoIsSaved)
{
    // As in a book the open operation finished: the contents view hears of the new pars all the same.
    m_pDoc->m_bComplete = true;
    // Only p3 ends at 3000 ms, so the edit changes one par, and not p2, the current one. The
    // position can then be expected to stay.
    m_pDoc->UpdateFromSourceText(
        Edited(kBookFileSmil, QStringLiteral("clipEnd=\"3000ms\""), QStringLiteral("clipEnd=\"2500ms\"")),
        kBookFileSmil);
    EXPECT_TRUE(m_pDoc->m_pSmil->IsModified());
    EXPECT_TRUE(GotHint(kHintNavTree));
    EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
    EXPECT_TRUE(m_pDoc->GetSourceText(kBookFileSmil).contains(QStringLiteral("2500ms")));

    // The SMIL change is still unsaved at this point, so the one OnSave below has to write two
    // different files.
    m_pDoc->UpdateFromSourceText(Edited(kBookFileDistInfo, QStringLiteral("pkgRef=\"book.opf\""),
                                        QStringLiteral("pkgRef=\"book.opf\" media=\"1:1\"")),
                                 kBookFileDistInfo);
    EXPECT_TRUE(m_pDoc->HasUnsavedChanges());
    ASSERT_TRUE(m_pDoc->OnSave());
    EXPECT_TRUE(ReadTextFile(m_strFolder + QStringLiteral("distinfo.dinf"))
                    .contains(QStringLiteral("media=\"1:1\"")));
    EXPECT_TRUE(ReadTextFile(m_strFolder + QStringLiteral("b.smil")).contains(QStringLiteral("2500ms")));
}

TEST_F(CSourceUpdateTest, AKindTheBookLacksOrAnUnknownKindLoadsNothingButEntersTheParAgain)
{
    // Now the distInfo kind is known but the book has no such file, while 0 and 2987 stand for
    // kinds that do not exist. All three must be turned down in the same way.
    m_pDoc->m_pDistInfo.reset();
    for (const int kind : {kBookFileDistInfo, 0, 2987})
    {
        m_view.m_updates.clear();
        // The text is well-formed XML, so the refusal comes from the kind and not from a parse
        // error.
        EXPECT_FALSE(m_pDoc->UpdateFromSourceText(QStringLiteral("<distInfo version=\"1.1.0\"/>"), kind));
        EXPECT_EQ(m_pDoc->m_pDistInfo, nullptr);
        EXPECT_EQ(Where(), QStringLiteral("b.smil#p2"));
        // A refused kind must not leave the book looking changed, or closing it would ask about a
        // save for nothing.
        EXPECT_FALSE(m_pDoc->HasUnsavedChanges());
    }
}

} // namespace
