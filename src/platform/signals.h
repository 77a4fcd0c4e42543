// The signals a run listens to. main makes one watch before the terminal and
// hands it to everything that waits (the keyboard, the printer's jobs), so
// that an end by signal reaches whichever wait is running. One at a time.
#pragma once

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <array>

namespace furlo {

enum class SignalUse { Noted, Ignored, Default };

struct SignalSetting {
    int number;
    SignalUse use;
};

// What the whole run does from start-up, with a screen or none: a file that
// reaches the size limit (ulimit -f) fails its write, as a full disk does,
// instead of killing the program with the terminal raw; and print jobs can
// be waited for, whatever the parent left SIGCHLD as.
inline constexpr std::array<SignalSetting, 2> kRunSignals = {{
    {SIGXFSZ, SignalUse::Ignored},
    {SIGCHLD, SignalUse::Default},
}};

// Called first thing in main.
void setRunSignals();

// The signals a run ignores, which a program it starts must not inherit
// ignored (the exec keeps an ignored signal ignored).
sigset_t signalsIgnoredByTheRun();

class SignalWatch {
public:
    // What the watch does while it lives: ends, Control-C and resizes are
    // noted for the waits to act on; a write to a lost terminal fails
    // instead of killing.
    static constexpr std::array<SignalSetting, 6> kSettings = {{
        {SIGTERM, SignalUse::Noted},
        {SIGHUP, SignalUse::Noted},
        {SIGQUIT, SignalUse::Noted},
        {SIGINT, SignalUse::Noted},
        {SIGWINCH, SignalUse::Noted},
        {SIGPIPE, SignalUse::Ignored},
    }};

    // Notes from now on, forgetting whatever an earlier watch noted.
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
    // Readable (a byte each) once a noted signal came, for a wait in a loop of
    // its own (the web terminal's) to wake on; emptied by that wait, not here.
    int wakeFd() const { return wake_[0]; }

    // Which noted signals cut a wait short. A wait that does not take
    // Control-C or a resize itself leaves them noted for the one that does.
    enum class Cut { AnyNoted, EndsOnly };

    // poll(2) that a watched signal cuts short: then, or when one came before
    // the call, -1 with errno EINTR. `timeout` empty: no limit.
    int poll(pollfd* fds, nfds_t count, const timespec* timeout, Cut cut = Cut::AnyNoted);

private:
    std::array<struct sigaction, kSettings.size()> saved_{};
    bool hungUp_ = false;
    int wake_[2] = {-1, -1};
};

}  // namespace furlo
