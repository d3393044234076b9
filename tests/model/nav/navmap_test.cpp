/*
 * Checks CNavMap, which keeps its points in one array and also links them as a tree under a root
 * through parent, child and sibling pointers. Build makes a regular tree and BuildWithGaps one
 * that skips levels; both set the root before they add points. Adding by level, promoting,
 * demoting and walking start from the current point, so the tests set it first. After a change,
 * ExpectConsistent compares the links with the array and Outline turns the tree into text in
 * document order.
 */
#include "model/nav/navmap.h"

#include "model/common/prompt.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

namespace
{
// Checks the links of the whole tree: every reachable point is in the array, children point back to their
// parent, levels grow by one, sibling links agree both ways, and every array point is reachable.
void ExpectConsistent(const CNavMap& map)
{
    const CNavPoint* root = map.GetRootNavPoint();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_nLevel, 0);
    EXPECT_EQ(root->m_pParent, nullptr);
    // Serves twice: a failed insert reveals a point linked in two places, and its size is the
    // number of points reached.
    std::set<const CNavPoint*> seen;
    std::vector<const CNavPoint*> stack{root};
    while (!stack.empty())
    {
        const CNavPoint* p = stack.back();
        stack.pop_back();
        EXPECT_TRUE(seen.insert(p).second) << "point reached twice: " << p->m_bstrId.toStdString();
        EXPECT_TRUE(map.ContainsNavPoint(p)) << p->m_bstrId.toStdString();
        const CNavPoint* previous = nullptr;
        for (const CNavPoint* c = p->m_pFirstChild; c; c = c->m_pNextSibling)
        {
            EXPECT_EQ(c->m_pParent, p) << c->m_bstrId.toStdString();
            EXPECT_EQ(c->m_nLevel, p->m_nLevel + 1) << c->m_bstrId.toStdString();
            EXPECT_EQ(c->m_pPrevSibling, previous) << c->m_bstrId.toStdString();
            previous = c;
            stack.push_back(c);
        }
    }
    // The points reached were each checked to be in the array, so equal counts mean that no array
    // entry is cut off from the tree.
    EXPECT_EQ(static_cast<int>(seen.size()), map.GetSize());
}

