// One key as the console sees it. Characters arrive already translated to
// their code page 437 byte.
#pragma once

#include <cstdint>

namespace furlo {

struct Key {
    enum class Kind : std::uint8_t {
        Char,  // a printable character, `ch` holds its code page 437 byte
        Enter,
        Backspace,
        Delete,
        Left,
        Right,
        Home,
        End,
        PageUp,
        PageDown,
        Escape,    // the Escape key on its own, not the start of a sequence
        Break,     // Control-C
        Refused,   // a character with no code page 437 form: beeped at, never stored
        Fraction,  // a fraction the PC lacks (3/4, the eighths): `ch` is its numerator
                   // and denominator as hex digits, 0x34 for 3/4
        Other,     // cursor, function and other control keys
    };
    Kind kind = Kind::Other;
    unsigned char ch = 0;

    static Key character(unsigned char c) { return {Kind::Char, c}; }
    static Key of(Kind k) { return {k, 0}; }
    static Key fraction(int numerator, int denominator) {
        return {Kind::Fraction, static_cast<unsigned char>(numerator * 16 + denominator)};
    }
    bool operator==(const Key&) const = default;
};

}  // namespace furlo
