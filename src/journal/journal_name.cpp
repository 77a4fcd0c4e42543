/*
 * Builds and reads the file names of cards: a prefix, the start, a number unless it is 1, a mark
 * once finished, and a suffix. The start is written in UTC with fixed widths, so that for years of
 * four digits comparing it as text also compares it as time. newerCardName rests on this, while
 * startOf turns the same text back into a time. Parsing also accepts starts that are no time at
 * all; startOf is what refuses those.
 */
#include "journal/journal_name.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <tuple>

namespace furlo {

namespace {

constexpr std::string_view kPrefix = "card-";
constexpr std::string_view kSuffix = ".txt";
constexpr std::string_view kFinished = "-finished";

// The name without a final ".txt"; a name that is only ".txt" has no other part.
std::string_view stem(std::string_view name) {
    return name.size() > kSuffix.size() && name.ends_with(kSuffix)
               ? name.substr(0, name.size() - kSuffix.size())
               : name;
}

// Digits of a number from 1 up, without a leading 0.
std::optional<unsigned> numberIn(std::string_view digits) {
    // Without leading zeros a number has one spelling, so "card-X-02.txt" is read as the start
    // "X-02" and not as number 2.
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    unsigned n = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, n);
    // Refuses trailing characters, as in "12x", and numbers too large for an unsigned.
    if (error != std::errc() || end != last) return std::nullopt;
    return n;
}

// `n` digits of `text` at `at` as a number, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t n) {
    if (at + n > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

JournalName journalNameAt(std::chrono::system_clock::time_point started) {
    using namespace std::chrono;
    // Seconds and fraction come from one count, so they cannot disagree. A start at 14:07:09 and
    // 42 microseconds ends in "T140709.000042Z".
    const auto micros = duration_cast<microseconds>(started.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%06ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(micros % 1'000'000));
    return {text, 1, false};
}

std::string fileName(const JournalName& name) {
    std::string text = std::string(kPrefix) + name.start;
    if (name.number != 1) text += "-" + std::to_string(name.number);
    if (name.finished) text += kFinished;
    return text + std::string(kSuffix);
}

std::optional<JournalName> parseJournalName(std::string_view name) {
    if (!name.starts_with(kPrefix)) return std::nullopt;
    JournalName parsed;
    std::string_view front = stem(name);
    parsed.finished = front.ends_with(kFinished);
    if (parsed.finished) {
        // The mark alone is enough here: "card-X-finished" is accepted without the suffix.
        front.remove_suffix(kFinished.size());
    } else if (front.size() == name.size()) {
        return std::nullopt;  // an unfinished journal ends in ".txt"
    }
    if (!front.starts_with(kPrefix)) return std::nullopt;  // "card-finished.txt"
    front.remove_prefix(kPrefix.size());
    // The last dash parts off a number only if one follows it: "card-X-3.txt" gives "X" and 3,
    // while "card-my-list.txt" keeps "my-list" whole as its start.
    if (const std::size_t dash = front.rfind('-'); dash != std::string_view::npos) {
        if (const std::optional<unsigned> n = numberIn(front.substr(dash + 1))) {
            parsed.number = *n;
            front = front.substr(0, dash);
        }
    }
    parsed.start = std::string(front);
    return parsed;
}

std::optional<std::chrono::sys_seconds> startOf(const JournalName& name) {
    using namespace std::chrono;
    // Fields are read at fixed places, with the 'T' at index 8; what follows the seconds is not
    // looked at.
    const std::string_view s = name.start;
    const int y = digitsAt(s, 0, 4), mo = digitsAt(s, 4, 2), d = digitsAt(s, 6, 2);
    const int h = digitsAt(s, 9, 2), mi = digitsAt(s, 11, 2), sec = digitsAt(s, 13, 2);
    // Built before its parts are checked: a -1 from digitsAt merely makes a date that the test
    // below throws away. ok() also refuses days a month does not have, such as 30 February.
    const year_month_day date{year(y), month(static_cast<unsigned>(mo)),
                              day(static_cast<unsigned>(d))};
    if (y < 0 || mo < 0 || d < 0 || s.size() < 9 || s[8] != 'T' || h < 0 || h > 23 || mi < 0 ||
        mi > 59 || sec < 0 || sec > 59 || !date.ok())
        return std::nullopt;
    return sys_days(date) + hours(h) + minutes(mi) + seconds(sec);
}

std::string finishedName(std::string_view name) {
    // Works on any name, keeping its suffix or the lack of one: "list.txt" becomes
    // "list-finished.txt", and "list" becomes "list-finished".
    const std::string_view front = stem(name);
    return std::string(front) + std::string(kFinished) + std::string(name.substr(front.size()));
}

bool isMarkedFinished(std::string_view name) { return stem(name).ends_with(kFinished); }

bool newerCardName(std::string_view a, std::string_view b) {
    const auto order = [](std::string_view name) {
        const std::optional<JournalName> parsed = parseJournalName(name);
        // A name that is no journal's is ordered by its whole text, as if it were number 1.
        return parsed ? std::pair(parsed->start, parsed->number) : std::pair(std::string(name), 1u);
    };
    const auto ka = order(a), kb = order(b);
    // Numbers are compared as numbers, so 10 is newer than 9, which text would reverse. The full
    // name comes last and decides between the finished and the unfinished form of one card, so two
    // different names are never equal.
    return std::tie(ka.first, ka.second, a) > std::tie(kb.first, kb.second, b);
}

}  // namespace furlo
