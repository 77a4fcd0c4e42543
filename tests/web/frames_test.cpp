/*
 * Checks the JSON text exchanged with the web page, in both directions. Outgoing frames are built
 * from displays, screens or plain values and parsed again, so the tests compare values and not the
 * order of fields. Incoming ones go through readPageFrame, which yields keys and a shift flag, or
 * nothing for a frame it does not accept. Characters are code page 437 on the console's side and
 * Unicode on the page's.
 */
#include "web/frames.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "console/cp437.h"

namespace furlo {
namespace {

using nlohmann::json;

TEST(WebFrames, AFullFrameHoldsEveryCellTheCursorTheBorderTheWaitAndTheSideTable) {
    Display display;
    Screen& screen = display.screen;
    // A cell is a code page 437 character and a colour byte. The screen counts rows and columns
    // from 1 but the frame's arrays from 0, so the cell at (25, 80) is read back as attrs[24][79].
    screen.at(1, 1) = {0xC9, 0x1E};  // a box corner, yellow on blue
    screen.at(25, 80) = {'Z', 0x8F};
    screen.row = 3;
    screen.col = 81;  // the deferred wrap stands on column 80
    display.waiting = Waiting::Line;
    display.border = 9;
    // The literal is split because \x9c3 would be read as one hex escape. A mark is a start,
    // counted from 0, and a length, both in characters: 9 and 2 cover the pound sign and the 3,
    // though these take three bytes in UTF-8.
    display.side = {{"1 Dancer \x9c"
                     "3",
                     {{2, 6}, {9, 2}},
                     true},
                    {"2 Vixen", {}, false}};
    const json frame = json::parse(fullFrame(display));
    EXPECT_EQ(frame["t"], "full");
    ASSERT_EQ(frame["rows"].size(), 25u);
    ASSERT_EQ(frame["attrs"].size(), 25u);
    EXPECT_EQ(frame["rows"][0].get<std::string>().substr(0, 3), "\u2554");
    EXPECT_EQ(frame["rows"][24].get<std::string>().back(), 'Z');
    EXPECT_EQ(frame["rows"][5], std::string(80, ' '));
    EXPECT_EQ(frame["attrs"][0][0], 0x1E);
    EXPECT_EQ(frame["attrs"][24][79], 0x8F);
    EXPECT_EQ(frame["attrs"][12].size(), 80u);
    EXPECT_EQ(frame["cursor"], json::array({3, 80}));
    EXPECT_EQ(frame["border"], 9);
    EXPECT_EQ(frame["waiting"], "line");
    EXPECT_EQ(frame["side"], json::parse(R"([
        {"text":"1 Dancer \u00a33","marked":[[2,6],[9,2]],"current":true},
        {"text":"2 Vixen","marked":[],"current":false}])"));
    EXPECT_EQ(json::parse(fullFrame(Display{}))["side"], json::array());
}

TEST(WebFrames, OnlyTheChangedCellsAndNothingWhenNothingMoved) {
    Screen sent;
    Screen now = sent;
    // Equal screens give an empty text rather than a frame without cells.
    EXPECT_EQ(cellsFrame(now, sent), "");
    now.at(2, 5) = {'A', 0x07};
    now.at(2, 6) = {' ', 0x70};  // same character, another colour
    now.at(24, 1) = {0xB0, 0x0E};
    const json frame = json::parse(cellsFrame(now, sent));
    EXPECT_EQ(frame["t"], "cells");
    // Each entry is row, column, text and colour, the colour in decimal: 0x70 is 112 and 0x0E is
    // 14.
    EXPECT_EQ(frame["cells"], json::parse(R"([[2,5,"A",7],[2,6," ",112],[24,1,"\u2591",14]])"));
    EXPECT_EQ(frame["cursor"], json::array({1, 1}));

    Screen moved = sent;
    moved.row = 7;
    const json cursorOnly = json::parse(cellsFrame(moved, sent));
    EXPECT_TRUE(cursorOnly["cells"].empty());
    EXPECT_EQ(cursorOnly["cursor"], json::array({7, 1}));
}

TEST(WebFrames, TheSmallFrames) {
    EXPECT_EQ(json::parse(waitingFrame(Waiting::Key)),
              json::parse(R"({"t":"waiting","what":"key"})"));
    EXPECT_EQ(json::parse(waitingFrame(Waiting::None))["what"], "none");
    EXPECT_EQ(json::parse(borderFrame(4)), json::parse(R"({"t":"border","colour":4})"));
    EXPECT_EQ(json::parse(liveFrame("Redo from start")),
              json::parse(R"({"t":"live","text":"Redo from start"})"));
    EXPECT_EQ(json::parse(liveFrame("\x9c"
                                    "5"))["text"],
              "\u00a35");  // the pound sign
    EXPECT_EQ(json::parse(beepFrame()), json::parse(R"({"t":"beep"})"));
    EXPECT_EQ(json::parse(takenFrame()), json::parse(R"({"t":"taken"})"));
    EXPECT_EQ(json::parse(sideFrame({{"PP1 \x9c"
                                      "5",
                                      {{4, 2}},
                                      true}})),
              json::parse(R"({"t":"side","side":[{"text":"PP1 \u00a35","marked":[[4,2]],)"
                          R"("current":true}]})"));
    EXPECT_EQ(json::parse(sideFrame({}))["side"], json::array());
    const json ended = json::parse(endedFrame(129, {"furlomatic: hangup", "bad \xff byte"}));
    EXPECT_EQ(ended["t"], "ended");
    EXPECT_EQ(ended["status"], 129);
    EXPECT_EQ(ended["messages"][0], "furlomatic: hangup");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, so the frame can still be parsed as
    // JSON.
    EXPECT_EQ(ended["messages"][1], "bad \ufffd byte");
}

TEST(WebFrames, KeysByName) {
    const std::pair<const char*, Key::Kind> names[] = {
        {"Enter", Key::Kind::Enter},         {"Escape", Key::Kind::Escape},
        {"Backspace", Key::Kind::Backspace}, {"Delete", Key::Kind::Delete},
        {"Left", Key::Kind::Left},           {"Right", Key::Kind::Right},
        {"Home", Key::Kind::Home},           {"End", Key::Kind::End},
        {"PageUp", Key::Kind::PageUp},       {"PageDown", Key::Kind::PageDown},
        {"Break", Key::Kind::Break},         {"Other", Key::Kind::Other},
    };
    for (const auto& [name, kind] : names) {
        const auto input = readPageFrame(json{{"t", "key"}, {"key", name}}.dump());
        ASSERT_TRUE(input) << name;
        EXPECT_EQ(input->keys, std::vector<Key>{Key::of(kind)}) << name;
        EXPECT_FALSE(input->shift);
    }
    // Shift comes through as a flag and types nothing, so an empty key list does not make a frame
    // invalid.
    const auto shift = readPageFrame(R"({"t":"key","key":"Shift"})");
    ASSERT_TRUE(shift);
    EXPECT_TRUE(shift->shift);
    EXPECT_TRUE(shift->keys.empty());
}

TEST(WebFrames, TextAsCodePage437KeysRefusingWhatItLacks) {
    const auto input =
        readPageFrame(json{{"t", "text"}, {"text", "a\u00e9\u20ac1\r\n\n\t\u263a"}}.dump());
    ASSERT_TRUE(input);
    // A character the code page lacks gives Refused in its place instead of vanishing. A \r\n pair
    // counts as one Enter, so \r\n\n gives two, and the tab becomes Other.
    const std::vector<Key> expected = {
        Key::character('a'),         Key::character(0x82),      Key::of(Key::Kind::Refused),
        Key::character('1'),         Key::of(Key::Kind::Enter), Key::of(Key::Kind::Enter),
        Key::of(Key::Kind::Other),
        Key::of(Key::Kind::Refused),  // a PC glyph below 32 is no character one types
    };
    EXPECT_EQ(input->keys, expected);
}

// The page types as the terminal does: the same key for every character, the
// fractions the PC lacks among them.
TEST(WebFrames, TextTypedAsTheTerminalTypesIt) {
    // One half and one quarter are in the code page and come as characters 0xAB and 0xAC; three
    // quarters and the eighths come as fraction keys, and one third is refused.
    const std::pair<const char*, Key> cases[] = {
        {"\u00be", Key::fraction(3, 4)},         {"\u215b", Key::fraction(1, 8)},
        {"\u215c", Key::fraction(3, 8)},         {"\u215d", Key::fraction(5, 8)},
        {"\u215e", Key::fraction(7, 8)},         {"\u00bd", Key::character(0xAB)},
        {"\u00bc", Key::character(0xAC)},        {"\u2153", Key::of(Key::Kind::Refused)},
        {"\u263a", Key::of(Key::Kind::Refused)}, {"\u00e9", Key::character(0x82)},
    };
    for (const auto& [text, key] : cases) {
        const auto input = readPageFrame(json{{"t", "text"}, {"text", text}}.dump());
        ASSERT_TRUE(input) << text;
        EXPECT_EQ(input->keys, std::vector<Key>{key}) << text;
    }
    const auto typed = readPageFrame(json{{"t", "text"}, {"text", "3\u00be"}}.dump());
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->keys, (std::vector<Key>{Key::character('3'), Key::fraction(3, 4)}));
    // Every character a frame can hold is the terminal's key for it.
    for (char32_t c = 0x20; c < 0x3000; ++c) {
        // DEL is left out of the comparison, and surrogates have no valid UTF-8 form.
        if (c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) continue;
        // Encoded by hand: one byte below 0x80, two below 0x800, else three, which is enough up to
        // the loop's end. For 0xE9 the two bytes are 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
        std::string utf8;
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
        const auto input = readPageFrame(json{{"t", "text"}, {"text", utf8}}.dump());
        ASSERT_TRUE(input) << static_cast<unsigned>(c);
        // ASSERT ends the test at the first mismatch; otherwise one mistake could be reported for
        // thousands of characters.
        ASSERT_EQ(input->keys, std::vector<Key>{typedKey(c)}) << static_cast<unsigned>(c);
    }
}

TEST(WebFrames, WhatIsNotOneOfTheProtocolsFrames) {
    // The frames go wrong in different ways: no JSON, JSON that is not an object, a missing or
    // unknown type, a missing or mistyped value, an unknown key name, a byte that is not UTF-8,
    // and text after the object.
    const char* frames[] = {
        "",
        "not json",
        "[]",
        R"("key")",
        R"({"key":"Enter"})",
        R"({"t":5})",
        R"({"t":"key"})",
        R"({"t":"key","key":"F13"})",
        R"({"t":"key","key":1})",
        R"({"t":"text"})",
        R"({"t":"text","text":["a"]})",
        R"({"t":"paste","text":"a"})",
        "{\"t\":\"text\",\"text\":\"\xff\"}",
        R"({"t":"text","text":"a"} trailing)",
    };
    for (const char* frame : frames) EXPECT_FALSE(readPageFrame(frame)) << frame;
    // The text alone is as long as the limit, so the 22 characters around it take the frame past
    // it. The frame is well formed otherwise, which leaves its size as the reason for refusal.
    std::string big = R"({"t":"text","text":")" + std::string(kPageFrameLimit, 'a') + "\"}";
    EXPECT_FALSE(readPageFrame(big));
}

}  // namespace
}  // namespace furlo
