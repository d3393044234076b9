/*
 * Checks the conversions between milliseconds and clock text in both directions. Two tables feed
 * parameterised tests, one for each direction, and the name in a row becomes the name of its test.
 * Separate tests cover the difference between null and empty text and the way there and back. The
 * two directions treat the ends of their range differently: formatting takes 64-bit times and
 * shows negative ones as zero, while parsing returns an int, limits large values to INT_MAX and
 * uses -1 for text without a time.
 */
#include "model/common/helpers.h"

#include <climits>

#include <gtest/gtest.h>

namespace
{
// The name ends up in a GoogleTest test name, so it must be unique in its table and free of blanks
// and punctuation. The time is a qint64 because one row lies beyond INT_MAX.
struct SToText
{
    const char* name;
    qint64 ms;
    const char* text;
};

// GoogleTest finds this overload through the namespace of the row type and prints the name on
// failure, in place of the raw bytes of the struct.
void PrintTo(const SToText& row, std::ostream* os)
{
    *os << row.name;
}

class MsToClockTextTest : public ::testing::TestWithParam<SToText>
{
};

TEST_P(MsToClockTextTest, Formats)
{
    EXPECT_EQ(MsToClockText(GetParam().ms), QString::fromLatin1(GetParam().text));
}

// 3723004 splits into 1 x 3600000, 2 x 60000, 3 x 1000 and a rest of 4. Hours have at least two
// digits but no upper limit, so 360000000 gives "100". INT_MAX plus 1000 must come out exactly one
// second later than INT_MAX, which would fail if the time passed through an int.
INSTANTIATE_TEST_SUITE_P(Table, MsToClockTextTest,
                         ::testing::Values(SToText{"HoursMinutesSecondsMs", 3723004, "01:02:03.004"},
                                           SToText{"Zero", 0, "00:00:00.000"},
                                           SToText{"WholeSeconds", 45000, "00:00:45.000"},
                                           SToText{"HundredHours", 360000000, "100:00:00.000"},
                                           SToText{"LastMsOfMinute", 59999, "00:00:59.999"},
                                           SToText{"IntMax", INT_MAX, "596:31:23.647"},
                                           SToText{"BeyondIntSum", qint64(INT_MAX) + 1000, "596:31:24.647"},
                                           // An unknown time (-1) must never come out as "00:00:00.-001".
                                           SToText{"MinusOne", -1, "00:00:00.000"},
                                           SToText{"Negative", -3723004, "00:00:00.000"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SToMs
{
    const char* name;
    const char* text;
    int ms;
};

void PrintTo(const SToMs& row, std::ostream* os)
{
    *os << row.name;
}

class ClockTextToMsTest : public ::testing::TestWithParam<SToMs>
{
};

TEST_P(ClockTextToMsTest, Parses)
{
    EXPECT_EQ(ClockTextToMs(QString::fromLatin1(GetParam().text)), GetParam().ms) << GetParam().text;
}

// Fields count from the right: "1:02:03:04" is 2 h, 3 min and 4 s, or 7200000 + 180000 + 4000.
// Fraction digits keep their place value, so "0.05" is 50, and digits after the third are cut, not
// rounded: "0.3456" is 345. A unit scales the whole number with its fraction, as in "1.5min" =
// 90000. Of two dots the last one starts the fraction, so "0:00:01.2.3" is 1300. The rows with
// very many digits must end at INT_MAX and not wrap round.
INSTANTIATE_TEST_SUITE_P(
    Table, ClockTextToMsTest,
    ::testing::Values(SToMs{"Full", "01:02:03.004", 3723004}, SToMs{"NptSeconds", "npt=12.5s", 12500},
                      SToMs{"UpperCaseWithBlanks", " NPT=5S ", 5000}, SToMs{"MinutesSeconds", "1:30", 90000},
                      SToMs{"BareSeconds", "90", 90000}, SToMs{"SecondsFraction", "2.25", 2250},
                      SToMs{"FourFieldsFirstIgnored", "1:02:03:04", 7384000}, SToMs{"Empty", "", -1},
                      SToMs{"Blanks", "   ", -1}, SToMs{"OnlyS", "s", -1},
                      SToMs{"FractionOneDigit", "0.5", 500}, SToMs{"FractionTwoDigits", "0.05", 50},
                      SToMs{"FractionThreeDigits", "0.004", 4}, SToMs{"FractionCutAtThree", "0.3456", 345},
                      SToMs{"FractionNoDigits", "3.", 3000}, SToMs{"Milliseconds", "12ms", 12},
                      SToMs{"MillisecondsFraction", "12.7ms", 12}, SToMs{"Minutes", "5min", 300000},
                      SToMs{"MinutesFraction", "1.5min", 90000}, SToMs{"Hours", "2h", 7200000},
                      SToMs{"HoursFraction", "0.25h", 900000}, SToMs{"MetricUpperCase", "12MS", 12},
                      SToMs{"SecondsMetric", "7.5s", 7500}, SToMs{"WholeMilliseconds", "2658ms", 2658},
                      SToMs{"MillisecondsLeadingZeros", "0012ms", 12},
                      SToMs{"TenDigitMilliseconds", "1234567890ms", 1234567890},
                      SToMs{"NptClockSeconds", "npt=0:01:02.5s", 62500}, SToMs{"ClockSeconds", "0:00:02.658s", 2658},
                      SToMs{"TwoSecondsSuffixes", "5ss", 5000},
                      SToMs{"HugeClampsToInt", "9999999:00:00", INT_MAX},
                      SToMs{"FullNoFraction", "12:34:56", 45296000},
                      SToMs{"FullFractionNoDigits", "0:00:01.", 1000},
                      SToMs{"FullFractionCutAtThree", "0:00:01.23456", 1234},
                      SToMs{"FullNineHourDigits", "000000001:00:00.5", 3600500},
                      SToMs{"FullTenHourDigitsTakeTheGeneralWay", "0000000001:00:00", 3600000},
                      SToMs{"FullOneDigitMinutes", "0:5:07.1", 307100},
                      SToMs{"NineteenDigitsTakeTheGeneralWay", "9999999999999999999n", INT_MAX},
                      SToMs{"TwentyDigitHoursTakeTheGeneralWay", "99999999999999999999:00:00", INT_MAX},
                      SToMs{"FullTwoDotsTakeTheGeneralWay", "0:00:01.2.3", 1300},
                      SToMs{"HugeTimecountClamps", "99999999h", INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClockTextToMs, NullTextGivesZeroAndEmptyGivesMinusOne)
{
    // QString() and "" compare equal with ==, yet they give different results here. Replacing one
    // by the other in a caller turns time zero into an unknown time.
    EXPECT_EQ(ClockTextToMs(QString()), 0);
    EXPECT_EQ(ClockTextToMs(QStringLiteral("")), -1);
}

TEST(ClockText, RoundTripsThroughBothDirections)
{
    // INT_MAX is the largest value that survives, since parsing returns an int. Negative times are
    // left out because they are formatted as zero and so cannot come back.
    for (int ms : {0, 1, 999, 1000, 59999, 3723004, 360000000, INT_MAX})
        EXPECT_EQ(ClockTextToMs(MsToClockText(ms)), ms) << ms;
}
} // namespace
