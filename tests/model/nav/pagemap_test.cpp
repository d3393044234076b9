/*
 * Checks a map of book pages: how pages are numbered, placed, walked, looked up, inserted, removed
 * and indexed by content. The tests describe pages as SPage rows, which Fill turns into heap pages
 * that the map takes over; Labels and Values then read the result back in map order. Much of the
 * behaviour hangs on m_nCurrent, the index of the current page, which the walking, selecting,
 * inserting and removing calls share and which some tests set directly. The last tests hold
 * CPageContentIndex and CAppender to the results of the map's plain calls and bound the growth of
 * their cost.
 */
#include "model/nav/pagemap.h"

#include "tests/support/testsupport.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// One page as a table row. The defaults let a row stop early: {"p1", "iv"} is an automatically
// numbered page of type "normal" with value 0 and no content. A 0 in autoNumber makes the value a
// fixed one.
struct SPage
{
    const char* id;
    const char* label;
    int value = 0;
    int autoNumber = 1;
    const char* type = "normal";
    const char* content = "";
};

// Decodes the texts as Latin-1, one letter per byte, so UTF-8 text beyond ASCII comes out as other
// letters and has to be set on the page afterwards. The caller owns the page until it moves it
// into a map.
std::unique_ptr<CPagePoint> MakePage(const SPage& spec)
{
    auto page = std::make_unique<CPagePoint>();
    page->m_bstrId = QString::fromLatin1(spec.id);
    page->m_label.m_bstrText = QString::fromLatin1(spec.label);
    page->m_nValue = spec.value;
    page->m_bAutoNumber = spec.autoNumber;
    page->m_bstrType = QString::fromLatin1(spec.type);
    page->m_bstrContent = QString::fromLatin1(spec.content);
    return page;
}

// Drops what the map held before adding. The rows go in with their values and labels as given,
// without renumbering, and no page is current afterwards: the first GetNextPage gives the first
// page.
void Fill(CPageMap& map, const std::vector<SPage>& pages)
{
    map.DeleteAll();
    for (const SPage& spec : pages)
        map.Add(MakePage(spec));
}

QStringList Labels(const CPageMap& map)
{
    QStringList out;
    for (const auto& page : map)
        out << page->m_label.m_bstrText;
    return out;
}

std::vector<int> Values(const CPageMap& map)
{
    std::vector<int> out;
    for (const auto& page : map)
        out.push_back(page->m_nValue);
    return out;
}
} // namespace

