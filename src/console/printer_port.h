// The printer seam: open, write bytes, end a job, close. The real ports are
// devices, files and commands; tests use a recording printer.
#pragma once

#include <stdexcept>
#include <string_view>

namespace furlo {

// A printer failure; what() is one of the six device messages.
class PrinterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kDeviceUnavailable = "Device unavailable";
inline constexpr std::string_view kDeviceTimeout = "Device timeout";
inline constexpr std::string_view kOutOfPaper = "Out of paper";
inline constexpr std::string_view kDeviceFault = "Device fault";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kDeviceIoError = "Device I/O error";

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Each may throw PrinterError. `open` comes before the first write and again
    // after a `close`.
    virtual void open() = 0;
    virtual void write(std::string_view bytes) = 0;
    // The end of one report: a spooled job is handed over here.
    virtual void endJob() = 0;
    // Never throws; a port may be opened again afterwards.
    virtual void close() noexcept = 0;
};

}  // namespace furlo
