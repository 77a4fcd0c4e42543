// What the test builds are built with: the standard library's own checks,
// which turn an index out of range into an abort instead of a quiet read.
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(BuildFlags, TheStandardLibraryChecksItsPreconditions) {
#ifndef _GLIBCXX_ASSERTIONS
    ADD_FAILURE() << "_GLIBCXX_ASSERTIONS is not defined in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Volatile, so that the compiler cannot see the fault coming.
    volatile std::size_t past = 3;
    const std::vector<int> three{1, 2, 3};
    EXPECT_DEATH(static_cast<void>(three[past]), "__n < this->size\\(\\)");
    const std::string_view text = "abc";
    EXPECT_DEATH(static_cast<void>(text[past]), "__pos < this->_M_len");
    const std::optional<int> none;
    EXPECT_DEATH(static_cast<void>(*none), "_M_is_engaged\\(\\)");
}

}  // namespace