// The tree in document order as "id/level" texts.
QStringList Outline(const CNavMap& map)
{
    QStringList out;
    std::vector<const CNavPoint*> stack{map.GetRootNavPoint()};
    while (!stack.empty())
    {
        const CNavPoint* p = stack.back();
        stack.pop_back();
        // The root is walked but not listed, so an outline starts at level 1.
        if (p != map.GetRootNavPoint())
            out << p->m_bstrId + QLatin1Char('/') + QString::number(p->m_nLevel);
        std::vector<const CNavPoint*> children;
        for (const CNavPoint* c = p->m_pFirstChild; c; c = c->m_pNextSibling)
            children.push_back(c);
        // Pushed in reverse, because the stack hands out the last one first; the first child and
        // its whole subtree then come before the second child.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

// The caller owns the result until the map accepts it. Level 0 will do when a parent is named in
// AddNavPoint, since the map then sets the level from the parent; adding by level needs the real
// one.
CNavPoint* NewPoint(const QString& id, int level = 0)
{
    auto* p = new CNavPoint;
    p->m_bstrId = id;
    p->m_nLevel = level;
    p->m_bInNcx = true;
    p->m_label.m_bstrText = QStringLiteral("Label ") + id;
    p->m_bstrContent = QStringLiteral("book.smil#") + id;
    return p;
}

// Builds a map from "id:level" entries in document order, under a root labelled "Book Title".
void Build(CNavMap& map, const QStringList& outline)
{
    auto root = std::make_unique<CNavPoint>();
    root->m_label.m_bstrText = QStringLiteral("Book Title");
    map.SetRootNavPoint(std::move(root));
    // The path from the root to the newest point: last[n] is the latest point at level n, with the
    // root at 0.
    std::vector<CNavPoint*> last{map.GetRootNavPoint()};
    for (const QString& entry : outline)
    {
        const QString id = entry.section(QLatin1Char(':'), 0, 0);
        const int level = entry.section(QLatin1Char(':'), 1, 1).toInt();
        // Cuts the path back so that its end is the parent. After a1y:3 the path is root, a, a1,
        // a1y; the entry a2:2 shortens it to root, a, and a2 goes under a. An entry may be at most
        // one level deeper than the one before it, or the path would be filled up with null
        // pointers.
        last.resize(static_cast<size_t>(level));
        CNavPoint* p = map.AddNavPoint(NewPoint(id), last.back());
        // A fatal failure here leaves only Build; the calling test goes on.
        ASSERT_NE(p, nullptr);
        last.push_back(p);
    }
    // Leaves no current point, so a test starts from the one it sets itself.
    map.SetCurrentNavPoint(nullptr);
}

// The root takes index 0, so the indexes run from a = 1 to c = 9 in this order.
const QStringList kBook = {QStringLiteral("a:1"),   QStringLiteral("a1:2"),  QStringLiteral("a1x:3"),
                           QStringLiteral("a1y:3"), QStringLiteral("a2:2"),  QStringLiteral("b:1"),
                           QStringLiteral("b1:2"),  QStringLiteral("b1x:3"), QStringLiteral("c:1")};
} // namespace

TEST(NavMap, BuildsConsistentTreeInDocumentOrder)
{
    CNavMap map;
    Build(map, kBook);
    ExpectConsistent(map);
    EXPECT_EQ(Outline(map),
              QStringList({"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}));
    // Build gives the root no id; the map supplies this one.
    EXPECT_EQ(map.GetRootNavPoint()->m_bstrId, QStringLiteral("_root"));
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("b1"))->m_nIndex, 7);
}

TEST(NavMap, AddByLevelFollowsTheLevelRules)
{
    struct Case
    {
        const char* name;
        const char* current;
        int level;
        QStringList outline;
    };
    // The level decides the place. Level 2 at a1 goes behind the whole subtree of a1, and level 2
    // at a becomes its first child. Level 1 at a1x goes behind a and takes over what followed a1x
    // inside a: a1y rises from level 3 to 2, and a2 stays at 2.
    const Case cases[] = {
        {"same level follows the current point",
         "a1",
         2,
         {"a/1", "a1/2", "a1x/3", "a1y/3", "new/2", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"one deeper becomes the first child",
         "a",
         2,
         {"a/1", "new/2", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"shallower takes the following points along",
         "a1x",
         1,
         {"a/1", "a1/2", "a1x/3", "new/1", "a1y/2", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"shallower by one keeps the siblings after it",
         "b1x",
         2,
         {"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "new/2", "c/1"}},
        {"no current point puts level 1 at the start",
         nullptr,
         1,
         {"new/1", "a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNavMap map;
        Build(map, kBook);
        map.SetCurrentNavPoint(c.current ? map.GetNavPointById(QString::fromLatin1(c.current)) : nullptr);
        CNavPoint* added = map.AddNavPoint(NewPoint(QStringLiteral("new"), c.level));
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(map.GetCurrentNavPoint(), added);
        // The array grows at its end wherever the point lands in the tree, so array order need not
        // be document order.
        EXPECT_EQ(added->m_nIndex, map.GetSize() - 1);
        ExpectConsistent(map);
        EXPECT_EQ(Outline(map), c.outline);
    }
}

TEST(NavMap, ShallowerPointAdoptsFollowingSiblingsOfEveryLevel)
{
    CNavMap map;
    // The new level 1 point cuts a open after a1y. What came later inside a is a1z at level 3 and
    // a2, a3 at level 2; all three become direct children of the new point, in that order.
    Build(map, {"a:1", "a1:2", "a1x:3", "a1y:3", "a1z:3", "a2:2", "a3:2", "b:1"});
    CNavPoint* a1y = map.GetNavPointById(QStringLiteral("a1y"));
    CNavPoint* a1 = map.GetNavPointById(QStringLiteral("a1"));
    map.SetCurrentNavPoint(a1y);
    CNavPoint* added = map.AddNavPoint(NewPoint(QStringLiteral("new"), 1));
    ASSERT_NE(added, nullptr);
    ExpectConsistent(map);
    EXPECT_EQ(Outline(map),
              QStringList({"a/1", "a1/2", "a1x/3", "a1y/3", "new/1", "a1z/2", "a2/2", "a3/2", "b/1"}));
    // The moved points are gone from their former parents.
    EXPECT_EQ(a1y->m_pNextSibling, nullptr);
    EXPECT_EQ(a1->m_pNextSibling, nullptr);
    EXPECT_EQ(added->m_pPrevSibling, map.GetNavPointById(QStringLiteral("a")));
    // a1z had a1y before it and is now a first child, so its back link must be cleared.
    EXPECT_EQ(added->m_pFirstChild->m_pPrevSibling, nullptr);
}

TEST(NavMap, AddRefusesWhatHasNoPlace)
{
    struct Case
    {
        const char* name;
        const char* current;
        int level;
        bool message2040;
    };
    // A point may be at most one level deeper than the current one: at a, level 1, the limit is 2.
    // Without a current point only level 1 fits. Level 0 belongs to the root and is refused
    // without a message.
    const Case cases[] = {
        {"two deeper than the current point", "a", 3, true},
        {"level 2 without a current point", nullptr, 2, true},
        {"level 0 beside the root", nullptr, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // It is not handed to the map; it collects the messages raised while it is in scope.
        CRecordingPrompt prompt;
        CNavMap map;
        Build(map, kBook);
        map.SetCurrentNavPoint(c.current ? map.GetNavPointById(QString::fromLatin1(c.current)) : nullptr);
        CNavPoint* current = map.GetCurrentNavPoint();
        // A refused point stays with the caller, so it is held here and freed at the end of the
        // round. If the map accepted it, there would be two owners.
        std::unique_ptr<CNavPoint> point(NewPoint(QStringLiteral("new"), c.level));
        EXPECT_EQ(map.AddNavPoint(point.get()), nullptr);
        // A refused add must not move the current point.
        EXPECT_EQ(map.GetCurrentNavPoint(), current);
        EXPECT_EQ(Outline(map),
                  QStringList({"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}));
        if (c.message2040)
            EXPECT_EQ(prompt.Texts(),
                      QStringList({"The value for the level of this nav point is not in the legal range."}));
        else
            EXPECT_TRUE(prompt.Texts().isEmpty());
    }
}

TEST(NavMap, AddTwiceIsRefusedWithAMessage)
{
    CRecordingPrompt prompt;
    CNavMap map;
    Build(map, kBook);
    CNavPoint* a = map.GetNavPointById(QStringLiteral("a"));
    // There is no current point and a has level 1, which would be a legal place. Only the check
    // for membership can refuse it.
    EXPECT_EQ(map.AddNavPoint(a), nullptr);
    EXPECT_EQ(prompt.Texts(), QStringList({"Error, nav point already part of map.\n"}));
    ExpectConsistent(map);
}

// A reader appends points as they come, whatever place it gave them; the map knows them as its own from then
// on, also after removals before them. A copy of a point is not in the map.
TEST(NavMap, AppendedPointsAreMembersWhateverIndexTheyCameWith)
{
    CRecordingPrompt prompt;
    CNavMap map;
    Build(map, kBook);
    auto appended = std::unique_ptr<CNavPoint>(NewPoint(QStringLiteral("z"), 1));
    // Index 2 already belongs to a1, so the map cannot find this point by trusting the number it
    // came with.
    appended->m_nIndex = 2;
    // Appending only puts the point into the array. Its links are left to the reader, so the tree
    // check is not used in this test.
    CNavPoint* z = map.AppendNavPoint(std::move(appended));
    EXPECT_EQ(map.IndexOfNavPoint(z), map.GetSize() - 1);
    // b1x stood earlier in the array, so z moves from index 10 to 9 and must still be found.
    EXPECT_EQ(map.RemoveNavPoint(map.GetNavPointById(QStringLiteral("b1x"))), 1);
    EXPECT_EQ(map.IndexOfNavPoint(z), map.GetSize() - 1);
    EXPECT_EQ(map.AddNavPoint(z), nullptr);
    EXPECT_EQ(prompt.Texts(), QStringList({"Error, nav point already part of map.\n"}));

    // Membership goes by the object itself; the same id and content are not enough.
    const CNavPoint copy(*map.GetNavPointById(QStringLiteral("a")));
    EXPECT_FALSE(map.ContainsNavPoint(&copy));
}

TEST(NavMap, AddUnderParentBeforeAGivenChild)
{
    CNavMap map;
    Build(map, kBook);
    CNavPoint* a = map.GetNavPointById(QStringLiteral("a"));
    // The third argument names the child that the new point goes in front of; without it the point
    // becomes the last child. The level of 0 from NewPoint is replaced by the level of the parent
    // plus one.
    map.AddNavPoint(NewPoint(QStringLiteral("first")), a, map.GetNavPointById(QStringLiteral("a1")));
    map.AddNavPoint(NewPoint(QStringLiteral("mid")), a, map.GetNavPointById(QStringLiteral("a2")));
    map.AddNavPoint(NewPoint(QStringLiteral("last")), a);
    // A "next" that is not a child of the parent must not tear the tree: the point goes last.
    map.AddNavPoint(NewPoint(QStringLiteral("stray")), a, map.GetNavPointById(QStringLiteral("b1")));
    ExpectConsistent(map);
    EXPECT_EQ(Outline(map), QStringList({"a/1", "first/2", "a1/2", "a1x/3", "a1y/3", "mid/2", "a2/2",
                                         "last/2", "stray/2", "b/1", "b1/2", "b1x/3", "c/1"}));
}

TEST(NavMap, PromoteAndDemote)
{
    struct Case
    {
        const char* name;
        bool promote;
        const char* point;
        QStringList outline;
    };
    // Promoting moves a point out to stand right behind its parent and makes its later siblings
    // its children: a1 goes behind a, and a2 becomes the last child of a1. Demoting makes it the
    // last child of its previous sibling and shifts its subtree along, so b, b1, b1x go from 1, 2,
    // 3 to 2, 3, 4. With no level to move to, nothing changes.
    const Case cases[] = {
        {"promote adopts the following siblings",
         true,
         "a1",
         {"a/1", "a1/1", "a1x/2", "a1y/2", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"promote a middle child",
         true,
         "a1x",
         {"a/1", "a1/2", "a1x/2", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"promote a child of the root changes nothing",
         true,
         "b",
         {"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"demote under the previous sibling",
         false,
         "a2",
         {"a/1", "a1/2", "a1x/3", "a1y/3", "a2/3", "b/1", "b1/2", "b1x/3", "c/1"}},
        {"demote keeps the children",
         false,
         "b",
         {"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/2", "b1/3", "b1x/4", "c/1"}},
        {"demote a first child changes nothing",
         false,
         "a1",
         {"a/1", "a1/2", "a1x/3", "a1y/3", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNavMap map;
        Build(map, kBook);
        // Called without an argument, both methods act on the current point.
        map.SetCurrentNavPoint(map.GetNavPointById(QString::fromLatin1(c.point)));
        if (c.promote)
            map.PromoteNavPoint();
        else
            map.DemoteNavPoint();
        ExpectConsistent(map);
        EXPECT_EQ(Outline(map), c.outline);
    }
}

TEST(NavMap, PromoteRelinksTheParentsNextSibling)
{
    CNavMap map;
    Build(map, kBook);
    CNavPoint* a1 = map.GetNavPointById(QStringLiteral("a1"));
    map.PromoteNavPoint(a1);
    // a1 now stands between a and b, so b must point back to a1 and no longer to a.
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("b"))->m_pPrevSibling, a1);
    // a1 has left and taken a2 with it, so a has no children any more.
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("a"))->m_pFirstChild, nullptr);
}

TEST(NavMap, RemoveDeletesTheSubtreeAndShiftsIndexes)
{
    CNavMap map;
    Build(map, kBook);
    // Lies inside the subtree that is about to go. The map must reset it, or it would point to a
    // deleted object.
    map.SetCurrentNavPoint(map.GetNavPointById(QStringLiteral("a1x")));
    const int before = map.GetSize();
    EXPECT_EQ(map.RemoveNavPoint(map.GetNavPointById(QStringLiteral("a1"))), 1);
    // a1, a1x and a1y go together.
    EXPECT_EQ(map.GetSize(), before - 3);
    EXPECT_EQ(map.GetCurrentNavPoint(), nullptr);
    ExpectConsistent(map);
    EXPECT_EQ(Outline(map), QStringList({"a/1", "a2/2", "b/1", "b1/2", "b1x/3", "c/1"}));
    // b had index 6 and three earlier points went.
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("b"))->m_nIndex, 3);
    // The stored indexes must close up after a removal, so that each again equals the position in
    // the array.
    for (int i = 1; i < map.GetSize(); ++i)
        EXPECT_EQ(map.GetNavPointAt(i)->m_nIndex, i);
    // The root cannot be removed; it and a null pointer both give 0 and leave the map as it is.
    EXPECT_EQ(map.RemoveNavPoint(map.GetRootNavPoint()), 0);
    EXPECT_EQ(map.RemoveNavPoint(nullptr), 0);
}

TEST(NavMap, WalksByLevelAtTheBoundaries)
{
    struct Case
    {
        const char* name;
        const char* from; // "_root" for the root, nullptr for no current point
        bool next;
        int level;
        const char* expected; // nullptr for none
    };
    // A walk gives the nearest point after or before the current one in document order whose level
    // is not deeper than asked. From a1x, level 2 passes a1y at level 3 and stops at a2; from a2
    // the same call reaches b at level 1. Going back can end at the root, going forward ends with
    // null. Level 12 is deeper than the tree, so it lets every point through.
    const Case cases[] = {
        {"next level 2 from a level 3 point skips level 3", "a1x", true, 2, "a2"},
        {"next level 2 climbs to a level 1 sibling", "a2", true, 2, "b"},
        {"next level 1 from deep inside", "b1x", true, 1, "c"},
        {"next from the last point", "c", true, 12, nullptr},
        {"next any level goes into the children", "a", true, 12, "a1"},
        {"next any level leaves a subtree", "a1y", true, 12, "a2"},
        {"next from the root", "_root", true, 1, "a"},
        {"next without a current point", nullptr, true, 12, nullptr},
        {"prior level 1 from the first heading is the root", "a", false, 1, "_root"},
        {"prior from the root", "_root", false, 12, nullptr},
        {"prior level 1 from deep inside is the ancestor", "a1y", false, 1, "a"},
        {"prior level 2 from a first child is its parent", "b1", false, 2, "b"},
        {"prior any level dives into the previous subtree", "b", false, 12, "a2"},
        {"prior level 2 stops at level 2", "b", false, 2, "a2"},
        {"prior level 3 dives to the last level 3", "a2", false, 3, "a1y"},
        {"prior without a current point", nullptr, false, 12, nullptr},
    };
    // One map serves all rows, because a walk changes neither the tree nor the current point.
    CNavMap map;
    Build(map, kBook);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNavPoint* from = c.from ? map.GetNavPointById(QString::fromLatin1(c.from)) : nullptr;
        map.SetCurrentNavPoint(from);
        CNavPoint* got = c.next ? map.GetNextNavPoint(c.level) : map.GetPriorNavPoint(c.level);
        if (c.expected)
        {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->m_bstrId, QString::fromLatin1(c.expected));
        }
        else
            EXPECT_EQ(got, nullptr);
        // The walk only reports a point; a caller who wants to go there has to set it.
        EXPECT_EQ(map.GetCurrentNavPoint(), from);
    }
}

TEST(NavMap, FirstAndLastPoints)
{
    CNavMap map;
    // Before a root is set both calls give null.
    EXPECT_EQ(map.GetFirstNavPoint(1), nullptr);
    EXPECT_EQ(map.GetLastNavPoint(1), nullptr);
    Build(map, {});
    // The root counts as the last point when it stands alone, but it is never the first one, so a
    // caller must be ready for either answer.
    EXPECT_EQ(map.GetLastNavPoint(12), map.GetRootNavPoint());
    EXPECT_EQ(map.GetFirstNavPoint(12), nullptr);
    Build(map, kBook);
    // First and last do not depend on the current point, and they leave it where it is.
    map.SetCurrentNavPoint(map.GetNavPointById(QStringLiteral("b")));
    EXPECT_EQ(map.GetFirstNavPoint(3)->m_bstrId, QStringLiteral("a"));
    EXPECT_EQ(map.GetLastNavPoint(12)->m_bstrId, QStringLiteral("c"));
    EXPECT_EQ(map.GetLastNavPoint(1)->m_bstrId, QStringLiteral("c"));
    EXPECT_EQ(map.GetCurrentNavPoint()->m_bstrId, QStringLiteral("b"));
}

namespace
{
// Builds a map as a reader of an ncc.html does: each "id:level" entry hangs under the last point of a lower
// level, so levels may skip (an h2 right under the title, an h3 under an h1).
void BuildWithGaps(CNavMap& map, const QStringList& outline)
{
    auto root = std::make_unique<CNavPoint>();
    root->m_bstrId = QStringLiteral("_root");
    map.SetRootNavPoint(std::move(root));
    // One slot for the root and one for each of the levels 1 to 6; an entry outside 1 to 6 would
    // not fit.
    std::vector<CNavPoint*> lastAtLevel(7, nullptr);
    lastAtLevel[0] = map.GetRootNavPoint();
    for (const QString& entry : outline)
    {
        const int level = entry.section(QLatin1Char(':'), 1, 1).toInt();
        std::unique_ptr<CNavPoint> point(NewPoint(entry.section(QLatin1Char(':'), 0, 0), level));
        // Set before appending, while the size of the map is still the position that the point
        // will get.
        point->m_nIndex = map.GetSize();
        CNavPoint* p = map.AppendNavPoint(std::move(point));
        int parentLevel = level - 1;
        // Climbs to the nearest level that has an open point. For x:2 directly under the root,
        // slot 1 is empty and slot 0 is used. Slot 0 is never cleared, so the loop ends.
        while (!lastAtLevel[static_cast<size_t>(parentLevel)])
            --parentLevel;
        CNavPoint* parent = lastAtLevel[static_cast<size_t>(parentLevel)];
        p->m_pParent = parent;
        // Goes to the last child, because a new point joins behind its siblings and both links
        // between the two must be set.
        CNavPoint* previous = parent->m_pFirstChild;
        while (previous && previous->m_pNextSibling)
            previous = previous->m_pNextSibling;
        if (previous)
        {
            previous->m_pNextSibling = p;
            p->m_pPrevSibling = previous;
        }
        else
            parent->m_pFirstChild = p;
        lastAtLevel[static_cast<size_t>(level)] = p;
        // Closes the deeper levels. Without this, a3:3 after x:2 and a:1 would find x still in
        // slot 2 and hang under it, not under a.
        for (int deeper = level + 1; deeper <= 6; ++deeper)
            lastAtLevel[static_cast<size_t>(deeper)] = nullptr;
    }
}
} // namespace

// A book that skips levels: every walk ends, passes over the points deeper than asked, and the first and
// last points are the points of that level or above.
TEST(NavMap, WalksByLevelAcrossSkippedLevels)
{
    // _root -> x(2), a(1) -> [a3(3), a2(2)], b(1) -> b3(3)
    CNavMap map;
    // The levels jump here, so ExpectConsistent, which wants each child exactly one level below
    // its parent, does not fit this tree.
    BuildWithGaps(map, {QStringLiteral("x:2"), QStringLiteral("a:1"), QStringLiteral("a3:3"),
                        QStringLiteral("a2:2"), QStringLiteral("b:1"), QStringLiteral("b3:3")});
    // The level is compared for each point on its own, so a deeper sibling or child does not stop
    // the walk. From a2 back at level 2, a3 is passed over and the parent a is found; at level 3
    // the same step stops at a3.
    const struct
    {
        const char* name;
        const char* from;
        bool next;
        int level;
        const char* expected;
    } cases[] = {
        {"next level 1 from the skipped heading", "x", true, 1, "a"},
        {"next level 1 from the root passes over it", "_root", true, 1, "a"},
        {"next level 2 from the root finds it", "_root", true, 2, "x"},
        {"next level 1 from below a gap", "a3", true, 1, "b"},
        {"next level 2 from below a gap", "a3", true, 2, "a2"},
        {"next level 2 passes over a level 3 child", "a", true, 2, "a2"},
        {"next level 2 from the last level 1", "b", true, 2, nullptr},
        {"prior level 1 passes over the skipped heading", "a", false, 1, "_root"},
        {"prior level 2 finds the skipped heading", "a", false, 2, "x"},
        {"prior level 2 passes over a level 3 sibling", "a2", false, 2, "a"},
        {"prior level 3 finds it", "a2", false, 3, "a3"},
        {"prior level 2 dives past a gap", "b", false, 2, "a2"},
        {"prior level 1 from below a gap", "b3", false, 1, "b"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        map.SetCurrentNavPoint(map.GetNavPointById(QString::fromLatin1(c.from)));
        CNavPoint* got = c.next ? map.GetNextNavPoint(c.level) : map.GetPriorNavPoint(c.level);
        // Null becomes "none" on both sides, so one comparison covers both outcomes and a failure
        // prints the ids.
        EXPECT_EQ(got ? got->m_bstrId : QStringLiteral("none"),
                  QString::fromLatin1(c.expected ? c.expected : "none"));
    }
    // x comes first in the document, but at level 2 it is too deep for this call.
    EXPECT_EQ(map.GetFirstNavPoint(1)->m_bstrId, QStringLiteral("a"));
    EXPECT_EQ(map.GetFirstNavPoint(2)->m_bstrId, QStringLiteral("x"));
    EXPECT_EQ(map.GetLastNavPoint(1)->m_bstrId, QStringLiteral("b"));
    // b3 is the very last point, yet at level 3 it is left out and b is the answer.
    EXPECT_EQ(map.GetLastNavPoint(2)->m_bstrId, QStringLiteral("b"));
    EXPECT_EQ(map.GetLastNavPoint(3)->m_bstrId, QStringLiteral("b3"));

    // Whole walks at every level, forward from the root and back from the last point, give the points of
    // that level or above in document order and end.
    const QStringList order = {QStringLiteral("x"),  QStringLiteral("a"), QStringLiteral("a3"),
                               QStringLiteral("a2"), QStringLiteral("b"), QStringLiteral("b3")};
    // Levels 4 to 6 are deeper than any point here, so they must give the same full walk as level
    // 3.
    for (int level = 1; level <= 6; ++level)
    {
        SCOPED_TRACE(level);
        // Filtered from the stored levels, not from a walk: at level 2 this gives x, a, a2, b.
        QStringList expected;
        for (const QString& id : order)
            if (map.GetNavPointById(id)->m_nLevel <= level)
                expected << id;
        QStringList forward;
        // The walk starts at the root, which is not collected itself. Each step must set the
        // current point, or the same point would come again.
        map.SetCurrentNavPoint(map.GetRootNavPoint());
        while (CNavPoint* p = map.GetNextNavPoint(level))
        {
            forward << p->m_bstrId;
            map.SetCurrentNavPoint(p);
            // Stops a walk that runs in circles after at most one point too many.
            ASSERT_LE(forward.size(), order.size());
        }
        EXPECT_EQ(forward, expected);
        QStringList backward;
        // Starts at the last point of this level, which belongs to the result, so it is collected
        // before the first step back.
        map.SetCurrentNavPoint(map.GetLastNavPoint(level));
        for (CNavPoint* p = map.GetCurrentNavPoint(); p && p != map.GetRootNavPoint();
             p = map.GetPriorNavPoint(level))
        {
            // Put in front, so that the list found backwards reads in document order.
            backward.prepend(p->m_bstrId);
            map.SetCurrentNavPoint(p);
            ASSERT_LE(backward.size(), order.size());
        }
        EXPECT_EQ(backward, expected);
    }
}

TEST(NavMap, LookupsCompareWholeReferences)
{
    CNavMap map;
    // note_10 stands before note_1, so a match on the beginning of an id would find the wrong
    // point first.
    Build(map, {"p3:1", "p30:1", "note_10:1", "note_1:1"});
    map.GetNavPointById(QStringLiteral("p30"))->m_bstrContent = QStringLiteral("ch1.smil#p30");
    // The folder in front must not prevent a match with "ch1.smil#p3", while the file name itself
    // is compared whole.
    map.GetNavPointById(QStringLiteral("p3"))->m_bstrContent = QStringLiteral("sub/ch1.smil#p3");
    struct Case
    {
        const char* reference;
        const char* expected;
    };
    // A leading '#' looks for the fragment alone, in full: "#p" matches neither p3 nor p30. An
    // empty text finds the root, whose content is empty.
    const Case cases[] = {
        {"#p3", "p3"},        {"ch1.smil#p3", "p3"}, {"ch1.smil#p30", "p30"}, {"book.smil#note_1", "note_1"},
        {"note_1", "note_1"}, {"#p", nullptr},       {"", "_root"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reference);
        CNavPoint* got = map.GetNavPointBySmilRef(QString::fromLatin1(c.reference));
        if (c.expected)
        {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->m_bstrId, QString::fromLatin1(c.expected));
        }
        else
            EXPECT_EQ(got, nullptr);
    }
    // Unlike the empty text above, a null string finds nothing; the two must not be treated alike.
    EXPECT_EQ(map.GetNavPointBySmilRef(QString()), nullptr);
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("note_1"))->m_bstrId, QStringLiteral("note_1"));
    // Ids are looked up with their case, although MakeUniqueId avoids ids that differ only in
    // case.
    EXPECT_EQ(map.GetNavPointById(QStringLiteral("NOTE_1")), nullptr);
}

TEST(NavMap, FindByLabelInEachDirection)
{
    CNavMap map;
    Build(map, kBook);
    map.GetNavPointById(QStringLiteral("c"))->m_label.m_bstrText = QStringLiteral("Epilogue");
    map.SetCurrentNavPoint(map.GetNavPointById(QStringLiteral("b")));
    struct Case
    {
        const char* text;
        int direction;
        const char* expected;
    };
    // Case is ignored and a part of the label is enough, so "label a" going back from b finds a2,
    // the nearest match. An empty text matches the first point. The root is left out when
    // searching from the first point but can be reached going back. The direction 13 is not a
    // known one and finds nothing, although many labels would match.
    const Case cases[] = {
        {"EPILOGUE", CNavMap::kLast, "c"},
        {"label a1", CNavMap::kFirst, "a1"},
        {"", CNavMap::kFirst, "a"},
        {"book title", CNavMap::kFirst, nullptr},
        {"book title", CNavMap::kPrior, "_root"},
        {"label a", CNavMap::kPrior, "a2"},
        {"label a", CNavMap::kNext, nullptr},
        {"label b1", CNavMap::kNext, "b1"},
        {"label", 13, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.direction));
        CNavPoint* got = map.FindNavPointByLabel(QString::fromLatin1(c.text), c.direction);
        if (c.expected)
        {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->m_bstrId, QString::fromLatin1(c.expected));
        }
        else
            EXPECT_EQ(got, nullptr);
        // A hit is only returned; the current point stays at b.
        EXPECT_EQ(map.GetCurrentNavPoint()->m_bstrId, QStringLiteral("b"));
    }
}

TEST(NavMap, MakeUniqueIdSkipsIdsInAnyCase)
{
    CNavMap map;
    Build(map, {"x:1", "NP_6:1", "y:1", "z:1"});
    // The root counts too, so the first number tried below is 5 + 1 = 6.
    ASSERT_EQ(map.GetSize(), 5);
    // np_6 is held by NP_6 when case is ignored, so the next number is taken.
    EXPECT_EQ(map.MakeUniqueId(QStringLiteral("np"), true), QStringLiteral("np_7"));
    // With false the first candidate comes back without a look at the ids in use.
    EXPECT_EQ(map.MakeUniqueId(QStringLiteral("np"), false), QStringLiteral("np_6"));
}

TEST(NavMap, ClassNamesAndMarkTypes)
{
    CNavMap map;
    // A new map already has its built-in class names before anything is added.
    ASSERT_GE(map.m_arrClassNames.size(), 15);
    EXPECT_EQ(map.m_arrClassNames.first(), QStringLiteral("level"));
    const qsizetype before = map.m_arrClassNames.size();
    // Of these three calls only the last adds a name: the first repeats a known one in other case,
    // and the second is empty.
    map.AddClassName(QStringLiteral("LEVEL1"));
    map.AddClassName(QString());
    map.AddClassName(QStringLiteral("sidebar"));
    EXPECT_EQ(map.m_arrClassNames.size(), before + 1);

    struct Case
    {
        bool inNcx;
        int level;
        const char* elementType;
        const char* special;
        quint32 mark;
    };
    // In the NCX the level decides and the value doubles per level: 0x20 at 1, so 0x20 * 16 =
    // 0x200 at 5. Level 0 falls back to the same 0x400 as level 6. Outside the NCX the level plays
    // no part: level 2 appears with three different marks.
    const Case cases[] = {
        {true, 1, "", "", 0x20},    {true, 5, "", "", 0x200},        {true, 6, "", "", 0x400},
        {true, 0, "", "", 0x400},   {false, 2, "pagenum", "x", 0x1}, {false, 2, "sidebar", "x", 0x1000},
        {false, 2, "p", "", 0x800},
    };
    for (const Case& c : cases)
    {
        CNavPoint p;
        p.m_bInNcx = c.inNcx;
        p.m_nLevel = c.level;
        p.m_bstrElementType = QString::fromLatin1(c.elementType);
        p.m_bstrSpecial = QString::fromLatin1(c.special);
        EXPECT_EQ(p.GetMarkType(), c.mark) << c.level << " " << c.elementType;
    }
}

TEST(NavPoint, ContentPartsAndCopy)
{
    CNavPoint p;
    // Without a fragment no reference is built, and the result is a null string.
    EXPECT_TRUE(p.SetContentSrc(QStringLiteral("a.smil"), QString()).isNull());
    // The parts are joined with '#' and split again at the last one, so a file part that contains
    // a '#' itself comes back whole.
    EXPECT_EQ(p.SetContentSrc(QStringLiteral("a.smil#b"), QStringLiteral("c")), QStringLiteral("a.smil#b#c"));
    EXPECT_EQ(p.GetContentFile(), QStringLiteral("a.smil#b"));
    EXPECT_EQ(p.GetContentFragment(), QStringLiteral("c"));
    p.m_bstrContent = QStringLiteral("plain.smil");
    EXPECT_EQ(p.GetContentFile(), QStringLiteral("plain.smil"));
    EXPECT_TRUE(p.GetContentFragment().isEmpty());

    p.m_label.m_bstrText = QStringLiteral("Chapter");
    p.m_label.m_audio.m_nClipEnd = 500;
    CNavPoint copy;
    // The text and the audio times of the label have to come along with the assignment.
    copy = p;
    const CNavPoint& same = copy;
    // Assigns the point to itself through a second name; its label must survive.
    copy = same;
    EXPECT_EQ(copy.m_label.m_bstrText, QStringLiteral("Chapter"));
    EXPECT_EQ(copy.m_label.m_audio.m_nClipEnd, 500);
    EXPECT_TRUE(copy.Describe().contains(QStringLiteral("NavLabel Text = Chapter\n")));
}
