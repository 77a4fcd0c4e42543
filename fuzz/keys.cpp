// Fuzz target: the key decoder, which reads whatever bytes the keyboard, the
// terminal or a paste sends. Whole, in pieces and through the escape delay,
// the same bytes must give the same keys, every byte must be decided once no
// more are coming, and the keys must be the ones the bytes stand for where
// that is plain: printable ASCII, whole characters, Enter, and Control-C
// wherever it comes.
//
// Input: one byte for the encoding (its low two bits), one for how the bytes
// are cut into reads, then the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "platform/key_decoder.h"

namespace {

using furlo::Encoding;
using furlo::Key;

[[noreturn]] void fail(const char* what, std::string_view bytes) {
    std::fprintf(stderr, "keys: %s for %zu bytes:", what, bytes.size());
    for (const char c : bytes.substr(0, 64))
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

void check(bool ok, const char* what, std::string_view bytes) {
    if (!ok) fail(what, bytes);
}

// Longer than any key sequence the decoder waits on; below it, where the
// reads end cannot matter.
constexpr std::size_t kShortInput = 64;
// The longest a terminal's string may wait for its end, and a little.
constexpr std::size_t kLongestPending = 4096 + 8;

std::vector<Key> decoded(std::string_view bytes, Encoding encoding) {
    return furlo::decodeKeys(bytes, encoding, true).keys;
}

void checkKeys(const std::vector<Key>& keys, Encoding encoding, std::string_view bytes) {
    check(keys.size() <= bytes.size(), "more keys than bytes", bytes);
    for (const Key& key : keys) {
        check(key.kind <= Key::Kind::Other, "a key of no kind", bytes);
        if (key.kind == Key::Kind::Fraction) {
            // Numerator and denominator of one of the five fractions the code page lacks.
            const int numerator = key.ch / 16, denominator = key.ch % 16;
            check((denominator == 4 && numerator == 3) ||
                      (denominator == 8 && numerator % 2 == 1 && numerator < 8),
                  "a fraction the code page lacks is not one", bytes);
            continue;
        }
        if (key.kind != Key::Kind::Char) {
            check(key.ch == 0, "a key that is no character holds one", bytes);
            continue;
        }
        check(key.ch >= 0x20, "a control character taken as typed", bytes);
        if (encoding == Encoding::Unknown)
            check(key.ch < 0x80, "a character typed without an encoding", bytes);
    }
}

// Whole, and stopped where a sequence waits for more.
void checkWhole(std::string_view bytes, Encoding encoding) {
    const furlo::DecodedKeys whole = furlo::decodeKeys(bytes, encoding, true);
    check(whole.used == bytes.size(), "bytes left once no more are coming", bytes);
    checkKeys(whole.keys, encoding, bytes);

    const furlo::DecodedKeys waiting = furlo::decodeKeys(bytes, encoding, false);
    check(waiting.used <= bytes.size(), "more bytes used than given", bytes);
    check(bytes.size() - waiting.used <= kLongestPending, "a sequence waits for ever", bytes);
    std::vector<Key> joined = waiting.keys;
    const std::vector<Key> rest = decoded(bytes.substr(waiting.used), encoding);
    joined.insert(joined.end(), rest.begin(), rest.end());
    check(joined == whole.keys, "what waits is not what the whole gives", bytes);
}

// Through the decoder across reads: cut by `seed`, then the escape delay.
void checkReads(std::string_view bytes, Encoding encoding, unsigned seed) {
    furlo::KeyDecoder decoder{.encoding = encoding, .pending = {}, .pendingSince = {}};
    std::deque<Key> keys;
    const furlo::Duration start = std::chrono::seconds(1);
    std::size_t at = 0;
    unsigned state = seed | 1u;
    while (at < bytes.size()) {
        state = state * 1103515245u + 12345u;
        const std::size_t piece = 1 + (state >> 16) % 8;
        furlo::feedKeys(decoder, bytes.substr(at, piece), start, keys);
        at += std::min(piece, bytes.size() - at);
        check(decoder.pending.size() <= kLongestPending, "the decoder holds too much", bytes);
        check(furlo::pendingDeadline(decoder).has_value() == !decoder.pending.empty(),
              "a deadline without pending bytes, or none with them", bytes);
    }
    // Just before the delay ends nothing changes; once it has, nothing waits.
    const std::size_t before = keys.size();
    const std::string pending = decoder.pending;
    furlo::expireKeys(decoder, start + furlo::kEscapeDelay - furlo::Duration(1), keys);
    check(keys.size() == before && decoder.pending == pending, "the delay cut short", bytes);
    furlo::expireKeys(decoder, start + furlo::kEscapeDelay, keys);
    check(decoder.pending.empty(), "bytes still pending after the delay", bytes);
    const std::vector<Key> got(keys.begin(), keys.end());
    checkKeys(got, encoding, bytes);
    if (bytes.size() <= kShortInput)
        check(got == decoded(bytes, encoding), "reads cut elsewhere give other keys", bytes);
}

// Printable ASCII is itself, and with no escape every Enter and Control-C
// counts, whatever came before.
void checkPlain(std::string_view bytes, Encoding encoding) {
    std::string ascii;
    std::string noEscape;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F) ascii += c;
        if (b != 0x1B) noEscape += c;
    }
    const std::vector<Key> keys = decoded(ascii, encoding);
    check(keys.size() == ascii.size(), "printable ASCII is not one key a byte", ascii);
    for (std::size_t i = 0; i < keys.size(); ++i)
        check(keys[i] == Key::character(static_cast<unsigned char>(ascii[i])),
              "printable ASCII is not itself", ascii);

