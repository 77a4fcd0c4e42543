// Keyboard bytes to keys: the escape sequences of the common terminal types
// (xterm, tmux, screen, rxvt, the linux console), the numeric keypad in both
// its modes, and characters in the locale's encoding. No terminal here: the
// bytes come in, the keys go out, and an unfinished sequence waits for the
// rest of its bytes or for the escape delay to pass.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/key.h"

namespace furlo {

// What bytes of 0x80 and above stand for.
enum class Encoding : std::uint8_t {
    Utf8,
    Latin1,   // ISO 8859-1
    Latin9,   // ISO 8859-15
    Unknown,  // nothing: every such character is refused
};

// The encoding of a locale's codeset name, as nl_langinfo(CODESET) gives it.
Encoding encodingNamed(std::string_view codeset);

struct DecodedKeys {
    std::vector<Key> keys;
    std::size_t used = 0;  // bytes taken; the rest begin a sequence not yet complete
};

// The keys at the front of `bytes`. A sequence cut short by the end of the
// bytes is left unused for more bytes to finish, unless `final` says no more
// are coming: then it counts as it stands, and a lone escape is the Escape key.
// Terminal reports (mouse, replies to queries) give no key at all.
DecodedKeys decodeKeys(std::string_view bytes, Encoding encoding, bool final);

// How long the start of a sequence waits for the rest of its bytes: long
// enough for a terminal's sequence to arrive whole, short enough that Escape
// acts at once.
inline constexpr Duration kEscapeDelay = std::chrono::milliseconds(25);

// Decoding across reads.
struct KeyDecoder {
    Encoding encoding = Encoding::Utf8;
    std::string pending;      // the start of a sequence
    Duration pendingSince{};  // when its last byte came
};

// Bytes read at `now`; the keys they complete go to the back of `keys`.
void feedKeys(KeyDecoder& decoder, std::string_view bytes, Duration now, std::deque<Key>& keys);
// When the pending bytes are to be taken as they stand; nothing when none wait.
std::optional<Duration> pendingDeadline(const KeyDecoder& decoder);
// Once the escape delay has passed, the pending bytes as they stand.
void expireKeys(KeyDecoder& decoder, Duration now, std::deque<Key>& keys);

}  // namespace furlo
