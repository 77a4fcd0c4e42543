#include "commands/environment.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "commands/program_name.h"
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

// Where a program named alone is found on $PATH, searched here: between fork
// and exec only what is safe in a child of a threaded process may run.
std::optional<std::string> onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        std::string candidate = std::string(dir.empty() ? "." : dir) + '/' + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

// xdg-open in a session of its own, quiet, with the signals as a program expects them:
// a Control-C at the shell must not take the browser down, nor its words mix with ours.
// It may be the browser itself and live longer than the run: it is started as a
// grandchild, left to init, so that no zombie of it waits for the end; the child
// between is reaped by its own pid at once, and no other child's status is taken.
bool openWithXdgOpen(const std::filesystem::path& file) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0'))
        return false;
    const std::optional<std::string> program = onPath("xdg-open");
    if (!program) return false;
    std::string path = file.string();
    char name[] = "xdg-open";
    char* argv[] = {name, path.data(), nullptr};
    const sigset_t defaults = signalsIgnoredByTheRun();
    // The grandchild's exec closes it; an errno written to it is a failed start.
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0) return false;
    // No handler of the run's may run in the children before their signals are plain.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(told[0]);
        const auto fail = [&] {
            const int failed = errno;
            (void)!::write(told[1], &failed, sizeof failed);
            ::_exit(127);
        };
        if (::setsid() < 0) fail();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) fail();
        if (grandchild > 0) ::_exit(0);
        for (int signal = 1; signal < NSIG; ++signal) {
            struct sigaction now {};
            if (signal == SIGKILL || signal == SIGSTOP || ::sigaction(signal, nullptr, &now) != 0)
                continue;
            if (sigismember(&defaults, signal) == 1 || now.sa_handler != SIG_IGN) {
                struct sigaction plain {};
                plain.sa_handler = SIG_DFL;
                ::sigaction(signal, &plain, nullptr);
            }
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
            if (null > STDERR_FILENO) ::close(null);
        }
        ::execve(program->c_str(), argv, environ);
        fail();
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child < 0) {
        ::close(told[0]);
        ::close(told[1]);
        return false;
    }
    ::close(told[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    int failed = 0;
    ssize_t got = 0;
    while ((got = ::read(told[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    ::close(told[0]);
    return got == 0;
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
