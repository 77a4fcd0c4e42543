#include "platform/printer_devices.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <linux/major.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/cp437.h"
#include "platform/child_process.h"
#include "platform/signals.h"

namespace furlo {

namespace {

using std::chrono::milliseconds;

// The longest nap between tries where there is nothing to wait for.
constexpr Duration kNap = milliseconds(20);
// How long a job that closed its input is given to end, so that the note can
// say how it ended.
constexpr Duration kEndingGrace = milliseconds(500);
// writeFully's result when nothing was taken for the stall limit.
constexpr int kStalled = -1;

std::string spoken(milliseconds span) {
    const auto ms = span.count();
    if (ms % 1000 != 0) return std::to_string(ms) + " ms";
    return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
}

// The failure told with the system's words, then thrown with the device
// message the screen shows.
[[noreturn]] void throwPrinterFailure(const PrinterLimits& limits, std::string_view destination,
                                      std::string_view message, std::string_view reason) {
    if (limits.failed) {
        limits.failed("furlomatic: printing to " + std::string(destination) +
                      " failed: " + std::string(reason));
    }
    throw PrinterError(std::string(message));
}

void checkEnds(const PrinterLimits& limits) {
    if (limits.signals != nullptr) limits.signals->checkEnds();
}

Duration now(const PrinterLimits& limits) { return limits.clock->now(); }

// Waits for `fds` at most `left`: through the limits' wait when they have one;
// else with a watch, through its poll: an end that comes at any moment after
// the last check cuts the wait short.
int waitFor(const PrinterLimits& limits, pollfd* fds, nfds_t count, Duration left) {
    if (limits.wait) return limits.wait(fds, count, left);
    const auto ns = std::clamp<Duration::rep>(left.count(), 0, 3'600'000'000'000);
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    if (limits.signals != nullptr)
        return limits.signals->poll(fds, count, &timeout, SignalWatch::Cut::EndsOnly);
    return ::ppoll(fds, count, &timeout, nullptr);
}

void closeQuietly(int& fd) noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Takes what the job has written so far, never waiting for more.
void takeOutput(JobOutput& output) {
    char buffer[4096];
    while (output.fd >= 0) {
        const ssize_t n = ::read(output.fd, buffer, sizeof buffer);
        if (n > 0) {
            output.tail.append(buffer, static_cast<std::size_t>(n));
            if (output.tail.size() > JobOutput::kKept) {
                output.tail.erase(0, output.tail.size() - JobOutput::kKept);
                output.cut = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        closeQuietly(output.fd);  // its end: nothing more will come
    }
}

// The lines a job wrote that are kept whole and not empty, its control
// characters shown as '?'.
std::vector<std::string> linesSaid(const JobOutput& output) {
    std::string_view tail = output.tail;
    if (output.cut) {
        const std::size_t line = tail.find('\n');
        tail.remove_prefix(line == std::string_view::npos ? 0 : line + 1);
    }
    std::vector<std::string> lines;
    bool lineStart = true;
    for (const char c : tail) {
        if (c == '\r') continue;
        if (c == '\n') {
            lineStart = true;
            continue;
        }
        if (lineStart) lines.emplace_back();
        lineStart = false;
        const auto byte = static_cast<unsigned char>(c);
        lines.back() += byte < 0x20 && c != '\t' ? '?' : byte == 0x7F ? '?' : c;
    }
    return lines;
}

// The job's own last lines, for the end of a note: each on a line of its
// own, indented.
std::string lastWords(const JobOutput& output) {
    std::string words;
    for (const std::string& line : linesSaid(output)) words += "\n  " + line;
    return words;
}

// What the job answered, for the end of the note of a report printed: one
// line follows on the note's own line (lp's "request id is ..."); more, up to
// the last few, each on a line of its own.
std::string answer(const JobOutput& output) {
    constexpr std::size_t kShown = 5;
    const std::vector<std::string> lines = linesSaid(output);
    if (lines.empty()) return {};
    if (lines.size() == 1) return ": " + lines.front();
    std::string words = ":";
    for (std::size_t i = lines.size() - std::min(lines.size(), kShown); i < lines.size(); ++i)
        words += "\n  " + lines[i];
    return words;
}

// The reports printed without a word, told as one note.
void tellQuietReports(const PrinterLimits& limits, std::string_view destination,
                      int& count) noexcept {
    const int reports = std::exchange(count, 0);
    if (reports == 0 || !limits.printed) return;
    try {
        limits.printed("furlomatic: " + std::to_string(reports) +
                       (reports == 1 ? " report went to " : " reports went to ") +
                       std::string(destination));
    } catch (...) {
        // No memory for a note: the reports went out all the same.
    }
}

// The job's outputs as the last entries of a poll.
void watchOutputs(JobOutputs* outputs, pollfd* fds) {
    fds[0] = {outputs != nullptr ? outputs->said.fd : -1, POLLIN, 0};
    fds[1] = {outputs != nullptr ? outputs->answered.fd : -1, POLLIN, 0};
}

void takeOutputs(JobOutputs* outputs, const pollfd* fds) {
    if (fds[0].revents != 0) takeOutput(outputs->said);
    if (fds[1].revents != 0) takeOutput(outputs->answered);
}

// Waits, in short growing naps, until `done` or the deadline, reading the
// job's outputs meanwhile; true when done. `deadline` is read afresh on every
// round, so `done` may move it.
template <typename Done>
bool waitUntil(const PrinterLimits& limits, const Duration& deadline, JobOutputs* outputs,
               Done done) {
    Duration nap = milliseconds(1);
    while (!done()) {
        checkEnds(limits);
        const Duration left = deadline - now(limits);
        if (left <= Duration::zero()) return false;
        pollfd fds[2];
        watchOutputs(outputs, fds);
        waitFor(limits, fds, 2, std::min(nap, left));
        takeOutputs(outputs, fds);
        nap = std::min(nap * 2, kNap);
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

// Writes all of `bytes` to `fd`, reading the job's `outputs` while it waits.
// 0 when done, kStalled when nothing more was taken for the stall limit, else
// the errno of the failure.
int writeFully(int fd, std::string_view bytes, const PrinterLimits& limits,
               JobOutputs* outputs = nullptr) {
    SigpipeGuard guard;
    Duration deadline = now(limits) + limits.stall;
    // Some devices have no readiness to wait for and say "ready" at once: then
    // nap between tries instead of spinning.
    bool readyButRefused = false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            deadline = now(limits) + limits.stall;
            readyButRefused = false;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            const int error = errno;
            if (error == EPIPE) guard.discardRaised();
            return error;
        }
        checkEnds(limits);
        const Duration left = deadline - now(limits);
        if (left <= Duration::zero()) return kStalled;
        pollfd fds[3] = {{readyButRefused ? -1 : fd, POLLOUT, 0}, {}, {}};
        watchOutputs(outputs, fds + 1);
        const int ready = waitFor(limits, fds, 3, readyButRefused ? std::min(left, kNap) : left);
        if (ready < 0 && errno != EINTR) return errno;
        takeOutputs(outputs, fds + 1);
        if (ready > 0) readyButRefused = fds[0].revents != 0;
    }
    return 0;
}

// The status byte of a parallel port whose printer signals trouble.
std::optional<int> troubledStatus(int fd) {
    int status = 0;
    if (::ioctl(fd, LPGETSTATUS, &status) != 0 || !printerMessageForStatus(status))
        return std::nullopt;
    return status;
}

std::string statusReason(int status) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(status) & 0xFFu);
    return std::string("the printer's status is ") + hex + ": " +
           std::string(*printerMessageForStatus(status));
}

enum class JobState { Running, Printed, Failed };

// Reaps the child once it has ended, keeping how it ended.
JobState reap(pid_t child, std::optional<int>& waitStatus) {
    int status = 0;
    const pid_t got = ::waitpid(child, &status, WNOHANG);
    if (got == child) {
        waitStatus = status;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? JobState::Printed : JobState::Failed;
    }
    // Reaped by the kernel (SIGCHLD ignored): how it ended is lost, and a job
    // that may have failed must not be reported as printed.
    if (got < 0 && errno == ECHILD) {
        waitStatus.reset();
        return JobState::Failed;
    }
    return JobState::Running;
}

std::string howItEnded(const std::optional<int>& status) {
    if (!status) return "how it ended is not known (SIGCHLD was ignored)";
    if (WIFEXITED(*status)) return "exit status " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) {
        const int sig = WTERMSIG(*status);
        const char* name = ::strsignal(sig);
        return "killed by signal " + std::to_string(sig) +
               (name != nullptr ? " (" + std::string(name) + ")" : std::string());
    }
    return "it ended";
}

std::string endedEarly(const std::optional<int>& status) {
    return "it ended before reading the whole report: " + howItEnded(status);
}

constexpr const char* kParallelPort = "/dev/lp0";

}  // namespace

