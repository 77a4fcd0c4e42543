#include "console/cp437.h"

#include <set>

#include <gtest/gtest.h>

namespace furlo {
namespace {

TEST(Cp437, BytesShowAsTheirPcCharacters) {
    const struct {
        unsigned char byte;
        char32_t ch;
    } cases[] = {
        {0, U' '},   {1, U'☺'},   {3, U'♥'},   {13, U'♪'},  {31, U'▼'},  {32, U' '},
        {'A', U'A'}, {'~', U'~'}, {127, U'⌂'}, {128, U'Ç'}, {130, U'é'}, {156, U'£'},
        {158, U'₧'}, {168, U'¿'}, {176, U'░'}, {177, U'▒'}, {178, U'▓'}, {179, U'│'},
        {186, U'║'}, {187, U'╗'}, {188, U'╝'}, {196, U'─'}, {200, U'╚'}, {201, U'╔'},
        {205, U'═'}, {219, U'█'}, {223, U'▀'}, {224, U'α'}, {225, U'ß'}, {230, U'µ'},
        {239, U'∩'}, {240, U'≡'}, {248, U'°'}, {253, U'²'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(cp437ToUnicode(c.byte), c.ch);
    }
}

TEST(Cp437, EveryByteButZeroHasItsOwnCharacterAndComesBack) {
    std::set<char32_t> seen;
    // Starts at 1 because bytes 0 and 32 both show as a blank, so counting 0 would break the check
    // for shared characters.
    for (int b = 1; b < 256; ++b) {
        SCOPED_TRACE(b);
        const auto byte = static_cast<unsigned char>(b);
        const char32_t ch = cp437ToUnicode(byte);
        EXPECT_TRUE(seen.insert(ch).second) << "shared character";
        EXPECT_GE(ch, U' ');
        EXPECT_EQ(unicodeToCp437(ch), byte);
    }
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(0)), ' ');
}

TEST(Cp437, CharactersOutsideThePageHaveNoByte) {
    // U+0007 and U+007F have no byte although bytes 7 and 127 exist: byte 127 shows as ⌂, so low
    // code points cannot simply be passed through as bytes.
    for (char32_t ch :
         {U'€', U'ł', U'Ж', U'\u0007', U'\u007F', U'\u0085', U'\u2603', U'\U0001F600'}) {
        SCOPED_TRACE(static_cast<unsigned>(ch));
        EXPECT_EQ(unicodeToCp437(ch), std::nullopt);
    }
}

TEST(Cp437, AsciiStandInsArePrintableAndAlike) {
    for (int b = 0; b < 256; ++b) {
        const char c = cp437ToAscii(static_cast<unsigned char>(b));
        // Both bounds matter: where char is signed, a byte from 128 up would be negative and fail
        // the first.
        EXPECT_TRUE(c >= ' ' && c <= '~') << b;
    }
    const struct {
        unsigned char byte;
        char ascii;
    } cases[] = {{'a', 'a'}, {130, 'e'}, {128, 'C'}, {201, '+'}, {188, '+'}, {205, '='},
                 {196, '-'}, {186, '|'}, {176, '#'}, {219, '#'}, {255, ' '}};
    for (const auto& c : cases) EXPECT_EQ(cp437ToAscii(c.byte), c.ascii) << int(c.byte);
}

TEST(TypedCharacters, APcCharacterIsItsByteAFractionThePcLacksIsTypedAsDigits) {
    // ½ and ¼ have bytes of their own and stay characters, while ¾ and the eighths become fraction
    // keys. ☺ is refused although byte 1 shows it, so having a byte is not enough.
    const struct {
        char32_t typed;
        Key key;
    } cases[] = {
        {U'a', Key::character('a')},         {U'é', Key::character(0x82)},
        {U'½', Key::character(0xAB)},        {U'¼', Key::character(0xAC)},
        {U'¾', Key::fraction(3, 4)},         {U'⅛', Key::fraction(1, 8)},
        {U'⅜', Key::fraction(3, 8)},         {U'⅝', Key::fraction(5, 8)},
        {U'⅞', Key::fraction(7, 8)},         {U'⅓', Key::of(Key::Kind::Refused)},
        {U'€', Key::of(Key::Kind::Refused)}, {U'☺', Key::of(Key::Kind::Refused)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.typed));
        EXPECT_EQ(typedKey(c.typed), c.key);
    }
}

TEST(TypedCharacters, AFractionHasABlankBeforeItOnlyAfterADigit) {
    // After the digit 3, the blank makes 3/4 read as "3 3/4"; without it the text would be 33/4. A
    // key that is no fraction gives empty text.
    const struct {
        char before;
        Key key;
        std::string typed;
    } cases[] = {
        {'3', Key::fraction(3, 4), " 3/4"}, {'0', Key::fraction(7, 8), " 7/8"},
        {'9', Key::fraction(1, 8), " 1/8"}, {'\0', Key::fraction(3, 4), "3/4"},
        {' ', Key::fraction(5, 8), "5/8"},  {'-', Key::fraction(3, 8), "3/8"},
        {'x', Key::fraction(3, 4), "3/4"},  {'3', Key::character('4'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("after '") + c.before + "'");
        EXPECT_EQ(fractionTyped(c.key, c.before), c.typed);
    }
}

}  // namespace
}  // namespace furlo
