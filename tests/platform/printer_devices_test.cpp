#include "platform/printer_devices.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"
#include "platform/signals.h"
#include "support/in_child.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

PrinterLimits limitsOf(milliseconds stall, milliseconds finish) {
    PrinterLimits limits;
    limits.stall = stall;
    limits.finish = finish;
    return limits;
}

// Room for a loaded machine where the job is expected to go through, and
// short limits where the test waits for a timeout.
const PrinterLimits kPatient = limitsOf(milliseconds(10'000), milliseconds(20'000));
const PrinterLimits kImpatient = limitsOf(milliseconds(300), milliseconds(1000));

// A clock that moves an hour each time it is read: a limit has passed by
// the next look at it, and no test sits one out.
class HourlyClock : public Clock {
public:
    Duration now() override { return now_ += std::chrono::hours(1); }

private:
    Duration now_{0};
};

// The steady clock, but a SIGTERM comes at its n-th reading: after the port
// last looked for an end, before it waits.
class SigtermAtReading : public Clock {
public:
    explicit SigtermAtReading(int n) : n_(n) {}
    Duration now() override {
        if (++readings_ == n_) ::raise(SIGTERM);
        return steady_.now();
    }

private:
    int n_;
    int readings_ = 0;
    SteadyClock steady_;
};

// The limits, with every failure's note kept.
struct Noted {
    explicit Noted(PrinterLimits base = kPatient) : limits(std::move(base)) {
        limits.failed = [this](std::string note) {
            told.push_back(note);
            notes.push_back(std::move(note));
        };
        limits.printed = [this](std::string note) { told.push_back(std::move(note)); };
    }
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
    PrinterLimits limits;
    std::vector<std::string> notes;  // the failures
    std::vector<std::string> told;   // the failures and where the reports went, in turn
};

// The run's end that `step` throws, or nothing.
std::optional<ProgramEnd> endOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const ProgramEnd& end) {
        return end;
    }
    return std::nullopt;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "furlo-printer-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(std::string_view name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The message of the PrinterError that `step` throws, or nothing.
std::optional<std::string> failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const PrinterError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Every job the ports started has been reaped.
void expectNoChildren() {
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> saved_;
};

const std::string kMegabyte(1 << 20, 'x');

// Mappings -------------------------------------------------------------------

TEST(PrinterMessages, EveryFailedCallMapsToOneOfTheSixMessages) {
    struct Case {
        int error;
        std::string_view message;
    };
    const Case cases[] = {
        {ENOENT, kDeviceUnavailable},  {ENODEV, kDeviceUnavailable}, {ENXIO, kDeviceUnavailable},
        {ENOTDIR, kDeviceUnavailable}, {EISDIR, kDeviceUnavailable}, {EACCES, kPermissionDenied},
        {EPERM, kPermissionDenied},    {EROFS, kPermissionDenied},   {EBUSY, kPermissionDenied},
        {ETIMEDOUT, kDeviceTimeout},   {EAGAIN, kDeviceTimeout},     {ENOSPC, kOutOfPaper},
        {EFBIG, kOutOfPaper},          {EIO, kDeviceIoError},        {EPIPE, kDeviceIoError},
        {EINVAL, kDeviceIoError},      {EBADF, kDeviceIoError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printerMessageForErrno(c.error), c.message) << "errno " << c.error;
    }
}

TEST(PrinterMessages, ParallelPortStatusNamesTheTrouble) {
    // Bits: 0x80 not busy, 0x20 paper out, 0x10 selected (on line), 0x08 no error.
    struct Case {
        int status;
        std::optional<std::string_view> message;
    };
    const Case cases[] = {
        {0x98, std::nullopt},                          // ready
        {0x18, std::nullopt},                          // busy printing
        {0x38, std::nullopt},                          // paper line up but no error signalled
        {0x30, kOutOfPaper},                           // error with paper out
        {0x20, kOutOfPaper},                           // paper out wins over off line
        {0x00, kDeviceTimeout},                        // off line or switched off
        {0x80, kDeviceTimeout}, {0x10, kDeviceFault},  // on line, error, paper present
        {0x90, kDeviceFault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printerMessageForStatus(c.status), c.message)
            << "status 0x" << std::hex << c.status;
    }
}

// Path port ------------------------------------------------------------------

