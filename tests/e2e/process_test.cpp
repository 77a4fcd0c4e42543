// The program at the edges of its process: options whose output cannot be
// written, terminal types that cannot show the screen, SIGQUIT, and a
// SIGCHLD that the parent left ignored.
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs a shell command line; its exit status.
int statusOf(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The hints name the program as the user can type it again: this file found on
// PATH, the path it was run by, or dev. PATH and FURLOMATIC_DEV are set here, so that
// what is asserted does not depend on the machine.
TEST(Options, TheHintsNameTheProgramAsItWasStarted) {
    const std::string dir = tempDir();
    const std::string program = furlomaticPath();
    const std::string folder = std::filesystem::path(program).parent_path().string();
    const struct {
        const char* what;
        std::string settings;
        std::string want;
    } cases[] = {
        {"found on PATH", "PATH='" + folder + ":/usr/bin:/bin'", "furlomatic"},
        {"not on PATH", "PATH=/usr/bin:/bin", program},
        {"started by dev", "PATH=/usr/bin:/bin FURLOMATIC_DEV=../src/dev", "../src/dev run --"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = dir + "/err";
        const int status = statusOf("env -u FURLOMATIC_DEV " + c.settings + " '" + program +
                                    "' --frobnicate </dev/null >/dev/null 2>'" + err + "'");
        EXPECT_EQ(status, 2);
        std::ifstream in(err);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "furlomatic: unknown argument '--frobnicate' (try " + c.want + " --help)");
    }
    std::filesystem::remove_all(dir);
}

TEST(Options, OutputThatCannotBeWrittenIsAFailureSaidOnStderr) {
    const std::string dir = tempDir();
    const std::string err = dir + "/err";
    for (const char* option : {"--help", "--version"}) {
        for (const char* out : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(std::string(option) + " " + out);
            const int status = statusOf("'" + furlomaticPath() + "' " + option + " </dev/null " +
                                        out + " 2>'" + err + "'");
            EXPECT_NE(status, 0);
            const std::string said = readAll(err);
            EXPECT_EQ(said.rfind("furlomatic: cannot write the ", 0), 0u) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        }
    }
    std::filesystem::remove_all(dir);
}

struct TerminalTypeCase {
    const char* what;
    std::optional<std::string> term;  // empty: unset
    const char* trouble;
};

// Refused before anything reaches the screen, with a line that says what is
// missing and which type would do.
TEST(TerminalTypes, ATypeThatCannotShowTheScreenIsRefusedWithStatusTwo) {
    const TerminalTypeCase cases[] = {
        {"no cursor addressing", "dumb", "the terminal type 'dumb' has no cursor addressing"},
        {"unknown", "no-such-terminal", "the terminal type 'no-such-terminal' is not known"},
        {"unset", std::nullopt, "TERM is not set"},
    };
    for (const TerminalTypeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = tempDir();
        const std::string err = dir + "/err";
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" 2>\"$1\"", furlomaticPath(), err};
        Options options;
        if (c.term) {
            options.env["TERM"] = *c.term;
        } else {
            argv.insert(argv.begin(), {"env", "-u", "TERM"});
        }
        TmuxSession session(argv, options);
        expectExit(session, 2);
        const std::string said = readAll(err);
        EXPECT_TRUE(contains(said, c.trouble)) << said;
        EXPECT_TRUE(contains(said, "TERM=xterm-256color")) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
        EXPECT_EQ(joined(session.lines()), joined(std::vector<std::string>(25)));
        EXPECT_EQ(session.format("#{alternate_on}"), "0");
        EXPECT_EQ(session.ttyModesAfter(), session.ttyModesBefore());
        std::filesystem::remove_all(dir);
    }
}

class Process : public Scenario {};

TEST_F(Process, SigquitAtAPromptEndsTheRunWithTheTerminalGivenBack) {
    throughTitle();
    session->type("bel");
    waitFor(kTrackQuestion + " bel");
    ASSERT_EQ(::kill(session->pid(), SIGQUIT), 0);
    expectExit(131);
    expectTerminalRestored(*session);
    EXPECT_NE(joined(session->lines()).find(kTrackQuestion + " bel"), std::string::npos)
        << "the last screen stays\n" << joined(session->lines());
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
    answer(kAnotherHorse, "n");
    answer(kPrintQuestion, "y");
    waitFor("Device I/O error -- the report was not finished.");
}

}  // namespace
}  // namespace furlo::e2e