    std::size_t enters = 0, breaks = 0;
    for (const char c : noEscape) {
        enters += c == '\r' || c == '\n';
        breaks += c == '\x03';
    }
    std::size_t enterKeys = 0, breakKeys = 0;
    for (const Key& key : decoded(noEscape, encoding)) {
        enterKeys += key.kind == Key::Kind::Enter;
        breakKeys += key.kind == Key::Kind::Break;
    }
    check(enterKeys == enters, "an Enter lost or made up", noEscape);
    check(breakKeys == breaks, "a Control-C lost or made up", noEscape);
}

// Control-C breaks wherever it comes, inside a sequence or a terminal's
// string too; only the three raw bytes of an old mouse report (ESC [ M and
// button, column, row) are not keys.
void checkBreaks(std::string_view bytes, Encoding encoding) {
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes.substr(i, 3) == "\x1b[M") {
            i += 5;
            continue;
        }
        breaks += bytes[i] == '\x03';
    }
    std::size_t breakKeys = 0;
    for (const Key& key : decoded(bytes, encoding)) breakKeys += key.kind == Key::Kind::Break;
    check(breakKeys == breaks, "a Control-C lost in a sequence", bytes);
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// What a typed character is: its code page byte, or refused.
Key typed(char32_t c) {
    // The fractions the code page lacks are typed as their digits.
    switch (c) {
    case U'\u00BE': return Key::fraction(3, 4);
    case U'\u215B': return Key::fraction(1, 8);
    case U'\u215C': return Key::fraction(3, 8);
    case U'\u215D': return Key::fraction(5, 8);
    case U'\u215E': return Key::fraction(7, 8);
    default: break;
    }
    const std::optional<unsigned char> byte = furlo::unicodeToCp437(c);
    return byte && *byte >= 0x20 ? Key::character(*byte) : Key::of(Key::Kind::Refused);
}

// Whole characters made of the bytes, three a character: one key each, in
// UTF-8 as the code page has it, and each one refusal without an encoding.
void checkCharacters(std::string_view bytes) {
    std::vector<char32_t> characters;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        const char32_t c = ((char32_t{b(0)} << 16) | (char32_t{b(1)} << 8) | b(2)) % 0x110000;
        if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) continue;
        characters.push_back(c);
    }
    std::string utf8;
    for (const char32_t c : characters) appendUtf8(utf8, c);
    const std::vector<Key> keys = decoded(utf8, Encoding::Utf8);
    const std::vector<Key> unknown = decoded(utf8, Encoding::Unknown);
    check(keys.size() == characters.size(), "a UTF-8 character is not one key", utf8);
    check(unknown.size() == characters.size(), "a character without an encoding is not one key",
          utf8);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        check(keys[i] == typed(characters[i]), "a UTF-8 character is not its code page byte", utf8);
        const Key none = characters[i] < 0x80 ? typed(characters[i]) : Key::of(Key::Kind::Refused);
        check(unknown[i] == none, "a character without an encoding is not refused", utf8);
    }

    // Latin-1: every byte of 0xA0 and above is the character of that number.
    std::string latin;
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0xA0) latin += c;
    const std::vector<Key> latinKeys = decoded(latin, Encoding::Latin1);
    check(latinKeys.size() == latin.size(), "a Latin-1 byte is not one key", latin);
    for (std::size_t i = 0; i < latin.size(); ++i)
        check(latinKeys[i] == typed(static_cast<unsigned char>(latin[i])),
              "a Latin-1 byte is not its character", latin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    constexpr Encoding kEncodings[] = {Encoding::Utf8, Encoding::Latin1, Encoding::Latin9,
                                       Encoding::Unknown};
    const Encoding encoding = kEncodings[data[0] & 3];
    const unsigned seed = data[1];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    checkWhole(bytes, encoding);
    checkReads(bytes, encoding, seed);
    checkPlain(bytes, encoding);
    checkBreaks(bytes, encoding);
    checkCharacters(bytes);
    return 0;
}
