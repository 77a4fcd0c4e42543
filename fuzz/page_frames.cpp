// Fuzz target: the frames a page sends, which anyone who holds the key may
// write. A frame is taken only whole and within its bound, as one of the
// protocol's; a key frame is one key or the Shift alone; a text frame's keys
// are its characters each as the terminal types it (typedKey), line ends as
// Enter (a CR LF as one), other controls as a key that types nothing.
//
// Input: one byte whose low bit says how the rest is used (0: as the text of
// a text frame, 1: as a whole frame), then the bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "web/frames.h"

namespace {

using furlo::Key;
using nlohmann::json;

[[noreturn]] void fail(const char* what, std::string_view frame) {
    std::fprintf(stderr, "page_frames: %s for the frame [%.*s]\n", what,
                 static_cast<int>(std::min<std::size_t>(frame.size(), 300)), frame.data());
    std::abort();
}

void check(bool ok, const char* what, std::string_view frame) {
    if (!ok) fail(what, frame);
}

// The code points of valid UTF-8 (nlohmann's parser has checked it).
std::vector<char32_t> codePoints(std::string_view utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        out.push_back(c);
        i += n;
    }
    return out;
}

std::vector<Key> expectedKeys(std::string_view utf8) {
    std::vector<Key> keys;
    char32_t before = 0;
    for (const char32_t c : codePoints(utf8)) {
        if (c == '\n' && before == '\r') {
            before = 0;
            continue;
        }
        before = c;
        if (c == '\r' || c == '\n') {
            keys.push_back(Key::of(Key::Kind::Enter));
        } else if (c < 0x20 || c == 0x7F) {
            keys.push_back(Key::of(Key::Kind::Other));
        } else {
            keys.push_back(furlo::typedKey(c));
        }
    }
    return keys;
}

void checkFrame(std::string_view frame) {
    const std::optional<furlo::PageInput> input = furlo::readPageFrame(frame);
    const json parsed = json::parse(frame, nullptr, false);
    const bool object = !parsed.is_discarded() && parsed.is_object();
    if (!input) {
        // A well-formed text frame within the bound is never refused.
        if (object && frame.size() <= furlo::kPageFrameLimit && parsed.size() == 2 &&
            parsed.value("t", json()) == "text" && parsed.contains("text") &&
            parsed["text"].is_string())
            fail("a text frame refused", frame);
        return;
    }
    check(frame.size() <= furlo::kPageFrameLimit, "a frame past the bound taken", frame);
    check(object, "what is no JSON object taken", frame);
    const json& type = parsed["t"];
    check(type.is_string(), "a frame of no type taken", frame);
    if (type == "key") {
        check(parsed["key"].is_string(), "a key frame without a key name taken", frame);
        check(input->shift ? input->keys.empty() : input->keys.size() == 1,
              "a key frame is not one key", frame);
        for (const Key& key : input->keys)
            check(key.kind != Key::Kind::Char && key.kind != Key::Kind::Fraction &&
                      key.kind != Key::Kind::Refused && key.ch == 0,
                  "a named key types a character", frame);
        return;
    }
    check(type == "text", "a frame of another type taken", frame);
    check(!input->shift, "text that is a Shift", frame);
    const std::string& text = parsed["text"].get_ref<const std::string&>();
    check(input->keys == expectedKeys(text), "text not typed as the terminal types it", frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        checkFrame(bytes);
    } else {
        const std::string frame =
            json{{"t", "text"}, {"text", std::string(bytes)}}.dump(-1, ' ', false,
                                                                   json::error_handler_t::replace);
        checkFrame(frame);
    }
    return 0;
}
