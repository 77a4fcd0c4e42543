#include "platform/key_decoder.h"

#include <algorithm>
#include <cctype>

#include "console/cp437.h"
#include "console/utf8.h"

namespace furlo {

namespace {

constexpr unsigned char kEsc = 0x1B;

// Longer than any key or report: bytes still unfinished at this length are
// noise, dropped rather than waited on.
constexpr std::size_t kLongestSequence = 64;
constexpr std::size_t kLongestString = 4096;

// One step of decoding. `length` 0: the bytes end inside the sequence.
struct Step {
    std::optional<Key> key;
    std::size_t length = 0;
};

Step key(Key::Kind kind, std::size_t length) { return {Key::of(kind), length}; }
Step report(std::size_t length) { return {std::nullopt, length}; }
constexpr Step kIncomplete{};

// What a sequence cut off by the end of the bytes is, once no more are coming.
Step cutOff(bool final, Step asItStands) { return final ? asItStands : kIncomplete; }

// The same for a sequence that may run long.
Step cutOff(bool final, std::size_t length, std::size_t longest) {
    return final || length > longest ? report(length) : kIncomplete;
}

unsigned char at(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool between(unsigned char b, unsigned char low, unsigned char high) {
    return b >= low && b <= high;
}

// A character of 0x80 and above. What cannot be decoded is refused as one
// character: the lead byte and the continuations that fitted it, no more.
Step highCharacter(std::string_view bytes, Encoding encoding, bool final) {
    const unsigned char b = at(bytes, 0);
    switch (encoding) {
    case Encoding::Latin1: return {typedKey(b), 1};
    case Encoding::Latin9: {
        char32_t c = b;
        switch (b) {
        case 0xA4: c = U'\u20AC'; break;
        case 0xA6: c = U'\u0160'; break;
        case 0xA8: c = U'\u0161'; break;
        case 0xB4: c = U'\u017D'; break;
        case 0xB8: c = U'\u017E'; break;
        case 0xBC: c = U'\u0152'; break;
        case 0xBD: c = U'\u0153'; break;
        case 0xBE: c = U'\u0178'; break;
        default: break;
        }
        return {typedKey(c), 1};
    }
    case Encoding::Utf8:
    case Encoding::Unknown: break;
    }
    const Utf8Step step = stepUtf8(bytes);
    if (step.cutShort) return cutOff(final, key(Key::Kind::Refused, step.length));
    // Without an encoding a whole UTF-8 character is still one refusal, one beep.
    if (!step.character || encoding == Encoding::Unknown)
        return key(Key::Kind::Refused, step.length);
    return {typedKey(*step.character), step.length};
}

// The parameters of a sequence when they are empty or 1, which is how the
// keys come without Shift, Control or Alt.
bool unmodified(std::string_view parameters) { return parameters.empty() || parameters == "1"; }

// ESC [ ...: parameters, intermediates, a final byte.
Step controlSequence(std::string_view bytes, bool final) {
    const Step altBracket = key(Key::Kind::Other, 2);
    if (bytes.size() == 2) return cutOff(final, altBracket);
    std::size_t i = 2;
    // The linux console's F1-F5: ESC [ [ A to E.
    if (at(bytes, i) == '[') {
        if (bytes.size() == 3) return cutOff(final, key(Key::Kind::Other, 3));
        return key(Key::Kind::Other, between(at(bytes, 3), 0x40, 0x7E) ? 4 : 3);
    }
    // A private marker (< = > ?) starts the terminal's reports, not keys.
    const bool privateMarker = between(at(bytes, i), 0x3C, 0x3F);
    while (i < bytes.size() && between(at(bytes, i), 0x30, 0x3F)) ++i;
    const std::string_view parameters = bytes.substr(2, i - 2);
    // rxvt ends its shifted editing keys with $ (ESC [ 7 $), which is no final.
    if (i < bytes.size() && at(bytes, i) == '$' && !parameters.empty() && !privateMarker)
        return key(Key::Kind::Other, i + 1);
    while (i < bytes.size() && between(at(bytes, i), 0x20, 0x2F)) ++i;
    if (i == bytes.size()) return cutOff(final, i, kLongestSequence);
    const unsigned char last = at(bytes, i);
    // Broken off: what came so far goes, the byte that broke it counts on its own.
    if (!between(last, 0x40, 0x7E)) return i == 2 ? altBracket : report(i);
    const std::size_t length = i + 1;
    const bool intermediates = i - 2 != parameters.size();
    if (privateMarker || intermediates) return report(length);
    // The X10 mouse report: three bytes of button and place follow.
    if (last == 'M' && parameters.empty()) {
        if (bytes.size() < length + 3) return cutOff(final, report(bytes.size()));
        return report(length + 3);
    }
    switch (last) {
    case 'C': return key(unmodified(parameters) ? Key::Kind::Right : Key::Kind::Other, length);
    case 'D': return key(unmodified(parameters) ? Key::Kind::Left : Key::Kind::Other, length);
    case 'H': return key(unmodified(parameters) ? Key::Kind::Home : Key::Kind::Other, length);
    case 'F': return key(unmodified(parameters) ? Key::Kind::End : Key::Kind::Other, length);
    case '~':
        if (parameters == "1" || parameters == "7") return key(Key::Kind::Home, length);
        if (parameters == "4" || parameters == "8") return key(Key::Kind::End, length);
        if (parameters == "3") return key(Key::Kind::Delete, length);
        // The brackets of a paste, should a terminal send them unasked.
        if (parameters == "200" || parameters == "201") return report(length);
        return key(Key::Kind::Other, length);
    // Focus in and out, and the mouse's other reports.
    case 'I':
    case 'O':
    case 'M':
    case 'm':
    case 't':
    case 'T': return report(length);
    default: return key(Key::Kind::Other, length);
    }
}

// ESC O and one byte: the cursor keys and the keypad in application mode.
Step singleShift(std::string_view bytes, bool final) {
    if (bytes.size() == 2) return cutOff(final, key(Key::Kind::Other, 2));
    std::size_t i = 2;
    // Some terminals put a modifier between: ESC O 5 C.
    while (i < bytes.size() && between(at(bytes, i), 0x30, 0x3F)) ++i;
    if (i == bytes.size()) return cutOff(final, i, kLongestSequence);
    const unsigned char last = at(bytes, i);
    if (!between(last, 0x20, 0x7E)) return key(Key::Kind::Other, i);
    const std::size_t length = i + 1;
    if (i > 2) return key(Key::Kind::Other, length);
    // ESC O j to y: * + , - . / and the digits.
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    if (between(last, 'j', 'y'))
        return {Key::character(static_cast<unsigned char>(kKeypad[last - 'j'])), length};
    switch (last) {
    case 'M': return key(Key::Kind::Enter, length);
    case 'X': return {Key::character('='), length};
    case ' ': return {Key::character(' '), length};
    case 'C': return key(Key::Kind::Right, length);
    case 'D': return key(Key::Kind::Left, length);
    case 'H': return key(Key::Kind::Home, length);
    case 'F': return key(Key::Kind::End, length);
    default: return key(Key::Kind::Other, length);
    }
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC): a string up to BEL or ESC \, such
// as a terminal's reply about its colours.
Step controlString(std::string_view bytes, bool final) {
    for (std::size_t i = 2;; ++i) {
        if (i == bytes.size()) return cutOff(final, i, kLongestString);
        const unsigned char b = at(bytes, i);
        if (b == 0x07) return report(i + 1);
        if (b == kEsc) {
            if (i + 1 == bytes.size()) return cutOff(final, report(i + 1));
            return at(bytes, i + 1) == '\\' ? report(i + 2) : report(i);
        }
        // A control byte cannot be in the string: it was no string, and an
        // Enter typed after it still counts.
        if (b < 0x20) return report(i);
    }
}

Step escape(std::string_view bytes, Encoding encoding, bool final) {
    if (bytes.size() == 1) return cutOff(final, key(Key::Kind::Escape, 1));
    const unsigned char next = at(bytes, 1);
    switch (next) {
    case '[': return controlSequence(bytes, final);
    case 'O': return singleShift(bytes, final);
    case ']':
    case 'P':
    case '_': return controlString(bytes, final);
    default: break;
    }
    // Escape before another escape is a key of its own, and Control-C always
    // breaks.
    if (next == kEsc || next == 0x03) return key(Key::Kind::Escape, 1);
    // Alt with a key: one key, the character or control with it included.
    if (next < 0x80) return key(Key::Kind::Other, 2);
    const Step character = highCharacter(bytes.substr(1), encoding, final);
    if (character.length == 0) return kIncomplete;
    return key(Key::Kind::Other, 1 + character.length);
}

Step decodeOne(std::string_view bytes, Encoding encoding, bool final) {
    const unsigned char b = at(bytes, 0);
    switch (b) {
    case kEsc: return escape(bytes, encoding, final);
    case '\r':
    case '\n': return key(Key::Kind::Enter, 1);
    case 0x08:
    case 0x7F: return key(Key::Kind::Backspace, 1);
    case 0x03: return key(Key::Kind::Break, 1);
    default: break;
    }
    if (b < 0x20) return key(Key::Kind::Other, 1);
    if (b < 0x80) return {typedKey(b), 1};
    return highCharacter(bytes, encoding, final);
}

}  // namespace

Encoding encodingNamed(std::string_view codeset) {
    std::string name;
    for (char c : codeset)
        if (c != '-' && c != '_')
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "UTF8") return Encoding::Utf8;
    if (name == "ISO88591") return Encoding::Latin1;
    if (name == "ISO885915") return Encoding::Latin9;
    return Encoding::Unknown;
}

DecodedKeys decodeKeys(std::string_view bytes, Encoding encoding, bool final) {
    DecodedKeys out;
    while (out.used < bytes.size()) {
        const Step step = decodeOne(bytes.substr(out.used), encoding, final);
        if (step.length == 0) break;
        if (step.key) out.keys.push_back(*step.key);
        out.used += step.length;
    }
    return out;
}

void feedKeys(KeyDecoder& decoder, std::string_view bytes, Duration now, std::deque<Key>& keys) {
    decoder.pending += bytes;
    const DecodedKeys decoded = decodeKeys(decoder.pending, decoder.encoding, false);
    keys.insert(keys.end(), decoded.keys.begin(), decoded.keys.end());
    decoder.pending.erase(0, decoded.used);
    if (!decoder.pending.empty()) decoder.pendingSince = now;
}

std::optional<Duration> pendingDeadline(const KeyDecoder& decoder) {
    if (decoder.pending.empty()) return std::nullopt;
    return decoder.pendingSince + kEscapeDelay;
}

void expireKeys(KeyDecoder& decoder, Duration now, std::deque<Key>& keys) {
    const std::optional<Duration> deadline = pendingDeadline(decoder);
    if (!deadline || now < *deadline) return;
    const DecodedKeys decoded = decodeKeys(decoder.pending, decoder.encoding, true);
    keys.insert(keys.end(), decoded.keys.begin(), decoded.keys.end());
    decoder.pending.clear();
}

}  // namespace furlo
