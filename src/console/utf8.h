// UTF-8 as the program meets it at its edges (typed keys, answers files,
// the names of files): strict decoding, counting characters, and which
// characters are controls. Inside, text is code page 437 bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace furlo {

// One character of strict UTF-8 at the start of `bytes` (not empty).
struct Utf8Step {
    // None when the bytes are not a well-formed, shortest form character.
    std::optional<char32_t> character;
    // The bytes the character takes; when there is none, the lead byte and
    // the continuations that fitted it (at least 1), which a reader skips as one.
    std::size_t length = 1;
    // The bytes end inside a character that more bytes could still complete.
    bool cutShort = false;
};
Utf8Step stepUtf8(std::string_view bytes);

// The character at `i`, which moves past it; nothing (and `i` unmoved) where
// `stepUtf8` finds none or the text ends inside one.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& i);

// Characters, not bytes; a byte that is no part of one counts as one.
std::size_t countCharacters(std::string_view utf8);
// The bytes of the first `characters` characters, counted as above.
std::string_view firstCharacters(std::string_view utf8, std::size_t characters);

// C0, DEL and C1: characters that move or change a terminal, never text.
constexpr bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace furlo
