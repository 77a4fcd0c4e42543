/*
 * Runs a program under a pseudo-terminal and keeps a TerminalScreen up to date with its output.
 * All reading goes through pump, which feeds the screen and updates the byte count, the changed
 * cells and the time of the last output; the waits are loops around it that test the screen. Once
 * a read finds the end, ended_ stays set and pump returns at once. pid_ is positive only while
 * there is a child to reap, which keeps terminate and the destructor from signalling one already
 * reaped.
 */
#include "pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace bench {

double millisecondsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

PtySession::PtySession(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& environment) {
    if (argv.empty()) throw std::invalid_argument("nothing to run");
    // Built before the fork: the child only execs.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    const pid_t pid = forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execvp(args[0], args.data());
        std::fprintf(stderr, "furlo_bench: cannot run %s: %s\n", args[0], std::strerror(errno));
        // _exit skips the exit handlers and stdio buffers the child inherited from its parent.
        _exit(127);
    }
    pid_ = pid;
    if (clock_getcpuclockid(pid, &cpuClock_) != 0) {
        // A constructor that throws gets no destructor call, so the child and the descriptor are
        // released here.
        terminate();
        close(fd_);
        throw std::runtime_error("no CPU clock for the child");
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) terminate();
    if (fd_ >= 0) close(fd_);
}

// Gives -1 when the clock cannot be read.
double PtySession::cpuMilliseconds() const {
    timespec ts{};
    if (clock_gettime(cpuClock_, &ts) != 0) return -1.0;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

bool PtySession::pump(int timeoutMs) {
    if (ended_) return false;
    pollfd p{fd_, POLLIN, 0};
    const int rc = poll(&p, 1, timeoutMs);
    if (rc <= 0) return false;  // EINTR included: the caller's loop asks again
    char buffer[65536];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) {
        ended_ = true;  // EIO once the program has gone
        return false;
    }
    lastOutput_ = Clock::now();
    bytes_ += static_cast<std::uint64_t>(n);
    changedCells_ += screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    return true;
}

// Each piece of output starts the quiet time afresh, so steady output prolongs the wait; 0 just
// drains what is ready.
void PtySession::settle(int quietMs) {
    while (pump(quietMs)) {
    }
}

void PtySession::send(std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = write(fd_, keys.data(), keys.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(std::string("write to the terminal failed: ") + std::strerror(errno));
        }
        // A write may take only part of the keys; the rest goes round again.
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The screen is tested before any reading, so a state already reached returns at once.
void PtySession::waitUntil(const ScreenTest& done, const std::string& what, int timeoutMs) {
    const Clock::time_point start = Clock::now();
    while (!done(screen_)) {
        if (ended_) fail("the program ended while waiting for " + what);
        if (millisecondsSince(start) > timeoutMs) fail("timed out waiting for " + what);
        pump(20);
    }
}

std::optional<double> PtySession::typeAndWait(std::string_view keys, const ScreenTest& shown,
                                              int timeoutMs) {
    // The clock starts before the write, so the time covers sending the keys as well as drawing
    // their effect.
    const Clock::time_point start = Clock::now();
    send(keys);
    while (!shown(screen_)) {
        if (ended_) fail("the program ended after it was typed to");
        if (millisecondsSince(start) > timeoutMs) return std::nullopt;
        pump(20);
    }
    return millisecondsSince(start);
}

void PtySession::fail(const std::string& what) const {
    throw std::runtime_error(what + "\n" + screen_.dump());
}

// Draining the output first keeps the child from blocking on a full terminal before it can exit.
// Clearing pid_ afterwards means this can be called once per session.
int PtySession::waitForExit(rusage& usage) {
    while (!ended_) pump(100);
    int status = 0;
    if (wait4(pid_, &status, 0, &usage) < 0) throw std::runtime_error("wait4 failed");
    pid_ = -1;
    return status;
}

void PtySession::terminate() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace bench
