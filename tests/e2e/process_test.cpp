// The program at the edges of its process: SIGQUIT, and a SIGCHLD that the
// parent left ignored.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

std::string numbered(const std::vector<std::string>& rows) {
    std::string all;
    for (std::size_t i = 0; i < rows.size(); ++i)
        all += std::to_string(i + 1) + "|" + rows[i] + "\n";
    return all;
}

class Process : public Scenario {};

TEST_F(Process, SigquitAtAPromptEndsTheRunWithTheTerminalGivenBack) {
    throughTitle();
    session->type("bel");
    waitFor("Track where today's race is being run? bel");
    ASSERT_EQ(::kill(session->pid(), SIGQUIT), 0);
    ASSERT_TRUE(session->waitForExit()) << numbered(session->lines());
    EXPECT_EQ(session->exitStatus(), 131);
    expectTerminalRestored(*session);
    EXPECT_NE(numbered(session->lines()).find("Track where today's race is being run? bel"),
              std::string::npos)
        << "the last screen stays\n" << numbered(session->lines());
}

// Some shells and service managers start programs with SIGCHLD ignored: the
// kernel then reaps a print job itself, and its status is lost.
TEST_F(Process, AFailedPrintJobIsReportedWhenStartedWithSigchldIgnored) {
    session.reset();
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"env", "--ignore-signal=CHLD", furlomaticPath()},
        Options{.cols = 80, .rows = 25,
                .env = {{"FURLOMATIC_PRINTER", "|cat >/dev/null; exit 3"}}});
    trackAndDate();
    raceStart("3", "4");
    dismissedHorse("sea biscuit", "SEA BISCUIT");
    answer("Do you want to rate another horse in today's race (y/n)?", "n");
    answer("Do you want to print a hard copy of these results (y/n)?", "y");
    waitFor("Device I/O error -- the report was not finished.");
}

}  // namespace
}  // namespace furlo::e2e
