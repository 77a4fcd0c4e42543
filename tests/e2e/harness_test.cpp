// The harness's own reading of a pane: a prompt counts only where it is being
// asked, and a wait that gives up ends the test, saying what it waited for;
// and a session over leaves nothing running and no folder behind.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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
    // Row and column, both counted from 1. In the first case the four-space indent and the 14
    // characters of the prompt fill columns 1 to 18, so a cursor at column 20 leaves exactly one
    // blank after the question mark.
    std::pair<int, int> cursor;
    const char* prompt;
    bool asked;
};

// The cases fix the rule from both sides: one blank between the prompt and the cursor counts as
// asked, while no blank, typed text or a cursor on another row does not. The question mark may be
// left out of the prompt looked for.
TEST(PromptAtCursor, OnlyThePromptJustBeforeTheCursorIsAsked) {
    const std::vector<PromptCase> cases = {
        {"asked, nothing typed yet", {"", "    Name of Horse?"}, {2, 20}, "Name of Horse?", true},
        {"named without its question mark", {"    Name of Horse?"}, {1, 20}, "Name of Horse", true},
        {"answered above, the cursor at the next question",
         {"    Name of Horse? sea", "", "Today's date?"},
         {3, 15},
         "Name of Horse?",
         false},
        {"answered on the cursor's row",
         {"    Name of Horse? sea"},
         {1, 23},
         "Name of Horse?",
         false},
        {"the cursor at the start of its row",
         {"    Name of Horse?"},
         {1, 1},
         "Name of Horse?",
         false},
        {"the cursor just after the question mark",
         {"Name of Horse?"},
         {1, 15},
         "Name of Horse?",
         false},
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
    // The first read holds the script until Enter, so the second "Colour?" cannot appear early.
    // The last read keeps the script alive while its output is awaited.
    TmuxSession s({"sh", "-c",
                   "printf 'Colour? red\\nready '; read -r go; printf 'Colour? '; read -r colour; "
                   "echo \"got [$colour]\"; read -r rest"});
    awaitText(s, "ready");
    // Taken while the script is blocked in its first read: "Colour? red" is on row 1 and the
    // cursor stands after "ready" on the row below.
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
    // The prompt has to be on the screen before the failing wait starts, because the message is
    // checked for that row further down.
    awaitPrompt(s, "Colour?");
    ::testing::TestPartResultArray failures;
    bool ended = false;
    {
        // While this object lives, failures reported on this thread go into the array instead of
        // failing the test. The inner block ends its life before the checks below, so that those
        // report normally.
        const ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        try {
            // This text is never printed, so the wait runs its full time; a short limit keeps the
            // test quick.
            awaitText(s, "Size?", 200ms);
        } catch (const WaitFailed&) {
            ended = true;
        }
    }
    EXPECT_TRUE(ended) << "the wait returned as if it had seen the text";
    // An assertion rather than an expectation, since the next line reads element 0 and must not
    // run on an empty array.
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult& failure = failures.GetTestPartResult(0);
    const std::string message = failure.message();
    EXPECT_NE(message.find("\"Size?\""), std::string::npos) << message;
    EXPECT_NE(message.find("1|Colour?"), std::string::npos) << "the screen: " << message;
    // Reported where the test waited, not inside the harness.
    ASSERT_NE(failure.file_name(), nullptr);
    // Only the end is compared, because the recorded name may carry a directory path in front.
    EXPECT_TRUE(std::string(failure.file_name()).ends_with("harness_test.cpp"))
        << failure.file_name();
}

// Session ends ---------------------------------------------------------------------

namespace fs = std::filesystem;

// The fields of /proc/PID/stat after the command's name, empty once it is gone.
std::vector<std::string> statFields(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // The command's name stands in parentheses and may itself hold blanks or a ')', so the split
    // is made at the last ')'. From "812 (tmux: server) S 1 812" the fields are "S", "1", "812":
    // state, parent, process group.
    if (!std::getline(in, text) || text.rfind(')') == std::string::npos) return {};
    std::istringstream rest(text.substr(text.rfind(')') + 1));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    return fields;
}

// A zombie has ended; only its parent has yet to hear of it.
bool running(int pid) {
    const std::vector<std::string> f = statFields(pid);
    return !f.empty() && f[0] != "Z" && f[0] != "X";
}

// Finds the members by scanning /proc, where each process has a directory named by its number;
// other entries are skipped.
std::vector<int> processGroup(int group) {
    std::vector<int> members;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::vector<std::string> f = statFields(std::stoi(name));
        // A process may end between the listing and the reading of its stat file. Its fields are
        // then empty, and the size check passes over it.
        if (f.size() > 2 && f[2] == std::to_string(group)) members.push_back(std::stoi(name));
    }
    return members;
}

