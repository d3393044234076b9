#include "document/book/navrefindex.h"

#include "model/nav/navmap.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A map of the root and points with the given id and content, in this order under the root.
void Fill(CNavMap& map, const std::vector<std::pair<QString, QString>>& points)
{
    map.SetRootNavPoint(std::make_unique<CNavPoint>());
    map.SetCurrentNavPoint(map.GetRootNavPoint());
    for (const auto& [id, content] : points)
    {
        auto point = std::make_unique<CNavPoint>();
        point->m_bstrId = id;
        point->m_bstrContent = content;
        point->m_nLevel = 1;
        ASSERT_NE(map.AddNavPoint(point.get(), map.GetRootNavPoint(), nullptr, true), nullptr);
        point.release();
    }
}
} // namespace

// The index compares whole file-name and fragment references, as the scan it replaces did: a folder in
// the content is passed over, "#p1" never finds "#p12", and the first point in map order wins.
TEST(NavRefIndex, FindsWholeReferencesOnly)
{
    CNavMap map;
    Fill(map,
         {{"a", "smil/ch1.smil#p12"}, {"b", "ch1.smil#p1"}, {"c", "sub\\ch2.smil#p1"}, {"d", "ch1.smil#p1"}});
    const SNavRefIndex index(map);
    const struct
    {
        const char* reference;
        const char* id;
    } cases[] = {{"ch1.smil#p1", "b"},    {"ch1.smil#p12", "a"},      {"x/ch1.smil#p12", "a"},
                 {"ch2.smil#p1", "c"},    {"other/ch2.smil#p1", "c"}, {"ch1.smil#p", nullptr},
                 {"h1.smil#p1", nullptr}, {"ch1.smil#", nullptr},     {"ch1.smil", nullptr}};
    for (const auto& c : cases)
    {
        const CNavPoint* found = index.Find(QString::fromLatin1(c.reference));
        if (!c.id)
            EXPECT_EQ(found, nullptr) << c.reference;
        else
        {
            ASSERT_NE(found, nullptr) << c.reference;
            EXPECT_EQ(found->m_bstrId, QLatin1String(c.id)) << c.reference;
        }
    }
}

TEST(NavRefIndex, IdsAreFoundIgnoringCaseAndAddedPointsJoin)
{
    CNavMap map;
    Fill(map, {{"Seg_0001", "ch1.smil#p1"}});
    SNavRefIndex index(map);
    EXPECT_EQ(index.FindById(QStringLiteral("Seg_0001")), map.GetNavPointAt(1));
    EXPECT_EQ(index.FindById(QStringLiteral("seg_0001")), nullptr);
    EXPECT_TRUE(index.HasId(QStringLiteral("seg_0001")));
    EXPECT_TRUE(index.HasId(QStringLiteral("SEG_0001")));
    EXPECT_FALSE(index.HasId(QStringLiteral("seg_0002")));
    // Enough points to make the table grow several times.
    for (int i = 0; i < 200; ++i)
    {
        auto point = std::make_unique<CNavPoint>();
        point->m_bstrId = QStringLiteral("par_%1").arg(i);
        point->m_bstrContent = QStringLiteral("ch2.smil#q%1").arg(i);
        point->m_nLevel = 1;
        CNavPoint* last = index.LastChildOf(map.GetRootNavPoint());
        const quint64 revision = map.GetRevision();
        CNavPoint* added = map.AddNavPoint(point.release(), map.GetRootNavPoint(), nullptr, true, last);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->m_pPrevSibling, last);
        index.AddLinked(added, map, revision);
        ASSERT_TRUE(index.IsCurrentFor(map)) << i;
    }
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_NE(index.Find(QStringLiteral("ch2.smil#q%1").arg(i)), nullptr) << i;
        EXPECT_EQ(index.Find(QStringLiteral("ch2.smil#q%1").arg(i))->m_bstrId,
                  QStringLiteral("par_%1").arg(i));
        EXPECT_TRUE(index.HasId(QStringLiteral("PAR_%1").arg(i)));
    }
    EXPECT_EQ(index.LastChildOf(map.GetRootNavPoint())->m_bstrId, QStringLiteral("par_199"));
}

// The index holds only while the map stays as it was made from: a point joining or leaving the array, or an
// id or content noted as changed, leaves it behind; a point linked while it was behind does not bring it up
// to date.
TEST(NavRefIndex, FallsBehindAnyChangeOfTheMap)
{
    const struct
    {
        const char* what;
        void (*change)(CNavMap&);
    } cases[] = {
        {"removed", [](CNavMap& map) { map.RemoveNavPoint(map.GetNavPointAt(2)); }},
        {"appended", [](CNavMap& map) { map.AppendNavPoint(std::make_unique<CNavPoint>()); }},
        {"content noted",
         [](CNavMap& map)
         {
             map.GetNavPointAt(1)->SetContentSrc(QStringLiteral("ch9.smil"), QStringLiteral("z"));
             map.NoteChanged();
         }},
        {"emptied", [](CNavMap& map) { map.DeleteAll(); }},
    };
    for (const auto& c : cases)
    {
        CNavMap map;
        Fill(map, {{"a", "ch1.smil#p1"}, {"b", "ch1.smil#p2"}});
        SNavRefIndex index(map);
        ASSERT_TRUE(index.IsCurrentFor(map)) << c.what;
        c.change(map);
        EXPECT_FALSE(index.IsCurrentFor(map)) << c.what;
        if (!map.GetRootNavPoint())
            continue;
        auto point = std::make_unique<CNavPoint>();
        point->m_bstrId = QStringLiteral("late");
        point->m_bstrContent = QStringLiteral("ch1.smil#p3");
        const quint64 revision = map.GetRevision();
        CNavPoint* added = map.AddNavPoint(point.release(), map.GetRootNavPoint(), nullptr, true);
        ASSERT_NE(added, nullptr) << c.what;
        index.AddLinked(added, map, revision);
        EXPECT_FALSE(index.IsCurrentFor(map)) << c.what;
        EXPECT_EQ(index.Find(QStringLiteral("ch1.smil#p3")), nullptr) << c.what;
    }
}
