#include "platform/printer_devices.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace furlo {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
using std::chrono::milliseconds;

[[noreturn]] void raise(std::string_view message) { throw PrinterError(std::string(message)); }

int millisecondsUntil(SteadyTime deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, 1'000'000));
}

void checkInterrupted(const PrinterLimits& limits) {
    if (limits.interrupted) limits.interrupted();
}

// Sleeps in short, growing naps until `done` or the deadline; true when done.
template <typename Done>
// `deadline` is read afresh on every round, so `done` may move it.
bool waitUntil(const PrinterLimits& limits, const SteadyTime& deadline, Done done) {
    int nap = 1;
    while (!done()) {
        checkInterrupted(limits);
        const int left = millisecondsUntil(deadline);
        if (left <= 0) return false;
        ::poll(nullptr, 0, std::min(nap, left));
        nap = std::min(nap * 2, 20);
    }
    return true;
}

// SIGPIPE blocked for the guard's life, and one raised by our own write taken
// back, so that a reader that went away is only an EPIPE.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~SigpipeGuard() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void discardRaised() {
        if (wasPending_) return;
        const timespec none{};
        while (sigtimedwait(&pipe_, nullptr, &none) == -1 && errno == EINTR) {
        }
    }

private:
    sigset_t pipe_;
    sigset_t saved_;
    bool wasPending_ = false;
};

// Writes all of `bytes` to a non-blocking `fd`. 0 when done, else the errno of
// the failure; ETIMEDOUT when nothing more was taken for `stall`.
int writeFully(int fd, std::string_view bytes, const PrinterLimits& limits) {
    const milliseconds stall = limits.stall;
    SigpipeGuard guard;
    SteadyTime deadline = std::chrono::steady_clock::now() + stall;
    // Some devices have no readiness to wait for and say "ready" at once: then
    // nap between tries instead of spinning.
    bool readyButRefused = false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            deadline = std::chrono::steady_clock::now() + stall;
            readyButRefused = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            if (error == EPIPE) guard.discardRaised();
            return error;
        }
        checkInterrupted(limits);
        const int left = millisecondsUntil(deadline);
        if (left <= 0) return ETIMEDOUT;
        if (readyButRefused) {
            ::poll(nullptr, 0, std::min(left, 20));
            continue;
        }
        pollfd target{fd, POLLOUT, 0};
        const int ready = ::poll(&target, 1, left);
        if (ready < 0 && errno != EINTR) return errno;
        readyButRefused = ready > 0;
    }
    return 0;
}

bool isParallelPort(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && major(info.st_rdev) == LP_MAJOR;
}

std::optional<std::string_view> parallelPortTrouble(int fd) {
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
    return printerMessageForStatus(status);
}

void closeQuietly(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

enum class JobState { Running, Printed, Failed };

// Reaps the child once it has ended.
JobState reap(pid_t child) {
    int status = 0;
    const pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child)
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? JobState::Printed : JobState::Failed;
    // Reaped by the kernel (SIGCHLD ignored): how it ended is lost, and a job
    // that may have failed must not be reported as printed.
    if (got < 0 && errno == ECHILD) return JobState::Failed;
    return JobState::Running;
}

std::optional<std::string> findOnPath(std::string_view name) {
    const char* env = std::getenv("PATH");
    std::string_view path = env != nullptr ? env : "/bin:/usr/bin";
    while (true) {
        const std::size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        std::string candidate = dir.empty() ? std::string(".") : std::string(dir);
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path.remove_prefix(colon + 1);
    }
}

constexpr const char* kParallelPort = "/dev/lp0";

}  // namespace

std::string_view printerMessageForErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
        return kPermissionDenied;
    case ETIMEDOUT:
    case EAGAIN:
        return kDeviceTimeout;
    // The parallel-port driver says ENOSPC for paper out; a full disk is the
    // nearest thing to it for a file.
    case ENOSPC:
    case EDQUOT:
        return kOutOfPaper;
    default:
        return kDeviceIoError;
    }
}

std::optional<std::string_view> printerMessageForStatus(int status) {
    // As the kernel's own driver reads it: without the error line nothing is wrong.
    if ((status & LP_PERRORP) != 0) return std::nullopt;
    if ((status & LP_POUTPA) != 0) return kOutOfPaper;
    if ((status & LP_PSELECD) == 0) return kDeviceTimeout;
    return kDeviceFault;
}

// Path port ------------------------------------------------------------------

PathPrinterPort::PathPrinterPort(std::string path, PrinterLimits limits, PathCreation creation)
    : path_(std::move(path)), limits_(limits), creation_(creation) {}

PathPrinterPort::~PathPrinterPort() { close(); }

void PathPrinterPort::open() {
    if (fd_ >= 0) return;
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (creation_ == PathCreation::CreateFile) flags |= O_CREAT;
    const int fd = ::open(path_.c_str(), flags, 0666);
    if (fd < 0) raise(printerMessageForErrno(errno));
    fd_ = fd;
    parallelPort_ = isParallelPort(fd_);
    if (!parallelPort_) return;
    if (const auto trouble = parallelPortTrouble(fd_)) {
        close();
        raise(*trouble);
    }
}

void PathPrinterPort::write(std::string_view bytes) {
    if (bytes.empty()) return;
    open();
    if (const int error = writeFully(fd_, bytes, limits_); error != 0) fail(error);
}

