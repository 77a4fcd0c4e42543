// The program at the edges of its process: options whose output cannot be
// written, terminal types that cannot show the screen, SIGQUIT, a SIGCHLD
// that the parent left ignored, and what the programs it starts inherit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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
        << "the last screen stays\n"
        << joined(session->lines());
}

// Some shells and service managers start programs with SIGCHLD ignored: the
// kernel then reaps a print job itself, and its status is lost.
TEST_F(Process, AFailedPrintJobIsReportedWhenStartedWithSigchldIgnored) {
    session.reset();
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"env", "--ignore-signal=CHLD", furlomaticPath()},
        Options{
            .cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", "|cat >/dev/null; exit 3"}}});
    trackAndDate();
    raceStart("3", "4");
    dismissedHorse("sea biscuit", "SEA BISCUIT");
    answer(kAnotherHorse, "n");
    answer(kPrintQuestion, "y");
    waitFor("Device I/O error -- the report was not finished.");
}

// A stand-in for a program the run starts: it writes the descriptors it holds
// ("FD TARGET" a line) to `listing` as it starts, then holds them, asleep
// (`hold`) or reading its standard input to the end.
std::filesystem::path lister(const std::filesystem::path& at, const std::filesystem::path& listing,
                             bool hold) {
    std::ofstream(at) << "#!/usr/bin/python3\n"
                         "import os, sys, time\n"
                         "held = []\n"
                         "for fd in os.listdir('/proc/self/fd'):\n"
                         "    try:\n"
                         "        held.append(fd + ' ' + os.readlink('/proc/self/fd/' + fd))\n"
                         "    except OSError:\n"
                         "        pass  # the listing's own, closed already\n"
                         "with open('"
                      << listing.string()
                      << ".part', 'w') as out:\n"
                         "    out.write(str(os.getpid()) + '\\n' + '\\n'.join(held) + '\\n')\n"
                         "os.rename('"
                      << listing.string() << ".part', '" << listing.string() << "')\n"
                      << (hold ? "time.sleep(600)\n" : "sys.stdin.buffer.read()\n");
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
    return at;
}

// The listing's descriptors, by number; its first line, the lister's pid, in `pid`.
std::set<int> listedDescriptors(const std::filesystem::path& listing, pid_t& pid,
                                std::string& text) {
    text = readAll(listing);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    pid = static_cast<pid_t>(std::stoi(line));
    std::set<int> fds;
    while (std::getline(lines, line))
        if (!line.empty()) fds.insert(std::stoi(line));
    return fds;
}

// Waits for `file` to appear, as the program it stands for writes it.
bool appears(const std::filesystem::path& file) {
    for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(file);
}

bool portAccepts(unsigned short port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return accepted;
}

// The browser's opener, started by a --web run, holds nothing of the run's
// (its listening socket above all): once the run ends, the port refuses.
TEST(Children, XdgOpenHoldsNothingOfTheRunsAndThePortClosesWithTheRun) {
    namespace fs = std::filesystem;
    const fs::path dir = tempDir();
    fs::create_directories(dir / "bin");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const fs::path listing = dir / "xdg-open.fds";
    lister(dir / "bin" / "xdg-open", listing, true);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const std::string path = (dir / "bin").string() + ":/usr/bin:/bin";
    const std::string state = (dir / "state").string(), runtime = (dir / "run").string();
    const pid_t program = ::fork();
    if (program == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::setenv("PATH", path.c_str(), 1);
        ::setenv("DISPLAY", ":0", 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::execl(furlomaticPath().c_str(), "furlomatic", "--web", "127.0.0.1:0", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    pid_t held = 0;
    // Neither is left behind, whatever fails first.
    const std::shared_ptr<void> reaper(nullptr, [&](void*) {
        if (held > 0) ::kill(held, SIGKILL);
        if (::kill(program, SIGKILL) == 0) ::waitpid(program, nullptr, 0);
    });
    std::string address;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    const unsigned short port = static_cast<unsigned short>(std::stoi(address.substr(17)));
    ASSERT_TRUE(appears(listing)) << "xdg-open was not started";
    std::string text;
    const std::set<int> fds = listedDescriptors(listing, held, text);
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << text;
    EXPECT_FALSE(portAccepts(port)) << "the port outlived the run";
    fs::remove_all(dir);
}

// A print job started by the run holds its pipes on 0-2 and nothing more,
// not even what the run inherited itself.
TEST_F(Process, APrintJobHoldsOnlyItsPipes) {
    namespace fs = std::filesystem;
    const fs::path place = tempDir();
    const fs::path listing = place / "printer.fds";
    const fs::path job = lister(place / "printer", listing, false);
    session.reset();
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"sh", "-c", "exec 7</dev/null; exec \"$0\"", furlomaticPath()},
        Options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", "|" + job.string()}}});
    trackAndDate();
    raceStart("3", "4");
    dismissedHorse("sea biscuit", "SEA BISCUIT");
    answer(kAnotherHorse, "n");
    answer(kPrintQuestion, "y");
    ASSERT_TRUE(appears(listing)) << "the print job was not started";
    pid_t pid = 0;
    std::string text;
    EXPECT_EQ(listedDescriptors(listing, pid, text), (std::set<int>{0, 1, 2})) << text;
    for (const char* pipe : {"0 pipe:", "1 pipe:", "2 pipe:"})
        EXPECT_NE(text.find(pipe), std::string::npos) << text;
    fs::remove_all(place);
}

}  // namespace
}  // namespace furlo::e2e
