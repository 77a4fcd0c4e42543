// The real printer ports: a path (a device or a file, appended to) and a
// command that takes each report on its standard input as one job, and the
// choice among them made from the setting FURLOMATIC_PRINTER.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/printer_port.h"

namespace furlo {

// How long a port waits before it calls the printer stuck.
struct PrinterLimits {
    // A write that makes no progress for this long.
    std::chrono::milliseconds stall{5000};
    // A job's command that has not finished this long after its input ended.
    std::chrono::milliseconds finish{10000};
    // Asked again and again while a port waits; it may throw to end the wait
    // (the run ending on a signal), and a running job is killed first.
    std::function<void()> interrupted;
};

// The device message for a failed system call.
std::string_view printerMessageForErrno(int error);

// The device message for a parallel port's status byte (LPGETSTATUS), or
// nothing when the printer signals no error.
std::optional<std::string_view> printerMessageForStatus(int status);

// Whether a path port makes its file when the path names nothing yet.
enum class PathCreation { CreateFile, ExistingOnly };

// Bytes appended to a file (created 0666 & umask when absent) or written to a
// device as they come; a parallel-port device is asked for its status.
class PathPrinterPort final : public PrinterPort {
public:
    explicit PathPrinterPort(std::string path, PrinterLimits limits = {},
                             PathCreation creation = PathCreation::CreateFile);
    ~PathPrinterPort() override;
    PathPrinterPort(const PathPrinterPort&) = delete;
    PathPrinterPort& operator=(const PathPrinterPort&) = delete;

    void open() override;
    void write(std::string_view bytes) override;
    void endJob() override {}
    void close() noexcept override;

private:
    [[noreturn]] void fail(int error);

    std::string path_;
    PrinterLimits limits_;
    PathCreation creation_;
    int fd_ = -1;
    bool parallelPort_ = false;
};

// One process per report: started at open (or at the first write after a job
// ended), fed the bytes on its standard input, waited for at the job's end.
// `program` is run as it is, with `arguments` as its argument vector.
class CommandPrinterPort final : public PrinterPort {
public:
    CommandPrinterPort(std::string program, std::vector<std::string> arguments,
                       PrinterLimits limits = {});
    // The command line run by /bin/sh -c.
    static std::unique_ptr<CommandPrinterPort> shell(std::string commandLine,
                                                     PrinterLimits limits = {});
    ~CommandPrinterPort() override;
    CommandPrinterPort(const CommandPrinterPort&) = delete;
    CommandPrinterPort& operator=(const CommandPrinterPort&) = delete;

    void open() override;
    void write(std::string_view bytes) override;
    void endJob() override;
    void close() noexcept override;

private:
    void start();
    void finishJob();
    [[noreturn]] void abandon(std::string_view message);
    void killJob() noexcept;

    std::string program_;
    std::vector<std::string> arguments_;
    PrinterLimits limits_;
    pid_t child_ = -1;
    int input_ = -1;
};

// The destination named by the setting FURLOMATIC_PRINTER (nullptr or empty =
// unset): "|command" runs the command through the shell, anything else is a
// path. Unset: /dev/lp0 when it exists, else `lp` found on PATH, else a port
// whose open reports "Device unavailable".
std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterLimits limits = {});

}  // namespace furlo
