#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/answers.h"

namespace furlo {
namespace {

struct TextCase {
    const char* line;
    bool ok;
    const char* value;
};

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

struct IntegerCase {
    const char* line;
    AnswerError error;
    int value;
};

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
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.line);
        const Answer<std::int16_t> a = interpretInteger(c.line);
        EXPECT_EQ(a.error, c.error);
        if (c.error == AnswerError::None) {
            EXPECT_EQ(a.value, c.value);
        }
    }
}

TEST(InterpretNumber, NearestBinary32ParsedDirectly) {
    // Nearest float to the decimal, not the float nearest to the double nearest to it.
    EXPECT_EQ(interpretNumber("46.3").value, 46.3f);
    EXPECT_EQ(interpretNumber("4 6 . 3").value, 46.3f);
    EXPECT_EQ(interpretNumber("57.20").value, 57.2f);
    EXPECT_EQ(interpretNumber("-1e30").value, -1e30f);
    EXPECT_EQ(interpretNumber("").value, 0.0f);
    // 1.00000005960464477539062500000001 lies just above the midpoint of 1 and
    // the next float: correct rounding gives the upper one, double rounding 1.
    const Answer<float> nearMid = interpretNumber("1.00000005960464477539062500000001");
    ASSERT_TRUE(nearMid.ok());
    EXPECT_EQ(nearMid.value, std::nextafter(1.0f, 2.0f));
    EXPECT_EQ(interpretNumber("3.4028234e38").value, std::numeric_limits<float>::max());
    EXPECT_EQ(interpretNumber("3.5e38").error, AnswerError::Overflow);
    EXPECT_EQ(interpretNumber("-1e39").error, AnswerError::Overflow);
    const Answer<float> tiny = interpretNumber("-1e-60");
    ASSERT_TRUE(tiny.ok());
    EXPECT_EQ(tiny.value, 0.0f);
    EXPECT_EQ(interpretNumber("0.0000001e-50").value, 0.0f);
    EXPECT_EQ(interpretNumber("46.3x").error, AnswerError::Unreadable);
    EXPECT_EQ(interpretNumber("1e+").error, AnswerError::Unreadable);
}

}  // namespace
}  // namespace furlo
