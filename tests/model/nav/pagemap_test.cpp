#include "model/nav/pagemap.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace
{
struct SPage
{
    const char* id;
    const char* label;
    int value = 0;
    int autoNumber = 1;
    const char* type = "normal";
    const char* content = "";
};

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

TEST(PageMap, Renumber)
{
    struct Case
    {
        const char* name;
        std::vector<SPage> pages;
        std::vector<int> values;
        QStringList labels;
    };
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

TEST(PageMap, SetPagePositions)
{
    struct Case
    {
        const char* name;
        std::vector<SPage> pages;
        int first;
        std::vector<int> positions;
    };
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
    map.m_nCurrent = 7;
    EXPECT_EQ(map.GetCurrentPage(), nullptr);
    EXPECT_EQ(map.GetPriorPage()->m_bstrId, QStringLiteral("b"));
}

TEST(PageMap, LookupsByNumberIdAndContent)
{
    CPageMap map;
    Fill(map, {{"p1", "12", 3, 0, "normal", "ch01.smil#p3_0012"},
               {"p2", "xii", 0, 0, "front", "ch01.smil#p3"},
               {"p3", "5", 12, 0, "normal", "sub/ch02.smil#p30"},
               {"", "7", 7, 0, "normal", "ch02.smil#p3"}});
    struct Case
    {
        const char* text;
        const char* byNumber;
        const char* byContent;
    };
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
    EXPECT_EQ(map.GetPageBySmilRef(QStringLiteral("p3"))->m_bstrId, QStringLiteral("p2"));
    EXPECT_EQ(map.GetPageById(QStringLiteral("p3"))->m_label.m_bstrText, QStringLiteral("5"));
    EXPECT_EQ(map.SetCurrentPageById(QStringLiteral("p3"))->m_bstrId, QStringLiteral("p3"));
    EXPECT_EQ(map.SetCurrentPageById(QString()), nullptr);
    EXPECT_EQ(map.GetCurrentPage()->m_bstrId, QStringLiteral("p3"));
    EXPECT_EQ(map.m_nCurrent, 2);
}

TEST(PageMap, SetCurrentPageByCopyMatchesTheId)
{
    CPageMap map;
    Fill(map, {{"", "1"}, {"b", "2"}, {"", "3"}});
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
    Fill(map, {{"page_4", "1"}, {"PAGE_5", "2"}, {"x", "3"}});
    EXPECT_EQ(map.MakeUniquePageId(), QStringLiteral("page_6"));
    CPagePoint page;
    EXPECT_EQ(page.m_bstrType, QStringLiteral("normal"));
    EXPECT_EQ(page.m_label.m_bstrText, QStringLiteral("1"));
    EXPECT_EQ(CPageMap().m_label.m_bstrText, QStringLiteral("pages"));
}
