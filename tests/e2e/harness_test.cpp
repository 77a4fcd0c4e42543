// The harness's own waits: one that gives up ends the test, saying what it
// waited for.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;

TEST(FailedWait, EndsTheTestNamingWhatWasAwaitedAndShowingTheScreen) {
    TmuxSession s({"sh", "-c", "printf 'Colour? '; read -r colour"});
    awaitText(s, "Colour?");
    ::testing::TestPartResultArray failures;
    bool ended = false;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        try {
            awaitText(s, "Size?", 200ms);
        } catch (const WaitFailed&) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended) << "the wait returned as if it had seen the text";
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
    const std::string message = failure.message();
    EXPECT_NE(message.find("\"Size?\""), std::string::npos) << message;
    EXPECT_NE(message.find("1|Colour?"), std::string::npos) << "the screen: " << message;
    // Reported where the test waited, not inside the harness.
    ASSERT_NE(failure.file_name(), nullptr);
    EXPECT_TRUE(std::string(failure.file_name()).ends_with("harness_test.cpp"))
        << failure.file_name();
}

}  // namespace
}  // namespace furlo::e2e