TEST(PathPrinter, CreatesTheFileAndAppendsAcrossOpens) {
    TempFolder folder;
    const std::string file = folder / "report.txt";
    const mode_t savedMask = ::umask(027);
    PathPrinterPort port(file, kPatient);
    port.open();
    port.write("first\r\n");
    port.endJob();
    port.close();
    ::umask(savedMask);

    port.open();
    port.write("second\r\n");
    port.close();
    EXPECT_EQ(contents(file), "first\r\nsecond\r\n");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(PathPrinter, KeepsWhatTheFileAlreadyHeld) {
    TempFolder folder;
    const std::string file = folder / "log.txt";
    writeFile(file, "earlier\r\n");
    PathPrinterPort port(file);
    port.open();
    port.write("later\r\n");
    port.close();
    EXPECT_EQ(contents(file), "earlier\r\nlater\r\n");
}

TEST(PathPrinter, WritesLargeBuffersWhole) {
    TempFolder folder;
    const std::string file = folder / "big.txt";
    PathPrinterPort port(file);
    port.open();
    port.write(kMegabyte);
    port.close();
    EXPECT_EQ(contents(file).size(), kMegabyte.size());
}

TEST(PathPrinter, OpenFailuresNameTheCause) {
    TempFolder folder;
    writeFile(folder / "plain", "");
    fs::create_directory(folder.path() / "folder");
    struct Case {
        std::string path;
        std::string_view message;
    };
    const Case cases[] = {
        {folder / "missing/report.txt", kDeviceUnavailable},
        {folder / "plain/report.txt", kDeviceUnavailable},
        {folder / "folder", kDeviceUnavailable},
    };
    for (const Case& c : cases) {
        PathPrinterPort port(c.path);
        EXPECT_EQ(failureOf([&] { port.open(); }), c.message) << c.path;
    }
}

TEST(PathPrinter, ARefusedFileIsPermissionDenied) {
    // Root writes through permission bits, but not through a read-only sysctl.
    const std::string readOnly = "/proc/sys/kernel/ostype";
    if (::access(readOnly.c_str(), F_OK) != 0) GTEST_SKIP() << "no " << readOnly;
    PathPrinterPort port(readOnly);
    EXPECT_EQ(failureOf([&] { port.open(); }), kPermissionDenied);
}

TEST(PathPrinter, AReadOnlyFileIsPermissionDenied) {
    TempFolder folder;
    const std::string file = folder / "locked.txt";
    writeFile(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    const auto opened = [&]() -> std::string {
        PathPrinterPort port(file);
        return failureOf([&] { port.open(); }).value_or("opened");
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(opened(), kPermissionDenied);
        return;
    }
    // Permission bits do not stop root: the file is opened as the user nobody, whose it is.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    const std::string got = testing::inChild(
        [] { return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0; },
        opened);
    EXPECT_EQ(got, kPermissionDenied);
}

TEST(PathPrinter, AnExistingOnlyPathIsNeverCreated) {
    TempFolder folder;
    const std::string device = folder / "lp0";
    PathPrinterPort port(device, kPatient, PathCreation::ExistingOnly);
    EXPECT_EQ(failureOf([&] { port.open(); }), kDeviceUnavailable);
    EXPECT_FALSE(fs::exists(device));
}

TEST(PathPrinter, ADeviceThatIsFullIsOutOfPaper) {
    PathPrinterPort port("/dev/full");
    port.open();
    EXPECT_EQ(failureOf([&] { port.write("line\r\n"); }), kOutOfPaper);
    port.close();
}

TEST(PathPrinter, AReaderThatNeverTakesTheBytesTimesOut) {
    TempFolder folder;
    const std::string fifo = folder / "busy";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PathPrinterPort noReader(fifo, kImpatient);
    EXPECT_EQ(failureOf([&] { noReader.open(); }), kDeviceUnavailable);

    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    HourlyClock clock;
    Noted noted;
    noted.limits.clock = &clock;
    PathPrinterPort stuck(fifo, noted.limits);
    stuck.open();
    EXPECT_EQ(failureOf([&] { stuck.write(kMegabyte); }), kDeviceTimeout);
    stuck.close();
    ::close(reader);
    EXPECT_EQ(noted.notes, std::vector<std::string>{"furlomatic: printing to " + fifo +
                                                    " failed: it took nothing for 10 seconds"});
}

TEST(PathPrinter, AReaderThatGoesAwayIsAnIoErrorNotADeath) {
    TempFolder folder;
    const std::string fifo = folder / "gone";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PathPrinterPort port(fifo, kPatient);
    port.open();
    ::close(reader);
    EXPECT_EQ(failureOf([&] { port.write("line\r\n"); }), kDeviceIoError);
    port.close();
}

// Command port ---------------------------------------------------------------

TEST(CommandPrinter, EachReportIsOneJobGettingExactlyItsBytes) {
    TempFolder folder;
    const std::string file = folder / "jobs.txt";
    // The marker is written when a process sees the end of its input.
    const auto port = CommandPrinterPort::shell("{ cat; printf '#'; } >> '" + file + "'", kPatient);
    port->open();
    port->write("one\r\n");
    // Control bytes as they are; 0xFF, the PC's no-break space, as text.
    port->write(std::string("\x00\xff\r\n", 4));
    port->endJob();
    port->write("two\r\n");
    port->endJob();
    EXPECT_EQ(contents(file), std::string("one\r\n\x00\xc2\xa0\r\n#two\r\n#", 17));
    port->close();
    expectNoChildren();
}

TEST(CommandPrinter, CloseFinishesARunningJob) {
    TempFolder folder;
    const std::string file = folder / "out.txt";
    {
        const auto port = CommandPrinterPort::shell("cat > '" + file + "'", kPatient);
        port->open();
        port->write(kMegabyte);
        port->close();
        EXPECT_EQ(contents(file).size(), kMegabyte.size());
    }
    expectNoChildren();
}

TEST(CommandPrinter, AJobThatFailsIsAnIoErrorAtItsEnd) {
    struct Case {
        std::string command;
        std::string note;
    };
    const Case cases[] = {
        {"cat > /dev/null; exit 3", "exits 3"},
        {"cat > /dev/null; kill -9 $$", "killed"},
        {"exit 127", "never reads, fails"},
    };
    for (const Case& c : cases) {
        const auto port = CommandPrinterPort::shell(c.command, kPatient);
        port->open();
        const auto written = failureOf([&] { port->write("line\r\n"); });
        const auto ended = failureOf([&] { port->endJob(); });
        EXPECT_EQ(written ? written : ended, kDeviceIoError) << c.note;
        port->close();
        expectNoChildren();
    }
}

// Started with SIGCHLD ignored, as some shells and service managers leave it:
// the kernel reaps the job and its status is lost. That is no proof of
// printing.
TEST(CommandPrinter, AJobWhoseStatusWasLostIsNotReportedPrinted) {
    struct sigaction ignoring {};
    struct sigaction saved {};
    ignoring.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignoring, &saved), 0);
    const auto port = CommandPrinterPort::shell("cat > /dev/null; exit 3", kPatient);
    port->open();
    const auto written = failureOf([&] { port->write("line\r\n"); });
    const auto ended = failureOf([&] { port->endJob(); });
    port->close();
    ::sigaction(SIGCHLD, &saved, nullptr);
    EXPECT_EQ(written ? written : ended, kDeviceIoError);
}

