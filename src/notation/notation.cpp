#include "notation/notation.h"

#include <cstdint>

#include "console/notes.h"

namespace furlo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Reads a run of digits at `at`; empty when there is none.
std::string_view digitsAt(std::string_view s, std::size_t& at) {
    const std::size_t start = at;
    while (at < s.size() && isDigit(s[at])) ++at;
    return s.substr(start, at - start);
}

// Past this the long division below could overflow; no chart comes near it.
constexpr std::size_t kMaxFractionDigits = 18;

std::optional<std::uint64_t> smallNumber(std::string_view digits) {
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > kMaxFractionDigits) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    return n;
}

// The digits after the point of a proper fraction whose decimal ends: its
// denominator has no prime factor but 2 and 5. Thirds and the like have no
// decimal that could have been typed instead, so they are no form.
std::optional<std::string> fractionDigits(std::string_view numeratorText,
                                          std::string_view denominatorText) {
    const std::optional<std::uint64_t> numerator = smallNumber(numeratorText);
    const std::optional<std::uint64_t> denominator = smallNumber(denominatorText);
    if (!numerator || !denominator) return std::nullopt;
    // An improper fraction is most likely a whole number run into it (31/2 for
    // 3 1/2). Past this the denominator is at least 2.
    if (*numerator == 0 || *numerator >= *denominator) return std::nullopt;
    std::uint64_t rest = *denominator;
    while (rest % 2 == 0) rest /= 2;
    while (rest % 5 == 0) rest /= 5;
    if (rest != 1) return std::nullopt;
    std::string digits;
    for (std::uint64_t r = *numerator; r != 0; r = r * 10 % *denominator)
        digits.push_back(static_cast<char>('0' + r * 10 / *denominator));
    return digits;
}

std::optional<std::string> glyphDigits(char c) {
    if (c == kHalf) return "5";
    if (c == kQuarter) return "25";
    return std::nullopt;
}

// The fraction at `at` to the end of `s`: a glyph alone or digits/digits.
std::optional<std::string> fractionAt(std::string_view s, std::size_t at) {
    if (at + 1 == s.size()) return glyphDigits(s[at]);
    const std::string_view numerator = digitsAt(s, at);
    if (numerator.empty() || at >= s.size() || s[at] != '/') return std::nullopt;
    ++at;
    const std::string_view denominator = digitsAt(s, at);
    if (denominator.empty() || at != s.size()) return std::nullopt;
    return fractionDigits(numerator, denominator);
}

Answer<float> numberOrForm(std::string_view line,
                           std::optional<std::string> (*decimalOf)(std::string_view)) {
    Answer<float> answer = interpretNumber(line);
    // A plain number keeps the meaning it has everywhere, an overflow included.
    if (answer.error != AnswerError::Unreadable) return answer;
    if (const std::optional<std::string> decimal = decimalOf(line))
        return interpretNumber(*decimal);
    return answer;
}

}  // namespace

std::optional<std::string> lengthsDecimal(std::string_view line) {
    const std::string_view s = trimmed(line);
    for (const ShortMargin& margin : kShortMargins)
        if (equalsIgnoringCase(s, margin.abbreviation) || equalsIgnoringCase(s, margin.word))
            return std::string(margin.lengths);

    std::size_t at = 0;
    std::string_view whole = digitsAt(s, at);
    if (at < s.size() && s[at] == '/') {  // those digits are a numerator
        whole = {};
        at = 0;
    } else if (!whole.empty()) {
        // Between the whole number and the fraction: blanks, or a hyphen with
        // blanks around it or not; nothing at all before a fraction character.
        const std::size_t separatorStart = at;
        while (at < s.size() && s[at] == ' ') ++at;
        if (at < s.size() && s[at] == '-') {
            ++at;
            while (at < s.size() && s[at] == ' ') ++at;
        }
        if (at == separatorStart && !(at + 1 == s.size() && glyphDigits(s[at])))
            return std::nullopt;
    }
    const std::optional<std::string> fraction = fractionAt(s, at);
    if (!fraction) return std::nullopt;
    return std::string(whole.empty() ? std::string_view("0") : whole) + "." + *fraction;
}