std::string reportAsUtf8(std::string_view cp437) {
    std::string text;
    text.reserve(cp437.size());
    while (!cp437.empty()) {
        const auto control = std::find_if(cp437.begin(), cp437.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        });
        const auto run = static_cast<std::size_t>(control - cp437.begin());
        text += cp437ToUtf8(cp437.substr(0, run));
        if (run == cp437.size()) break;
        text += cp437[run];
        cp437.remove_prefix(run + 1);
    }
    return text;
}

std::string_view printerMessageForErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG: return kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return kPermissionDenied;
    case ETIMEDOUT:
    case EAGAIN: return kDeviceTimeout;
    // The parallel-port driver says ENOSPC for paper out; a full disk, or a
    // file at the size limit, is the nearest thing to it for a file.
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kOutOfPaper;
    default: return kDeviceIoError;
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
    : path_(std::move(path)), limits_(std::move(limits)), creation_(creation) {
    if (limits_.clock == nullptr) limits_.clock = &steady_;
}

std::unique_ptr<PathPrinterPort> PathPrinterPort::standardOutput(PrinterLimits limits) {
    auto port = std::make_unique<PathPrinterPort>("standard output", std::move(limits),
                                                  PathCreation::ExistingOnly);
    port->borrowed_ = true;
    return port;
}

