/*
 * Checks terminalTypeTrouble from both sides: a terminal type that is unset, empty, unknown or
 * without cursor addressing yields a message, and types that can place the cursor yield none.
 */
#include "platform/terminal_type.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace furlo {
namespace {

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TerminalType, TypesThatCannotShowTheScreenAreRefusedWithAWayOut) {
    const struct {
        const char* type;
        const char* trouble;
    } cases[] = {
        {nullptr, "TERM is not set"},
        {"", "TERM is not set"},
        {"no-such-terminal-type", "the terminal type 'no-such-terminal-type' is not known"},
        {"dumb", "the terminal type 'dumb' has no cursor addressing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type == nullptr ? "unset" : c.type);
        const std::optional<std::string> trouble = terminalTypeTrouble(c.type);
        // Asserted, not expected: the lines below dereference the optional, which is undefined
        // when it is empty.
        ASSERT_TRUE(trouble);
        EXPECT_TRUE(has(*trouble, c.trouble)) << *trouble;
        EXPECT_TRUE(has(*trouble, "TERM=xterm-256color")) << *trouble;
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(trouble->rfind("furlomatic: ", 0), 0u) << *trouble;
    }
}

TEST(TerminalType, TypesThatPlaceTheCursorAreFine) {
    for (const char* type : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"})
        EXPECT_EQ(terminalTypeTrouble(type), std::nullopt) << type;
}

}  // namespace
}  // namespace furlo
