#include "journal/shell_word.h"

#include <cstdio>
#include <optional>

#include "console/utf8.h"

namespace furlo {

namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// The character at `i` (moving past it), or nothing for a byte that must be
// written as an escape: one that is not UTF-8, or a control. C1 controls move a
// terminal as C0 ones do, and are written byte by byte.
std::optional<char32_t> printable(std::string_view word, std::size_t& i) {
    std::size_t next = i;
    const std::optional<char32_t> c = decodeUtf8(word, next);
    if (!c || isControlCharacter(*c)) return std::nullopt;
    i = next;
    return c;
}

}  // namespace

bool hasShellEscapes(std::string_view word) {
    for (std::size_t i = 0; i < word.size();)
        if (!printable(word, i)) return true;
    return false;
}

std::string shellWord(std::string_view word, ShellEscapes escapes) {
    bool quote = word.empty();
    for (const char c : word) quote = quote || !plain(c);
    if (!quote) return std::string(word);
    if (!hasShellEscapes(word)) {
        std::string out = "'";
        for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r\x1b\\'";
    const std::string_view letters = escapes == ShellEscapes::Named ? "abtnvfrE\\'" : "--tn--r-\\'";
    std::string out = "$'";
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t from = i;
        if (const auto c = printable(word, i); c && *c != '\\' && *c != '\'') {
            out.append(word.substr(from, i - from));
            continue;
        }
        i = from;
        const char byte = word[i++];
        const std::size_t k = kNamed.find(byte);
        if (k != std::string_view::npos && letters[k] != '-') {
            out += '\\';
            out += letters[k];
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(byte));
            out += hex;
        }
    }
    return out + "'";
}

}  // namespace furlo