PathPrinterPort::~PathPrinterPort() { close(); }

void PathPrinterPort::open() {
    if (fd_ >= 0) return;
    int fd = STDOUT_FILENO;
    if (!borrowed_) {
        int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        if (creation_ == PathCreation::CreateFile) flags |= O_CREAT;
        fd = ::open(path_.c_str(), flags, 0666);
        if (fd < 0) fail(errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        if (!borrowed_) ::close(fd);
        fail(error);
    }
    fd_ = fd;
    text_ = !S_ISCHR(info.st_mode);
    parallelPort_ = S_ISCHR(info.st_mode) && major(info.st_rdev) == LP_MAJOR;
    if (!parallelPort_) return;
    if (const std::optional<int> status = troubledStatus(fd_)) {
        close();
        throwPrinterFailure(limits_, path_, *printerMessageForStatus(*status),
                            statusReason(*status));
    }
}

void PathPrinterPort::write(std::string_view bytes) {
    if (bytes.empty()) return;
    open();
    inJob_ = true;
    const int error =
        text_ ? writeFully(fd_, reportAsUtf8(bytes), limits_) : writeFully(fd_, bytes, limits_);
    if (error != 0) fail(error);
}

void PathPrinterPort::endJob() {
    if (inJob_) ++quietReports_;
    inJob_ = false;
}

void PathPrinterPort::fail(int error) {
    inJob_ = false;
    if (parallelPort_ && (error == EIO || error == kStalled || error == EAGAIN)) {
        if (const std::optional<int> status = troubledStatus(fd_)) {
            throwPrinterFailure(limits_, path_, *printerMessageForStatus(*status),
                                statusReason(*status));
        }
    }
    if (error == kStalled) {
        throwPrinterFailure(limits_, path_, kDeviceTimeout,
                            "it took nothing for " + spoken(limits_.stall));
    }
    throwPrinterFailure(limits_, path_, printerMessageForErrno(error), std::strerror(error));
}

void PathPrinterPort::close() noexcept {
    if (borrowed_) {
        fd_ = -1;
    } else {
        closeQuietly(fd_);
    }
    parallelPort_ = false;
    inJob_ = false;
    tellQuietReports(limits_, path_, quietReports_);
}

// Command port ---------------------------------------------------------------

CommandPrinterPort::CommandPrinterPort(std::string program, std::vector<std::string> arguments,
                                       PrinterLimits limits)
    : program_(std::move(program)),
      arguments_(std::move(arguments)),
      name_(program_),
      limits_(std::move(limits)) {
    if (limits_.clock == nullptr) limits_.clock = &steady_;
}

std::unique_ptr<CommandPrinterPort> CommandPrinterPort::shell(std::string commandLine,
                                                              PrinterLimits limits) {
    // Named as the setting gives it.
    std::string name = "|" + commandLine;
    auto port = std::make_unique<CommandPrinterPort>(
        "/bin/sh", std::vector<std::string>{"sh", "-c", std::move(commandLine)}, std::move(limits));
    port->name_ = std::move(name);
    return port;
}

CommandPrinterPort::~CommandPrinterPort() { close(); }

void CommandPrinterPort::open() {
    if (child_ < 0) start();
}

void CommandPrinterPort::start() {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) {
        const int error = errno;
        fail(printerMessageForErrno(error), std::string("no pipe: ") + std::strerror(error));
    }
    int said[2];
    if (::pipe2(said, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        fail(printerMessageForErrno(error), std::string("no pipe: ") + std::strerror(error));
    }
    int answered[2];
    if (::pipe2(answered, O_CLOEXEC) != 0) {
        const int error = errno;
        for (const int fd : {input[0], input[1], said[0], said[1]}) ::close(fd);
        fail(printerMessageForErrno(error), std::string("no pipe: ") + std::strerror(error));
    }

    // The screen belongs to the dialogue: what the job says on stdout is kept
    // for the note of the report printed, its stderr for the note of a failure.
    ChildStart job;
    job.program = program_;
    job.arguments = arguments_;
    job.standard = {input[0], answered[1], said[1]};
    // A group of its own, so that a stuck job is killed with everything it started.
    job.group = ChildStart::Group::Own;
    const StartedChild started = startChild(job);
    const pid_t child = started.pid;
    const int spawned = started.error;
    ::close(input[0]);
    ::close(said[1]);
    ::close(answered[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(said[0]);
        ::close(answered[0]);
        fail(printerMessageForErrno(spawned),
             "cannot run " + program_ + ": " + std::strerror(spawned));
    }
    child_ = child;
    input_ = input[1];
    output_ = JobOutputs{};
    output_.said.fd = said[0];
    output_.answered.fd = answered[0];
    for (const int fd : {input_, output_.said.fd, output_.answered.fd}) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            const int error = errno;
            abandon(printerMessageForErrno(error), std::strerror(error));
        }
    }
}