TEST(CommandPrinter, ACommandThatLeavesWithoutReadingLosesNothingSilently) {
    // The bytes may meet a closed pipe or sit unread in it when the command
    // ends; either way the report is refused, and SIGPIPE kills no one.
    struct Case {
        std::string command;
        std::string data;
    };
    const Case cases[] = {
        {"true", "line\r\n"},
        {"true", kMegabyte},
        {"sleep 0.2", "line\r\n"},  // ends well, the line still in the pipe
    };
    for (const Case& c : cases) {
        const auto port = CommandPrinterPort::shell(c.command, kPatient);
        port->open();
        const auto written = failureOf([&] { port->write(c.data); });
        const auto ended = written ? std::nullopt : failureOf([&] { port->endJob(); });
        EXPECT_EQ(written ? written : ended, kDeviceIoError) << c.command << ", " << c.data.size();
        port->close();
        expectNoChildren();
    }
}

TEST(CommandPrinter, ACommandThatNeverReadsTimesOutAndIsKilled) {
    const auto start = std::chrono::steady_clock::now();
    HourlyClock clock;
    Noted noted;
    noted.limits.clock = &clock;
    const auto port = CommandPrinterPort::shell("sleep 30", noted.limits);
    port->open();
    EXPECT_EQ(failureOf([&] { port->write(kMegabyte); }), kDeviceTimeout);
    port->close();
    expectNoChildren();
    // Not a speed check: waiting for the command would take its full 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(noted.notes, std::vector<std::string>{"furlomatic: printing to |sleep 30 failed: it "
                                                    "took nothing for 10 seconds and was stopped"});
}

