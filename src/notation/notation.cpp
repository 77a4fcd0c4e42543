#include "notation/notation.h"

#include <cstdint>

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

Answer<float> interpretTime(std::string_view line) { return numberOrForm(line, timeDecimal); }

}  // namespace furlo