std::optional<std::string> timeDecimal(std::string_view line) {
    const std::string_view s = trimmed(line);
    std::size_t at = 0;
    const std::string_view minutes = digitsAt(s, at);
    if (minutes.size() > 2 || at >= s.size() || s[at] != ':') return std::nullopt;
    ++at;
    const std::string_view seconds = digitsAt(s, at);
    if (seconds.size() != 2 || seconds[0] > '5') return std::nullopt;
    std::string fifths;
    if (at < s.size() && s[at] == '.') {
        ++at;
        if (at >= s.size() || s[at] < '0' || s[at] > '4') return std::nullopt;
        fifths = std::string(".") + s[at++];
    }
    if (at != s.size()) return std::nullopt;
    int total = 0;
    for (char c : minutes) total = total * 10 + (c - '0');
    total = total * 60 + (seconds[0] - '0') * 10 + (seconds[1] - '0');
    return std::to_string(total) + fifths;
}

Answer<float> interpretLengths(std::string_view line) { return numberOrForm(line, lengthsDecimal); }

namespace {

// Whole seconds and the digits after the point of a plain time (blanks
// taken out): none for anything else, a sign or an exponent included.
struct PlainTime {
    std::string whole;
    std::string fraction;
};

std::optional<PlainTime> plainTime(std::string_view line) {
    std::string s;
    for (char c : line)
        if (c != ' ') s.push_back(c);
    const std::size_t point = s.find('.');
    if (point == std::string::npos || point == 0) return std::nullopt;
    PlainTime time{s.substr(0, point), s.substr(point + 1)};
    for (char c : time.whole)
        if (!isDigit(c)) return std::nullopt;
    for (char c : time.fraction)
        if (!isDigit(c)) return std::nullopt;
    if (time.fraction.empty()) return std::nullopt;
    return time;
}

// Whole seconds as text, one more.
std::string plusOne(std::string whole) {
    for (std::size_t i = whole.size(); i-- > 0;) {
        if (whole[i] != '9') {
            ++whole[i];
            return whole;
        }
        whole[i] = '0';
    }
    return "1" + whole;
}

std::string_view trimmedZeros(std::string_view whole) {
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    return whole;
}

}  // namespace

std::string timeNote(std::string_view line, const Answer<float>& answer) {
    if (!answer.ok()) {
        if (answer.error != AnswerError::Unreadable) return {};
        if (line.find(':') != std::string_view::npos)
            return "A time with a colon is typed M:SS.F, as 1:10.2, the F counting fifths "
                   "(0 to 4).";
        return "Not a time: type seconds and fifths, as 70.2, or minutes too, as 1:10.2.";
    }
    const std::optional<PlainTime> time = plainTime(line);
    if (!time) return {};
    const std::string whole(trimmedZeros(time->whole));
    const std::string typed = whole + "." + time->fraction;
    if (time->fraction.size() >= 2) {
        // Hundredths to the nearest fifth: twenty hundredths each.
        const int hundredths = (time->fraction[0] - '0') * 10 + (time->fraction[1] - '0');
        const int fifths = (hundredths + 10) / 20;
        const std::string nearest =
            fifths == 5 ? plusOne(whole) + ".0" : whole + "." + std::to_string(fifths);
        return withinNote("Fifths, not hundredths: " + typed + " is typed " + nearest + ".",
                          kTakeBack);
    }
    const int digit = time->fraction[0] - '0';
    if (digit <= 4) return {};
    const std::string read =
        plusOne(whole) + (digit == 5 ? "" : " " + std::to_string(digit - 5) + "/5");
    return withinNote(typed + " means " + read + " seconds: fifths run 0 to 4.", kTakeBack);
}

std::string lengthsNote(std::string_view, const Answer<float>& answer) {
    if (answer.error != AnswerError::Unreadable) return {};
    return "Not lengths: type them as 3.5, 3 1/2 or 3-1/2, or a margin: ns, hd, nk.";
}

Answer<float> interpretTime(std::string_view line) { return numberOrForm(line, timeDecimal); }

}  // namespace furlo
