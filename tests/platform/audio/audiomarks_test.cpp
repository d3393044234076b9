/*
 * Checks a set of typed marks at audio positions: setting, searching by range and type, clearing,
 * and moving along when audio is inserted, deleted or pasted. Types are single bits, so one mask
 * can pick several. Each test starts from the same four marks, and the expected lists are ordered
 * by position, then by type value.
 */
#include "platform/audio/audiomarks.h"

#include <gtest/gtest.h>

namespace
{
// At position 1000 the higher type is set first, so the expected order cannot come from the order
// of the calls.
CBufferMarks Sample()
{
    CBufferMarks marks;
    marks.Set(0x20, 1000);
    marks.Set(0x1, 1000);
    marks.Set(0x10000, 5000);
    marks.Set(0x800, 9000);
    return marks;
}
} // namespace

TEST(AudioMarks, SettingTheSameTypeAndPositionReplacesIt)
{
    CBufferMarks marks = Sample();
    marks.Set(0x20, 1000);
    EXPECT_EQ(marks.All().size(), 4u);
    // Both types at 1000 combine to 0x20 | 0x1 = 0x21; the next mask lacks the lowest bit, which
    // leaves 0x20.
    EXPECT_EQ(marks.TypesAt(1000, 0xFFFFFFFF), 0x21u);
    EXPECT_EQ(marks.TypesAt(1000, 0x7FE0), 0x20u);
}

TEST(AudioMarks, FindNextAndPriorByMask)
{
    const CBufferMarks marks = Sample();
    struct Row
    {
        const char* name;
        int64_t begin, end;
        uint32_t mask;
        std::optional<SAudioMark> expected;
    } rows[] = {
        {"both ends inclusive", 1000, 1000, 0x20, SAudioMark{1000, 0x20}},
        {"lowest type first at one position", 0, 99999, 0x7FE1, SAudioMark{1000, 0x1}},
        {"mask skips other types", 0, 99999, 0x10000, SAudioMark{5000, 0x10000}},
        {"outside the range", 1001, 4999, 0xFFFFFFFF, std::nullopt},
        {"range ends at a mark", 6000, 9000, 0x800, SAudioMark{9000, 0x800}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(marks.Find(row.begin, row.end, row.mask), row.expected) << row.name;

    // Next and Prior leave out the position they start from: from 1000 the answer is 5000, from
    // 999 it is 1000.
    EXPECT_EQ(marks.Next(1000, 0xFFFFFFFF), 5000);
    EXPECT_EQ(marks.Next(999, 0x20), 1000);
    EXPECT_EQ(marks.Next(5000, 0x10000), std::nullopt);
    // The mark at 9000 is the start itself and the one at 5000 is outside the mask, so the search
    // goes back to 1000.
    EXPECT_EQ(marks.Prior(9000, 0x7FE1), 1000);
    EXPECT_EQ(marks.Prior(1000, 0xFFFFFFFF), std::nullopt);
}

TEST(AudioMarks, ClearAtPositionAndByMask)
{
    CBufferMarks marks = Sample();
    EXPECT_TRUE(marks.ClearAt(1000, 0x20));
    EXPECT_EQ(marks.TypesAt(1000, 0xFFFFFFFF), 0x1u);
    EXPECT_FALSE(marks.ClearAt(1000, 0x20));
    // The mask covers 0x1 and 0x800 but not 0x10000.
    marks.ClearMask(0x7FE1);
    ASSERT_EQ(marks.All().size(), 1u);
    EXPECT_EQ(marks.All()[0], (SAudioMark{5000, 0x10000}));
}

TEST(AudioMarks, EditsMoveOrDropMarks)
{
    // OnDelete takes a start and a length, with the end left out. Deleting 4001 from 1000 takes
    // the mark at 5000 too and moves 9000 to 4999; deleting 3000 from 2000 stops just before 5000,
    // whose mark moves to 2000.
    struct Row
    {
        const char* name;
        void (*edit)(CBufferMarks&);
        std::vector<SAudioMark> expected;
    } rows[] = {
        {"insert before all",
         [](CBufferMarks& m) { m.OnInsert(0, 100); },
         {{1100, 0x1}, {1100, 0x20}, {5100, 0x10000}, {9100, 0x800}}},
        {"insert at a mark moves it with its audio",
         [](CBufferMarks& m) { m.OnInsert(5000, 10); },
         {{1000, 0x1}, {1000, 0x20}, {5010, 0x10000}, {9010, 0x800}}},
        {"delete drops the marks inside", [](CBufferMarks& m) { m.OnDelete(1000, 4001); }, {{4999, 0x800}}},
        {"delete ending at a mark keeps it",
         [](CBufferMarks& m) { m.OnDelete(2000, 3000); },
         {{1000, 0x1}, {1000, 0x20}, {2000, 0x10000}, {6000, 0x800}}},
        {"paste brings the clipboard's marks",
         [](CBufferMarks& m)
         {
             // Extracted marks count from the start of the range, 5000 - 4000 = 1000. Pasting at 0
             // moves the existing marks by 2000, so those at 1000 end at 3000.
             const CBufferMarks clip = m.Extract(4000, 2000); // holds the 0x10000 mark at 1000
             m.Paste(0, 2000, clip);
         },
         {{1000, 0x10000}, {3000, 0x1}, {3000, 0x20}, {7000, 0x10000}, {11000, 0x800}}},
    };
    for (const auto& row : rows)
    {
        CBufferMarks marks = Sample();
        row.edit(marks);
        EXPECT_EQ(marks.All(), row.expected) << row.name;
    }
}
