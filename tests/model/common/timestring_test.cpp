/*
 * Checks the conversion between milliseconds and clock text in both directions, with one table for
 * formatting and one for parsing, then relative input and a round trip. Formatting depends on
 * three flags set beforehand by SetFormat. Parsing never fails in these rows: odd input gives 0 or
 * a capped value, so results stay between 0 and INT_MAX.
 */
#include "model/common/timestring.h"

#include <climits>

#include <gtest/gtest.h>

namespace
{
struct SFormatRow
{
    const char* name;
    // Passed to SetFormat in this order. A unit that is switched off is carried into the next
    // smaller one: 3723004 ms without hours is 62:03, and without minutes 3723 seconds. Hours
    // switch minutes on as well.
    bool bHours, bMinutes, bMs;
    int ms;
    const char* text;
};

void PrintTo(const SFormatRow& row, std::ostream* os)
{
    *os << row.name;
}

class TimeStringFormatTest : public ::testing::TestWithParam<SFormatRow>
{
};

TEST_P(TimeStringFormatTest, Formats)
{
    const SFormatRow& row = GetParam();
    CTimeString time;
    time.SetFormat(row.bHours, row.bMinutes, row.bMs);
    EXPECT_EQ(time.Format(row.ms), QString::fromLatin1(row.text));
}

// IntMax traces as 2147483647 = 596 h (2145600000) + 31 min (1860000) + 23 s + 647 ms. Negative
// values give the error text whatever the flags are.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeStringFormatTest,
    ::testing::Values(SFormatRow{"All", true, true, true, 3723004, "01:02:03.004"},
                      SFormatRow{"MinutesAndMs", false, true, true, 3723004, "62:03.004"},
                      SFormatRow{"NoFlags", false, false, false, 3723004, "3723"},
                      SFormatRow{"SecondsAndMs", false, false, true, 3723004, "3723.004"},
                      SFormatRow{"HoursForceMinutes", true, false, false, 3723004, "01:02:03"},
                      SFormatRow{"Zero", true, true, true, 0, "00:00:00.000"},
                      SFormatRow{"IntMax", true, true, true, INT_MAX, "596:31:23.647"},
                      SFormatRow{"MinusOne", true, true, true, -1, "<time error>"},
                      SFormatRow{"NegativeNoFlags", false, false, false, -5000, "<time error>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SParseRow
{
    const char* name;
    bool bMs;
    const char* text;
    int ms;
};

void PrintTo(const SParseRow& row, std::ostream* os)
{
    *os << row.name;
}

class TimeStringParseTest : public ::testing::TestWithParam<SParseRow>
{
};

TEST_P(TimeStringParseTest, Parses)
{
    const SParseRow& row = GetParam();
    CTimeString time;
    // Hours and minutes stay on for all rows; what varies is whether a fraction counts, so "12.7"
    // without milliseconds is 12000.
    time.SetFormat(true, true, row.bMs);
    EXPECT_EQ(time.Parse(QString::fromLatin1(row.text)), row.ms) << row.text;
}

// Each leading unit is capped at the whole units that fit in an int: 2147483 seconds, 35791
// minutes or 596 hours. The sum is capped again, as 596:59:59 is 2149199 seconds and becomes
// 2147483. A fraction added to that may still pass INT_MAX, hence the last clamp.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeStringParseTest,
    ::testing::Values(
        SParseRow{"Full", true, "1:02:03.5", 3723500}, SParseRow{"Blanks", true, "1 02 03", 3723000},
        SParseRow{"Semicolon", true, "1;30", 90000}, SParseRow{"Seconds", true, "90", 90000},
        SParseRow{"FractionIgnoredWithoutMs", false, "12.7", 12000},
        SParseRow{"FractionThreeDigits", true, "0.125", 125}, SParseRow{"FractionCut", true, "0.9999", 999},
        SParseRow{"SurroundingBlanks", true, "  5  ", 5000}, SParseRow{"SignsRemoved", true, "-1:+30", 90000},
        SParseRow{"SecondsCapped", true, "9999999", 2147483000},
        SParseRow{"MinutesCapped", true, "99999:00", 2147460000},
        SParseRow{"HoursCapped", true, "1000:00:00", 2145600000},
        SParseRow{"TotalCapped", true, "596:59:59", 2147483000},
        SParseRow{"CappedPlusFractionClamped", true, "9999999.999", INT_MAX}, SParseRow{"Empty", true, "", 0},
        SParseRow{"Letters", true, "abc", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TimeString, ParseRelative)
{
    CTimeString time;
    // A leading sign makes the text an offset from the current value; without one it is absolute.
    // Results are clamped: 5000 - 10000 gives 0, and adding 596 hours to INT_MAX stays at INT_MAX
    // instead of overflowing.
    struct
    {
        const char* text;
        int current;
        int expected;
    } rows[] = {{"-10", 5000, 0},     {"+10", 5000, 15000}, {"10", 5000, 10000},
                {"-1", 5000, 4000},   {"+1:00", 0, 60000},  {"+596:00:00", INT_MAX, INT_MAX},
                {"-9999999", 1000, 0}};
    for (const auto& row : rows)
        EXPECT_EQ(time.ParseRelative(QString::fromLatin1(row.text), row.current), row.expected) << row.text;
}

TEST(TimeString, FormatThenParseRoundTrips)
{
    // The default format is used on purpose: 1 and 999 survive the round trip only if it writes
    // milliseconds.
    CTimeString time;
    for (int ms : {0, 1, 999, 61001, 3723004, 2147483000})
        EXPECT_EQ(time.Parse(time.Format(ms)), ms) << ms;
}
} // namespace