void PathPrinterPort::fail(int error) {
    if (parallelPort_ && (error == EIO || error == ETIMEDOUT || error == EAGAIN)) {
        if (const auto trouble = parallelPortTrouble(fd_)) raise(*trouble);
    }
    raise(printerMessageForErrno(error));
}

void PathPrinterPort::close() noexcept {
    closeQuietly(fd_);
    parallelPort_ = false;
}

// Command port ---------------------------------------------------------------

CommandPrinterPort::CommandPrinterPort(std::string program, std::vector<std::string> arguments,
                                       PrinterLimits limits)
    : program_(std::move(program)), arguments_(std::move(arguments)), limits_(limits) {}

std::unique_ptr<CommandPrinterPort> CommandPrinterPort::shell(std::string commandLine,
                                                              PrinterLimits limits) {
    return std::make_unique<CommandPrinterPort>(
        "/bin/sh", std::vector<std::string>{"sh", "-c", std::move(commandLine)}, limits);
}

CommandPrinterPort::~CommandPrinterPort() { close(); }

void CommandPrinterPort::open() {
    if (child_ < 0) start();
}

void CommandPrinterPort::start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) raise(printerMessageForErrno(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // The screen belongs to the dialogue: what the job says goes nowhere.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    posix_spawnattr_setsigmask(&attributes, &unblocked);
    // A group of its own, so that a stuck job is killed with everything it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF |
                                                             POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETPGROUP));

    std::vector<char*> argv;
    for (std::string& argument : arguments_) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program_.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        raise(printerMessageForErrno(spawned));
    }
    child_ = child;
    input_ = ends[1];
    const int flags = ::fcntl(input_, F_GETFL);
    if (flags < 0 || ::fcntl(input_, F_SETFL, flags | O_NONBLOCK) != 0) {
        abandon(printerMessageForErrno(errno));
    }
}

void CommandPrinterPort::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (child_ < 0) start();
    int error = 0;
    try {
        error = writeFully(input_, bytes, limits_);
    } catch (...) {
        killJob();  // the run ends: the job must not outlive it
        throw;
    }
    if (error != 0) abandon(printerMessageForErrno(error));
}

void CommandPrinterPort::endJob() {
    try {
        finishJob();
    } catch (...) {
        killJob();  // a failed or ended run: the job must not outlive it
        throw;
    }
}

void CommandPrinterPort::finishJob() {
    if (child_ < 0) return;
    JobState state = JobState::Running;

    // A command that ends without reading everything would drop part of the
    // report without a word: wait until the pipe is empty or the command gone.
    // Bytes it leaves unread are a write that cannot finish: the stall limit.
    SteadyTime stalled = std::chrono::steady_clock::now() + limits_.stall;
    int lastUnread = -1;
    const bool drained = waitUntil(limits_, stalled, [&] {
        int unread = 0;
        if (::ioctl(input_, FIONREAD, &unread) != 0 || unread == 0) return true;
        if (lastUnread >= 0 && unread < lastUnread)
            stalled = std::chrono::steady_clock::now() + limits_.stall;
        lastUnread = unread;
        state = reap(child_);
        return state != JobState::Running;
    });
    if (!drained) abandon(kDeviceTimeout);
    if (state != JobState::Running) {
        child_ = -1;
        closeQuietly(input_);
        raise(kDeviceIoError);
    }

    closeQuietly(input_);
    const SteadyTime finished = std::chrono::steady_clock::now() + limits_.finish;
    const auto ended = [&] { return (state = reap(child_)) != JobState::Running; };
    if (!waitUntil(limits_, finished, ended)) abandon(kDeviceTimeout);
    child_ = -1;
    if (state != JobState::Printed) raise(kDeviceIoError);
}

void CommandPrinterPort::abandon(std::string_view message) {
    killJob();
    raise(message);
}

void CommandPrinterPort::killJob() noexcept {
    closeQuietly(input_);
    if (child_ < 0) return;
    if (::kill(-child_, SIGKILL) != 0) ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
}

void CommandPrinterPort::close() noexcept {
    closeQuietly(input_);
    if (child_ < 0) return;
    const SteadyTime deadline = std::chrono::steady_clock::now() + limits_.finish;
    // Never interrupted: nothing may escape here.
    PrinterLimits quiet = limits_;
    quiet.interrupted = nullptr;
    if (waitUntil(quiet, deadline, [&] { return reap(child_) != JobState::Running; })) {
        child_ = -1;
        return;
    }
    killJob();
}

// Choice ---------------------------------------------------------------------

std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterLimits limits) {
    if (setting != nullptr && *setting != '\0') {
        const std::string_view chosen = setting;
        if (chosen.front() == '|') return CommandPrinterPort::shell(std::string(chosen.substr(1)), limits);
        if (chosen == "-")
            return std::make_unique<PathPrinterPort>("/dev/stdout", limits, PathCreation::ExistingOnly);
        return std::make_unique<PathPrinterPort>(std::string(chosen), limits);
    }
    struct stat info {};
    if (::stat(kParallelPort, &info) != 0) {
        if (std::optional<std::string> spooler = findOnPath("lp")) {
            return std::make_unique<CommandPrinterPort>(std::move(*spooler),
                                                        std::vector<std::string>{"lp"}, limits);
        }
    }
    // Never created: with no port present, its open reports the device unavailable.
    return std::make_unique<PathPrinterPort>(kParallelPort, limits, PathCreation::ExistingOnly);
}

}  // namespace furlo