void CommandPrinterPort::write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (child_ < 0) start();
    try {
        send(bytes);
    } catch (const PrinterError&) {
        throw;  // its job is gone already
    } catch (...) {
        // The run ends: the job must not outlive it.
        killJob();
        closeJob();
        throw;
    }
}

void CommandPrinterPort::send(std::string_view bytes) {
    const int error = writeFully(input_, reportAsUtf8(bytes), limits_, &output_);
    if (error == 0) return;
    if (error == kStalled)
        abandon(kDeviceTimeout,
                "it took nothing for " + spoken(limits_.stall) + " and was stopped");
    if (error != EPIPE) abandon(printerMessageForErrno(error), std::strerror(error));
    // It closed its input: most likely it is ending, and how it ends says why.
    JobState state = JobState::Running;
    const Duration grace = now(limits_) + kEndingGrace;
    if (waitUntil(limits_, grace, &output_,
                  [&] { return (state = reap(child_, waitStatus_)) != JobState::Running; })) {
        child_ = -1;
        fail(kDeviceIoError, endedEarly(waitStatus_));
    }
    abandon(kDeviceIoError, "it closed its input before the end of the report and was stopped");
}

void CommandPrinterPort::endJob() {
    try {
        finishJob();
    } catch (const PrinterError&) {
        throw;  // its job is gone already
    } catch (...) {
        // An ended run: the job must not outlive it.
        killJob();
        closeJob();
        throw;
    }
}

