/*
 * Decodes UTF-8 one character at a time. stepUtf8 asks leadOf what must follow the first byte and
 * checks each continuation; decodeUtf8 turns that into a moving index, on which the two counting
 * functions walk the text.
 */
#include "console/utf8.h"

namespace furlo {

namespace {

bool between(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

// The continuation bytes a lead byte needs, and the range the first of them
// must fall in, which rules out overlong forms, surrogates and code points
// past U+10FFFF; 0 for a byte that cannot lead.
struct Lead {
    std::size_t continuations = 0;
    unsigned char low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char b) {
    if (between(b, 0xC2, 0xDF)) return {1};
    if (b == 0xE0) return {2, 0xA0};
    // This must come before the E1 to EF range, which contains ED and would let surrogates
    // through.
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (between(b, 0xE1, 0xEF)) return {2};
    if (b == 0xF0) return {3, 0x90};
    if (between(b, 0xF1, 0xF3)) return {3};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {};
}

}  // namespace

Utf8Step stepUtf8(std::string_view bytes) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b = at(0);
    if (b < 0x80) return {b, 1, false};
    const Lead lead = leadOf(b);
    if (lead.continuations == 0) return {};
    // The mask keeps the lead's payload bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    char32_t c = b & (0x3F >> lead.continuations);
    for (std::size_t i = 1; i <= lead.continuations; ++i) {
        // All bytes so far fitted, so more input could still complete the character.
        if (i == bytes.size()) return {std::nullopt, i, true};
        const unsigned char next = at(i);
        const bool fits = i == 1 ? between(next, lead.low, lead.high) : between(next, 0x80, 0xBF);
        // The length leaves out the byte that failed, which may itself start a character: E2 82 41
        // skips two bytes and then reads 41.
        if (!fits) return {std::nullopt, i, false};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, lead.continuations + 1, false};
}

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& i) {
    if (i >= text.size()) return std::nullopt;
    const Utf8Step step = stepUtf8(text.substr(i));
    if (!step.character) return std::nullopt;
    i += step.length;
    return step.character;
}

std::string_view firstCharacters(std::string_view utf8, std::size_t characters) {
    std::size_t end = 0;
    // A failed decode leaves end where it was, so one byte is stepped over and counted; the loop
    // therefore always advances.
    for (std::size_t n = 0; end < utf8.size() && n < characters; ++n)
        if (!decodeUtf8(utf8, end)) ++end;
    return utf8.substr(0, end);
}

std::size_t countCharacters(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n)
        if (!decodeUtf8(utf8, i)) ++i;
    return n;
}

}  // namespace furlo