// Every wait of a job goes through the limits' wait when they give one (the
// web terminal's, which serves its pages meanwhile), with the descriptors a
// poll would get: the job's input while it is full, its outputs always.
TEST(CommandPrinter, EveryWaitGoesThroughTheLimitsWait) {
    const struct {
        const char* what;
        const char* command;
        bool prints;
    } cases[] = {
        {"a job that reads late and ends late", "sleep 0.3; cat > /dev/null; sleep 0.3", true},
        {"a job that never reads", "exec sleep 30", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int waits = 0;
        bool input = false, outputs = false;
        PrinterLimits limits = c.prints ? kPatient : kImpatient;
        limits.wait = [&](pollfd* fds, nfds_t count, Duration left) {
            ++waits;
            int watched = 0;
            for (nfds_t i = 0; i < count; ++i) {
                if (fds[i].fd >= 0 && (fds[i].events & POLLOUT)) input = true;
                if (fds[i].fd >= 0 && (fds[i].events & POLLIN)) ++watched;
            }
            if (watched == 2) outputs = true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                                   static_cast<long>(ns % 1'000'000'000)};
            return ::ppoll(fds, count, &timeout, nullptr);
        };
        const auto port = CommandPrinterPort::shell(c.command, limits);
        if (c.prints) {
            port->write(kMegabyte);
            const int writing = waits;
            EXPECT_NO_THROW(port->endJob());
            EXPECT_GT(waits, writing) << "the job's end is waited for through it too";
        } else {
            EXPECT_EQ(failureOf([&] { port->write(kMegabyte); }), kDeviceTimeout);
        }
        EXPECT_GT(waits, 0);
        EXPECT_TRUE(input) << "a full input is waited for through it";
        EXPECT_TRUE(outputs) << "the job's outputs are read while it waits";
        port->close();
        expectNoChildren();
    }
}

TEST(CommandPrinter, ACommandThatNeverFinishesTimesOutAtTheJobEnd) {
    const auto port = CommandPrinterPort::shell("cat > /dev/null; sleep 30", kImpatient);
    port->open();
    port->write("line\r\n");
    EXPECT_EQ(failureOf([&] { port->endJob(); }), kDeviceTimeout);
    port->close();
    expectNoChildren();
}

TEST(CommandPrinter, AProgramThatCannotBeRunIsUnavailable) {
    TempFolder folder;
    CommandPrinterPort port(folder / "no-such-spooler", {"lp"}, kPatient);
    EXPECT_EQ(failureOf([&] { port.open(); }), kDeviceUnavailable);
    expectNoChildren();
}

TEST(CommandPrinter, TheJobInheritsNoPrinterDescriptor) {
    TempFolder folder;
    const std::string file = folder / "report.txt";
    const std::string listing = folder / "fds.txt";
    PathPrinterPort path(file);
    path.open();
    const auto command =
        CommandPrinterPort::shell("ls -l /proc/$$/fd > '" + listing + "'", kPatient);
    command->open();
    command->endJob();
    path.close();
    const std::string fds = contents(listing);
    EXPECT_NE(fds, "");
    EXPECT_EQ(fds.find(file), std::string::npos) << fds;
}

// The run's end while a port waits -----------------------------------------

// The job never reads, or reads and never ends: the SIGTERM comes while the
// job's end is waited for.
TEST(CommandPrinter, TheRunEndingWhileAJobHangsKillsTheJob) {
    for (const char* command : {"sleep 30", "cat > /dev/null; sleep 30"}) {
        SCOPED_TRACE(command);
        SignalWatch watch;
        SigtermAtReading clock(5);
        Noted noted;
        noted.limits.signals = &watch;
        noted.limits.clock = &clock;
        const auto port = CommandPrinterPort::shell(command, noted.limits);
        port->open();
        port->write("line\r\n");
        const std::optional<ProgramEnd> end = endOf([&] { port->endJob(); });
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, kExitTerminated);
        expectNoChildren();
        port->close();
        EXPECT_EQ(noted.notes, std::vector<std::string>{}) << "an end is no failed print";
    }
}

// Had the wait missed the end, it would sit out the hour's stall: after ten
// seconds the pipe is emptied instead, the write goes through and the test
// fails rather than hangs.
TEST(PathPrinter, AnEndJustBeforeAStalledWriteWaitsEndsItAtOnce) {
    TempFolder folder;
    const std::string fifo = folder / "stalled";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Full before the port writes: its first write finds no room.
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(filler, 0);
    while (::write(filler, kMegabyte.data(), kMegabyte.size()) > 0) {
    }
    ::close(filler);

    SignalWatch watch;
    // The first reading sets the stall's deadline; the second comes once the
    // write found no room and the ends were looked at.
    SigtermAtReading clock(2);
    PrinterLimits limits = limitsOf(std::chrono::hours(1), std::chrono::hours(1));
    limits.signals = &watch;
    limits.clock = &clock;
    PathPrinterPort port(fifo, limits);
    port.open();

    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return returned; })) return;
        char sink[65536];
        while (::read(reader, sink, sizeof sink) > 0) {
        }
    });
    const std::optional<ProgramEnd> end = endOf([&] { port.write("line\r\n"); });
    {
        const std::lock_guard lock(mutex);
        returned = true;
    }
    changed.notify_one();
    watchdog.join();
    port.close();
    ::close(reader);
    ASSERT_TRUE(end) << "the write outlasted the end";
    EXPECT_EQ(end->status, kExitTerminated);
}

// Choice of destination ------------------------------------------------------

