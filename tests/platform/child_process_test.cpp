/*
 * Starts real children through startChild and lets them report on themselves. runShell runs a
 * script in /bin/sh, collects what it writes and waits for it, and the scripts read the child's
 * own entry in /proc, so descriptors, signals, group and session are seen from inside the child.
 * Failed starts and the search along PATH are tested without it.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace furlo::testing {
namespace {

namespace fs = std::filesystem;

// Everything the child wrote on its stdout, up to its end, and how it ended.
struct Ran {
    std::string out;
    int status = -1;
};

// Failures here are EXPECTs, not ASSERTs, because the function returns a value. A child that did
// not start leaves the output empty and the status -1.
Ran runShell(const std::string& script, ChildStart::Group group = ChildStart::Group::Same) {
    int out[2];
    // Close-on-exec keeps the pipe's own two descriptors out of the child; it should hold the
    // write end only as its stdout.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ChildStart child;
    child.program = "/bin/sh";
    child.arguments = {"sh", "-c", script};
    child.standard = {-1, out[1], -1};
    child.group = group;
    const StartedChild started = startChild(child);
    ::close(out[1]);
    Ran ran;
    EXPECT_EQ(started.error, 0);
    EXPECT_GT(started.pid, 0);
    char buffer[512];
    ssize_t n = 0;
    // Ends only when the write end is closed everywhere, which is why the parent gave up its copy
    // right after the start. Waiting comes after, as a child blocked on a full pipe would never
    // exit.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        ran.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (started.pid > 0) {
        int status = 0;
        EXPECT_EQ(::waitpid(started.pid, &status, 0), started.pid);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return ran;
}

// A field of the child's /proc status, as hex digits.
constexpr const char* kStatusField = "grep '^%s' /proc/$$/status | cut -f2";

// The shell's $$ stays its own process number inside the pipeline too, so grep reads the status of
// the shell and not its own.
std::string field(const char* name) {
    char script[128];
    std::snprintf(script, sizeof script, kStatusField, name);
    Ran ran = runShell(script);
    return ran.out;
}

// Descriptors of every kind the run holds, none close-on-exec: the child gets
// none of them, only what it is given on 0-2.
TEST(StartChild, TheChildHoldsOnlyItsStandardDescriptors) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    // High, past where a loop up to a guess would stop.
    const int high = ::fcntl(file, F_DUPFD, 900);
    ASSERT_GE(high, 900);
    // Into a pipe, ls writes one name a line, so the whole text can be compared: a single
    // descriptor too many would add a line.
    const Ran ran = runShell("ls /proc/$$/fd");
    EXPECT_EQ(ran.out, "0\n1\n2\n");
    EXPECT_EQ(ran.status, 0);
    for (const int fd : {pipeFds[0], pipeFds[1], socket, file, high}) ::close(fd);
}

// An exec by itself resets caught signals to their default but keeps ignored ones and the blocked
// mask, so those two reach the child unless the start undoes them. SIGUSR1 is blocked, SIGUSR2
// caught and SIGXFSZ ignored, each to be looked for in its own field.
TEST(StartChild, NoHandlerMaskOrIgnoreOfTheRunsReachesTheChild) {
    struct sigaction handled {};
    handled.sa_handler = [](int) {};
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction oldUsr2 {
    }, oldXfsz{};
    ASSERT_EQ(::sigaction(SIGUSR2, &handled, &oldUsr2), 0);
    // The run ignores SIGXFSZ for itself: the child must not inherit it ignored.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignored, &oldXfsz), 0);
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    // Read while all three settings are in force; they are put back before anything is checked, so
    // a failed check leaves no trace for later tests.
    const std::string mask = field("SigBlk");
    const std::string ignores = field("SigIgn");
    const std::string catches = field("SigCgt");
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::sigaction(SIGUSR2, &oldUsr2, nullptr);
    ::sigaction(SIGXFSZ, &oldXfsz, nullptr);
    // The field is a hex mask with signal n at bit n - 1: where SIGUSR1 is 10, it is bit 9, or
    // 0x200.
    const auto has = [](const std::string& hex, int signal) {
        return (std::strtoull(hex.c_str(), nullptr, 16) >> (signal - 1) & 1) != 0;
    };
    EXPECT_FALSE(has(mask, SIGUSR1)) << mask;
    EXPECT_FALSE(has(ignores, SIGXFSZ)) << ignores;
    EXPECT_FALSE(has(catches, SIGUSR2)) << catches;
}

TEST(StartChild, AStartThatFailsSaysWhyAndLeavesNoChild) {
    const fs::path dir = fs::temp_directory_path() / ("child-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path notAProgram = dir / "not-a-program";
    // The text is split because a hex escape takes in all hex digits after it, and the E would
    // become part of the number.
    std::ofstream(notAProgram) << "\x7f"
                                  "ELF garbage";
    // Without the right to execute, the start would fail with EACCES before the contents were
    // looked at.
    fs::permissions(notAProgram, fs::perms::owner_all);
    struct Case {
        fs::path program;
        int error;
    };
    for (const Case& c :
         {Case{dir / "missing", ENOENT}, Case{notAProgram, ENOEXEC}, Case{dir, EACCES}}) {
        SCOPED_TRACE(c.program);
        for (const bool leftToInit : {false, true}) {
            ChildStart child;
            child.program = c.program;
            child.arguments = {"x"};
            child.leftToInit = leftToInit;
            const StartedChild started = startChild(child);
            EXPECT_EQ(started.error, c.error);
            // With no children at all, waitpid gives -1 and ECHILD. A child still running would
            // give 0 and one not yet reaped its number, so either fails the check. No other child
            // of this process may be left over when this runs.
            errno = 0;
            EXPECT_LT(::waitpid(-1, nullptr, WNOHANG), 0) << "no child left";
            EXPECT_EQ(errno, ECHILD);
        }
    }
    fs::remove_all(dir);
}

TEST(StartChild, TheGroupAndSessionAreAsAsked) {
    const std::string ours = std::to_string(::getpgrp()) + " " + std::to_string(::getsid(0));
    // Fields 5 and 6 of the status line: the process group and the session.
    const std::string script = "set -- $(cut -d' ' -f5,6 /proc/$$/stat); echo $$ $1 $2";
    struct Case {
        ChildStart::Group group;
        bool leadsGroup, leadsSession;
    };
    // A session leader also leads its group, hence both true in the last case.
    for (const Case& c :
         {Case{ChildStart::Group::Same, false, false}, Case{ChildStart::Group::Own, true, false},
          Case{ChildStart::Group::Session, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.group));
        const Ran ran = runShell(script, c.group);
        std::istringstream words(ran.out);
        std::string pid, group, session;
        words >> pid >> group >> session;
        EXPECT_EQ(group == pid, c.leadsGroup) << ran.out;
        EXPECT_EQ(session == pid, c.leadsSession) << ran.out;
        // Leading neither is not enough here: the child must be in the very group and session of
        // the test.
        if (c.group == ChildStart::Group::Same) {
            EXPECT_EQ(group + " " + session, ours);
        }
    }
}

struct PathCase {
    const char* what;
    std::optional<std::string> path;  // none: unset
    std::optional<std::string> found;
};

TEST(FindOnPath, TheFirstRegularFileThatMayBeRunIsTheOne) {
    const fs::path dir = fs::temp_directory_path() / ("path-" + std::to_string(::getpid()));
    // c/prog is a folder, which normally has its execute bits set, so a look at the permissions
    // alone would accept it.
    for (const char* sub : {"a", "b", "c/prog"}) fs::create_directories(dir / sub);
    std::ofstream(dir / "a" / "prog") << "not runnable";
    std::ofstream(dir / "b" / "prog") << "#!/bin/sh\n";
    fs::permissions(dir / "b" / "prog", fs::perms::owner_all);
    const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
    const char* saved = std::getenv("PATH");
    // Copied, because setenv and unsetenv may make the pointer from getenv invalid.
    const std::optional<std::string> before = saved ? std::optional(saved) : std::nullopt;
    // The first case puts both wrong entries ahead of the right one, so the search has to go on
    // past each; the second has nothing but wrong ones.
    const PathCase cases[] = {
        {"skips a file that cannot be run and a folder", c + ":" + a + ":" + b, b + "/prog"},
        {"nowhere", a + ":" + c, std::nullopt},
        {"the default when unset", std::nullopt, "/usr/bin/sh"},
    };
    for (const PathCase& pc : cases) {
        SCOPED_TRACE(pc.what);
        if (pc.path) {
            ::setenv("PATH", pc.path->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
        EXPECT_EQ(findOnPath(pc.path ? "prog" : "sh"), pc.found);
    }
    if (before) {
        ::setenv("PATH", before->c_str(), 1);
    } else {
        ::unsetenv("PATH");
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace furlo::testing
