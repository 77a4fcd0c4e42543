/*
 * Translates between the terminal's state and the JSON text of the WebSocket. On the way out,
 * fullFrame gives the whole display and cellsFrame only what differs from the screen last sent, so
 * a page needs a full frame before cells mean anything to it. Screen text is in code page 437 and
 * becomes UTF-8 here. On the way in, readPageFrame turns a page's frame into keys or rejects it
 * whole. Nothing is remembered between calls: the caller keeps the screen that was sent.
 */
#include "web/frames.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "console/cp437.h"
#include "console/utf8.h"

namespace furlo {

namespace {

using nlohmann::json;

// The frame comes out on one line, without indentation. The default error handler would throw on
// bytes that are not UTF-8.
std::string text(const json& frame) {
    // Messages may hold a file's name in any bytes: shown replaced, never refused.
    return frame.dump(-1, ' ', false, json::error_handler_t::replace);
}

const char* waitingName(Waiting waiting) {
    switch (waiting) {
    case Waiting::Line: return "line";
    case Waiting::Key: return "key";
    case Waiting::None: break;
    }
    return "none";
}

json cursorOf(const Screen& screen) {
    // Column 81 is the deferred wrap: the cursor stands on column 80.
    return json::array({screen.row, std::min(screen.col, Screen::kCols)});
}

std::string utf8Of(unsigned char byte) {
    const char c = static_cast<char>(byte);
    return cp437ToUtf8(std::string_view(&c, 1));
}

// Names must match exactly, case included. The arrows are "Left" and "Right" here, not a browser's
// "ArrowLeft" and "ArrowRight", so the page has to rename them. Shift is not in the table because
// readPageFrame handles it as a flag.
std::optional<Key::Kind> keyNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Key::Kind> kNames[] = {
        {"Enter", Key::Kind::Enter},         {"Escape", Key::Kind::Escape},
        {"Backspace", Key::Kind::Backspace}, {"Delete", Key::Kind::Delete},
        {"Left", Key::Kind::Left},           {"Right", Key::Kind::Right},
        {"Home", Key::Kind::Home},           {"End", Key::Kind::End},
        {"PageUp", Key::Kind::PageUp},       {"PageDown", Key::Kind::PageDown},
        {"Break", Key::Kind::Break},         {"Other", Key::Kind::Other},
    };
    for (const auto& [n, kind] : kNames)
        if (n == name) return kind;
    return std::nullopt;
}

// Typed text as keys, character by character, each as the terminal types it
// (typedKey): line ends are Enter, other controls no character.
std::optional<std::vector<Key>> keysOfText(std::string_view utf8) {
    std::vector<Key> keys;
    std::size_t i = 0;
    bool afterReturn = false;
    while (i < utf8.size()) {
        // Decoding moves i past the character. One bad sequence gives up the whole text, with the
        // keys already gathered.
        const std::optional<char32_t> decoded = decodeUtf8(utf8, i);
        if (!decoded) return std::nullopt;
        const char32_t ch = *decoded;
        // A return and the newline right after it are one Enter: "a\r\nb" gives a, Enter, b, while
        // "\n\n" gives two Enters.
        const bool pair = afterReturn && ch == '\n';
        afterReturn = ch == '\r';
        if (pair) continue;
        if (ch == '\r' || ch == '\n') {
            keys.push_back(Key::of(Key::Kind::Enter));
        } else if (ch < 0x20 || ch == 0x7F) {
            keys.push_back(Key::of(Key::Kind::Other));
        } else {
            keys.push_back(typedKey(ch));
        }
    }
    return keys;
}

json sideOf(const std::vector<TableRow>& side) {
    json rows = json::array();
    for (const TableRow& row : side) {
        json marked = json::array();
        for (const TableSpan& span : row.marked)
            marked.push_back(json::array({span.first, span.length}));
        rows.push_back({{"text", cp437ToUtf8(row.text)},
                        {"marked", std::move(marked)},
                        {"current", row.current}});
    }
    return rows;
}

}  // namespace

