// furlomatic: the handicapping dialogue on the terminal. Options answer
// without touching the terminal; the dialogue needs one on both standard
// streams, but for an answers file played with no screen.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/race_card.h"
#include "console/console.h"
#include "console/program_end.h"
#include "flow/driver.h"
#include "journal/answers_file.h"
#include "journal/journal.h"
#include "journal/no_screen.h"
#include "journal/session.h"
#include "platform/curses_terminal.h"
#include "platform/printer_devices.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: furlomatic [--resume [FILE] | --answers FILE] [--no-journal]\n"
    "       furlomatic --help | --version\n"
    "\n"
    "Handicaps horse races at the terminal. You answer the program's questions\n"
    "about each horse from its printed past performances: a fixed interview on\n"
    "current form, the Ability Points of the past races you choose to rate, and\n"
    "its Early Speed Points. At the end of each race the horses are listed in a\n"
    "results table, which can be printed.\n"
    "\n"
    "Every question is answered by typing a line and pressing Enter. Yes/no\n"
    "questions count only the one letter they test (y/Y or n/N); anything else,\n"
    "an empty line included, takes the other branch. Times are typed in seconds\n"
    "and fifths: 46.3 is 46 3/5 seconds. Escape takes back the last answer, to\n"
    "be edited and given again. Control-C stops the program.\n"
    "\n"
    "Every answer is kept in a journal as it is given, in\n"
    "$XDG_STATE_HOME/furlomatic/ (~/.local/state/furlomatic/ when unset), one\n"
    "answer a line; a journal is an answers file.\n"
    "\n"
    "Printing goes where FURLOMATIC_PRINTER says:\n"
    "  FURLOMATIC_PRINTER=$HOME/races.txt     append to a file (or write a device)\n"
    "  FURLOMATIC_PRINTER='|lp -d NAME'        run a command for each report\n"
    "  FURLOMATIC_PRINTER=-                    standard output (no screen only)\n"
    "  unset                                   /dev/lp0 when present, else lp\n"
    "\n"
    "Options:\n"
    "  --resume [FILE]   take up the newest unfinished run (or that journal)\n"
    "  --answers FILE    play an answers file, then go on at the terminal; with\n"
    "                    standard output not a terminal, play it with no screen\n"
    "  --no-journal      keep no journal of this run\n"
    "  --help            show this text and exit\n"
    "  --version         show the version and exit\n";

// A line on stderr, in one write. Through stdio: <iostream> would cost every
// run the set-up of its streams and their locale.
void say(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Text for stdout; a stdout that cannot take it (full, closed) is a failure
// said on stderr, not a silent success.
int writeOut(std::string_view text, std::string_view what) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    const int error = errno;
    say("furlomatic: cannot write the " + std::string(what) + ": " +
        (error != 0 ? std::strerror(error) : "output error"));
    return furlo::kExitStop;
}

struct Options {
    bool resume = false;
    std::string resumeFile;  // empty: the newest unfinished run
    bool answers = false;
    std::string answersFile;
    bool noJournal = false;
};

// Reads the dialogue's arguments; a line for stderr when they cannot be.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--resume" && !options.resume) {
            options.resume = true;
            if (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--")
                options.resumeFile = argv[++i];
        } else if (arg == "--answers" && !options.answers) {
            if (i + 1 >= argc) return "furlomatic: --answers needs the answers file";
            options.answers = true;
            options.answersFile = argv[++i];
        } else if (arg == "--no-journal") {
            options.noJournal = true;
        } else {
            return "furlomatic: unknown argument '" + std::string(arg) +
                   "' (try furlomatic --help)";
        }
    }
    if (options.resume && options.answers)
        return "furlomatic: --resume and --answers do not go together";
    return std::nullopt;
}

std::filesystem::path defaultJournalFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        if (const passwd* user = ::getpwuid(::getuid())) home = user->pw_dir;
    }
    return furlo::journalFolder(std::getenv("XDG_STATE_HOME"), home);
}

// Everything the run is started from, made before the terminal is touched.
struct Start {
    std::unique_ptr<furlo::Journal> journal;
    std::vector<std::string> resumed;
    std::vector<std::string> answers;
    bool noScreen = false;
    std::string titleNotice;
    std::string resumeCommand = "furlomatic --resume";
};

