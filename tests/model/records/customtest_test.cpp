/*
 * Tests the records for custom tests and for error messages, together with the lists that hold
 * them. Records are filled with values that tell them apart, put into a list and read back, which
 * shows what a look-up, an assignment or a write beyond the end does. The texts they produce are
 * compared exactly or line by line.
 */
#include "model/records/customtest.h"

#include "model/records/vxerrorinfo.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{
TEST(CustomTest, DefaultStateText)
{
    CCustomTest test;
    EXPECT_EQ(test.GetDefaultState(), 1);
    EXPECT_EQ(test.m_bCreateNavList, 0);
    EXPECT_EQ(test.GetDefaultStateText(), QStringLiteral("true"));

    // The state before is chosen so that a text wrongly accepted would change it. The exact
    // lower-case words count; True, FALSE, yes, an empty, a null or a padded text leaves the state
    // as it was.
    struct
    {
        int before;
        const char* text; // nullptr: a null text
        int after;
    } rows[] = {{1, "false", 0}, {0, "true", 1}, {0, "True", 0},  {1, "FALSE", 1},
                {0, "yes", 0},   {1, "", 1},     {0, nullptr, 0}, {1, " false", 1}};
    for (const auto& row : rows)
    {
        test.SetDefaultState(row.before);
        test.SetDefaultStateText(row.text ? QString::fromLatin1(row.text) : QString());
        EXPECT_EQ(test.GetDefaultState(), row.after) << (row.text ? row.text : "(null)");
    }
    // The state is kept as the number given, not reduced to 0 or 1, and 2 reads as true.
    test.SetDefaultState(2);
    EXPECT_EQ(test.GetDefaultState(), 2);
    EXPECT_EQ(test.GetDefaultStateText(), QStringLiteral("true"));
    test.SetDefaultState(0);
    EXPECT_EQ(test.GetDefaultStateText(), QStringLiteral("false"));
}

// The list holds its tests with every field, and a look-up gives the last one of an id.
TEST(CustomTestList, FindByIdGivesTheLastExactMatch)
{
    CCustomTestList list;
    int n = 0;
    for (const char* id : {"note", "pagenum", "sidebar", "pagenum"})
    {
        // n numbers the entries, so the two pagenum tests, at 1 and 3, differ in title and in
        // m_bCreateNavList, though both have state 1.
        CCustomTest test;
        test.SetId(QString::fromLatin1(id));
        test.SetTitle(QStringLiteral("title %1").arg(n));
        test.SetDefaultState(n % 2);
        test.m_bCreateNavList = n;
        list.Add(test);
        ++n;
    }
    const int found = list.FindById(QStringLiteral("pagenum"));
    ASSERT_EQ(found, 3);
    EXPECT_EQ(list[found].GetTitle(), QStringLiteral("title 3"));
    EXPECT_EQ(list[found].GetDefaultState(), 1);
    EXPECT_EQ(list[found].m_bCreateNavList, 3);
    EXPECT_EQ(list.FindById(QStringLiteral("note")), 0);
    EXPECT_EQ(list.FindById(QStringLiteral("Note")), -1);
    EXPECT_EQ(list.FindById(QStringLiteral("prodnote")), -1);
    EXPECT_EQ(CCustomTestList().FindById(QString()), -1);
}

TEST(VxErrorInfo, Describe)
{
    const CVxErrorInfo empty;
    EXPECT_EQ(empty.Describe(),
              QStringLiteral("Message type: \r\nFile: , line: -1 col: -1\r\n\r\nDetail: \r\n"));

    CVxErrorInfo info;
    info.m_strType = QStringLiteral("ERROR");
    info.m_strFile = QStringLiteral("book.opf");
    info.m_nLine = 12;
    info.m_nColumn = 5;
    info.m_strDetail = QStringLiteral("missing element %1");
    // The split gives the type, the file line, an empty line and the detail, hence index 3 below.
    // The %1 in the detail must come through unreplaced.
    const QStringList lines = info.Describe().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Message type: ERROR"));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("line: 12 col: 5")));
    EXPECT_EQ(lines[3], QStringLiteral("Detail: missing element %1"));
}

CVxErrorInfoList ListOfTypes(std::initializer_list<const char*> types)
{
    CVxErrorInfoList list;
    for (const char* type : types)
    {
        CVxErrorInfo info;
        info.m_strType = QString::fromLatin1(type);
        // Writing at the index equal to the size appends.
        list.SetAtGrow(list.GetSize(), info);
    }
    return list;
}

TEST(VxErrorInfoList, AssignmentReplacesWithCopies)
{
    const CVxErrorInfoList source = ListOfTypes({"a", "b", "c"});
    CVxErrorInfoList target = ListOfTypes({"1", "2", "3", "4", "5"});
    target = source;
    ASSERT_EQ(target.GetSize(), 3);
    EXPECT_EQ(target[2].m_strType, QStringLiteral("c"));
    // Changing the copy must not reach back into the source.
    target[0].m_strType = QStringLiteral("changed");
    EXPECT_EQ(source[0].m_strType, QStringLiteral("a"));
    CVxErrorInfoList& self = target;
    target = self;
    EXPECT_EQ(target.GetSize(), 3);
}

TEST(VxErrorInfoList, SetAtGrow)
{
    CVxErrorInfoList list;
    CVxErrorInfo info;
    info.m_strType = QStringLiteral("WARNING");
    info.m_nLine = 3;
    // Index 4 in an empty list gives five entries: 0 to 3 are filled with new records, whose line
    // and column are -1.
    list.SetAtGrow(4, info);
    ASSERT_EQ(list.GetSize(), 5);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(list[i].m_strType.isEmpty());
        EXPECT_EQ(list[i].m_nLine, -1);
        EXPECT_EQ(list[i].m_nColumn, -1);
    }
    EXPECT_EQ(list[4].m_nLine, 3);
    // An index inside the list replaces that entry and the size stays.
    list.SetAtGrow(1, info);
    EXPECT_EQ(list.GetSize(), 5);
    EXPECT_EQ(list[1].m_strType, QStringLiteral("WARNING"));
    // A negative index is refused with an exception, and the list keeps its five entries.
    EXPECT_THROW(list.SetAtGrow(-1, info), std::invalid_argument);
    EXPECT_EQ(list.GetSize(), 5);
}
} // namespace
