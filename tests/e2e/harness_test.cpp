// The harness's own reading of a pane: a prompt counts only where it is being
// asked, and a wait that gives up ends the test, saying what it waited for.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;

struct PromptCase {
    const char* what;
    std::vector<std::string> rows;
    std::pair<int, int> cursor;
    const char* prompt;
    bool asked;
};

TEST(PromptAtCursor, OnlyThePromptJustBeforeTheCursorIsAsked) {
    const std::vector<PromptCase> cases = {
        {"asked, nothing typed yet", {"", "    Name of Horse?"}, {2, 20}, "Name of Horse?", true},
        {"named without its question mark", {"    Name of Horse?"}, {1, 20}, "Name of Horse", true},
        {"answered above, the cursor at the next question",
         {"    Name of Horse? sea", "", "Today's date?"}, {3, 15}, "Name of Horse?", false},
        {"answered on the cursor's row",
         {"    Name of Horse? sea"}, {1, 23}, "Name of Horse?", false},
        {"the cursor at the start of its row",
         {"    Name of Horse?"}, {1, 1}, "Name of Horse?", false},
        {"the cursor just after the question mark",
         {"Name of Horse?"}, {1, 15}, "Name of Horse?", false},
        {"another question at the cursor", {"Name of Horse?"}, {1, 16}, "Today's date?", false},
        // Columns, not bytes: each box character is one column of three bytes.
        {"box characters before it", {"║ Answer?"}, {1, 11}, "Answer?", true},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(promptAtCursor(Pane{c.rows, c.cursor}, c.prompt), c.asked);
    }
}

// A question answered earlier stays on the screen; it is not asked again
// until it is shown again at the cursor.
TEST(PromptAtCursor, AnAnsweredPromptOnAPaneIsNotAskedUntilShownAgain) {
    TmuxSession s({"sh", "-c",
                   "printf 'Colour? red\\nready '; read -r go; printf 'Colour? '; read -r colour; "
                   "echo \"got [$colour]\"; read -r rest"});
    awaitText(s, "ready");
    const Pane stale = s.pane();
    EXPECT_FALSE(promptAtCursor(stale, "Colour?")) << joined(stale.rows);
    s.type("go");
    s.press("Enter");
    awaitPrompt(s, "Colour?");
    s.type("blue");
    s.press("Enter");
    awaitText(s, "got [blue]");
}

TEST(FailedWait, EndsTheTestNamingWhatWasAwaitedAndShowingTheScreen) {
    TmuxSession s({"sh", "-c", "printf 'Colour? '; read -r colour"});
    awaitPrompt(s, "Colour?");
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
