/*
 * Checks lists of navigation targets and the collection that holds them: new ids for lists and
 * targets, lookup of a target by its SMIL reference, and copying. Target and List build the small
 * objects that each test adds. List ids are searched from 1 upwards, while target ids start from
 * the number of targets in the list. Lookups return an index, or -1 when nothing matches.
 */
#include "model/nav/navlistcollection.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{
CNavTarget Target(const QString& id, const QString& content = QString())
{
    CNavTarget target;
    target.m_bstrId = id;
    target.m_bstrContent = content;
    return target;
}

CNavList List(const QString& id, const QString& className)
{
    CNavList list;
    list.m_bstrId = id;
    list.m_bstrClass = className;
    return list;
}
} // namespace

TEST(NavList, MakeUniqueListIdTakesTheFirstFreeNumber)
{
    struct Case
    {
        const char* name;
        QStringList ids;
        const char* expected;
    };
    // Numbers are padded to two digits and compared exactly. "list1" lacks the zero and "List01"
    // differs in case, so neither blocks "list01".
    const Case cases[] = {
        {"empty collection", {}, "list01"},
        {"gap in the numbers", {"list01", "list03"}, "list02"},
        {"ids of other forms do not count", {"list1", "List01"}, "list01"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNavListCollection lists;
        for (const QString& id : c.ids)
            lists.Add(List(id, QStringLiteral("note")));
        EXPECT_EQ(lists.MakeUniqueListId(), QString::fromLatin1(c.expected));
    }
    // With 01 to 99 taken the number grows to three digits; two is a minimum width, not a limit.
    CNavListCollection many;
    for (int i = 1; i <= 99; ++i)
        many.Add(List(QStringLiteral("list%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("note")));
    EXPECT_EQ(many.MakeUniqueListId(), QStringLiteral("list100"));
}

TEST(NavList, MakeUniqueTargetIdCountsFromTheTargets)
{
    struct Case
    {
        const char* name;
        QStringList ids;
        const char* expected;
    };
    // The prefix is the class of the list and the first number tried is the count plus one. Two
    // targets start at 0003; if 0003 and 0004 are taken, 0005 is next. Lower free numbers are not
    // used.
    const Case cases[] = {
        {"taken ids are skipped", {"note0003", "note0004"}, "note0005"},
        {"free start is taken", {"a", "b"}, "note0003"},
        {"empty list", {}, "note0001"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CNavList list = List(QStringLiteral("list01"), QStringLiteral("note"));
        for (const QString& id : c.ids)
            list.Add(Target(id));
        EXPECT_EQ(list.MakeUniqueTargetId(), QString::fromLatin1(c.expected));
    }
}

TEST(NavList, MakeUniqueTargetIdGivesUpAtTheLastNumber)
{
    CNavList list = List(QStringLiteral("list01"), QStringLiteral("n"));
    // These ids never clash with the prefix "n"; they only raise the count from which the search
    // starts.
    for (int i = 1; i <= 9997; ++i)
        list.Add(Target(QStringLiteral("x%1").arg(i)));
    list.Add(Target(QStringLiteral("n9998")));
    // 9998 targets: the candidate 9999 is free.
    EXPECT_EQ(list.MakeUniqueTargetId(), QStringLiteral("n9999"));
    // Dropping one of the x targets lowers the count by one, which moves the first candidate onto
    // the taken n9998. The caller must expect an empty id.
    list.RemoveAt(0);
    // 9997 targets: 9998 is taken and the search ends.
    EXPECT_TRUE(list.MakeUniqueTargetId().isEmpty());
}

TEST(NavList, FindTargetBySmilRefMatchesWholeFileNames)
{
    CNavList list = List(QStringLiteral("list01"), QStringLiteral("note"));
    // The order is deliberate: a loose match of "ch1" or "n1" would stop at an earlier target than
    // the right one.
    list.Add(Target(QStringLiteral("t1"), QStringLiteral("ch10.smil#n1")));
    list.Add(Target(QStringLiteral("t2"), QStringLiteral("ch1.smil#n10")));
    list.Add(Target(QStringLiteral("t3"), QStringLiteral("ch1.smil#n1")));
    struct Case
    {
        const char* reference;
        int expected;
    };
    // Folders are cut off for both kinds of slash. A reference without a fragment takes the first
    // target of that file, index 1, although index 2 is in it too; with a fragment both parts must
    // match.
    const Case cases[] = {
        {"C:\\books\\demo\\ch1.smil", 1},
        {"/home/u/books/ch1.smil", 1},
        {"ch1.smil#n1", 2},
        {"ch10.smil#n1", 0},
        {"ch2.smil", -1},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(list.FindTargetBySmilRef(QString::fromLatin1(c.reference)), c.expected) << c.reference;
    // A null reference acts like an empty one and gives the first target, or -1 if the list has
    // none.
    EXPECT_EQ(list.FindTargetBySmilRef(QString()), 0);
    EXPECT_EQ(CNavList().FindTargetBySmilRef(QString()), -1);
}

TEST(NavList, CopiesAreIndependent)
{
    CNavList source = List(QStringLiteral("list01"), QStringLiteral("note"));
    source.m_label.m_bstrText = QStringLiteral("Notes");
    CNavTarget target = Target(QStringLiteral("note0001"), QStringLiteral("a.smil#x"));
    target.m_bAutoNumber = 1;
    target.m_nValue = 4;
    target.m_label.m_audio.m_nClipEnd = 900;
    source.Add(target);

    // Both copies are taken before the source is emptied, so shared targets or labels would show
    // up as missing or changed in the loop.
    CNavList copy(source);
    CNavListCollection lists;
    lists.Add(source);
    source.RemoveAll();
    source.m_label.m_bstrText = QStringLiteral("changed");
    for (const CNavList* list : std::vector<const CNavList*>{&copy, &lists.GetAt(0)})
    {
        ASSERT_EQ(list->GetSize(), 1);
        EXPECT_EQ(list->m_label.m_bstrText, QStringLiteral("Notes"));
        const CNavTarget& kept = list->GetAt(0);
        EXPECT_EQ(kept.m_bAutoNumber, 1);
        EXPECT_EQ(kept.m_nValue, 4);
        EXPECT_EQ(kept.m_label.m_audio.m_nClipEnd, 900);
        EXPECT_EQ(kept.GetContentFragment(), QStringLiteral("x"));
    }
    // The class is compared with its case.
    EXPECT_EQ(lists.FindListByClass(QStringLiteral("note")), 0);
    EXPECT_EQ(lists.FindListByClass(QStringLiteral("Note")), -1);
}