void CommandPrinterPort::finishJob() {
    if (child_ < 0) return;
    JobState state = JobState::Running;

    // A command that ends without reading everything would drop part of the
    // report without a word: wait until the pipe is empty or the command gone.
    // Bytes it leaves unread are a write that cannot finish: the stall limit.
    Duration stalled = now(limits_) + limits_.stall;
    int lastUnread = -1;
    const bool drained = waitUntil(limits_, stalled, &output_, [&] {
        int unread = 0;
        if (::ioctl(input_, FIONREAD, &unread) != 0 || unread == 0) return true;
        if (lastUnread >= 0 && unread < lastUnread) stalled = now(limits_) + limits_.stall;
        lastUnread = unread;
        state = reap(child_, waitStatus_);
        return state != JobState::Running;
    });
    if (!drained)
        abandon(kDeviceTimeout,
                "it left the report unread for " + spoken(limits_.stall) + " and was stopped");
    if (state != JobState::Running) {
        child_ = -1;
        fail(kDeviceIoError, endedEarly(waitStatus_));
    }

    closeQuietly(input_);
    const Duration finished = now(limits_) + limits_.finish;
    const auto ended = [&] { return (state = reap(child_, waitStatus_)) != JobState::Running; };
    if (!waitUntil(limits_, finished, &output_, ended)) {
        abandon(kDeviceTimeout, "it was still running " + spoken(limits_.finish) +
                                    " after the report ended, and was stopped");
    }
    child_ = -1;
    if (state != JobState::Printed) fail(kDeviceIoError, howItEnded(waitStatus_));
    takeOutput(output_.answered);
    const std::string answered = answer(output_.answered);
    if (answered.empty())
        ++quietReports_;
    else if (limits_.printed)
        limits_.printed("furlomatic: a report went to " + name_ + answered);
    closeJob();
}

void CommandPrinterPort::fail(std::string_view message, std::string_view reason) {
    takeOutput(output_.said);
    const std::string told = std::string(reason) + lastWords(output_.said);
    closeJob();
    throwPrinterFailure(limits_, name_, message, told);
}

void CommandPrinterPort::abandon(std::string_view message, std::string_view reason) {
    killJob();
    fail(message, reason);
}

void CommandPrinterPort::killJob() noexcept {
    closeQuietly(input_);
    if (child_ < 0) return;
    if (::kill(-child_, SIGKILL) != 0) ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
}

void CommandPrinterPort::closeJob() noexcept {
    closeQuietly(input_);
    closeQuietly(output_.said.fd);
    closeQuietly(output_.answered.fd);
    output_ = JobOutputs{};
}

void CommandPrinterPort::close() noexcept {
    closeQuietly(input_);
    if (child_ >= 0) {
        const Duration deadline = now(limits_) + limits_.finish;
        // Never cut short: nothing may escape here.
        const PrinterLimits quiet{.stall = limits_.stall,
                                  .finish = limits_.finish,
                                  .signals = nullptr,
                                  .clock = limits_.clock,
                                  .wait = {},
                                  .failed = {},
                                  .printed = {}};
        if (waitUntil(quiet, deadline, &output_,
                      [&] { return reap(child_, waitStatus_) != JobState::Running; })) {
            child_ = -1;
        } else {
            killJob();
        }
    }
    closeJob();
    tellQuietReports(limits_, name_, quietReports_);
}

// Choice ---------------------------------------------------------------------

std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterLimits limits) {
    if (setting != nullptr && *setting != '\0') {
        const std::string_view chosen = setting;
        if (chosen.front() == '|')
            return CommandPrinterPort::shell(std::string(chosen.substr(1)), std::move(limits));
        if (chosen == "-") return PathPrinterPort::standardOutput(std::move(limits));
        return std::make_unique<PathPrinterPort>(std::string(chosen), std::move(limits));
    }
    struct stat info {};
    if (::stat(kParallelPort, &info) != 0) {
        if (std::optional<std::string> spooler = findOnPath("lp")) {
            return std::make_unique<CommandPrinterPort>(std::move(*spooler),
                                                        std::vector<std::string>{"lp"},
                                                        std::move(limits));
        }
    }
    // Never created: with no port present, its open reports the device unavailable.
    return std::make_unique<PathPrinterPort>(kParallelPort, std::move(limits),
                                             PathCreation::ExistingOnly);
}

}  // namespace furlo
