// Fuzz target: the interpretation of a typed answer line as text, integer and
// number. The input is one answer line; every interpretation must keep the
// rules the dialogue relies on, and the three must agree with each other. The
// readers of lengths and times must read every number as a number does, and
// accept exactly the forms of their notation, each as its decimal typed.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "notation/notation.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "answers: %s for the line [%.*s]\n", what, static_cast<int>(line.size()),
                 line.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view line) {
    if (!ok) fail(what, line);
}

std::string withoutBlanks(std::string_view line) {
    std::string s;
    for (char c : line)
        if (c != ' ') s.push_back(c);
    return s;
}

bool onlyNumberCharacters(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return false;
    return true;
}

// An exact decimal, 0.digits times ten to the `point`, digits without leading
// or trailing zeros (none for zero), from text the number grammar accepts.
struct Decimal {
    bool negative = false;
    std::string digits;
    long long point = 0;
};

Decimal exactDecimal(std::string_view s) {
    Decimal d;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    long long beforePoint = 0;
    bool seenPoint = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            seenPoint = true;
            continue;
        }
        if (d.digits.empty() && s[i] == '0') {
            if (seenPoint) --beforePoint;  // a leading zero after the point
            continue;
        }
        d.digits.push_back(s[i]);
        if (!seenPoint) ++beforePoint;
    }
    long long exponent = 0;
    bool negativeExponent = false;
    if (i < s.size()) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
        // A line holds at most 255 digits, so a million places is out of reach.
        for (; i < s.size(); ++i) exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000LL);
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    d.point = beforePoint + (negativeExponent ? -exponent : exponent);
    if (d.digits.empty()) d = Decimal{};
    return d;
}

int compare(const Decimal& a, const Decimal& b) {
    const bool aZero = a.digits.empty(), bZero = b.digits.empty();
    if (aZero && bZero) return 0;
    const bool aNegative = !aZero && a.negative, bNegative = !bZero && b.negative;
    if (aNegative != bNegative) return aNegative ? -1 : 1;
    int size = 0;  // of |a| against |b|
    if (aZero || bZero)
        size = aZero ? -1 : 1;
    else if (a.point != b.point)
        size = a.point < b.point ? -1 : 1;
    else
        size = a.digits.compare(b.digits) < 0 ? -1 : (a.digits == b.digits ? 0 : 1);
    return aNegative ? -size : size;
}

// k + 1/2 exactly.
Decimal halfAbove(long long k) {
    return exactDecimal(k >= 0 ? std::to_string(k) + ".5" : "-" + std::to_string(-k - 1) + ".5");
}

// The integer answer is the exact value rounded once, halves to the even
// neighbour, and Overflow exactly when that falls outside -32768..32767.
void checkIntegerRounding(const furlo::Answer<std::int16_t>& integer, std::string_view packed,
                          std::string_view line) {
    const Decimal x = exactDecimal(packed);
    if (integer.error == furlo::AnswerError::Overflow) {
        check(compare(x, halfAbove(32767)) >= 0 || compare(x, halfAbove(-32769)) < 0,
              "integer overflow inside the range", line);
        return;
    }
    const long long n = integer.value;
    const int toLow = compare(x, halfAbove(n - 1)), toHigh = compare(x, halfAbove(n));
    check(toLow >= 0 && toHigh <= 0, "integer is not the nearest to the exact value", line);
    if (toLow == 0 || toHigh == 0) check(n % 2 == 0, "a half not rounded to even", line);
}

void checkText(std::string_view line) {
    const furlo::Answer<std::string> text = furlo::interpretText(line);
    check(text.error != furlo::AnswerError::Overflow, "text overflow", line);
    if (!text.ok()) {
        check(line.find(',') != std::string_view::npos || line.find('"') != std::string_view::npos,
              "text refused without a comma or a quote", line);
        return;
    }
    check(line.find(text.value) != std::string_view::npos, "text not taken from the line", line);
    const std::size_t first = line.find_first_not_of(' ');
    const bool quoted = first != std::string_view::npos && line[first] == '"';
    if (quoted) {
        check(text.value.find('"') == std::string::npos, "quoted text holds a quote", line);
    } else {
        check(text.value.find(',') == std::string::npos, "unquoted text holds a comma", line);
        check(text.value.empty() || (text.value.front() != ' ' && text.value.back() != ' '),
              "unquoted text keeps blanks around it", line);
    }
}

