// How a run ends: every orderly end unwinds to main as ProgramEnd, carrying
// the exit status and, for ends that are not the dialogue's own, a line for
// stderr.
#pragma once

#include <string>

namespace furlo {

struct ProgramEnd {
    int status = 0;
    std::string reason;
};

inline constexpr int kExitFarewell = 0;
inline constexpr int kExitStop = 1;          // stopWithError, *Break*
inline constexpr int kExitUsage = 2;         // a bad argument, no usable terminal to run on
inline constexpr int kExitEndOfInput = 3;    // the keyboard's input ended
inline constexpr int kExitInternal = 70;     // an internal failure (EX_SOFTWARE)
inline constexpr int kExitHangup = 129;      // terminal lost, SIGHUP
inline constexpr int kExitQuit = 131;        // SIGQUIT
inline constexpr int kExitTerminated = 143;  // SIGTERM

}  // namespace furlo
