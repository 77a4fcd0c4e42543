/*
 * Checks how text and integers are laid into patterns, where backslashes bound a text field and #
 * marks a digit place. Text too long for its field is cut, while a number too wide is printed
 * whole behind a percent sign.
 */
#include <gtest/gtest.h>

#include "console/fields.h"

namespace furlo {
namespace {

const char* const kName20 = "\\                  \\";

TEST(FormatText, StringFieldCutsOrPads) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* out;
    } cases[] = {
        {kName20, "ABC", "ABC                 "},
        {kName20, "ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
        {"\\\\", "", "  "},
        {"\\\\", " Q", " Q"},
        {"\\\\", "NQX", "NQ"},
        {"<\\ \\>", "abcd", "<abc>"},
        {"no field ", "x", "no field x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatText(c.pattern, c.text), c.out);
    }
}

TEST(FormatInteger, DigitFieldRightAlignsAndOverflowsWithPercent) {
    // The sign takes a digit place: -5 fills ##, but -10 overflows. Blanks outside the field are
    // kept and lend it no room.
    struct Case {
        const char* pattern;
        std::int16_t value;
        const char* out;
    } cases[] = {
        {"  ##", 7, "   7"},
        {"  ##", 12, "  12"},
        {"  ##", 100, "  %100"},
        {"  ##", 123, "  %123"},
        {"  ##", -5, "  -5"},
        {"  ##", -10, "  %-10"},
        {"  ##", 0, "   0"},
        {"     #", 6, "     6"},
        {"       #      ", 4, "       4      "},
        {"       #      ", 12, "       %12      "},
        {"#", -32768, "%-32768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(formatInteger(c.pattern, c.value), c.out);
    }
}

}  // namespace
}  // namespace furlo