void checkNumbers(std::string_view line) {
    const furlo::Answer<std::int16_t> integer = furlo::interpretInteger(line);
    const furlo::Answer<float> number = furlo::interpretNumber(line);

    // Blanks inside a number are ignored, so taking them out changes nothing.
    const std::string packed = withoutBlanks(line);
    const furlo::Answer<std::int16_t> packedInteger = furlo::interpretInteger(packed);
    const furlo::Answer<float> packedNumber = furlo::interpretNumber(packed);
    check(packedInteger.error == integer.error && packedInteger.value == integer.value,
          "integer changes when blanks are taken out", line);
    check(packedNumber.error == number.error &&
              (!number.ok() || std::signbit(packedNumber.value) == std::signbit(number.value)) &&
              (!number.ok() || packedNumber.value == number.value),
          "number changes when blanks are taken out", line);

    // Both read the same grammar.
    check((integer.error == furlo::AnswerError::Unreadable) ==
              (number.error == furlo::AnswerError::Unreadable),
          "integer and number disagree on the grammar", line);
    if (packed.empty())
        check(integer.ok() && integer.value == 0 && number.ok() && number.value == 0.0f,
              "an empty answer is not 0", line);
    if (number.ok()) check(std::isfinite(number.value), "number not finite", line);
    if (integer.ok()) {
        check(number.ok(), "integer accepted, number refused", line);
        check(std::fabs(static_cast<double>(number.value) - integer.value) <= 0.5 + 1.0 / 256,
              "integer is not the rounded number", line);
    } else if (integer.error == furlo::AnswerError::Overflow && number.ok()) {
        check(std::fabs(number.value) >= 32767.0f, "integer overflow on a small number", line);
    }
    if (number.ok() && std::fabs(number.value) < 32767.0f)
        check(integer.ok(), "small number refused as an integer", line);
    if (integer.error != furlo::AnswerError::Unreadable)
        checkIntegerRounding(integer, packed, line);

    // Against the C library, where the grammars overlap.
    if (number.error == furlo::AnswerError::Unreadable || !onlyNumberCharacters(packed)) return;
    errno = 0;
    char* end = nullptr;
    const float reference = std::strtof(packed.c_str(), &end);
    const bool rangeError = errno == ERANGE;
    if (end != packed.c_str() + packed.size()) fail("strtof reads less than the number", line);
    if (number.error == furlo::AnswerError::Overflow) {
        check(rangeError && std::isinf(reference), "overflow where strtof reads a value", line);
        return;
    }
    if (std::isinf(reference)) fail("strtof overflows where the number is accepted", line);
    if (std::fabs(reference) >= 1.17549435e-38f)  // normal: both round to nearest
        check(reference == number.value, "number is not the nearest binary32", line);
    else
        check(number.value == 0.0f || number.value == reference, "tiny number not 0", line);
}

// The notation, worked out here a second way: recognised by regular
// expressions, and a fraction's decimal made by scaling the numerator up to a
// power of ten rather than by long division.

bool sameAnswer(const furlo::Answer<float>& a, const furlo::Answer<float>& b) {
    if (a.error != b.error) return false;
    std::uint32_t x = 0, y = 0;
    std::memcpy(&x, &a.value, sizeof x);
    std::memcpy(&y, &b.value, sizeof y);
    return x == y;
}

