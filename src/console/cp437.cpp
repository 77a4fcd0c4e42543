/*
 * Translates code page 437 bytes to Unicode or look-alike ASCII, and typed characters back to
 * bytes and keys. Bytes 32-126 stand for themselves; the rest go through tables in which a
 * character's position is its byte. The Unicode tables serve both directions, indexed one way and
 * searched the other.
 */
#include "console/cp437.h"

#include <string_view>

namespace furlo {

namespace {

// Bytes 0-31, then 127-255; 32-126 are ASCII.
constexpr std::u32string_view kLow = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
// Index 0 is byte 127, so byte 130 is entry 3, é.
constexpr std::u32string_view kHigh =
    U"⌂"
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// Catches a character lost or added, which would shift all that follow; two characters swapped
// would still pass.
static_assert(kLow.size() == 32 && kHigh.size() == 129);

constexpr std::string_view kAsciiLow = " ooooo*oooooo**o><|!PS_|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--//!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsmtFTOd8fen"
    "=+><()/~o..vn2# ";
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 129);

}  // namespace

char32_t cp437ToUnicode(unsigned char byte) {
    if (byte < 32) return kLow[byte];
    if (byte < 127) return byte;
    return kHigh[byte - 127u];
}

std::optional<unsigned char> unicodeToCp437(char32_t ch) {
    if (ch >= 32 && ch < 127) return static_cast<unsigned char>(ch);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == ch) return static_cast<unsigned char>(127 + i);
    // Starts at 1 because entry 0 is the blank shown for byte 0, and a typed blank has already
    // been returned as byte 32.
    for (std::size_t i = 1; i < kLow.size(); ++i)
        if (kLow[i] == ch) return static_cast<unsigned char>(i);
    return std::nullopt;
}

char cp437ToAscii(unsigned char byte) {
    if (byte < 32) return kAsciiLow[byte];
    if (byte < 127) return static_cast<char>(byte);
    return kAsciiHigh[byte - 127u];
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        // The cast matters where char is signed: bytes from 128 up would otherwise be negative.
        // Byte 0x82 becomes U+00E9, written as C3 A9.
        const char32_t c = cp437ToUnicode(static_cast<unsigned char>(b));
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Code page 437 stays within the Basic Multilingual Plane.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Key typedKey(char32_t ch) {
    // These have no byte in the page and would be refused below; ½ and ¼ have one and stay
    // ordinary characters.
    switch (ch) {
    case U'¾': return Key::fraction(3, 4);
    case U'⅛': return Key::fraction(1, 8);
    case U'⅜': return Key::fraction(3, 8);
    case U'⅝': return Key::fraction(5, 8);
    case U'⅞': return Key::fraction(7, 8);
    default: break;
    }
    const std::optional<unsigned char> byte = unicodeToCp437(ch);
    // ♥ is found as byte 3, but stored in an answer it would be a control code.
    if (!byte || *byte < 32) return Key::of(Key::Kind::Refused);
    return Key::character(*byte);
}

std::string fractionTyped(Key key, char before) {
    if (key.kind != Key::Kind::Fraction) return {};
    std::string typed = before >= '0' && before <= '9' ? " " : "";
    // Undoes the packing of Key::fraction: 0x34 gives 3 and 4. Both parts must be below 10 to come
    // out as digits.
    typed += static_cast<char>('0' + key.ch / 16);
    typed += '/';
    typed += static_cast<char>('0' + key.ch % 16);
    return typed;
}

}  // namespace furlo
