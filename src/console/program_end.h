// How a run ends, and how it unwinds. Every orderly end unwinds to main as
// ProgramEnd, carrying the exit status and, for ends that are not the
// dialogue's own, a line for stderr. Any answer may also unwind as TakeBack:
// the user took an answer back, and the run is rebuilt up to that question.
#pragma once

#include <string>

namespace furlo {

struct ProgramEnd {
    int status = 0;
    std::string reason;
};

// Not an error, so not a std::exception: nothing but the run's loop catches it.
struct TakeBack {};

inline constexpr int kExitFarewell = 0;
inline constexpr int kExitStop = 1;          // stopWithError, *Break*
inline constexpr int kExitUsage = 2;         // a bad argument, no usable terminal to run on
inline constexpr int kExitEndOfInput = 3;    // the keyboard's input ended
inline constexpr int kExitInternal = 70;     // an internal failure (EX_SOFTWARE)
inline constexpr int kExitHangup = 129;      // terminal lost, SIGHUP
inline constexpr int kExitQuit = 131;        // SIGQUIT
inline constexpr int kExitTerminated = 143;  // SIGTERM

}  // namespace furlo
