#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/program_end.h"

namespace furlo {

namespace {

// What the handler saw: the one piece of process state, for a handler must
// reach it. A noted signal's bit is its place in the watch's settings.
volatile std::sig_atomic_t signalsCaught = 0;
// The watch's wake pipe, written by the handler; -1 when there is none.
volatile std::sig_atomic_t wakeWrite = -1;

constexpr std::sig_atomic_t bitOf(int sig) {
    for (std::size_t i = 0; i < SignalWatch::kSettings.size(); ++i)
        if (SignalWatch::kSettings[i].number == sig) return std::sig_atomic_t{1} << i;
    return 0;
}

constexpr std::sig_atomic_t kEnds = bitOf(SIGTERM) | bitOf(SIGHUP) | bitOf(SIGQUIT);
static_assert(bitOf(SIGTERM) != 0 && bitOf(SIGHUP) != 0 && bitOf(SIGQUIT) != 0 &&
              bitOf(SIGINT) != 0 && bitOf(SIGWINCH) != 0);

extern "C" void noteSignal(int sig) {
    // The handlers block each other, so this cannot lose a bit.
    signalsCaught = signalsCaught | bitOf(sig);
    if (wakeWrite >= 0) {
        const int saved = errno;
        // Full: there are bytes enough to wake on already.
        (void)!::write(wakeWrite, "s", 1);
        errno = saved;
    }
}

sigset_t notedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalSetting& s : SignalWatch::kSettings)
        if (s.use == SignalUse::Noted) sigaddset(&set, s.number);
    return set;
}

// Reads and clears the flags in `wanted` with the handlers held off.
std::sig_atomic_t takeFlags(std::sig_atomic_t wanted) {
    if ((signalsCaught & wanted) == 0) return 0;
    const sigset_t set = notedSignals();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    const std::sig_atomic_t flags = signalsCaught & wanted;
    signalsCaught = signalsCaught & ~wanted;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return flags;
}

struct sigaction dispositionFor(SignalUse use) {
    struct sigaction action {};
    switch (use) {
    case SignalUse::Noted:
        action.sa_handler = noteSignal;
        action.sa_mask = notedSignals();
        action.sa_flags = SA_RESTART;
        break;
    case SignalUse::Ignored: action.sa_handler = SIG_IGN; break;
    case SignalUse::Default: action.sa_handler = SIG_DFL; break;
    }
    return action;
}

}  // namespace

void setRunSignals() {
    for (const SignalSetting& s : kRunSignals) {
        const struct sigaction action = dispositionFor(s.use);
        sigaction(s.number, &action, nullptr);
    }
}

sigset_t signalsIgnoredByTheRun() {
    sigset_t set;
    sigemptyset(&set);
    for (const SignalSetting& s : kRunSignals)
        if (s.use == SignalUse::Ignored) sigaddset(&set, s.number);
    for (const SignalSetting& s : SignalWatch::kSettings)
        if (s.use == SignalUse::Ignored) sigaddset(&set, s.number);
    return set;
}

SignalWatch::SignalWatch() {
    // Before the handlers: a signal that comes while they are put in place is
    // this watch's and must stay noted.
    signalsCaught = 0;
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) == 0) wakeWrite = wake_[1];
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        const struct sigaction mine = dispositionFor(kSettings[i].use);
        sigaction(kSettings[i].number, &mine, &saved_[i]);
    }
}

SignalWatch::~SignalWatch() {
    for (std::size_t i = 0; i < kSettings.size(); ++i)
        sigaction(kSettings[i].number, &saved_[i], nullptr);
    wakeWrite = -1;
    for (const int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void SignalWatch::checkEnds() {
    const std::sig_atomic_t flags = takeFlags(kEnds);
    if (flags & bitOf(SIGHUP)) {
        hungUp_ = true;
        throw ProgramEnd{kExitHangup, "furlomatic: hangup"};
    }
    if (flags & bitOf(SIGTERM)) throw ProgramEnd{kExitTerminated, "furlomatic: terminated"};
    if (flags & bitOf(SIGQUIT)) throw ProgramEnd{kExitQuit, "furlomatic: quit"};
}

bool SignalWatch::takeInterrupt() { return takeFlags(bitOf(SIGINT)) != 0; }

bool SignalWatch::takeResize() { return takeFlags(bitOf(SIGWINCH)) != 0; }

int SignalWatch::poll(pollfd* fds, nfds_t count, const timespec* timeout, Cut cut) {
    // Blocked until ppoll itself lets them in: one that comes just before the
    // wait then cuts it short instead of being missed.
    const sigset_t noted = notedSignals();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &noted, &old);
    const std::sig_atomic_t cutting = cut == Cut::EndsOnly ? kEnds : ~std::sig_atomic_t{0};
    if ((signalsCaught & cutting) != 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        errno = EINTR;
        return -1;
    }
    sigset_t during = old;
    for (const SignalSetting& s : kSettings)
        if (s.use == SignalUse::Noted) sigdelset(&during, s.number);
    const int rc = ppoll(fds, count, timeout, &during);
    const int error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return rc;
}

}  // namespace furlo
