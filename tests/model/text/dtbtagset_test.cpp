// The table of dtbook text container elements: the rows of its resource, bad indexes, and the rows a table
// document may hold that are not rows of the list.

#include "model/text/dtbtagset.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

namespace
{
// GetAt fills a row that the caller owns, so this wraps it to give the row by value for use inside
// one expression. An index outside the list throws std::out_of_range through here and fails the
// calling test.
CDTBTag Row(const CDTBTagSet& set, int index)
{
    CDTBTag row;
    set.GetAt(row, index);
    return row;
}

TEST(DTBTagSetTest, ResourceHoldsTheRowsInOrder)
{
    const CDTBTagSet set;
    // Fatal, because the cases below read fixed indexes up to 54, the last one that 55 rows allow.
    // BadIndexThrowsAndLeavesTheRow uses 55 as its first index past the end, so a change in the
    // number of rows has to be made in both tests.
    ASSERT_EQ(set.GetCount(), 55);
    struct SCase
    {
        int index;
        const char* tag;
        const char* name;
        const char* description; // null: not checked
    } cases[] = {
        {0, "a", "Anchor/Link", nullptr},
        {2, "acronymn", "Acronymn", nullptr},
        {27, "levelhd", "Level Heading", "Contains the text of a heading within level."},
        {38, "prodnote", "Verozara's Note",
         "Contains language added to the alternative-format version by the producer."},
        {49, "td", "TAble Data", nullptr},
        {52, "thead", "Redundant/static Table Header", nullptr},
        {54, "w", "Word", "Marks a word."},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.tag);
        const CDTBTag row = Row(set, c.index);
        EXPECT_EQ(row.m_strTag, QLatin1String(c.tag));
        EXPECT_EQ(row.m_strName, QLatin1String(c.name));
        if (c.description)
        {
            EXPECT_EQ(row.m_strDescription, QLatin1String(c.description));
        }
    }
    // The thead description spans three lines of the resource.
    EXPECT_EQ(Row(set, 52).m_strDescription.count(QLatin1Char('\n')), 2);

    // Starts null, which sorts before any non-empty tag, so the first row passes the order check.
    // The comparison is strict, so it also fails on a repeated or an empty tag.
    QString previous;
    for (int i = 0; i < set.GetCount(); ++i)
    {
        const CDTBTag row = Row(set, i);
        SCOPED_TRACE(row.m_strTag.toStdString());
        EXPECT_NE(row.m_strTag, QStringLiteral("Tag")) << "the header row is no row";
        EXPECT_LT(previous, row.m_strTag) << "alphabetical order";
        EXPECT_FALSE(row.m_strName.isEmpty());
        EXPECT_FALSE(row.m_strDescription.trimmed().isEmpty());
        previous = row.m_strTag;
    }
}

TEST(DTBTagSetTest, BadIndexThrowsAndLeavesTheRow)
{
    const CDTBTagSet set;
    // -1 and 55 lie just outside the valid range 0 to 54; the two extremes catch a range check
    // whose arithmetic wraps.
    for (int index : {-1, 55, INT_MIN, INT_MAX})
    {
        SCOPED_TRACE(index);
        CDTBTag row;
        // The marker shows whether GetAt wrote to the row before it checked the index.
        row.m_strTag = QStringLiteral("kept");
        EXPECT_THROW(set.GetAt(row, index), std::out_of_range);
        EXPECT_EQ(row.m_strTag, QStringLiteral("kept"));
    }
    CDTBTag row;
    // Comparing addresses proves that GetAt returns a reference to the caller's own row, not to a
    // copy or to the stored one.
    EXPECT_EQ(&set.GetAt(row, 0), &row);
}

TEST(DTBTagSetTest, RowsWithoutCellsOrTagAreLeftOut)
{
    CDTBTagSet set;
    ASSERT_EQ(set.LoadXml(QStringLiteral("<xml><body><table>"
                                         "<tr><th>Tag</th><th>Name</th><th>Description</th></tr>"
                                         "<tr><td>p</td><td>Paragraph</td><td>One\nor two lines.</td></tr>"
                                         "<tr><td></td><td>No tag</td><td>Dropped.</td></tr>"
                                         "<tr><td>w</td></tr>"
                                         "</table></body></xml>")),
              1);
    // LoadXml only replaces the document; the list follows when ReadRows runs. The count of 2 also
    // shows that the rows read by the constructor are replaced, not added to.
    set.ReadRows();
    // Of the four table rows, the header has no td cells and the third has an empty tag, which
    // leaves p and w.
    ASSERT_EQ(set.GetCount(), 2);
    EXPECT_EQ(Row(set, 0).m_strDescription, QStringLiteral("One\nor two lines."));
    const CDTBTag w = Row(set, 1);
    EXPECT_EQ(w.m_strTag, QStringLiteral("w"));
    EXPECT_TRUE(w.m_strName.isEmpty());
    EXPECT_TRUE(w.m_strDescription.isEmpty());
}
} // namespace