std::string fullFrame(const Display& display) {
    const Screen& screen = display.screen;
    json rows = json::array();
    json attrs = json::array();
    // Screen rows and columns count from 1 but JSON arrays from 0, so the attribute for row r and
    // column c ends up at attrs[r - 1][c - 1].
    for (int r = 1; r <= Screen::kRows; ++r) {
        rows.push_back(cp437ToUtf8(screen.rowText(r)));
        json row = json::array();
        for (int c = 1; c <= Screen::kCols; ++c) row.push_back(screen.at(r, c).attr);
        attrs.push_back(std::move(row));
    }
    return text({{"t", "full"},
                 {"rows", std::move(rows)},
                 {"attrs", std::move(attrs)},
                 {"cursor", cursorOf(screen)},
                 {"cursorOn", true},
                 {"border", display.border},
                 {"waiting", waitingName(display.waiting)},
                 {"side", sideOf(display.side)}});
}

std::string cellsFrame(const Screen& now, const Screen& sent) {
    json cells = json::array();
    // Whole cells are compared, so a change of colour alone is sent as well. An entry is row,
    // column, character and attribute, with row and column counted from 1.
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c)
            if (const Cell& cell = now.at(r, c); !(cell == sent.at(r, c)))
                cells.push_back(json::array({r, c, utf8Of(cell.ch), cell.attr}));
    // Cursors are compared as the page would see them: a move from column 80 to the deferred wrap
    // at 81 gives the same position and sends nothing.
    if (cells.empty() && cursorOf(now) == cursorOf(sent)) return {};
    return text({{"t", "cells"},
                 {"cells", std::move(cells)},
                 {"cursor", cursorOf(now)},
                 {"cursorOn", true}});
}

std::string sideFrame(const std::vector<TableRow>& side) {
    return text({{"t", "side"}, {"side", sideOf(side)}});
}

std::string waitingFrame(Waiting waiting) {
    return text({{"t", "waiting"}, {"what", waitingName(waiting)}});
}

// An unsigned char goes into the JSON as a number, not as a character.
std::string borderFrame(unsigned char colour) {
    return text({{"t", "border"}, {"colour", colour}});
}

std::string liveFrame(std::string_view cp437) {
    return text({{"t", "live"}, {"text", cp437ToUtf8(cp437)}});
}

std::string beepFrame() { return R"({"t":"beep"})"; }

std::string takenFrame() { return R"({"t":"taken"})"; }

std::string endedFrame(int status, const std::vector<std::string>& messages) {
    return text({{"t", "ended"}, {"status", status}, {"messages", messages}});
}

std::optional<PageInput> readPageFrame(std::string_view frame) {
    // The length is tested before parsing, so no work is spent on an oversized frame. One of
    // exactly 4096 bytes still passes.
    if (frame.size() > kPageFrameLimit) return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // tests for.
    const json message = json::parse(frame, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const auto type = message.find("t");
    if (type == message.end() || !type->is_string()) return std::nullopt;
    PageInput input;
    if (*type == "key") {
        const auto name = message.find("key");
        if (name == message.end() || !name->is_string()) return std::nullopt;
        // get_ref throws when the value is of another type, so the is_string test has to come
        // first.
        const std::string& n = name->get_ref<const std::string&>();
        // Shift alone sets the flag and leaves the keys empty, so a caller must look at both.
        if (n == "Shift") {
            input.shift = true;
        } else if (const std::optional<Key::Kind> kind = keyNamed(n)) {
            input.keys.push_back(Key::of(*kind));
        } else {
            return std::nullopt;
        }
        return input;
    }
    if (*type == "text") {
        const auto typed = message.find("text");
        if (typed == message.end() || !typed->is_string()) return std::nullopt;
        std::optional<std::vector<Key>> keys = keysOfText(typed->get_ref<const std::string&>());
        if (!keys) return std::nullopt;
        // An empty text is a valid frame with no keys, which differs from the empty optional of a
        // rejected one.
        input.keys = std::move(*keys);
        return input;
    }
    return std::nullopt;
}

}  // namespace furlo