// Each case pins two separate results: the value a page gets, and whether its label follows. An
// automatic page takes the next count, a fixed one keeps its value and label. An automatic page's
// label is replaced when it is empty or a number, so "7" in third place becomes "3", while "iv"
// and "0" stay although their values become 1 and 4.
TEST(PageMap, Renumber)
{
    struct Case
    {
        const char* name;
        std::vector<SPage> pages;
        std::vector<int> values;
        QStringList labels;
    };
    // The count goes on from a fixed value: 1, fixed 10, then 11 for the page labelled "5". A
    // fixed 0 does not reset it but still takes a turn, which gives 1, 0, 3. Blanks around a
    // number and a minus sign do not protect a label, so " 7 " and "-4" are replaced where "12a"
    // is not. The last case ends on the highest value of a 32-bit int.
    const Case cases[] = {
        {"labels that are not numbers survive",
         {{"p1", "iv"}, {"p2", ""}, {"p3", "7"}, {"p4", "0"}},
         {1, 2, 3, 4},
         {"iv", "2", "3", "0"}},
        {"a fixed page sets the counter",
         {{"p1", "1"}, {"p2", "10", 10, 0}, {"p3", "5"}},
         {1, 10, 11},
         {"1", "10", "11"}},
        {"a fixed page valued 0 uses up a number",
         {{"p1", "1"}, {"p2", "x", 0, 0}, {"p3", "1"}},
         {1, 0, 3},
         {"1", "x", "3"}},
        {"only wholly numeric labels are replaced",
         {{"p1", "12a"}, {"p2", " 7 "}, {"p3", "-4"}, {"p4", "3 (cont.)"}},
         {1, 2, 3, 4},
         {"12a", "2", "3", "3 (cont.)"}},
        {"the counter runs past a large fixed value",
         {{"p1", "1", 2147483646, 0}, {"p2", "1"}},
         {2147483646, 2147483647},
         {"1", "2147483647"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPageMap map;
        Fill(map, c.pages);
        map.Renumber();
        EXPECT_EQ(Values(map), c.values);
        EXPECT_EQ(Labels(map), c.labels);
    }
}

// SetPagePositions returns the index of the first normal page and writes m_nPosition on the pages.
// Without a normal page, or without pages, it returns 0, so a 0 alone does not tell that the first
// page is normal.
TEST(PageMap, SetPagePositions)
{
    struct Case
    {
        const char* name;
        std::vector<SPage> pages;
        int first;
        std::vector<int> positions;
    };
    // In the first case "page-normal" at index 2 is the first normal page and gets 1; the pages
    // before it count down from there to 0 and -1, and the value 5 of the last is taken over.
    // Without a normal page the count starts at 1, the label "4" moves it to 4, and the next page
    // gets 5. In the third case the value 3 beats the label "9"; neither -2 nor "x" serves as a
    // number, so the second page gets 3 + 1 = 4.
    const Case cases[] = {
        {"front pages count backwards",
         {{"a", "i", 0, 1, "front"},
          {"b", "ii", 0, 1, "front"},
          {"c", "", 0, 1, "page-normal"},
          {"d", "", 5, 1, "Normal"}},
         2,
         {-1, 0, 1, 5}},
        {"no normal page counts from the first",
         {{"a", "", 0, 1, "front"}, {"b", "4", 0, 1, "special"}, {"c", "", 0, 1, "special"}},
         0,
         {1, 4, 5}},
        {"values win over labels", {{"a", "9", 3}, {"b", "x", -2}}, 0, {3, 4}},
        {"empty map", {}, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPageMap map;
        Fill(map, c.pages);
        EXPECT_EQ(map.SetPagePositions(), c.first);
        std::vector<int> positions;
        for (const auto& page : map)
            positions.push_back(page->m_nPosition);
        EXPECT_EQ(positions, c.positions);
    }
}

// A step past either end returns null but leaves the current page where it was, so after the
// failed GetNextPage the current page is still "c". A caller can therefore loop until null without
// losing its place.
TEST(PageMap, NextAndPriorStopAtTheEnds)
{
    CPageMap map;
    EXPECT_EQ(map.GetFirstPage(), nullptr);
    EXPECT_EQ(map.GetNextPage(), nullptr);
    EXPECT_EQ(map.GetPriorPage(), nullptr);
    EXPECT_EQ(map.GetCurrentPage(), nullptr);
    Fill(map, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(map.GetNextPage()->m_bstrId, QStringLiteral("a"));
    EXPECT_EQ(map.GetNextPage()->m_bstrId, QStringLiteral("b"));
    EXPECT_EQ(map.GetNextPage()->m_bstrId, QStringLiteral("c"));
    EXPECT_EQ(map.GetNextPage(), nullptr);
    EXPECT_EQ(map.GetCurrentPage()->m_bstrId, QStringLiteral("c"));
    EXPECT_EQ(map.GetFirstPage()->m_bstrId, QStringLiteral("a"));
    EXPECT_EQ(map.GetPriorPage(), nullptr);
    EXPECT_EQ(map.GetCurrentPage()->m_bstrId, QStringLiteral("a"));
    // An index outside the map means no current page, yet a step back lands where a step from the
    // last page would: on "b" at index 1.
    map.m_nCurrent = 7;
    EXPECT_EQ(map.GetCurrentPage(), nullptr);
    EXPECT_EQ(map.GetPriorPage()->m_bstrId, QStringLiteral("b"));
}

TEST(PageMap, LookupsByNumberIdAndContent)
{
    CPageMap map;
    // The rows are chosen to be confused with one another. "12" is the label of p1 and the value
    // of p3, and the value decides. "ch01.smil#p3" also begins the content of p1, but p2 is the
    // page that holds it as a whole piece. The last page has an empty id.
    Fill(map, {{"p1", "12", 3, 0, "normal", "ch01.smil#p3_0012"},
               {"p2", "xii", 0, 0, "front", "ch01.smil#p3"},
               {"p3", "5", 12, 0, "normal", "sub/ch02.smil#p30"},
               {"", "7", 7, 0, "normal", "ch02.smil#p3"}});
    // In the two expected ids nullptr means that no page may be found, while "" means the page
    // with the empty id. The loop tests the pointer to keep these apart.
    struct Case
    {
        const char* text;
        const char* byNumber;
        const char* byContent;
    };
    // "ch02.smil" finds p3, the first of two pages in a file of that name: the "/" before it and
    // the "#" after it bound a whole piece.
    const Case cases[] = {
        {"12", "p3", nullptr},         {"xii", "p2", nullptr},  {"CH01.SMIL#P3", nullptr, "p2"},
        {"ch02.smil#p3", nullptr, ""}, {"#p30", nullptr, "p3"}, {"ch02.smil", nullptr, "p3"},
        {"99", nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        const CPagePoint* byNumber = map.GetPageByNumber(text);
        const CPagePoint* byContent = map.FindPageByContentSrc(text);
        if (c.byNumber)
        {
            ASSERT_NE(byNumber, nullptr);
            EXPECT_EQ(byNumber->m_bstrId, QString::fromLatin1(c.byNumber));
        }
        else
            EXPECT_EQ(byNumber, nullptr);
        if (c.byContent)
        {
            ASSERT_NE(byContent, nullptr);
            EXPECT_EQ(byContent->m_bstrId, QString::fromLatin1(c.byContent));
        }
        else
            EXPECT_EQ(byContent, nullptr);
    }
    // "p3" is both an id and the part after "#" in another page's content. GetPageBySmilRef goes
    // by the content and gives p2; GetPageById gives p3 itself.
    EXPECT_EQ(map.GetPageBySmilRef(QStringLiteral("p3"))->m_bstrId, QStringLiteral("p2"));
    EXPECT_EQ(map.GetPageById(QStringLiteral("p3"))->m_label.m_bstrText, QStringLiteral("5"));
    EXPECT_EQ(map.SetCurrentPageById(QStringLiteral("p3"))->m_bstrId, QStringLiteral("p3"));
    // An empty id selects nothing, although the fourth page has one, and the page chosen before
    // stays current.
    EXPECT_EQ(map.SetCurrentPageById(QString()), nullptr);
    EXPECT_EQ(map.GetCurrentPage()->m_bstrId, QStringLiteral("p3"));
    EXPECT_EQ(map.m_nCurrent, 2);
}

TEST(PageMap, SetCurrentPageByCopyMatchesTheId)
{
    CPageMap map;
    Fill(map, {{"", "1"}, {"b", "2"}, {"", "3"}});
    // The copy has an address of its own, so its id "b" is what leads to index 1. A page of
    // unknown id leaves the current page alone, whereas null clears it to -1.
    CPagePoint copy = *map.GetAt(1);
    map.SetCurrentPage(&copy);
    EXPECT_EQ(map.m_nCurrent, 1);
    // A page the map holds is selected itself, even when an earlier page has the same (empty) id.
    map.SetCurrentPage(map.GetAt(2));
    EXPECT_EQ(map.m_nCurrent, 2);
    CPagePoint stranger;
    stranger.m_bstrId = QStringLiteral("zz");
    map.SetCurrentPage(&stranger);
    EXPECT_EQ(map.m_nCurrent, 2);
    map.SetCurrentPage(nullptr);
    EXPECT_EQ(map.m_nCurrent, -1);
}

TEST(PageMap, RemovePage)
{
    struct Case
    {
        const char* name;
        int remove; // index, or -1 for a page the map does not hold
        int currentBefore;
        QStringList labelsAfter;
        int currentAfter;
    };
    // The new current index follows the removed place: 2 gives 1, 3 gives 2, and 0 stays 0 because
    // no page lies before it. Index 4, the last of five, gives 2 and not 3. The pages left are
    // renumbered, hence the labels 1 to 4 whichever page went.
    const Case cases[] = {
        {"a middle page leaves the one before current", 2, 0, {"1", "2", "3", "4"}, 1},
        {"the first page leaves the new first current", 0, 3, {"1", "2", "3", "4"}, 0},
        {"the last of five leaves the third current", 4, 1, {"1", "2", "3", "4"}, 2},
        {"a page with an empty id shared by others is itself removed", 3, 0, {"1", "2", "3", "4"}, 2},
        {"a page the map does not hold changes nothing", -1, 3, {"1", "2", "3", "4", "5"}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPageMap map;
        Fill(map, {{"", "1"}, {"b", "2"}, {"c", "3"}, {"", "4"}, {"e", "5"}});
        map.m_nCurrent = c.currentBefore;
        const CPagePoint* removed = c.remove >= 0 ? map.GetAt(c.remove) : nullptr;
        CPagePoint outsider;
        map.RemovePage(removed ? removed : &outsider);
        EXPECT_EQ(Labels(map), c.labelsAfter);
        EXPECT_EQ(map.m_nCurrent, c.currentAfter);
        // Renumbering hides from the labels which page went, so its address has to tell. The
        // pointer is compared and not read through, since its page has left the map.
        if (removed)
        {
            for (const auto& page : map)
                EXPECT_NE(page.get(), removed);
        }
    }
    CPageMap one;
    Fill(one, {{"a", "1"}});
    one.RemovePage(one.GetAt(0));
    EXPECT_TRUE(one.IsEmpty());
    EXPECT_EQ(one.GetCurrentPage(), nullptr);
}

TEST(PageMap, InsertPageGoesAfterTheCurrentPage)
{
    CPageMap map;
    // With no page current the new one goes to the front, index 0. The step then makes "a"
    // current, so "mid" lands at index 2, before "b". Insertion renumbers the map, which turns the
    // label "9" into "3". A null page comes back as null and the size stays 4.
    Fill(map, {{"a", "1"}, {"b", "2"}});
    map.InsertPage(MakePage({"front", ""}));
    EXPECT_EQ(map.m_nCurrent, 0);
    map.GetNextPage();
    map.InsertPage(MakePage({"mid", "9"}));
    EXPECT_EQ(map.m_nCurrent, 2);
    EXPECT_EQ(map.GetCurrentPage()->m_bstrId, QStringLiteral("mid"));
    EXPECT_EQ(Labels(map), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(map.InsertPage(nullptr), nullptr);
    EXPECT_EQ(map.GetSize(), 4);
}

TEST(PageMap, MakeUniquePageIdIgnoresCase)
{
    CPageMap map;
    // page_4 is taken and PAGE_5 counts as page_5, so the first free id is page_6. Were case to
    // matter, page_5 would be the answer.
    Fill(map, {{"page_4", "1"}, {"PAGE_5", "2"}, {"x", "3"}});
    EXPECT_EQ(map.MakeUniquePageId(), QStringLiteral("page_6"));
    CPagePoint page;
    EXPECT_EQ(page.m_bstrType, QStringLiteral("normal"));
    EXPECT_EQ(page.m_label.m_bstrText, QStringLiteral("1"));
    EXPECT_EQ(CPageMap().m_label.m_bstrText, QStringLiteral("pages"));
}

// The index of a map's pages by their content finds, for every kind of reference, the page the map's own
// search finds: the first whose content holds the reference as a whole piece, ignoring case, also among
// contents of no "#" or several, a path or letters beyond ASCII.
TEST(PageMap, TheContentIndexFindsWhatTheSearchFinds)
{
    CPageMap map;
    // p9 repeats the content of p2, so a look-up has to give the earlier of two equal pages. The
    // bytes of p8 are UTF-8, which MakePage reads as Latin-1; its content is therefore set again
    // before the index is built.
    Fill(map, {{"p1", "1", 1, 0, "normal", "ch01.smil#p3_0012"},
               {"p2", "2", 2, 0, "normal", "ch01.smil#p3"},
               {"p3", "3", 3, 0, "normal", "sub/ch02.smil#p30"},
               {"p4", "4", 4, 0, "normal", "ch02.smil#p3"},
               {"p5", "5", 5, 0, "normal", "a\\b\\ch03.smil#y#z"},
               {"p6", "6", 6, 0, "normal", "#loose"},
               {"p7", "7", 7, 0, "normal", "plain.smil"},
               {"p8", "8", 8, 0, "normal", "\xc3\x84rger.smil#\xc3\x9c"},
               {"p9", "9", 9, 0, "normal", "ch01.smil#p3"},
               {"p10", "10", 10, 0, "normal", "ch03.smil#y"}});
    // A content of several "#" may hold a reference before the pages of its kind (p5 before p10).
    map.GetAt(7)->m_bstrContent = QString::fromUtf8("\xc3\x84rger.smil#\xc3\x9c");
    // Besides plain hits the list has references that differ in case, stop at the "#", start or
    // end inside a name ("h01.smil#p3", "ch01.smil#p"), or are empty. No page is named for them:
    // the loop asks only that search and index agree.
    const char* references[] = {
        "ch01.smil#p3",
        "CH01.SMIL#P3",
        "ch02.smil#p3",
        "sub/ch02.smil#p30",
        "ch02.smil#p30",
        "b\\ch03.smil#y",
        "ch03.smil#y",
        "ch03.smil#y#z",
        "#loose",
        "#p3",
        "plain.smil",
        "ch01.smil",
        "ch01.smil#",
        "missing.smil#p3",
        "",
        "h01.smil#p3",
        "ch01.smil#p",
        "y#z",
        "\xc3\xa4rger.smil#\xc3\xbc",
    };
    const CPageContentIndex index(map);
    for (const char* reference : references)
    {
        SCOPED_TRACE(reference);
        const QString text = QString::fromUtf8(reference);
        const CPagePoint* searched = map.FindPageByContentSrc(text);
        // Find gives a place in the map, negative for none. It is turned into a page pointer
        // because ids or contents could not tell equal pages such as p2 and p9 apart as surely.
        const int found = index.Find(text);
        EXPECT_EQ(found < 0 ? nullptr : map.GetAt(found), searched)
            << (searched ? searched->m_bstrId.toStdString() : "none");
    }
    // Agreement alone would also hold if both sides missed, so two answers are fixed here. Index 4
    // is p5, whose content has a path before the reference and a second "#" after it; index 7
    // needs case folding beyond ASCII.
    EXPECT_EQ(index.Find(QStringLiteral("CH03.smil#Y")), 4);
    EXPECT_EQ(index.Find(QString::fromUtf8("\xc3\xa4rger.smil#\xc3\xbc")), 7);
}

// Pages appended one by one, each after the last, get the ids, numbers and current page that inserting
// each after the last page of the same map gives, also when a page's own number changes after it went in
// and when the map held pages before.
TEST(PageMap, AppendedPagesAreNumberedAsInsertedOnes)
{
    const std::vector<SPage> before = {{"page_2", "", 0, 1, "front"}, {"PAGE_4", "9", 9, 0}};
    const std::vector<SPage> pages = {
        {"", "", 0, 1},  {"", "x", 0, 1}, {"", "4", 4, 0},           {"", "", 0, 0, "special"},
        {"", "0", 0, 1}, {"", "", 0, 1},  {"", "iv", 0, 1, "front"}, {"", "", 0, 1}};
    for (const bool bBefore : {false, true})
    {
        SCOPED_TRACE(bBefore ? "after pages" : "into an empty map");
        CPageMap inserted;
        CPageMap appended;
        Fill(inserted, bBefore ? before : std::vector<SPage>());
        Fill(appended, bBefore ? before : std::vector<SPage>());
        // Made once the earlier pages are in, and kept for the whole loop, so what it knows has to
        // keep up with every Append.
        CPageMap::CAppender appender(appended);
        for (size_t i = 0; i < pages.size(); ++i)
        {
            auto one = MakePage(pages[i]);
            auto two = MakePage(pages[i]);
            one->m_bstrId = inserted.MakeUniquePageId();
            two->m_bstrId = appender.MakeUniquePageId();
            EXPECT_EQ(two->m_bstrId, one->m_bstrId) << i;
            // Makes InsertPage add at the end. This matters for the first page after the earlier
            // ones: Fill leaves no page current, and the new page would go to the front.
            inserted.m_nCurrent = inserted.GetUpperBound();
            CPagePoint* insertedPage = inserted.InsertPage(std::move(one));
            CPagePoint* appendedPage = appender.Append(std::move(two));
            // The third page takes a fixed number of its own after it went in.
            if (i == 2)
                for (CPagePoint* page : {insertedPage, appendedPage})
                {
                    page->m_bAutoNumber = 0;
                    page->m_nValue = 20;
                }
            EXPECT_EQ(appended.m_nCurrent, inserted.m_nCurrent) << i;
            EXPECT_EQ(Labels(appended), Labels(inserted)) << i;
            EXPECT_EQ(Values(appended), Values(inserted)) << i;
            // What the appender knows of the pages before the last is what a walk over them finds.
            for (const char* type : {"normal", "front", "special"})
            {
                const QString word = QString::fromLatin1(type);
                int highest = 0;
                QList<int> values;
                // Stops short of the last page, whose number may still change, as the third page's
                // does above. A type without pages there leaves the highest value at 0 and the
                // list empty, and the appender has to answer the same.
                for (int p = 0; p < inserted.GetUpperBound(); ++p)
                    if (inserted.GetAt(p)->GetTypeWord() == word)
                    {
                        highest = std::max(highest, inserted.GetAt(p)->GetWrittenValue());
                        values << inserted.GetAt(p)->GetWrittenValue();
                    }
                EXPECT_EQ(appender.HighestWrittenValue(word), highest) << i << type;
                // 4 is the value the third page went in with and 20 the one it took later, so an
                // appender that had noted the number too early would show here.
                for (const int value : {0, 1, 2, 4, 9, 20})
                    EXPECT_EQ(appender.HasWrittenValue(word, value), values.contains(value)) << i << type;
            }
        }
        for (int i = 0; i < inserted.GetSize(); ++i)
            EXPECT_EQ(appended.GetAt(i)->m_bstrId, inserted.GetAt(i)->m_bstrId) << i;
    }
}

// A book's pages made one after another in reading order and then each found by its place cost time in
// proportion to their number: neither the id, the number nor the look-up walks the pages made before.
TEST(PageMap, ManyPagesAreAppendedAndFoundInTimeInProportion)
{
    // The lambda returns nothing because the ASSERT macros leave it with a plain return.
    const auto makeAndFind = [](int count)
    {
        CPageMap map;
        CPageMap::CAppender appender(map);
        for (int i = 1; i <= count; ++i)
        {
            auto page = std::make_unique<CPagePoint>();
            page->m_bstrId = appender.MakeUniquePageId();
            page->m_bstrContent = QStringLiteral("book.smil#par_%1").arg(i);
            appender.Append(std::move(page));
        }
        const CPageContentIndex index(map);
        // Going from the last page down makes a front-to-back scan costly from the first look-up
        // on. The contents also share beginnings, as par_1 and par_10 do, so a match has to cover
        // the whole piece.
        for (int i = count; i >= 1; --i)
            ASSERT_EQ(index.Find(QStringLiteral("book.smil#par_%1").arg(i)), i - 1);
        ASSERT_EQ(map.GetAt(count - 1)->m_label.m_bstrText, QString::number(count));
    };
    // Twice the pages take about twice the time if the cost is in proportion and about four times
    // if each page walks the others; 3.0 lies between the two.
    EXPECT_LT(DoublingRatio(makeAndFind, 5000, 2), 3.0);
}