TEST(PrinterChoice, TheSettingNamesACommandOrAPath) {
    TempFolder folder;
    const std::string piped = folder / "piped.txt";
    const std::string plain = folder / "plain.txt";
    struct Case {
        std::string setting;
        std::string file;
    };
    const Case cases[] = {
        {"|cat >> '" + piped + "'", piped},
        {plain, plain},
    };
    for (const Case& c : cases) {
        const auto port = makePrinterPort(c.setting.c_str(), kPatient);
        port->open();
        port->write("report\r\n");
        port->endJob();
        port->close();
        EXPECT_EQ(contents(c.file), "report\r\n") << c.setting;
    }
    expectNoChildren();
}

class UnsetPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/lp0";
    }
    TempFolder bin;
};

TEST_F(UnsetPrinter, WithoutPortOrSpoolerIsUnavailableAtOpen) {
    ScopedPath path(bin.path().string());
    for (const char* setting : {static_cast<const char*>(nullptr), ""}) {
        const auto port = makePrinterPort(setting, kPatient);
        EXPECT_EQ(failureOf([&] { port->open(); }), kDeviceUnavailable);
    }
    EXPECT_FALSE(fs::exists("/dev/lp0"));
}

TEST_F(UnsetPrinter, TheSpoolerOnPathGetsEachReport) {
    const std::string spooled = bin / "spooled.txt";
    const std::string lp = bin / "lp";
    writeFile(lp, "#!/bin/sh\n{ /bin/cat; printf '#'; } >> '" + spooled + "'\n");
    ASSERT_EQ(::chmod(lp.c_str(), 0755), 0);
    ScopedPath path("/nonexistent:" + bin.path().string());
    const auto port = makePrinterPort(nullptr, kPatient);
    for (const char* report : {"first\r\n", "second\r\n"}) {
        port->open();
        port->write(report);
        port->endJob();
    }
    port->close();
    EXPECT_EQ(contents(spooled), "first\r\n#second\r\n#");
    expectNoChildren();
}

// lp as it answers when its queue takes the job.
TEST_F(UnsetPrinter, TheSpoolersAnswerIsToldAsItGaveIt) {
    const std::string lp = bin / "lp";
    writeFile(lp, "#!/bin/sh\n/bin/cat > /dev/null\necho 'request id is PDF-5 (1 file(s))'\n");
    ASSERT_EQ(::chmod(lp.c_str(), 0755), 0);
    ScopedPath path(bin.path().string());
    PrinterLimits limits = kPatient;
    std::vector<std::string> told;
    limits.printed = [&told](std::string note) { told.push_back(std::move(note)); };
    const auto port = makePrinterPort(nullptr, limits);
    port->open();
    port->write("report\r\n");
    port->endJob();
    port->close();
    EXPECT_EQ(told, std::vector<std::string>{"furlomatic: a report went to " + lp +
                                             ": request id is PDF-5 (1 file(s))"});
    expectNoChildren();
}

// Notes of failures ----------------------------------------------------------

// A printer made from its limits, for a table of destinations.
using MakePort = std::function<std::unique_ptr<PrinterPort>(const PrinterLimits&)>;

MakePort fromSetting(std::string setting) {
    return
        [setting](const PrinterLimits& limits) { return makePrinterPort(setting.c_str(), limits); };
}

// One report: open, the line, the job's end; the device message of a failure.
std::optional<std::string> printOnce(PrinterPort& port, std::string_view report) {
    const std::optional<std::string> failed = failureOf([&] {
        port.open();
        port.write(report);
        port.endJob();
    });
    port.close();
    return failed;
}

