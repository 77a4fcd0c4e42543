#include "platform/signals.h"

#include <cerrno>
#include <csignal>

#include "console/program_end.h"

namespace furlo {

namespace {

// What the handler saw: the one piece of process state, for a handler must
// reach it.
volatile std::sig_atomic_t signalsCaught = 0;

constexpr std::sig_atomic_t kSigTerm = 1;
constexpr std::sig_atomic_t kSigHup = 2;
constexpr std::sig_atomic_t kSigInt = 4;
constexpr std::sig_atomic_t kSigWinch = 8;
constexpr std::sig_atomic_t kSigQuit = 16;
constexpr std::sig_atomic_t kEnds = kSigTerm | kSigHup | kSigQuit;

constexpr int kNoted[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGWINCH};

extern "C" void noteSignal(int sig) {
    std::sig_atomic_t bit = 0;
    switch (sig) {
    case SIGTERM: bit = kSigTerm; break;
    case SIGHUP: bit = kSigHup; break;
    case SIGQUIT: bit = kSigQuit; break;
    case SIGINT: bit = kSigInt; break;
    case SIGWINCH: bit = kSigWinch; break;
    default: return;
    }
    // The handlers block each other, so this cannot lose a bit.
    signalsCaught = signalsCaught | bit;
}

sigset_t notedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kNoted) sigaddset(&set, sig);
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

}  // namespace

SignalWatch::SignalWatch() {
    struct sigaction noting {};
    noting.sa_handler = noteSignal;
    noting.sa_mask = notedSignals();
    noting.sa_flags = SA_RESTART;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        const int sig = kSignals[i];
        const struct sigaction& mine =
            sig == SIGPIPE ? ignoring : sig == SIGCHLD ? byDefault : noting;
        sigaction(sig, &mine, &saved_[i]);
    }
    signalsCaught = 0;
}

SignalWatch::~SignalWatch() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &saved_[i], nullptr);
}

void SignalWatch::checkEnds() {
    const std::sig_atomic_t flags = takeFlags(kEnds);
    if (flags & kSigHup) {
        hungUp_ = true;
        throw ProgramEnd{kExitHangup, "furlomatic: hangup"};
    }
    if (flags & kSigTerm) throw ProgramEnd{kExitTerminated, "furlomatic: terminated"};
    if (flags & kSigQuit) throw ProgramEnd{kExitQuit, "furlomatic: quit"};
}

bool SignalWatch::takeInterrupt() { return takeFlags(kSigInt) != 0; }

bool SignalWatch::takeResize() { return takeFlags(kSigWinch) != 0; }

int SignalWatch::poll(pollfd* fds, nfds_t count, const timespec* timeout) {
    // Blocked until ppoll itself lets them in: one that comes just before the
    // wait then cuts it short instead of being missed.
    const sigset_t noted = notedSignals();
    sigset_t old;
    sigprocmask(SIG_BLOCK, &noted, &old);
    if (signalsCaught != 0) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        errno = EINTR;
        return -1;
    }
    sigset_t during = old;
    for (int sig : kNoted) sigdelset(&during, sig);
    const int rc = ppoll(fds, count, timeout, &during);
    const int error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return rc;
}

}  // namespace furlo
