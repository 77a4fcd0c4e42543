// The seams between the console and the outside world: the terminal that
// shows the screen model and delivers keys, the clock, and the printer port.
// Real implementations talk to ncurses, the steady clock and printer devices;
// tests use a scripted terminal, a virtual clock and a recording printer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace furlo {

struct Screen;

// One key as the console sees it. Characters arrive already translated to
// their code page 437 byte.
struct Key {
    enum class Kind : std::uint8_t {
        Char,       // a printable character, `ch` holds its code page 437 byte
        Enter,
        Backspace,
        Delete,
        Left,
        Right,
        Home,
        End,
        Break,      // Control-C
        Refused,    // a character with no code page 437 form: beeped at, never stored
        Other,      // cursor, function and other control keys
    };
    Kind kind = Kind::Other;
    unsigned char ch = 0;

    static Key character(unsigned char c) { return {Kind::Char, c}; }
    static Key of(Kind k) { return {k, 0}; }
    bool operator==(const Key&) const = default;
};

// Monotonic time since an arbitrary start.
using Duration = std::chrono::nanoseconds;

// The PC timer tick: 1193182 / 65536 ticks per second, about 18.2.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<65536, 1193182>>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() = 0;
};

class Terminal {
public:
    virtual ~Terminal() = default;
    // Make the terminal show the model, cursor included. Called before every wait.
    virtual void show(const Screen& screen) = 0;
    // Next key, waiting until `deadline` on the console's clock (forever when
    // empty). Empty result: the deadline passed with no key. Keys are handed out
    // in the order typed. Ends of the run (lost terminal, signals, end of input)
    // are thrown as ProgramEnd.
    virtual std::optional<Key> readKey(std::optional<Duration> deadline) = 0;
    virtual void beep() = 0;
};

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

// Every orderly end of the run unwinds to main as this, carrying the exit
// status and, for ends that are not the dialogue's own, a line for stderr.
struct ProgramEnd {
    int status = 0;
    std::string reason;
};

// Exit statuses of the ends that are not the dialogue's own.
inline constexpr int kExitStop = 1;          // stopWithError, *Break*
inline constexpr int kExitEndOfInput = 3;    // the keyboard's input ended
inline constexpr int kExitHangup = 129;      // terminal lost, SIGHUP
inline constexpr int kExitTerminated = 143;  // SIGTERM

}  // namespace furlo
