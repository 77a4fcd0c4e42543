/*
 * Checks UTF-8 reading on raw byte strings, from one step up to whole texts. stepUtf8() classifies
 * what stands at the front, decodeUtf8() walks a text through an index, countCharacters() and
 * firstCharacters() measure and cut without splitting a character, and isControlCharacter() sorts
 * code points. Malformed input is part of the contract: it gives no character but still has a
 * defined length.
 */
#include "console/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace furlo {
namespace {

TEST(Utf8, StepsTakeWellFormedCharactersAndSkipWhatIsNotOneByOne) {
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<char32_t> character;
        std::size_t length;
        // True just when the text ends while the bytes so far could still become a character, so
        // more input might complete it.
        bool cutShort;
    };
    // For malformed bytes the length covers the part that was still valid, and the byte that broke
    // it is left for the next step: E2 82 followed by x gives 2, E2 followed by 41 gives 1. An
    // overlong form or a surrogate already fails at its second byte, so its length is 1.
    const Case cases[] = {
        {"ASCII", "a", U'a', 1, false},
        {"NUL is a character", std::string(1, '\0'), U'\0', 1, false},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2, false},
        {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3, false},
        {"four bytes", "\xF0\x9F\x90\x8E", U'\U0001F40E', 4, false},
        {"the last code point", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, false},
        {"only the first character", "\xC3\xA9x", U'\u00E9', 2, false},
        {"a lone continuation", "\x80", std::nullopt, 1, false},
        {"an overlong two-byte lead", "\xC0\xAF", std::nullopt, 1, false},
        {"C1 leads overlong too", "\xC1\xBF", std::nullopt, 1, false},
        {"an overlong three-byte form", "\xE0\x80\xAF", std::nullopt, 1, false},
        {"a surrogate", "\xED\xA0\x80", std::nullopt, 1, false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1, false},
        {"a lead that never leads", "\xF5\x80\x80\x80", std::nullopt, 1, false},
        {"FF", "\xFF", std::nullopt, 1, false},
        {"broken after one continuation", "\xE2\x82x", std::nullopt, 2, false},
        {"broken after two", "\xF0\x9F\x90x", std::nullopt, 3, false},
        {"cut short after the lead", "\xE2", std::nullopt, 1, true},
        {"cut short after a continuation", "\xE2\x82", std::nullopt, 2, true},
        {"a bad continuation is not cut short", "\xE2\x41", std::nullopt, 1, false},
    };
    for (const Case& c : cases) {
        const Utf8Step step = stepUtf8(c.bytes);
        EXPECT_EQ(step.character, c.character) << c.what;
        EXPECT_EQ(step.length, c.length) << c.what;
        EXPECT_EQ(step.cutShort, c.cutShort) << c.what;
    }
}

// decodeUtf8() leaves the index alone when it finds no character, both at broken bytes and at the
// end of the text. A loop over it must therefore compare the index with the size and step on by
// itself, or it would never finish.
TEST(Utf8, DecodingMovesPastACharacterAndStaysAtWhatIsNone) {
    const std::string text = "a\xC3\xA9\xE2\x82";
    std::size_t i = 0;
    EXPECT_EQ(decodeUtf8(text, i), U'a');
    EXPECT_EQ(i, 1u);
    EXPECT_EQ(decodeUtf8(text, i), U'\u00E9');
    EXPECT_EQ(i, 3u);
    // The text ends inside a character: none, and the place is kept.
    EXPECT_EQ(decodeUtf8(text, i), std::nullopt);
    EXPECT_EQ(i, 3u);
    i = text.size();
    EXPECT_EQ(decodeUtf8(text, i), std::nullopt);
    EXPECT_EQ(i, text.size());
}

// Here a broken sequence counts byte by byte: E2 82 is two characters, although stepUtf8() takes
// it as one step of length 2. Whole characters count one whatever their size, so the first two of
// C3 A9 t C3 A9 are three bytes.
TEST(Utf8, CharactersAreCountedAndCutWholeAStrayByteCountingOne) {
    struct Case {
        std::string text;
        std::size_t characters;
        std::string firstTwo;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"abc", 3, "ab"},
        {"\xC3\xA9t\xC3\xA9", 3, "\xC3\xA9t"},
        {"\xF0\x9F\x90\x8E\xE2\x82\xAC!", 3, "\xF0\x9F\x90\x8E\xE2\x82\xAC"},
        {"\x80\x80x", 3, "\x80\x80"},
        {"\xE2\x82", 2, "\xE2\x82"},
        {"\xC3", 1, "\xC3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countCharacters(c.text), c.characters) << c.text;
        EXPECT_EQ(firstCharacters(c.text, 2), c.firstTwo) << c.text;
    }
}

// The values sit on both sides of each boundary: 1F and 20, 7E and 7F, 9F and A0. U+2028 separates
// lines but is not a control.
TEST(Utf8, ControlsAreC0DeleteAndC1) {
    const std::pair<char32_t, bool> cases[] = {
        {0x00, true},  {0x09, true},  {0x1B, true},    {0x1F, true},      {0x20, false},
        {0x7E, false}, {0x7F, true},  {0x80, true},    {0x85, true},      {0x9F, true},
        {0xA0, false}, {0xE9, false}, {0x2028, false}, {0x10FFFF, false},
    };
    for (const auto& [c, control] : cases)
        EXPECT_EQ(isControlCharacter(c), control) << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace furlo
