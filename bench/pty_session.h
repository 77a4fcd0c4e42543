// A program run under a pseudo-terminal of kRows x kCols, its output read
// into a TerminalScreen. The waits here are the building blocks of every
// measurement: type keys, then read until the screen shows what they cause.
#pragma once

#include "terminal_screen.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t);

using ScreenTest = std::function<bool(const TerminalScreen&)>;

class PtySession {
public:
    // Runs `argv` (a name without a slash is looked for on PATH) with
    // TERM=xterm-256color, a UTF-8 locale and `environment`.
    explicit PtySession(const std::vector<std::string>& argv,
                        const std::vector<std::pair<std::string, std::string>>& environment = {});
    // A program still running is sent SIGTERM and reaped.
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    const TerminalScreen& screen() const { return screen_; }
    pid_t pid() const { return pid_; }
    bool ended() const { return ended_; }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t changedCells() const { return changedCells_; }
    // When the latest of the program's output was read.
    Clock::time_point lastOutput() const { return lastOutput_; }
    double cpuMilliseconds() const;  // the program's, so far

    // Reads what the program wrote within `timeoutMs`; false when nothing came.
    bool pump(int timeoutMs);
    // Until the program has written nothing for `quietMs` milliseconds.
    void settle(int quietMs);
    void send(std::string_view keys);

    // Throws, with the screen, when `done` does not hold within `timeoutMs`
    // or the program ends first.
    void waitUntil(const ScreenTest& done, const std::string& what, int timeoutMs = 5000);
    // Types `keys` and reads until `shown` holds: the milliseconds from the
    // typing to then, or none when `timeoutMs` passed first.
    std::optional<double> typeAndWait(std::string_view keys, const ScreenTest& shown,
                                      int timeoutMs);

    [[noreturn]] void fail(const std::string& what) const;

    // Reads to the end of the program's output and reaps it; its wait status.
    int waitForExit(rusage& usage);
    // SIGTERM and reap.
    void terminate();

private:
    int fd_ = -1;
    pid_t pid_ = -1;
    clockid_t cpuClock_{};
    bool ended_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t changedCells_ = 0;
    Clock::time_point lastOutput_{};
    TerminalScreen screen_;
};

}  // namespace bench
