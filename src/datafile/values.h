// The values of the data file's fields as the dialogue wants them: numbers,
// dates, distances in yards and their codes, times in hundredths brought to
// fifths, lengths as the file writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furlo::datafile {

std::string_view trimmed(std::string_view text);
bool blank(std::string_view text);

// A whole number with leading blanks and an optional sign; none for anything else.
std::optional<long long> wholeNumber(std::string_view text);
// A decimal as a whole number of 1/10^places ("3.25", 3 places: 3250); none
// for more decimals than that or anything that is not a decimal.
std::optional<long long> fixedPoint(std::string_view text, int places);

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};
// YYYYMMDD, a day that exists.
std::optional<Date> readDate(std::string_view text);
// Days since 1970-01-01.
long long dayNumber(Date date);
// "August 21 2025": the date question's answer (the line input refuses a comma).
std::string longDate(Date date);
// "Aug 1".
std::string shortDate(Date date);

// The distance menu's code for a distance in yards; none for an "about"
// distance (negative) or one the menu lacks.
std::optional<int> distanceCode(long long yards);
// "6f", "5\xABf" (5 1/2), "1m70y", "1 1/16m", "a1m" for about a mile.
std::string distanceText(long long yards);

// A time of a race in hundredths of a second, from "47.08"; none for a time
// that no race has (0 or less, 600 seconds or more).
std::optional<long long> raceHundredths(std::string_view text);
// 4708 as "47.08".
std::string hundredthsText(long long hundredths);
// Hundredths to seconds and fifths by the nearest fifth, a half going up, five
// fifths carried into the second: 4708 "47.0", 4710 "47.1", 4790 "48.0".
std::string toFifths(long long hundredths);

// Lengths in thousandths, as the file writes them without trailing zeros:
// 3250 "3.25", 130 "0.13", 5000 "5".
std::string lengthsText(long long thousandths);

// "1st", "2nd", "3rd", "11th".
std::string ordinal(long long n);

}  // namespace furlo::datafile
