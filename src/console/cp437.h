// Code page 437 at the terminal boundary: the Unicode character each byte
// shows as, the byte a typed character stands for, and a plain ASCII stand-in
// for terminals that cannot show the rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furlo {

// Every byte has a character; 0-31 and 127 are the PC's glyphs (0 shows blank).
char32_t cp437ToUnicode(unsigned char byte);
// The byte for a character, or none when code page 437 has no such character.
std::optional<unsigned char> unicodeToCp437(char32_t ch);
// A printable ASCII character that looks most like the byte.
char cp437ToAscii(unsigned char byte);
// The bytes as UTF-8 text.
std::string cp437ToUtf8(std::string_view bytes);

}  // namespace furlo
