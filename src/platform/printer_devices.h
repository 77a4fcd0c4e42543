// The real printer ports: a path (a device or a file, appended to), standard
// output, and a command that takes each report on its standard input as one
// job, and the choice among them made from the setting FURLOMATIC_PRINTER.
// The console sends code page 437; where the report becomes text (a file, a
// pipe, a command) it is written in UTF-8 as the screen shows it, and a
// character device, a printer, gets the code page's bytes.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/printer_port.h"
#include "platform/steady_clock.h"

namespace furlo {

class SignalWatch;

// How long a port waits before it calls the printer stuck, what ends a wait,
// and who is told why a print failed.
struct PrinterLimits {
    // A write that makes no progress for this long.
    std::chrono::milliseconds stall{5000};
    // A job's command that has not finished this long after its input ended.
    std::chrono::milliseconds finish{10000};
    // The run's watch, when it has one: an end it notes ends any wait (a
    // running job is killed first). Without one the signals keep their own
    // dispositions.
    SignalWatch* signals = nullptr;
    // The limits' time; the steady clock when none.
    Clock* clock = nullptr;
    // How the port waits for its descriptors, as poll(2) does, at most `left`
    // on the limits' clock: the terminal's own wait, so that it goes on
    // serving (a web terminal's pages) while a job is waited for. None: a
    // plain poll, which the watch's signals cut short.
    std::function<int(pollfd* fds, nfds_t count, Duration left)> wait;
    // Told of each failure, once, in words for stderr: the destination and
    // what the system said (for a command, how it ended, then the last lines
    // it wrote on its stderr). The screen shows only the device message.
    std::function<void(std::string note)> failed;
    // Told where the reports that went out whole went, in words for stderr:
    // each one a command answered on its standard output (lp's request id),
    // with the answer as it gave it; the others counted, when the port closes.
    std::function<void(std::string note)> printed;
};

// The report's bytes as text: the code page's characters in UTF-8, the line
// ends (and any other control byte) as they are.
std::string reportAsUtf8(std::string_view cp437);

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
    // Descriptor 1 as it is, whatever it is (a socket cannot be opened again
    // by name); never closed, its flags never changed.
    static std::unique_ptr<PathPrinterPort> standardOutput(PrinterLimits limits = {});
    ~PathPrinterPort() override;
    PathPrinterPort(const PathPrinterPort&) = delete;
    PathPrinterPort& operator=(const PathPrinterPort&) = delete;

    void open() override;
    void write(std::string_view bytes) override;
    void endJob() override;
    void close() noexcept override;

private:
    [[noreturn]] void fail(int error);

    std::string path_;
    PrinterLimits limits_;
    SteadyClock steady_;
    PathCreation creation_;
    int fd_ = -1;
    bool borrowed_ = false;  // standard output's descriptor
    bool parallelPort_ = false;
    bool text_ = false;     // not a character device: UTF-8
    bool inJob_ = false;    // a report is being written
    int quietReports_ = 0;  // printed since the port opened, not yet told
};

// What a job writes on one of its outputs: read whenever a port waits, so
// that the pipe never fills up, and its end kept for the notes.
struct JobOutput {
    static constexpr std::size_t kKept = 2048;  // bytes of the tail, at most
    int fd = -1;
    std::string tail;
    bool cut = false;  // the tail lost its beginning
};

// Its standard error, for the note of a failure, and its standard output, for
// the note of a report printed.
struct JobOutputs {
    JobOutput said;
    JobOutput answered;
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
    void send(std::string_view bytes);
    void finishJob();
    [[noreturn]] void fail(std::string_view message, std::string_view reason);
    [[noreturn]] void abandon(std::string_view message, std::string_view reason);
    void killJob() noexcept;
    void closeJob() noexcept;

    std::string program_;
    std::vector<std::string> arguments_;
    std::string name_;  // as the notes call it
    PrinterLimits limits_;
    SteadyClock steady_;
    pid_t child_ = -1;
    int input_ = -1;
    JobOutputs output_;
    int quietReports_ = 0;           // printed without an answer, not yet told
    std::optional<int> waitStatus_;  // none: lost, SIGCHLD was ignored
};

// The destination named by the setting FURLOMATIC_PRINTER (nullptr or empty =
// unset): "|command" runs the command through the shell, "-" is standard
// output, anything else is a path. Unset: /dev/lp0 when it exists, else `lp`
// found on PATH, else a port whose open reports "Device unavailable".
std::unique_ptr<PrinterPort> makePrinterPort(const char* setting, PrinterLimits limits = {});

}  // namespace furlo
