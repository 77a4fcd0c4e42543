#include "commands/environment.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "commands/program_name.h"
#include "journal/journal.h"
#include "platform/child_process.h"
#include "platform/curses_terminal.h"
#include "platform/signals.h"

namespace furlo {

namespace {

std::filesystem::path defaultStateFolder() {
    const std::filesystem::path home = homeFolder();
    return journalFolder(std::getenv("XDG_STATE_HOME"), home.empty() ? nullptr : home.c_str());
}

// Through stdio: <iostream> would cost every run the set-up of its streams
// and their locale.
int writeStandardOutput(std::string_view text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    return errno != 0 ? errno : -1;
}

// xdg-open in a session of its own, quiet, with the signals as a program expects them:
// a Control-C at the shell must not take the browser down, nor its words mix with ours.
// It may be the browser itself and live longer than the run: it is left to init, so
// that no zombie of it waits for the end.
bool openWithXdgOpen(const std::filesystem::path& file) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
        return false;
    const std::optional<std::string> program = findOnPath("xdg-open");
    if (!program) return false;
    ChildStart opener;
    opener.program = *program;
    opener.arguments = {"xdg-open", file.string()};
    opener.group = ChildStart::Group::Session;
    opener.leftToInit = true;
    return startChild(opener).error == 0;
}

// The answers file read with the run's signals noted, so that Control-C
// while its lines are waited for is an end of the program's own.
ReadAnswers readWatched(const std::string& file) {
    SignalWatch signals;
    const auto cut = [&]() -> std::optional<ProgramEnd> {
        try {
            signals.checkEnds();
        } catch (const ProgramEnd& ended) {
            return ended;
        }
        if (signals.takeInterrupt())
            return ProgramEnd{kExitStop, "furlomatic: *Break* while waiting for the answers of " +
                                             (file == "-" ? std::string(kStandardInput) : file)};
        return std::nullopt;
    };
    std::optional<ProgramEnd> end;
    ReadAnswers read = readAnswersFile(file, [&](int fd) {
        pollfd ready{fd, POLLIN, 0};
        for (;;) {
            if (signals.poll(&ready, 1, nullptr) >= 0 || errno != EINTR) return true;
            if ((end = cut())) return false;
            (void)signals.takeResize();
        }
    });
    // One that came while a plain file was read ends the run all the same.
    if (!end) end = cut();
    if (end) throw *end;
    return read;
}

}  // namespace

Environment processEnvironment(Clock& clock, std::string_view argv0) {
    Environment env;
    env.stateFolder = defaultStateFolder();
    env.program = programCommand({.devScript = std::getenv("FURLOMATIC_DEV"),
                                  .argv0 = argv0,
                                  .path = std::getenv("PATH"),
                                  .self = "/proc/self/exe"});
    if (const char* printer = std::getenv("FURLOMATIC_PRINTER")) env.printer = printer;
    if (const char* notes = std::getenv("FURLOMATIC_NOTES"))
        env.notes = std::string_view(notes) != "0";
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
    env.withSignals = [](PrinterLimits& limits, const Environment::WithSignals& run) {
        SignalWatch signals;
        limits.signals = &signals;
        WebSignals lent;
        lent.wakeFd = signals.wakeFd();
        lent.checkEnds = [&signals] {
            // No terminal to fit to a new size: a resize is let go.
            (void)signals.takeResize();
            signals.checkEnds();
        };
        lent.takeInterrupt = [&signals] { return signals.takeInterrupt(); };
        run(lent);
    };
    env.openInBrowser = openWithXdgOpen;
    env.sayNow = [](std::string_view line) {
        const std::string text = std::string(line) + '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    };
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
        env.runtimeFolder = runtime;
    env.openPrinter = [](const char* setting, const PrinterLimits& limits) {
        return makePrinterPort(setting, limits);
    };
    env.readAnswers = readWatched;
    env.writeOut = writeStandardOutput;
    return env;
}

}  // namespace furlo
