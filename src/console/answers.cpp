#include "console/answers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace furlo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The answer with every blank taken out, checked against the number grammar:
// optional sign, digits with an optional point and fraction (or a point and
// digits), optional exponent of E or e with digits. `belowOne` tells
// whether the value lies below 1 in size, which decides between overflow and
// underflow when the parser reports a value out of range.
struct NumberText {
    std::string text;  // without blanks and without a leading '+'
    bool empty = false;
    bool valid = false;
    bool belowOne = false;
    // The exact value, sign apart, is 0.digits times ten to the `pointAt`;
    // digits has neither leading nor trailing zeros (none at all for zero).
    bool negative = false;
    std::string digits;
    long long pointAt = 0;
};

// Far beyond any answer's length, so a saturated exponent still places the
// point correctly, and small enough that no sum of it overflows.
constexpr long long kExponentCap = 1'000'000'000'000;

NumberText scanNumber(std::string_view line) {
    NumberText out;
    std::string s;
    for (char c : line)
        if (c != ' ') s.push_back(c);
    if (s.empty()) {
        out.empty = true;
        out.valid = true;
        return out;
    }
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    const std::size_t intStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    const std::size_t intEnd = i;
    std::size_t fracStart = i, fracEnd = i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        fracStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        fracEnd = i;
    }
    if (intEnd == intStart && fracEnd == fracStart) return out;  // no digit at all
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        const std::size_t expStart = i;
        while (i < s.size() && isDigit(s[i])) {
            if (exponent < kExponentCap) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (i == expStart) return out;
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return out;

    out.negative = s[0] == '-';
    out.digits = s.substr(intStart, intEnd - intStart) + s.substr(fracStart, fracEnd - fracStart);
    const std::size_t firstDigit = out.digits.find_first_not_of('0');
    if (firstDigit == std::string::npos) {
        out.digits.clear();
        out.belowOne = true;
    } else {
        out.digits.erase(out.digits.find_last_not_of('0') + 1);
        out.digits.erase(0, firstDigit);
        out.pointAt = static_cast<long long>(intEnd - intStart) -
                      static_cast<long long>(firstDigit) + exponent;
        out.belowOne = out.pointAt <= 0;
    }
    out.text = s[0] == '+' ? s.substr(1) : s;
    out.valid = true;
    return out;
}

template <typename T>
Answer<T> parseFloating(std::string_view line) {
    Answer<T> answer;
    const NumberText number = scanNumber(line);
    if (!number.valid) {
        answer.error = AnswerError::Unreadable;
        return answer;
    }
    if (number.empty) return answer;
    T value{};
    const char* first = number.text.data();
    const char* last = first + number.text.size();
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (number.belowOne) {
            answer.value = number.text[0] == '-' ? -T(0) : T(0);
        } else {
            answer.error = AnswerError::Overflow;
        }
        return answer;
    }
    if (result.ec != std::errc() || result.ptr != last) {
        answer.error = AnswerError::Unreadable;
        return answer;
    }
    if (std::isinf(value)) {
        answer.error = AnswerError::Overflow;
        return answer;
    }
    answer.value = value;
    return answer;
}

}  // namespace

Answer<std::string> interpretText(std::string_view line) {
    Answer<std::string> answer;
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '"') {
        const std::size_t close = line.find('"', i + 1);
        if (close == std::string_view::npos) {
            answer.value = std::string(line.substr(i + 1));
            return answer;
        }
        answer.value = std::string(line.substr(i + 1, close - i - 1));
        for (std::size_t k = close + 1; k < line.size(); ++k)
            if (line[k] != ' ') answer.error = AnswerError::Unreadable;
        return answer;
    }
    std::string_view rest = line.substr(i);
    if (rest.find(',') != std::string_view::npos) {
        answer.error = AnswerError::Unreadable;
        return answer;
    }
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    answer.value = std::string(rest);
    return answer;
}

Answer<std::int16_t> interpretInteger(std::string_view line) {
    Answer<std::int16_t> answer;
    const NumberText number = scanNumber(line);
    if (!number.valid) {
        answer.error = AnswerError::Unreadable;
        return answer;
    }
    // Rounded from the digits themselves: a double in between would round
    // values near a half twice. Below 0.1 in size is 0, -0 included.
    const std::string& digits = number.digits;
    if (digits.empty() || number.pointAt < 0) return answer;
    if (number.pointAt > 5) {  // at least 100000 in size
        answer.error = AnswerError::Overflow;
        return answer;
    }
    const std::size_t point = static_cast<std::size_t>(number.pointAt);
    long long whole = 0;
    for (std::size_t k = 0; k < point; ++k)
        whole = whole * 10 + (k < digits.size() ? digits[k] - '0' : 0);
    if (point < digits.size()) {
        // No trailing zeros: a fraction of "5" alone is exactly one half.
        const char first = digits[point];
        const bool aboveHalf = first > '5' || (first == '5' && digits.size() > point + 1);
        const bool half = first == '5' && digits.size() == point + 1;
        if (aboveHalf || (half && whole % 2 != 0)) ++whole;  // halves to even
    }
    const long long value = number.negative ? -whole : whole;
    if (value < -32768 || value > 32767) {
        answer.error = AnswerError::Overflow;
        return answer;
    }
    answer.value = static_cast<std::int16_t>(value);
    return answer;
}

Answer<float> interpretNumber(std::string_view line) { return parseFloating<float>(line); }

}  // namespace furlo
