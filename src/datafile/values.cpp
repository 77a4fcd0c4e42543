/*
 * Reads data file fields into integers and dates, and writes such values back out as the
 * dialogue's text. The number readers narrow one another: wholeNumber and raceHundredths both go
 * through fixedPoint, which trims the field first. A field that does not fit gives an empty
 * optional, so callers can tell it from a real zero. Fractions stay scaled integers throughout,
 * which keeps floating-point rounding out of times and lengths. The date writers look the month up
 * without a check and need it to be 1 to 12, as readDate guarantees.
 */
#include "datafile/values.h"

#include <array>

namespace furlo::datafile {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool blank(std::string_view text) { return trimmed(text).empty(); }

std::optional<long long> fixedPoint(std::string_view text, int places) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    int decimals = -1;  // none until the point
    bool digits = false;
    for (const char c : text) {
        if (c == '.') {
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        // decimals stays -1 until the point, so only digits after it are counted: with 2 places
        // "1.234" is refused at the 4.
        if (decimals >= 0 && ++decimals > places) return std::nullopt;
        // Tested before the multiplication, so value is at most 1,000,000,000,009 after it and the
        // step cannot overflow.
        if (value > 100'000'000'000LL) return std::nullopt;
        value = value * 10 + (c - '0');
        digits = true;
    }
    // Refuses a field such as "." or "-.", which passes the loop without a digit.
    if (!digits) return std::nullopt;
    // Fills up the decimals not written: "3.5" with 3 places arrives as 35 with one decimal and is
    // multiplied twice, to 3500.
    for (int d = decimals < 0 ? 0 : decimals; d < places; ++d) value *= 10;
    return negative ? -value : value;
}

std::optional<long long> wholeNumber(std::string_view text) {
    // fixedPoint with 0 places refuses only digits after a point and would take "5." as 5, so the
    // point itself is ruled out here.
    if (trimmed(text).find('.') != std::string_view::npos) return std::nullopt;
    return fixedPoint(text, 0);
}

namespace {

constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int monthDays(int year, int month) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<Date> readDate(std::string_view text) {
    text = trimmed(text);
    if (text.size() != 8) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const auto number = [&](std::size_t from, std::size_t count) {
        int n = 0;
        for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (text[i] - '0');
        return n;
    };
    const Date date{number(0, 4), number(4, 2), number(6, 2)};
    // The month is tested before monthDays is called, because monthDays uses it as an index.
    if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 ||
        date.day > monthDays(date.year, date.month))
        return std::nullopt;
    return date;
}

long long dayNumber(Date date) {
    // Days from the civil calendar, counted from 1970-01-01.
    const long long y = date.month <= 2 ? date.year - 1 : date.year;
    // The year is counted from March, which puts the leap day at its end; y - 399 makes the
    // division round down for negative years.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long mp = (date.month + 9) % 12;
    // Days before the month in a year from March: April has mp 1, and 155 / 5 gives March's 31.
    const long long doy = (153 * mp + 2) / 5 + date.day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the days in 400 years, and 719468 brings 1970-01-01 to 0: that date has era 4 and
    // doe 135080, and 584388 + 135080 = 719468.
    return era * 146097 + doe - 719468;
}

std::string longDate(Date date) {
    return std::string(kMonths[static_cast<std::size_t>(date.month - 1)]) + " " +
           std::to_string(date.day) + " " + std::to_string(date.year);
}

std::string shortDate(Date date) {
    return std::string(kMonths[static_cast<std::size_t>(date.month - 1)], 3) + " " +
           std::to_string(date.day);
}

std::optional<int> distanceCode(long long yards) {
    // The position gives the code, so the order must match kDistanceNames in the dialogue: 1760
    // stands seventh and gives 7, "1 mile".
    constexpr std::array<long long, 12> table = {990,  1100, 1210, 1320, 1430, 1540,
                                                 1760, 1830, 1870, 1980, 2200, 2640};
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == yards) return static_cast<int>(i) + 1;
    return std::nullopt;
}

std::string distanceText(long long yards) {
    std::string text = yards < 0 ? "a" : "";
    const long long y = yards < 0 ? -yards : yards;
    if (y < 1760 && y >= 880 && y % 110 == 0) {
        text += std::to_string(y / 220);
        if (y % 220 != 0) text += '\xAB';  // one half, in code page 437
        return text + "f";
    }
    if (y >= 1760 && y % 110 == 0) {
        long long sixteenths = (y % 1760) / 110;
        text += std::to_string(y / 1760);
        if (sixteenths != 0) {
            long long denominator = 16;
            // Reduces the fraction to lowest terms: 1980 yards leaves 2 sixteenths, which becomes
            // 1/8.
            while (sixteenths % 2 == 0) {
                sixteenths /= 2;
                denominator /= 2;
            }
            text += " " + std::to_string(sixteenths) + "/" + std::to_string(denominator);
        }
        return text + "m";
    }
    // 1760 itself has returned above as "1m", so at least one yard is left over here.
    if (y > 1760 && y < 1760 + 110) return text + "1m" + std::to_string(y - 1760) + "y";
    return text + std::to_string(y) + "y";
}

std::optional<long long> raceHundredths(std::string_view text) {
    const std::optional<long long> h = fixedPoint(text, 2);
    if (!h || *h <= 0 || *h >= 60000) return std::nullopt;
    return h;
}

std::string hundredthsText(long long hundredths) {
    const long long r = hundredths % 100;
    return std::to_string(hundredths / 100) + "." + (r < 10 ? "0" : "") + std::to_string(r);
}

std::string toFifths(long long hundredths) {
    long long seconds = hundredths / 100;
    // Adding 10, half a fifth, makes the division round to the nearest: 70 hundredths give 80 / 20
    // = 4.
    long long fifths = (hundredths % 100 + 10) / 20;
    if (fifths == 5) {
        ++seconds;
        fifths = 0;
    }
    return std::to_string(seconds) + "." + std::to_string(fifths);
}

std::string lengthsText(long long thousandths) {
    std::string text = std::to_string(thousandths / 1000);
    // The added 1000 keeps the leading zeros: 50 becomes "1050", then "050", and ends as "05".
    std::string decimals = std::to_string(thousandths % 1000 + 1000).substr(1);
    while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
    if (!decimals.empty()) text += "." + decimals;
    return text;
}

std::string ordinal(long long n) {
    const long long tens = n % 100;
    const char* suffix = "th";
    // 11, 12 and 13 keep "th" in every hundred, so 111 gives "111th" but 121 gives "121st".
    if (tens < 11 || tens > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return std::to_string(n) + suffix;
}

}  // namespace furlo::datafile
