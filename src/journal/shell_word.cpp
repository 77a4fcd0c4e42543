#include "journal/shell_word.h"

#include <cstdio>

namespace furlo {

namespace {

bool plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

// The length of the UTF-8 character at the start of `s`; 0 when it is none
// (a stray byte, a cut or overlong form, a surrogate).
std::size_t utf8Length(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t n = 0;
    unsigned min = 0, code = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000, code = lead & 0x07u;
    else return 0;
    if (s.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    // C1 controls move a terminal as C0 ones do.
    if (code >= 0x80 && code < 0xA0) return 0;
    return n;
}

}  // namespace

std::string shellWord(std::string_view word) {
    bool quote = word.empty(), visible = false;
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t n = utf8Length(word.substr(i));
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (n == 0 || c < 0x20 || c == 0x7F) visible = true;
        if (n != 1 || !plain(word[i])) quote = true;
        i += n == 0 ? 1 : n;
    }
    if (!quote) return std::string(word);
    if (!visible) {
        std::string out = "'";
        for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string out = "$'";
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t n = utf8Length(word.substr(i));
        const unsigned char c = static_cast<unsigned char>(word[i]);
        if (n > 1) {
            out += word.substr(i, n);
            i += n;
            continue;
        }
        ++i;
        switch (c) {
        case '\n': out += "\\n"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        case '\\': out += "\\\\"; continue;
        case '\'': out += "\\'"; continue;
        default: break;
        }
        if (n == 1 && c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "'";
}

}  // namespace furlo
