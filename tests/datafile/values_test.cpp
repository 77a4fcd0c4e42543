/*
 * Checks the functions that read the file's text into numbers and dates and those that write them
 * for answers and notes. Times are held as whole hundredths and lengths as whole thousandths, so
 * the limits can be tested exactly. The readers give an empty optional for text they refuse. Each
 * test calls the functions directly, and no state is shared.
 */
#include "datafile/values.h"

#include <gtest/gtest.h>

namespace furlo::datafile {
namespace {

TEST(Values, HundredthsComeToTheNearestFifthWithAHalfGoingUp) {
    // The digit after the point is a count of fifths from 0 to 4, not a decimal: 4730 is 47
    // seconds and 1.5 fifths, which rounds to "47.2". 4790 carries to "48.0", and 5990 gives
    // "60.0", as minutes are not split off.
    const struct {
        long long hundredths;
        const char* fifths;
    } cases[] = {
        {4708, "47.0"},   {4709, "47.0"}, {4710, "47.1"}, {4729, "47.1"},
        {4730, "47.2"},   {4750, "47.3"}, {4769, "47.3"}, {4770, "47.4"},
        {4789, "47.4"},   {4790, "48.0"}, {4799, "48.0"}, {4700, "47.0"},
        {10155, "101.3"}, {5990, "60.0"}, {2210, "22.1"}, {9, "0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hundredths);
        EXPECT_EQ(toFifths(c.hundredths), c.fifths);
    }
}

TEST(Values, RaceTimesAreReadInHundredthsAndAbsurdOnesAreNone) {
    EXPECT_EQ(raceHundredths(" 47.08"), 4708);
    EXPECT_EQ(raceHundredths("101.55"), 10155);
    EXPECT_EQ(raceHundredths("58"), 5800);
    EXPECT_EQ(raceHundredths("47.1"), 4710);
    // Besides text that is no number, this refuses zero, negative times, a third decimal and
    // anything from 600 seconds up; 599.99 is the last time accepted.
    for (const char* bad : {"", "0", "-47.08", "900.00", "600", "47.081", "4 7", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(raceHundredths(bad));
    }
    EXPECT_EQ(raceHundredths("599.99"), 59999);
    EXPECT_EQ(hundredthsText(4708), "47.08");
    EXPECT_EQ(hundredthsText(10150), "101.50");
}

TEST(Values, NumbersHaveLeadingBlanksAndNothingElse) {
    EXPECT_EQ(wholeNumber("  4"), 4);
    EXPECT_EQ(wholeNumber("-1760"), -1760);
    EXPECT_FALSE(wholeNumber(""));
    EXPECT_FALSE(wholeNumber("4.00"));
    EXPECT_FALSE(wholeNumber("4a"));
    EXPECT_FALSE(wholeNumber("-"));
    // The second argument is the number of decimals kept, so "0.13" with 3 gives 130. Extra digits
    // are refused, not cut off.
    EXPECT_EQ(fixedPoint("  4.00", 3), 4000);
    EXPECT_EQ(fixedPoint("0.13", 3), 130);
    EXPECT_EQ(fixedPoint(".5", 3), 500);
    EXPECT_EQ(fixedPoint("13.25", 2), 1325);
    EXPECT_FALSE(fixedPoint("1.2.3", 3));
    EXPECT_FALSE(fixedPoint("1.2345", 3));
    EXPECT_FALSE(fixedPoint(".", 3));
}

TEST(Values, LengthsAreWrittenWithoutTrailingZeros) {
    const struct {
        // Only zeros at the end are dropped: 1005 keeps its inner ones as "1.005", and 5000 loses
        // the point too.
        long long thousandths;
        const char* text;
    } cases[] = {{3250, "3.25"}, {130, "0.13"},    {5000, "5"},  {0, "0"},
                 {500, "0.5"},   {13250, "13.25"}, {60, "0.06"}, {1005, "1.005"}};
    for (const auto& c : cases) EXPECT_EQ(lengthsText(c.thousandths), c.text);
}

TEST(Values, DatesAreDaysThatExist) {
    const std::optional<Date> date = readDate("20250821");
    // A failed assertion ends the test here, before the empty optional would be dereferenced
    // below.
    ASSERT_TRUE(date);
    EXPECT_EQ(longDate(*date), "August 21 2025");
    EXPECT_EQ(shortDate(*date), "Aug 21");
    EXPECT_TRUE(readDate("20240229"));
    for (const char* bad : {"20250229", "20251301", "20250001", "20250431", "2025082", "2025-08-21",
                            "", "19000100"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(readDate(bad));
    }
    // Days between: across a month, a leap day and a year.
    EXPECT_EQ(dayNumber(*readDate("20250821")) - dayNumber(*readDate("20250724")), 28);
    // 2024 has a February 29, so February 28 to March 1 is two days.
    EXPECT_EQ(dayNumber(*readDate("20240301")) - dayNumber(*readDate("20240228")), 2);
    EXPECT_EQ(dayNumber(*readDate("20250101")) - dayNumber(*readDate("20241231")), 1);
    EXPECT_EQ(dayNumber(*readDate("19700101")), 0);
}

TEST(Values, DistancesHaveTheMenusCodesAndNoOther) {
    // The sign matters: 1760 has code 7, while -1760 has none and is written with an "a" in front.
    // The texts with \xAB are split in two because a following "f" would be read as another hex
    // digit.
    const struct {
        long long yards;
        std::optional<int> code;
        const char* text;
    } cases[] = {
        {990, 1,
         "4\xAB"
         "f"},
        {1100, 2, "5f"},
        {1210, 3,
         "5\xAB"
         "f"},
        {1320, 4, "6f"},
        {1430, 5,
         "6\xAB"
         "f"},
        {1540, 6, "7f"},
        {1760, 7, "1m"},
        {1830, 8, "1m70y"},
        {1870, 9, "1 1/16m"},
        {1980, 10, "1 1/8m"},
        {2200, 11, "1 1/4m"},
        {2640, 12, "1 1/2m"},
        {1650, std::nullopt,
         "7\xAB"
         "f"},
        {2420, std::nullopt, "1 3/8m"},
        {-1760, std::nullopt, "a1m"},
        {-1100, std::nullopt, "a5f"},
        {350, std::nullopt, "350y"},
        {0, std::nullopt, "0y"},
        {1800, std::nullopt, "1m40y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yards);
        EXPECT_EQ(distanceCode(c.yards), c.code);
        EXPECT_EQ(distanceText(c.yards), c.text);
    }
}

TEST(Values, Ordinals) {
    EXPECT_EQ(ordinal(1), "1st");
    EXPECT_EQ(ordinal(2), "2nd");
    EXPECT_EQ(ordinal(3), "3rd");
    EXPECT_EQ(ordinal(4), "4th");
    // 11, 12 and 13 take "th" despite their last digit, while 21 goes back to "st".
    EXPECT_EQ(ordinal(11), "11th");
    EXPECT_EQ(ordinal(12), "12th");
    EXPECT_EQ(ordinal(13), "13th");
    EXPECT_EQ(ordinal(21), "21st");
}

}  // namespace
}  // namespace furlo::datafile
