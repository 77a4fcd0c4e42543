// Code page 437 at the terminal boundary: the Unicode character each byte
// shows as, the byte a typed character stands for, and a plain ASCII stand-in
// for terminals that cannot show the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/key.h"

namespace furlo {

// Every byte has a character; 0-31 and 127 are the PC's glyphs (0 shows blank).
char32_t cp437ToUnicode(unsigned char byte);
// The byte for a character, or none when code page 437 has no such character.
std::optional<unsigned char> unicodeToCp437(char32_t ch);
// A printable ASCII character that looks most like the byte.
char cp437ToAscii(unsigned char byte);
// The bytes as UTF-8 text.
std::string cp437ToUtf8(std::string_view bytes);

// The key a typed character is: its code page 437 byte; a fraction the PC
// lacks (¾ ⅛ ⅜ ⅝ ⅞) as a Fraction key, to be typed as its digits; any other
// character, and the PC's glyphs of the control codes, Refused.
Key typedKey(char32_t ch);
// What a Fraction key types after `before`, the character before it (0 at
// the start of the answer): its digits, after a blank when a digit precedes,
// so that 3¾ is typed "3 3/4", a lone ¾ "3/4". Nothing for any other key.
std::string fractionTyped(Key key, char before);

}  // namespace furlo
