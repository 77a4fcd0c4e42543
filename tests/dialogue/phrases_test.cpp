/*
 * Checks that upper-casing leaves spaces, digits, punctuation and non-ASCII bytes alone.
 */
#include "dialogue/phrases.h"

#include <gtest/gtest.h>

#include <string>

namespace furlo {
namespace {

TEST(ToUpper, OnlyAsciiLettersChange) {
    EXPECT_EQ(toUpper("Belmont park 9!"), "BELMONT PARK 9!");
    // The bytes 0x82 and 0xE9 stay; the t between them still changes.
    EXPECT_EQ(toUpper(std::string("\x82t\xe9", 3)), std::string("\x82T\xe9", 3));
}

}  // namespace
}  // namespace furlo
