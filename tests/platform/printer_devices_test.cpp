#include "platform/printer_devices.h"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "console/console.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Room for a loaded machine where the job is expected to go through, and
// short limits where the test waits for a timeout.
const PrinterLimits kPatient{milliseconds(10'000), milliseconds(20'000), {}};
const PrinterLimits kImpatient{milliseconds(300), milliseconds(1000), {}};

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
        {ENOENT, kDeviceUnavailable}, {ENODEV, kDeviceUnavailable}, {ENXIO, kDeviceUnavailable},
        {ENOTDIR, kDeviceUnavailable}, {EISDIR, kDeviceUnavailable}, {EACCES, kPermissionDenied},
        {EPERM, kPermissionDenied},   {EROFS, kPermissionDenied},   {EBUSY, kPermissionDenied},
        {ETIMEDOUT, kDeviceTimeout},  {EAGAIN, kDeviceTimeout},     {ENOSPC, kOutOfPaper},
        {EIO, kDeviceIoError},        {EPIPE, kDeviceIoError},      {EINVAL, kDeviceIoError},
        {EBADF, kDeviceIoError},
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
        {0x98, std::nullopt},      // ready
        {0x18, std::nullopt},      // busy printing
        {0x38, std::nullopt},      // paper line up but no error signalled
        {0x30, kOutOfPaper},       // error with paper out
        {0x20, kOutOfPaper},       // paper out wins over off line
        {0x00, kDeviceTimeout},    // off line or switched off
        {0x80, kDeviceTimeout},
        {0x10, kDeviceFault},      // on line, error, paper present
        {0x90, kDeviceFault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printerMessageForStatus(c.status), c.message) << "status 0x" << std::hex << c.status;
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
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    TempFolder folder;
    const std::string file = folder / "locked.txt";
    writeFile(file, "");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    PathPrinterPort port(file);
    EXPECT_EQ(failureOf([&] { port.open(); }), kPermissionDenied);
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
    PathPrinterPort stuck(fifo, kImpatient);
    stuck.open();
    EXPECT_EQ(failureOf([&] { stuck.write(kMegabyte); }), kDeviceTimeout);
    stuck.close();
    ::close(reader);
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
    port->write(std::string("\x00\xff\r\n", 4));
    port->endJob();
    port->write("two\r\n");
    port->endJob();
    EXPECT_EQ(contents(file), std::string("one\r\n\x00\xff\r\n#two\r\n#", 16));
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
    struct sigaction ignoring {}, saved{};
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
    const auto port = CommandPrinterPort::shell("sleep 30", kImpatient);
    port->open();
    EXPECT_EQ(failureOf([&] { port->write(kMegabyte); }), kDeviceTimeout);
    port->close();
    expectNoChildren();
    // Not a speed check: waiting for the command would take its full 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(CommandPrinter, ACommandThatNeverFinishesTimesOutAtTheJobEnd) {
    const auto port = CommandPrinterPort::shell("cat > /dev/null; sleep 30", kImpatient);
    port->open();
    port->write("line\r\n");
    EXPECT_EQ(failureOf([&] { port->endJob(); }), kDeviceTimeout);
    port->close();
    expectNoChildren();
}

TEST(CommandPrinter, TheRunEndingWhileAJobHangsKillsTheJob) {
    struct RunEnds {};
    for (const char* command : {"sleep 30", "cat > /dev/null; sleep 30"}) {
        SCOPED_TRACE(command);
        int asked = 0;
        PrinterLimits limits = kPatient;
        limits.interrupted = [&asked] {
            if (++asked == 5) throw RunEnds{};
        };
        const auto port = CommandPrinterPort::shell(command, limits);
        port->open();
        port->write("line\r\n");
        EXPECT_THROW(port->endJob(), RunEnds);
        EXPECT_EQ(asked, 5);
        expectNoChildren();
        port->close();
    }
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
    const auto command = CommandPrinterPort::shell("ls -l /proc/$$/fd > '" + listing + "'", kPatient);
    command->open();
    command->endJob();
    path.close();
    const std::string fds = contents(listing);
    EXPECT_NE(fds, "");
    EXPECT_EQ(fds.find(file), std::string::npos) << fds;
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

// Through the console --------------------------------------------------------

TEST(PrinterThroughConsole, PrintedLinesReachTheCommandAsOneJob) {
    TempFolder folder;
    const std::string file = folder / "console.txt";
    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    const auto port = makePrinterPort(("|{ cat; printf '#'; } >> '" + file + "'").c_str(), kPatient);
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