struct LeftCase {
    const char* what;
    std::vector<std::string> argv;
    bool ends;  // before the session does
};

TEST(SessionEnd, NothingThePaneStartedOutlivesTheSessionNorDoesItsFolder) {
    const std::vector<LeftCase> cases = {
        {"a program still waiting", {"sh", "-c", "read -r x"}, false},
        {"a program that has ended", {"true"}, true},
        {"a program that ignores the hangup",
         {"sh", "-c", "trap '' HUP; echo ready; while :; do sleep 1; done"},
         false},
        {"a program with a child in the background",
         {"sh", "-c", "sleep 60 & echo ready; read -r x"},
         false},
    };
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by pointer so that the session can be destroyed at a chosen point, with the checks
        // after it.
        auto s = std::make_unique<TmuxSession>(c.argv);
        ASSERT_GT(s->pid(), 0);
        if (c.ends) {
            awaitExit(*s);
        } else if (c.argv.size() > 2 && c.argv[2].find("ready") != std::string::npos) {
            // The scripts print "ready" only after the trap is set or the child is started, so the
            // session is not ended before the situation under test exists.
            awaitText(*s, "ready");
        }
        // The pane's process, the socket's folder and the group's members must all be noted while
        // the session lives, as tmux cannot be asked afterwards.
        const int shell = std::stoi(s->format("#{pane_pid}"));
        const fs::path folder = fs::path(s->format("#{socket_path}")).parent_path();
        const std::vector<int> pane = processGroup(shell);
        // With an empty list the loop below would check nothing and the test would pass without
        // proof.
        ASSERT_FALSE(pane.empty());
        s.reset();
        for (const int pid : pane) EXPECT_FALSE(running(pid)) << "process " << pid << " is left";
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

// Killed at a time limit, a test process runs no destructor: the session
// must still go, with its tmux server, once its harness is gone.
TEST(SessionEnd, AHarnessKilledMidTestLeavesNothingBehind) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The child plays the harness and the parent the one who kills it. The child must leave only
    // by a signal or _exit, never by returning or throwing into the test framework, or a second
    // copy of the test run would go on.
    const pid_t harness = ::fork();
    ASSERT_GE(harness, 0);
    if (harness == 0) {
        ::close(report[0]);
        try {
            TmuxSession session({"sh", "-c", "read -r x"});
            // One line with the program, the pane's process, the tmux server and the socket path,
            // in the order the parent reads them back.
            const std::string line =
                std::to_string(session.pid()) + " " + session.format("#{pane_pid}") + " " +
                session.format("#{pid}") + " " + session.format("#{socket_path}") + "\n";
            if (::write(report[1], line.data(), line.size()) < 0) ::_exit(1);
            // Waits for good inside the try block, so the session is never destroyed in the
            // ordinary way and SIGKILL finds it still open.
            for (;;) ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(report[1]);
    // Read up to the newline or the end of the pipe. The parent has closed its own writing end,
    // which would otherwise keep that end from ever being seen.
    std::string line;
    char ch = 0;
    while (::read(report[0], &ch, 1) == 1 && ch != '\n') line += ch;
    ::close(report[0]);
    ::kill(harness, SIGKILL);
    ::waitpid(harness, nullptr, 0);

    std::istringstream fields(line);
    int program = 0, shell = 0, server = 0;
    std::string socket;
    // A short or empty line stops the test here, before the zeros above could be used as process
    // numbers.
    ASSERT_TRUE(fields >> program >> shell >> server >> socket) << "the harness said: " << line;
    const fs::path folder = fs::path(socket).parent_path();
    // The clean-up goes on after the harness is dead, with nothing to wait on, so it is polled for
    // up to ten seconds.
    const auto until = std::chrono::steady_clock::now() + 10s;
    const auto anyLeft = [&] {
        return running(program) || running(shell) || running(server) || fs::exists(folder);
    };
    while (anyLeft() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    // These are expectations, not assertions, so that a failure still reaches the clearing up
    // below.
    EXPECT_FALSE(running(program)) << "the program";
    EXPECT_FALSE(running(shell)) << "the pane's shell";
    EXPECT_FALSE(running(server)) << "the tmux server";
    EXPECT_FALSE(fs::exists(folder)) << folder;
    // The negative number sends the signal to the whole process group, which takes in children of
    // the pane's process.
    if (running(shell)) ::kill(-shell, SIGKILL);
    if (running(server)) ::kill(server, SIGKILL);
    // Does nothing when the folder has already gone, which is the expected case.
    fs::remove_all(folder);
}

}  // namespace
}  // namespace furlo::e2e