// The digits of `digits` times `factor` (2 or 5).
std::string times(const std::string& digits, int factor) {
    std::string out(digits.size(), '0');
    int carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const int d = (digits[i] - '0') * factor + carry;
        out[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    return carry != 0 ? std::string(1, static_cast<char>('0' + carry)) + out : out;
}

std::string withoutLeadingZeros(const std::string& digits) {
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string() : digits.substr(first);
}

// n/d as the digits after the point, when it is proper, its decimal ends, and
// neither has more than 18 digits.
std::optional<std::string> fractionDecimal(const std::string& numeratorText,
                                           const std::string& denominatorText) {
    const std::string n = withoutLeadingZeros(numeratorText);
    const std::string d = withoutLeadingZeros(denominatorText);
    if (n.empty() || d.empty() || n.size() > 18 || d.size() > 18) return std::nullopt;
    const unsigned long long numerator = std::stoull(n), denominator = std::stoull(d);
    if (numerator >= denominator) return std::nullopt;
    int twos = 0, fives = 0;
    unsigned long long rest = denominator;
    for (; rest % 2 == 0; rest /= 2) ++twos;
    for (; rest % 5 == 0; rest /= 5) ++fives;
    if (rest != 1) return std::nullopt;
    // n/d = n * 2^(k - twos) * 5^(k - fives) / 10^k.
    const int k = std::max(twos, fives);
    std::string digits = n;
    for (int i = twos; i < k; ++i) digits = times(digits, 2);
    for (int i = fives; i < k; ++i) digits = times(digits, 5);
    return std::string(static_cast<std::size_t>(k) - digits.size(), '0') + digits;
}

std::optional<std::string> expectedLengths(const std::string& line) {
    static const std::regex margin("^ *(ns|nose|hd|head|nk|neck) *$",
                                   std::regex::ECMAScript | std::regex::icase);
    static const std::regex fraction(
        "^ *(?:([0-9]+)(?: +| *- *|(?=[\\xAB\\xAC])))?(?:([\\xAB\\xAC])|([0-9]+)/([0-9]+)) *$");
    std::smatch m;
    if (std::regex_match(line, m, margin)) {
        std::string word = m.str(1);
        for (char& c : word) c = static_cast<char>(c | 0x20);
        if (word == "ns" || word == "nose") return "0.05";
        if (word == "hd" || word == "head") return "0.1";
        return "0.25";
    }
    if (!std::regex_match(line, m, fraction)) return std::nullopt;
    std::optional<std::string> after;
    if (m[2].matched)
        after = m.str(2)[0] == '\xAB' ? "5" : "25";
    else
        after = fractionDecimal(m.str(3), m.str(4));
    if (!after) return std::nullopt;
    return (m[1].matched ? m.str(1) : std::string("0")) + "." + *after;
}

std::optional<std::string> expectedTime(const std::string& line) {
    static const std::regex time("^ *([0-9]{0,2}):([0-5][0-9])(\\.[0-4])? *$");
    std::smatch m;
    if (!std::regex_match(line, m, time)) return std::nullopt;
    const int minutes = m.length(1) == 0 ? 0 : std::stoi(m.str(1));
    return std::to_string(minutes * 60 + std::stoi(m.str(2))) + m.str(3);
}

void checkNotation(std::string_view line) {
    const std::string text(line);
    const furlo::Answer<float> today = furlo::interpretNumber(line);
    const furlo::Answer<float> lengths = furlo::interpretLengths(line);
    const furlo::Answer<float> time = furlo::interpretTime(line);
    if (today.error != furlo::AnswerError::Unreadable) {
        check(sameAnswer(lengths, today), "lengths read a number otherwise", line);
        check(sameAnswer(time, today), "a time reads a number otherwise", line);
        return;
    }
    if (const std::optional<std::string> decimal = expectedLengths(text))
        check(sameAnswer(lengths, furlo::interpretNumber(*decimal)),
              "a lengths form is not its decimal", line);
    else
        check(lengths.error == furlo::AnswerError::Unreadable, "lengths accept no form", line);
    if (const std::optional<std::string> decimal = expectedTime(text))
        check(sameAnswer(time, furlo::interpretNumber(*decimal)), "a time is not its decimal",
              line);
    else
        check(time.error == furlo::AnswerError::Unreadable, "a time accepts no form", line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One line as the line input delivers it: at most 255 characters, no Enter.
    if (size > 255) return 0;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (line.find_first_of("\r\n") != std::string_view::npos) return 0;
    checkText(line);
    checkNumbers(line);
    checkNotation(line);
    return 0;
}