std::optional<std::string> prepare(const Options& options, Start& start) {
    const std::filesystem::path folder = defaultJournalFolder();
    if (options.answers) {
        furlo::ReadAnswers read = furlo::readAnswersFile(options.answersFile);
        if (!read.error.empty()) return "furlomatic: " + read.error;
        start.answers = std::move(read.lines);
        start.noScreen = !::isatty(STDOUT_FILENO);
    }
    if (options.resume) {
        std::filesystem::path path = options.resumeFile;
        if (path.empty()) {
            const std::optional<std::filesystem::path> newest =
                folder.empty() ? std::nullopt : furlo::newestUnheldJournal(folder);
            if (!newest)
                return "furlomatic: there is no unfinished card to take up in " +
                       (folder.empty() ? std::string("the journal folder") : folder.string());
            path = *newest;
        } else if (furlo::isFinishedJournalName(path.filename().string())) {
            return "furlomatic: " + path.string() +
                   " is a finished card: furlomatic --answers plays it again";
        } else if (path.parent_path() != folder || !furlo::isUnfinishedJournalName(
                                                       path.filename().string())) {
            start.resumeCommand += " " + path.string();
        }
        std::string error;
        start.journal = furlo::Journal::takeUp(path, start.resumed, error);
        if (!start.journal) return "furlomatic: " + error;
    } else {
        if (!folder.empty() && furlo::newestUnheldJournal(folder))
            start.titleNotice = furlo::kUnfinishedCardNotice;
        // A run played with no screen is a report, not a card to take up.
        if (!start.noScreen)
            start.journal =
                std::make_unique<furlo::Journal>(folder, std::chrono::system_clock::now());
    }
    if (start.noScreen) return std::nullopt;
    if (!furlo::standardStreamsAreTerminals())
        return "Furlomatic needs an interactive terminal: standard input and output must both "
               "be one.";
    const char* printer = std::getenv("FURLOMATIC_PRINTER");
    if (printer != nullptr && std::string_view(printer) == "-")
        return "furlomatic: FURLOMATIC_PRINTER=- sends the reports to standard output, which is "
               "the screen here: name a file or a command instead";
    return std::nullopt;
}

// Runs the dialogue on `terminal`; the status and the line for stderr.
furlo::ProgramEnd runOn(furlo::Terminal& terminal, furlo::Clock& clock,
                        furlo::PrinterPort& printer, furlo::Session& session,
                        const std::string& titleNotice) {
    furlo::Console console(terminal, clock, printer, &session);
    furlo::RaceCard card;
    try {
        session.run(console, [&] {
            card = furlo::RaceCard{};
            furlo::runFurlomatic(console, card, titleNotice);
        });
    } catch (const furlo::ProgramEnd& end) {
        return end;
    }
    return {furlo::kExitInternal, "furlomatic: the dialogue ended without an end"};
}

int runDialogue(const Options& options, Start& start) {
    // With --no-journal a resumed journal is still held, so that no other run takes it
    // up meanwhile, but nothing is written to it.
    furlo::Journal* journal = options.noJournal ? nullptr : start.journal.get();
    furlo::Session session(journal);
    if (!start.resumed.empty()) session.resume(start.resumed);
    if (options.answers) session.play(std::move(start.answers), options.answersFile, start.noScreen);

    furlo::ProgramEnd end;
    try {
        furlo::SteadyClock clock;
        if (start.noScreen) {
            // Print jobs must be waited for, whatever the parent left SIGCHLD as.
            std::signal(SIGCHLD, SIG_DFL);
            std::unique_ptr<furlo::PrinterPort> printer =
                furlo::makePrinterPort(std::getenv("FURLOMATIC_PRINTER"));
            furlo::NoScreen screen;
            end = runOn(screen, clock, *printer, session, start.titleNotice);
        } else {
            furlo::SignalWatch signals;
            furlo::CursesTerminal terminal(clock, signals);
            // A print job that hangs must not keep a signal from ending the run.
            furlo::PrinterLimits limits;
            limits.interrupted = [&signals] { signals.checkEnds(); };
            std::unique_ptr<furlo::PrinterPort> printer =
                furlo::makePrinterPort(std::getenv("FURLOMATIC_PRINTER"), limits);
            end = runOn(terminal, clock, *printer, session, start.titleNotice);
        }
        // The terminal is restored here, so that what follows is readable.
    } catch (const furlo::ProgramEnd& early) {
        end = early;
    } catch (const std::exception& failure) {
        end = {furlo::kExitInternal, std::string("furlomatic: ") + failure.what()};
    }
    if (journal != nullptr && end.status == furlo::kExitFarewell) journal->finish();
    if (!end.reason.empty()) say(end.reason);
    if (end.status == furlo::kExitFarewell && session.firstUnplayedLine() != 0)
        say("furlomatic: " + options.answersFile + ':' +
            std::to_string(session.firstUnplayedLine()) +
            ": the card ended at its farewell; the lines from here on were not played");
    if (journal != nullptr && !journal->failure().empty()) {
        say("furlomatic: the answers were not kept: " + journal->failure());
    } else if (journal != nullptr && journal->kept() && end.status != furlo::kExitFarewell) {
        // After a hangup too: stderr may be a file; a lost terminal takes nothing.
        say("furlomatic: the card is kept: " + start.resumeCommand + " takes it up again.");
    }
    return end.status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view only = argv[1];
        if (only == "--help") return writeOut(kUsage, "usage");
        if (only == "--version") return writeOut("Furlomatic 1.4\n", "version");
    }
    Options options;
    if (std::optional<std::string> wrong = parseOptions(argc, argv, options)) {
        say(*wrong);
        return furlo::kExitUsage;
    }
    Start start;
    if (std::optional<std::string> refused = prepare(options, start)) {
        say(*refused);
        return furlo::kExitUsage;
    }
    return runDialogue(options, start);
}
