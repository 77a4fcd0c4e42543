/*
 * Pins down how one typed line becomes a text, a 16-bit integer or a binary32 number, or is
 * refused. Each interpreter returns an Answer that carries either a value or an error, and the
 * tests look at the value only where the line is accepted. The integer tables share one checking
 * function and move from everyday input to ties, exponents and digit runs that no built-in number
 * type can hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "console/answers.h"

namespace furlo {
namespace {

// The value is compared only when ok is true; refused lines leave it empty.
struct TextCase {
    const char* line;
    bool ok;
    const char* value;
};

// Blanks around an answer are dropped, but blanks inside quotes are kept. A quote has meaning only
// as the first character after the blanks, so a"b is plain text. After a closing quote only blanks
// may follow; without one, the text runs to the end of the line, trailing blanks included. A comma
// outside quotes refuses the whole line.
TEST(InterpretText, QuotesCommasAndBlanks) {
    const TextCase cases[] = {
        {"", true, ""},
        {"   word   ", true, "word"},
        {"two words", true, "two words"},
        {"Belmont, Park", false, ""},
        {",", false, ""},
        {"\"Belmont, Park\"", true, "Belmont, Park"},
        {"  \"  spaced  \"   ", true, "  spaced  "},
        {"\"unclosed, to the end  ", true, "unclosed, to the end  "},
        {"\"closed\" trailing", false, ""},
        {"\"closed\",", false, ""},
        {"MiXeD case", true, "MiXeD case"},
        {"a\"b", true, "a\"b"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer<std::string> a = interpretText(c.line);
        EXPECT_EQ(a.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(a.value, c.value);
        }
    }
}

// The line is a std::string because some cases are built from runs of 1000 digits.
struct IntegerCase {
    std::string line;
    AnswerError error;
    int value;
};

// Taking the array by reference lets N be deduced, so each table can have its own length.
template <std::size_t N>
void expectIntegers(const IntegerCase (&cases)[N]) {
    for (const IntegerCase& c : cases) {
        // Cut to 40 characters, so that a failure on a very long line stays readable.
        SCOPED_TRACE(c.line.substr(0, 40));
        const Answer<std::int16_t> a = interpretInteger(c.line);
        EXPECT_EQ(a.error, c.error);
        if (c.error == AnswerError::None) {
            EXPECT_EQ(a.value, c.value);
        }
    }
}

TEST(InterpretInteger, GrammarRoundingAndRange) {
    const IntegerCase cases[] = {
        {"", AnswerError::None, 0},
        {"   ", AnswerError::None, 0},
        {"7", AnswerError::None, 7},
        {"  -12  ", AnswerError::None, -12},
        {"+5", AnswerError::None, 5},
        {"1 2", AnswerError::None, 12},
        {"- 3", AnswerError::None, -3},
        {"2.5", AnswerError::None, 2},
        {"3.5", AnswerError::None, 4},
        {"-2.5", AnswerError::None, -2},
        {"0.5", AnswerError::None, 0},
        {".5", AnswerError::None, 0},
        {"1.", AnswerError::None, 1},
        {"1e3", AnswerError::None, 1000},
        {"1E+2", AnswerError::None, 100},
        {"25e-1", AnswerError::None, 2},
        {"32767", AnswerError::None, 32767},
        {"-32768", AnswerError::None, -32768},
        {"32767.4", AnswerError::None, 32767},
        {"32767.5", AnswerError::Overflow, 0},
        {"-32768.5", AnswerError::None, -32768},
        {"-32769", AnswerError::Overflow, 0},
        {"40000", AnswerError::Overflow, 0},
        {"1e400", AnswerError::Overflow, 0},
        {"1e-400", AnswerError::None, 0},
        {"abc", AnswerError::Unreadable, 0},
        {"12a", AnswerError::Unreadable, 0},
        {"1,2", AnswerError::Unreadable, 0},
        {".", AnswerError::Unreadable, 0},
        {"-", AnswerError::Unreadable, 0},
        {"1e", AnswerError::Unreadable, 0},
        {"0x10", AnswerError::Unreadable, 0},
        {"10%", AnswerError::Unreadable, 0},
        {"1d2", AnswerError::Unreadable, 0},
        {"inf", AnswerError::Unreadable, 0},
        {"nan", AnswerError::Unreadable, 0},
        {"--1", AnswerError::Unreadable, 0},
    };
    expectIntegers(cases);
}

// The exact decimal value is rounded once; a detour through a double would
// round the digits near a half first and then the half to even.
TEST(InterpretInteger, RoundsTheExactDecimalValue) {
    // 2.50000000000000001 shows the difference: the nearest double is exactly 2.5, which would go
    // to 2, but the decimal lies above the half and must give 3. In the same way
    // 1.4999999999999999 must give 1, though its nearest double is 1.5. Zeros after the half
    // change nothing, so 2.50000000000000000000 is still a tie.
    const IntegerCase cases[] = {
        {"2.50000000000000001", AnswerError::None, 3},
        {"-2.50000000000000001", AnswerError::None, -3},
        {"1.4999999999999999", AnswerError::None, 1},
        {"-1.4999999999999999", AnswerError::None, -1},
        {"0.5000000000000000001", AnswerError::None, 1},
        {"-0.5000000000000000001", AnswerError::None, -1},
        {"0.4999999999999999999", AnswerError::None, 0},
        {"2.50000000000000000000", AnswerError::None, 2},
        {"1.5", AnswerError::None, 2},
        {"-1.5", AnswerError::None, -2},
        {"4.5", AnswerError::None, 4},
        {"5.5", AnswerError::None, 6},
        {"-0.5", AnswerError::None, 0},
        {"-0", AnswerError::None, 0},
        {"-0.4", AnswerError::None, 0},
        {"0.0", AnswerError::None, 0},
        {"000012.5000", AnswerError::None, 12},
        {"32767.49999999999999999", AnswerError::None, 32767},
        {"32767.50000000000000000", AnswerError::Overflow, 0},
        {"-32768.49999999999999999", AnswerError::None, -32768},
        {"-32768.50000001", AnswerError::Overflow, 0},
        {"-32768.50000000000000000001", AnswerError::Overflow, 0},
        {"99999.5", AnswerError::Overflow, 0},
        {"100000", AnswerError::Overflow, 0},
        {"-0.99999", AnswerError::None, -1},
        // The exponent moves the point before anything is rounded.
        {"25000000000000000001e-19", AnswerError::None, 3},
        {"14999999999999999e-16", AnswerError::None, 1},
        {"0.00025e4", AnswerError::None, 2},
        {"35e-1", AnswerError::None, 4},
        {"125e-2", AnswerError::None, 1},
        {"12.5e1", AnswerError::None, 125},
        {"3.2767e4", AnswerError::None, 32767},
        {"3.27675e4", AnswerError::Overflow, 0},
        {"-3.27685e4", AnswerError::None, -32768},
        {"3276749999999999999999e-17", AnswerError::None, 32767},
        {"0.000000000000000000000000000000000000001e39", AnswerError::None, 1},
        {"0.000000000000000000000000000000000000005e38", AnswerError::None, 0},
        {"0.000000000000000000000000000000000000005000001e38", AnswerError::None, 1},
        {"5e-1", AnswerError::None, 0},
        {"51e-2", AnswerError::None, 1},
        {"-51e-2", AnswerError::None, -1},
        {"0e999999999999", AnswerError::None, 0},
        {"1e99999999999999", AnswerError::Overflow, 0},
        {"-1e99999999999999", AnswerError::Overflow, 0},
        {"1e-99999999999999", AnswerError::None, 0},
        {"-1e-99999999999999", AnswerError::None, 0},
    };
    expectIntegers(cases);
}

// Long digit runs and exponents far beyond any int or double range.
TEST(InterpretInteger, LongDigitRunsAndExponents) {
    const std::string zeros(1000, '0');
    const std::string nines(200, '9');
    // The exponent has to be weighed against the place of the first digit that is not zero. A 1 in
    // decimal place 1001 with e1001 is exactly 1, and with e1000 it is 0.1, which rounds to 0. A 1
    // followed by 1000 zeros is 10000 with e-996 and overflows with e-995. An exponent of 200
    // nines fits no integer type, yet its sign alone decides between overflow and 0, and zero
    // digits stay 0 whatever the exponent.
    const IntegerCase cases[] = {
        {"0." + zeros + "1e1001", AnswerError::None, 1},
        {"0." + zeros + "15e1001", AnswerError::None, 2},
        {"0." + zeros + "25e1001", AnswerError::None, 2},
        {"0." + zeros + "1e1000", AnswerError::None, 0},
        {"1" + zeros + "e-1000", AnswerError::None, 1},
        {"1" + zeros + "e-996", AnswerError::None, 10000},
        {"1" + zeros + "e-995", AnswerError::Overflow, 0},
        {"2.5" + zeros + "1", AnswerError::None, 3},
        {"2.5" + zeros, AnswerError::None, 2},
        {"1e" + nines, AnswerError::Overflow, 0},
        {"1e-" + nines, AnswerError::None, 0},
        {"-5e-" + nines, AnswerError::None, 0},
        {"0e" + nines, AnswerError::None, 0},
    };
    expectIntegers(cases);
}

TEST(InterpretNumber, NearestBinary32ParsedDirectly) {
    // Nearest float to the decimal, not the float nearest to the double nearest to it.
    EXPECT_EQ(interpretNumber("46.3").value, 46.3f);
    // Blanks inside the number are dropped, as for integers.
    EXPECT_EQ(interpretNumber("4 6 . 3").value, 46.3f);
    EXPECT_EQ(interpretNumber("57.20").value, 57.2f);
    EXPECT_EQ(interpretNumber("-1e30").value, -1e30f);
    // An empty line counts as zero, not as an error.
    EXPECT_EQ(interpretNumber("").value, 0.0f);
    // 1.00000005960464477539062500000001 lies just above the midpoint of 1 and
    // the next float: correct rounding gives the upper one, double rounding 1.
    const Answer<float> nearMid = interpretNumber("1.00000005960464477539062500000001");
    // Without an accepted answer the value below would mean nothing, so the test stops here.
    ASSERT_TRUE(nearMid.ok());
    EXPECT_EQ(nearMid.value, std::nextafter(1.0f, 2.0f));
    // The largest float is about 3.40282347e38. This decimal is a little below it but nearer to it
    // than to the float before, so it rounds up to the maximum instead of overflowing.
    EXPECT_EQ(interpretNumber("3.4028234e38").value, std::numeric_limits<float>::max());
    EXPECT_EQ(interpretNumber("3.5e38").error, AnswerError::Overflow);
    EXPECT_EQ(interpretNumber("-1e39").error, AnswerError::Overflow);
    // Too small is not an error: the result is zero and the line is accepted. The comparison below
    // holds for negative zero too, since -0.0f equals 0.0f.
    const Answer<float> tiny = interpretNumber("-1e-60");
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny.value, 0.0f);
    EXPECT_EQ(interpretNumber("0.0000001e-50").value, 0.0f);
    EXPECT_EQ(interpretNumber("46.3x").error, AnswerError::Unreadable);
    // An exponent sign needs digits after it, just as a bare e does.
    EXPECT_EQ(interpretNumber("1e+").error, AnswerError::Unreadable);
}

}  // namespace
}  // namespace furlo
