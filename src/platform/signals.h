// The signals a run listens to. main makes one watch before the terminal and
// hands it to everything that waits (the keyboard, the printer's jobs), so
// that an end by signal reaches whichever wait is running. One at a time.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <array>

namespace furlo {

class SignalWatch {
public:
    // Notes SIGTERM, SIGHUP, SIGQUIT, SIGINT and SIGWINCH; ignores SIGPIPE (a
    // write to a lost terminal fails instead); puts SIGCHLD back to its default,
    // which a parent may have set to ignore, so that print jobs can be waited for.
    SignalWatch();
    // The dispositions there were before.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Throws the run's end (ProgramEnd) once SIGHUP, SIGTERM or SIGQUIT has come.
    void checkEnds();
    // Whether SIGINT, or SIGWINCH, came since the last time asked.
    bool takeInterrupt();
    bool takeResize();
    // Whether the run ended on SIGHUP: the terminal is gone.
    bool hungUp() const { return hungUp_; }

    // poll(2) that a watched signal cuts short: then, or when one came before
    // the call, -1 with errno EINTR. `timeout` empty: no limit.
    int poll(pollfd* fds, nfds_t count, const timespec* timeout);

private:
    static constexpr std::array<int, 7> kSignals = {SIGTERM, SIGHUP,  SIGQUIT, SIGINT,
                                                    SIGWINCH, SIGPIPE, SIGCHLD};
    std::array<struct sigaction, kSignals.size()> saved_{};
    bool hungUp_ = false;
};

}  // namespace furlo
