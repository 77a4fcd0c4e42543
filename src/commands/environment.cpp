#include "commands/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "journal/journal.h"
#include "platform/curses_terminal.h"
#include "platform/signals.h"

namespace furlo {

namespace {

std::filesystem::path defaultStateFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    }
    return journalFolder(std::getenv("XDG_STATE_HOME"), home);
}

// Through stdio: <iostream> would cost every run the set-up of its streams
// and their locale.
int writeStandardOutput(std::string_view text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    return errno != 0 ? errno : -1;
}

}  // namespace

Environment processEnvironment(Clock& clock) {
    Environment env;
    env.stateFolder = defaultStateFolder();
    if (const char* printer = std::getenv("FURLOMATIC_PRINTER")) env.printer = printer;
    env.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
    env.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0;
    env.started = std::chrono::system_clock::now();
    env.clock = &clock;
    env.onTerminal = [](Clock& runClock, PrinterLimits& limits,
                        const Environment::Dialogue& dialogue) {
        SignalWatch signals;
        CursesTerminal terminal(runClock, signals);
        // A print job that hangs must not keep a signal from ending the run.
        limits.signals = &signals;
        return dialogue(terminal);
    };
    env.openPrinter = [](const char* setting, const PrinterLimits& limits) {
        return makePrinterPort(setting, limits);
    };
    env.writeOut = writeStandardOutput;
    return env;
}

}  // namespace furlo