// The screen keeps its device message; stderr is told, once a failure, where
// the report went and what the system said, for a command how it ended and
// its own last words.
TEST(PrinterNotes, EachFailureIsToldOnceWithTheDestinationAndWhatTheSystemSaid) {
    TempFolder folder;
    const std::string missing = folder / "missing/report.txt";
    const std::string spooler = folder / "no-such-spooler";
    const std::string complaining = "cat > /dev/null; echo 'lp: no such queue' >&2; exit 3";
    struct Case {
        const char* what;
        MakePort make;
        std::string_view message;
        std::string note;
    };
    const Case cases[] = {
        {"a missing folder", fromSetting(missing), kDeviceUnavailable,
         "printing to " + missing + " failed: No such file or directory"},
        {"a full device", fromSetting("/dev/full"), kOutOfPaper,
         "printing to /dev/full failed: No space left on device"},
        {"a command that fails and says why", fromSetting("|" + complaining), kDeviceIoError,
         "printing to |" + complaining + " failed: exit status 3\n  lp: no such queue"},
        {"a command killed", fromSetting("|cat > /dev/null; kill -9 $$"), kDeviceIoError,
         "printing to |cat > /dev/null; kill -9 $$ failed: killed by signal 9 (Killed)"},
        {"a command that ends before reading", fromSetting("|exit 4"), kDeviceIoError,
         "printing to |exit 4 failed: it ended before reading the whole report: exit status 4"},
        {"a spooler that cannot be run",
         [&](const PrinterLimits& limits) {
             return std::make_unique<CommandPrinterPort>(spooler, std::vector<std::string>{"lp"},
                                                         limits);
         },
         kDeviceUnavailable,
         "printing to " + spooler + " failed: cannot run " + spooler +
             ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Noted noted;
        const std::unique_ptr<PrinterPort> port = c.make(noted.limits);
        EXPECT_EQ(printOnce(*port, kMegabyte.substr(0, 4096)), c.message);
        EXPECT_EQ(printOnce(*port, "again\r\n"), c.message);
        const std::string note = "furlomatic: " + c.note;
        EXPECT_EQ(noted.notes, (std::vector<std::string>{note, note}));
        expectNoChildren();
    }
}

// Where each report went, for stderr at the end: a destination that answers
// nothing is counted once the port closes, a command's answer on its standard
// output (lp's request id) is told with its report, as the command gave it.
TEST(PrinterNotes, WhereEachReportWentIsToldWithTheCommandsOwnAnswer) {
    TempFolder folder;
    const std::string file = folder / "paper.txt";
    const std::string count = folder / "count";
    const std::string lp = "cat > /dev/null; n=$(( $(cat '" + count +
                           "' 2>/dev/null || echo 4) + 1 ));"
                           " echo $n > '" +
                           count + "'; echo \"request id is PDF-$n (1 file(s))\"";
    const std::string chatty = "cat > /dev/null; for i in 1 2 3 4 5 6 7; do echo \"line $i\"; done";
    const std::string controls = "cat > /dev/null; printf 'queued\\033[1m \\tthere\\r\\n\\n'";
    const std::string failing = "cat > /dev/null; echo 'request id is PDF-9 (1 file(s))'; exit 1";
    struct Case {
        const char* what;
        std::string setting;
        int reports;
        std::vector<std::string> told;  // once the port has closed
        std::size_t atOnce;             // of them, told before it closes
    };
    const Case cases[] = {
        {"a file", file, 2, {"furlomatic: 2 reports went to " + file}, 0},
        {"a file, once", file, 1, {"furlomatic: 1 report went to " + file}, 0},
        {"a command that answers nothing",
         "|cat > /dev/null",
         3,
         {"furlomatic: 3 reports went to |cat > /dev/null"},
         0},
        {"a spooler that answers each job",
         "|" + lp,
         2,
         {"furlomatic: a report went to |" + lp + ": request id is PDF-5 (1 file(s))",
          "furlomatic: a report went to |" + lp + ": request id is PDF-6 (1 file(s))"},
         2},
        {"a command that answers much: its last lines",
         "|" + chatty,
         1,
         {"furlomatic: a report went to |" + chatty +
          ":\n  line 3\n  line 4\n  line 5\n  line 6\n  line 7"},
         1},
        {"an answer's controls shown as ?",
         "|" + controls,
         1,
         {"furlomatic: a report went to |" + controls + ": queued?[1m \tthere"},
         1},
        {"a job that fails: its failure alone",
         "|" + failing,
         1,
         {"furlomatic: printing to |" + failing + " failed: exit status 1"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(count);
        Noted noted;
        const std::unique_ptr<PrinterPort> port = makePrinterPort(c.setting.c_str(), noted.limits);
        for (int i = 0; i < c.reports; ++i) {
            static_cast<void>(failureOf([&] {
                port->open();
                port->write("report\r\n");
                port->endJob();
            }));
        }
        // What answers nothing waits for the close, to be told once.
        EXPECT_EQ(noted.told,
                  std::vector<std::string>(c.told.begin(),
                                           c.told.begin() + static_cast<std::ptrdiff_t>(c.atOnce)));
        port->close();
        EXPECT_EQ(noted.told, c.told);
        port->close();
        EXPECT_EQ(noted.told, c.told) << "told again";
        expectNoChildren();
    }
}

// A report not ended (the run ended inside it, or its write failed) went
// nowhere whole; a port opened again counts afresh.
TEST(PrinterNotes, OnlyAReportThatEndedIsToldAndEachCloseTellsItsOwn) {
    TempFolder folder;
    const std::string file = folder / "paper.txt";
    for (const std::string& setting : {file, std::string("|cat > /dev/null")}) {
        SCOPED_TRACE(setting);
        Noted noted;
        const auto port = makePrinterPort(setting.c_str(), noted.limits);
        port->open();
        port->write("cut short\r\n");
        port->close();
        EXPECT_EQ(noted.told, std::vector<std::string>{});
        EXPECT_EQ(printOnce(*port, "whole\r\n"), std::nullopt);
        EXPECT_EQ(printOnce(*port, "whole\r\n"), std::nullopt);
        const std::string once = "furlomatic: 1 report went to " + setting;
        EXPECT_EQ(noted.told, (std::vector<std::string>{once, once}));
        expectNoChildren();
    }
    Noted full;
    const auto port = makePrinterPort("/dev/full", full.limits);
    EXPECT_EQ(printOnce(*port, "line\r\n"), kOutOfPaper);
    EXPECT_EQ(full.told, std::vector<std::string>{
                             "furlomatic: printing to /dev/full failed: No space left on device"});
}

TEST(PrinterNotes, AReaderThatWentAwayIsABrokenPipe) {
    TempFolder folder;
    const std::string fifo = folder / "gone";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Noted noted;
    PathPrinterPort port(fifo, noted.limits);
    port.open();
    ::close(reader);
    EXPECT_EQ(failureOf([&] { port.write("line\r\n"); }), kDeviceIoError);
    port.close();
    EXPECT_EQ(noted.notes,
              std::vector<std::string>{"furlomatic: printing to " + fifo + " failed: Broken pipe"});
}

// Its stderr is read while the job is fed and while its end is waited for:
// a job that says much before it reads is not stalled by a full pipe, and
// only the end of what it said is kept. A report larger than a pipe waits in
// the write, a line at the job's end.
TEST(PrinterNotes, AJobThatSaysMuchIsNotStalledAndItsLastWordsAreKept) {
    const std::string command =
        "head -c 300000 /dev/zero | tr '\\0' x >&2; printf '\\nlast\\twords\\033[m\\n' >&2; "
        "cat > /dev/null; exit 1";
    for (const std::string& report : {std::string("line\r\n"), kMegabyte}) {
        SCOPED_TRACE(report.size());
        Noted noted;
        const auto port = CommandPrinterPort::shell(command, noted.limits);
        EXPECT_EQ(printOnce(*port, report), kDeviceIoError);
        EXPECT_EQ(noted.notes,
                  std::vector<std::string>{"furlomatic: printing to |" + command +
                                           " failed: exit status 1\n  last\twords?[m"});
        expectNoChildren();
    }
}

// Its stdout is read while it is fed, as its stderr is: a command that gives
// the report back (cat) is not stalled by a full pipe, and the note shows
// only the last lines of what it answered.
TEST(PrinterNotes, AJobThatAnswersMuchIsNotStalledAndOnlyItsLastLinesAreTold) {
    std::string report;
    for (int line = 1; report.size() < (1u << 20); ++line)
        report += "line " + std::to_string(line) + "\r\n";
    Noted noted(kImpatient);
    const auto port = CommandPrinterPort::shell("cat", noted.limits);
    EXPECT_EQ(printOnce(*port, report), std::nullopt);
    ASSERT_EQ(noted.told.size(), 1u);
    const std::string& note = noted.told.front();
    const std::size_t lastLine = report.rfind("line ", report.size() - 3);
    const std::string last = report.substr(lastLine, report.size() - 2 - lastLine);
    EXPECT_EQ(note.rfind("furlomatic: a report went to |cat:\n  line ", 0), 0u) << note;
    EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 5) << note;
    EXPECT_EQ(note.substr(note.size() - last.size() - 3), "\n  " + last) << note;
    expectNoChildren();
}

TEST(PrinterNotes, AJobThatPrintsIsNoFailureWhateverItSays) {
    TempFolder folder;
    const std::string file = folder / "out.txt";
    Noted noted;
    const auto port =
        CommandPrinterPort::shell("cat > '" + file + "'; echo 'queued' >&2", noted.limits);
    EXPECT_EQ(printOnce(*port, "line\r\n"), std::nullopt);
    EXPECT_EQ(contents(file), "line\r\n");
    EXPECT_EQ(noted.notes, std::vector<std::string>{});
}

// The size limit (ulimit -f) fails the write as a full disk does; SIGXFSZ is
// ignored as main ignores it. In a child: the limit is the whole process's.
TEST(PrinterNotes, AFileAtTheSizeLimitIsOutOfPaper) {
    TempFolder folder;
    const std::string file = folder / "limited.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setRunSignals();
        const struct rlimit limit = {16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Noted noted;
        PathPrinterPort port(file, noted.limits);
        const std::optional<std::string> failed = printOnce(port, "a line longer than sixteen\r\n");
        const bool told = noted.notes == std::vector<std::string>{"furlomatic: printing to " +
                                                                  file + " failed: File too large"};
        _exit(failed != std::string(kOutOfPaper) ? 1 : told ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not out of paper; 2: the note is not the system's";
}

// What the run ignores, a job gets at its default: here the job kills itself
// with it, which an ignored signal would not do.
TEST(CommandPrinter, AJobStartsWithTheSignalsTheRunIgnoresAtTheirDefaults) {
    for (const int sig : {SIGXFSZ, SIGPIPE}) {
        SCOPED_TRACE(sig);
        struct sigaction ignoring {};
        struct sigaction saved {};
        ignoring.sa_handler = SIG_IGN;
        ASSERT_EQ(::sigaction(sig, &ignoring, &saved), 0);
        const auto port =
            CommandPrinterPort::shell("cat > /dev/null; kill -" + std::to_string(sig) + " $$");
        EXPECT_EQ(printOnce(*port, "line\r\n"), kDeviceIoError);
        ::sigaction(sig, &saved, nullptr);
        expectNoChildren();
    }
}

// Text and code page ---------------------------------------------------------

// A line as the console sends it: code page 437, CR LF.
const std::string kAccentedLine = "  1  M\x81LLER'S JOY  \xab  \xcd\xcd\r\n";
const std::string kAccentedText =
    "  1  M\xc3\xbcLLER'S JOY  \xc2\xbd  \xe2\x95\x90\xe2\x95\x90\r\n";

TEST(PrinterText, TheCodePageAsTheScreenShowsItLineEndsAsTheyAre) {
    EXPECT_EQ(reportAsUtf8(kAccentedLine), kAccentedText);
    EXPECT_EQ(reportAsUtf8(std::string("\x00\x0c\x7f\xff", 4)),
              std::string("\x00\x0c\xe2\x8c\x82\xc2\xa0", 7));
    EXPECT_EQ(reportAsUtf8(""), "");
}

TEST(PrinterText, AFileOrACommandGetsTheReportInUtf8) {
    TempFolder folder;
    const std::string file = folder / "report.txt";
    for (const std::string& setting : {file, "|cat > '" + file + "'"}) {
        SCOPED_TRACE(setting);
        fs::remove(file);
        const auto port = makePrinterPort(setting.c_str(), kPatient);
        EXPECT_EQ(printOnce(*port, kAccentedLine), std::nullopt);
        EXPECT_EQ(contents(file), kAccentedText);
    }
}

// A pseudo-terminal in raw mode is a character device that gives back what
// it was sent, as a printer on /dev/usb/lp0 would take it.
TEST(PrinterText, ACharacterDeviceGetsTheCodePageBytes) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios modes{};
    ASSERT_EQ(::tcgetattr(slave, &modes), 0);
    ::cfmakeraw(&modes);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &modes), 0);

    Noted noted;
    PathPrinterPort port(device, noted.limits);
    EXPECT_EQ(printOnce(port, kAccentedLine), std::nullopt);
    std::string got;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (got.size() < kAccentedLine.size() && ::poll(&ready, 1, 5000) > 0) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(slave);
    ::close(master);
    EXPECT_EQ(got, kAccentedLine);
}

// "-" writes to descriptor 1 whatever it is: a socket cannot be opened again
// by name. It is never closed and its flags are left alone.
TEST(PrinterText, StandardOutputIsDescriptorOneAsItIs) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(pair[0], STDOUT_FILENO), STDOUT_FILENO);
    const int flagsBefore = ::fcntl(STDOUT_FILENO, F_GETFL);
    std::optional<std::string> first, second;
    Noted noted;
    {
        const auto port = makePrinterPort("-", noted.limits);
        first = printOnce(*port, kAccentedLine);
        second = printOnce(*port, "again\r\n");
    }
    const int flagsAfter = ::fcntl(STDOUT_FILENO, F_GETFL);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(pair[0]);

    EXPECT_EQ(first, std::nullopt);
    EXPECT_EQ(second, std::nullopt);
    EXPECT_EQ(noted.notes, std::vector<std::string>{});
    EXPECT_NE(flagsAfter, -1) << "descriptor 1 was closed";
    EXPECT_EQ(flagsAfter, flagsBefore);
    std::string got;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(pair[1]);
    EXPECT_EQ(got, kAccentedText + "again\r\n");
}

// Through the console --------------------------------------------------------

TEST(PrinterThroughConsole, PrintedLinesReachTheCommandAsOneJob) {
    TempFolder folder;
    const std::string file = folder / "console.txt";
    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    const auto port =
        makePrinterPort(("|{ cat; printf '#'; } >> '" + file + "'").c_str(), kPatient);
    {
        Console console(terminal, clock, *port);
        console.printText(OutputTarget::Printer, "RACE");
        console.endLine(OutputTarget::Printer);
        console.printInteger(OutputTarget::Printer, 7);
        console.endLine(OutputTarget::Printer);
        console.endPrintJob();
    }
    EXPECT_EQ(contents(file), "RACE\r\n 7 \r\n#");
    expectNoChildren();
}

}  // namespace
}  // namespace furlo::testing
