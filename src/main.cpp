// furlomatic: the handicapping dialogue on the terminal. Options answer
// without touching the terminal; the dialogue needs one on both standard
// streams, but for an answers file played with no screen.
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/kept_cards.h"
#include "cards/results.h"
#include "cards/whole_file.h"
#include "cards/workbook.h"
#include "console/program_end.h"
#include "journal/answers_file.h"
#include "journal/journal.h"
#include "journal/no_screen.h"
#include "flow/screens.h"
#include "program/options.h"
#include "program/playback.h"
#include "program/program.h"
#include "platform/curses_terminal.h"
#include "platform/printer_devices.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"

namespace {

using furlo::Options;

constexpr std::string_view kUsage =
    "Usage: furlomatic [--resume [FILE] | --answers FILE] [--no-journal]\n"
    "                  [--printer DEST]\n"
    "       furlomatic --list\n"
    "       furlomatic --results [--json | --xlsx] [--output OUT] [FILE...]\n"
    "       furlomatic -h | --help | -V | --version\n"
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
    "Printing goes where --printer DEST or else FURLOMATIC_PRINTER says:\n"
    "  FURLOMATIC_PRINTER=$HOME/races.txt     append to a file (or write a device)\n"
    "  FURLOMATIC_PRINTER='|lp -d NAME'        run a command for each report\n"
    "  FURLOMATIC_PRINTER=-                    standard output (no screen only)\n"
    "  unset                                   /dev/lp0 when present, else lp\n"
    "\n"
    "Options:\n"
    "  --resume [FILE]   take up the newest unfinished run (or that journal;\n"
    "                    also --resume=FILE)\n"
    "  --answers FILE    play an answers file, then go on at the terminal; with\n"
    "                    standard output not a terminal, play it with no screen\n"
    "                    (also --answers=FILE; - reads standard input)\n"
    "  --no-journal      keep no journal of this run\n"
    "  --printer DEST    print there (the values of FURLOMATIC_PRINTER)\n"
    "  --list            list the kept cards, newest first\n"
    "  --results [FILE...]  the results of the races completed in each file (the\n"
    "                    newest kept card when none is given) as CSV for a\n"
    "                    spreadsheet; with --json, as JSON; with --xlsx, as a\n"
    "                    workbook (a sheet of every horse, a sheet per card\n"
    "                    with a chart of each race)\n"
    "  -o, --output OUT  with --results, write OUT (whole or not at all) instead\n"
    "                    of standard output\n"
    "  -h, --help        show this text and exit\n"
    "  -V, --version     show the version and exit\n";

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
    std::vector<std::string> questions;
    bool noScreen = false;
    std::string titleNotice;
    std::filesystem::path folder;  // where a bare --resume looks
};

// A file as messages name it: "-" is standard input.
std::string fileName(const std::string& file) {
    return file == "-" ? std::string(furlo::kStandardInput) : file;
}

std::string answersName(const Options& options) { return fileName(options.answersFile); }

// The state folder as messages name it.
std::string folderName(const std::filesystem::path& folder) {
    return folder.empty() ? std::string("the state folder") : folder.string();
}

// Where the reports go: --printer, else FURLOMATIC_PRINTER; null when unset.
const char* printerSetting(const Options& options) {
    return options.printerGiven ? options.printer.c_str() : std::getenv("FURLOMATIC_PRINTER");
}

// A file is played with no screen before anything of it is shown, printed or
// taken up: a line out of step with the questions refuses it. The lines the
// dialogue refused are said now, as they were when the file was made.
std::optional<std::string> checkAnswers(const furlo::ReadAnswers& file, const std::string& name) {
    if (!file.error.empty()) return "furlomatic: " + file.error;
    const furlo::Playback check = furlo::playWithNoScreen(file, name);
    if (check.end.status == furlo::kExitUsage) return check.end.reason;
    for (const std::string& refusal : check.refusals) say("furlomatic: " + refusal);
    return std::nullopt;
}

// --resume alone found nothing free to take up in `folder`: why.
std::string nothingToResume(const std::filesystem::path& folder) {
    const std::string none = "furlomatic: there is no unfinished card to take up in ";
    if (folder.empty()) return none + "the journal folder";
    const std::vector<furlo::UnfinishedJournal> held = furlo::unfinishedJournals(folder);
    if (held.empty()) return none + folder.string();
    std::string names;
    for (const furlo::UnfinishedJournal& journal : held)
        names += (names.empty() ? "" : ", ") + journal.path.filename().string();
    return held.size() == 1
               ? "furlomatic: the unfinished card in " + folder.string() +
                     " is in use by another furlomatic: " + names
               : "furlomatic: the unfinished cards in " + folder.string() +
                     " are in use by other furlomatics: " + names;
}

std::optional<std::string> prepare(const Options& options, Start& start) {
    const std::filesystem::path folder = defaultJournalFolder();
    start.folder = folder;
    if (options.answers) {
        if (options.answersFile == "-" && ::isatty(STDOUT_FILENO))
            return "furlomatic: --answers - reads the answers from standard input, which is the "
                   "keyboard of the screen here: give a file, or play them with no screen "
                   "(furlomatic --answers - < card.txt > OUT)";
        furlo::ReadAnswers read = furlo::readAnswersFile(options.answersFile);
        if (!read.error.empty()) return "furlomatic: " + read.error;
        if (std::optional<std::string> wrong = checkAnswers(read, answersName(options))) return wrong;
        start.answers = std::move(read.lines);
        start.questions = std::move(read.questions);
        start.noScreen = !::isatty(STDOUT_FILENO);
    }
    if (options.resume) {
        std::filesystem::path path = options.resumeFile;
        if (path.empty()) {
            const std::optional<std::filesystem::path> newest =
                folder.empty() ? std::nullopt : furlo::newestUnheldJournal(folder);
            if (!newest) return nothingToResume(folder);
            path = *newest;
        } else if (furlo::isMarkedFinished(path.filename().string())) {
            return "furlomatic: " + path.string() +
                   " is a finished card: furlomatic --answers plays it again";
        }
        std::string error;
        start.journal = furlo::Journal::takeUp(path, start.resumed, error);
        if (!start.journal) return "furlomatic: " + error;
        if (std::optional<std::string> wrong =
                checkAnswers(furlo::readAnswersFile(path.string()), path.string()))
            return wrong;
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
        return "furlomatic: the dialogue needs an interactive terminal on standard input and "
               "output; to play an answers file with no screen, run furlomatic --answers FILE > OUT";
    const char* printer = printerSetting(options);
    if (printer != nullptr && std::string_view(printer) == "-")
        return "furlomatic: printing to - sends the reports to standard output, which is "
               "the screen here: name a file or a command instead";
    return std::nullopt;
}

// Runs the dialogue on `terminal`; the status and the line for stderr.
furlo::ProgramEnd runOn(furlo::Terminal& terminal, furlo::Clock& clock,
                        furlo::PrinterPort& printer, furlo::Journal* journal, Start& start,
                        const Options& options, int& firstUnplayedLine) {
    furlo::Program program(terminal, clock, printer, journal);
    if (!start.resumed.empty()) program.session().resume(start.resumed);
    if (options.answers)
        program.session().play(std::move(start.answers), answersName(options), start.noScreen,
                               std::move(start.questions));
    furlo::ProgramEnd end = program.run(start.titleNotice);
    firstUnplayedLine = program.session().firstUnplayedLine();
    return end;
}

int runDialogue(const Options& options, Start& start) {
    // With --no-journal a resumed journal is still held, so that no other run takes it
    // up meanwhile, but nothing is written to it.
    furlo::Journal* journal = options.noJournal ? nullptr : start.journal.get();

    furlo::ProgramEnd end;
    int firstUnplayedLine = 0;
    std::vector<std::string> printNotes;  // why each failed print failed, for the end
    try {
        furlo::SteadyClock clock;
        furlo::PrinterLimits limits;
        limits.clock = &clock;
        limits.failed = [&printNotes](std::string note) { printNotes.push_back(std::move(note)); };
        if (start.noScreen) {
            std::unique_ptr<furlo::PrinterPort> printer =
                furlo::makePrinterPort(printerSetting(options), limits);
            furlo::NoScreen screen;
            end = runOn(screen, clock, *printer, journal, start, options, firstUnplayedLine);
        } else {
            furlo::SignalWatch signals;
            furlo::CursesTerminal terminal(clock, signals);
            // A print job that hangs must not keep a signal from ending the run.
            limits.signals = &signals;
            std::unique_ptr<furlo::PrinterPort> printer =
                furlo::makePrinterPort(printerSetting(options), limits);
            end = runOn(terminal, clock, *printer, journal, start, options, firstUnplayedLine);
        }
        // The terminal is restored here, so that what follows is readable.
    } catch (const furlo::ProgramEnd& early) {
        end = early;
    } catch (const std::exception& failure) {
        end = {furlo::kExitInternal, std::string("furlomatic: ") + failure.what()};
    }
    for (const std::string& note : printNotes) say(note);
    if (journal != nullptr && end.status == furlo::kExitFarewell) journal->finish();
    if (!end.reason.empty()) say(end.reason);
    if (end.status == furlo::kExitFarewell && firstUnplayedLine != 0)
        say("furlomatic: " + answersName(options) + ':' + std::to_string(firstUnplayedLine) +
            ": the card ended at its farewell; the lines from here on were not played");
    // After a hangup too: stderr may be a file; a lost terminal takes nothing.
    if (journal != nullptr) {
        const std::string notice =
            furlo::journalEndNotice(*journal, end.status == furlo::kExitFarewell, start.folder);
        std::fwrite(notice.data(), 1, notice.size(), stderr);
    }
    return end.status;
}

// furlomatic --list: the kept cards, newest first.
int listCards() {
    const std::filesystem::path folder = defaultJournalFolder();
    const std::vector<furlo::KeptCard> cards =
        folder.empty() ? std::vector<furlo::KeptCard>{} : furlo::keptCards(folder);
    if (cards.empty()) return writeOut("No card is kept in " + folderName(folder) + ".\n", "list");
    return writeOut(furlo::cardListing(cards), "list");
}

// The end of --results written: why it failed, on stderr, or nothing.
int wroteResults(const std::string& error, const Options& options) {
    if (error.empty()) return 0;
    const bool toFile = !options.output.empty() && options.output != "-";
    say("furlomatic: cannot write the " + std::string(options.xlsx ? "workbook" : "results") +
        (toFile ? " to " + options.output : std::string()) + ": " + error);
    return furlo::kExitStop;
}

// furlomatic --results: each file played with no screen, no printer and no
// journal; nothing is written unless every file can be played.
int takeOutResults(const Options& options) {
    const bool toStandardOutput = options.output.empty() || options.output == "-";
    if (options.xlsx && toStandardOutput && ::isatty(STDOUT_FILENO)) {
        say("furlomatic: the workbook is binary: redirect it, for instance > cards.xlsx");
        return furlo::kExitUsage;
    }
    std::vector<std::string> files = options.resultFiles;
    if (files.empty()) {
        const std::filesystem::path folder = defaultJournalFolder();
        const std::optional<std::filesystem::path> newest =
            folder.empty() ? std::nullopt : furlo::newestKeptCard(folder);
        if (!newest) {
            say("furlomatic: no card is kept in " + folderName(folder) +
                ": name the files whose results to take out");
            return furlo::kExitUsage;
        }
        files.push_back(newest->string());
    }
    std::vector<furlo::CardResults> results;
    for (const std::string& file : files) {
        const furlo::ReadAnswers read = furlo::readAnswersFile(file);
        if (!read.error.empty()) {
            say("furlomatic: " + read.error);
            return furlo::kExitUsage;
        }
        const std::string name = fileName(file);
        const furlo::Playback played = furlo::playWithNoScreen(read, name);
        if (played.end.status == furlo::kExitUsage) {
            say(played.end.reason);
            return furlo::kExitUsage;
        }
        for (const std::string& refusal : played.refusals)
            say("furlomatic: " + refusal);
        results.push_back({name, played.track, played.date, played.completedRaces});
    }
    if (options.xlsx) {
        const std::time_t made = std::time(nullptr);
        const furlo::FileFiller fill = [&](const std::string& path) {
            return furlo::writeWorkbook(results, path, made);
        };
        return wroteResults(toStandardOutput ? furlo::makeThenCopy(STDOUT_FILENO, fill)
                                             : furlo::makeWholeFile(options.output, fill),
                            options);
    }
    const std::string text = options.json ? furlo::resultsJson(results) : furlo::resultsCsv(results);
    if (toStandardOutput) return writeOut(text, "results");
    return wroteResults(furlo::writeWholeFile(options.output, text), options);
}

}  // namespace

int main(int argc, char** argv) {
    furlo::setRunSignals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const furlo::ParsedOptions parsed = furlo::parseOptions(args);
    const Options& options = parsed.options;
    if (options.action == Options::Action::Help) return writeOut(kUsage, "usage");
    if (options.action == Options::Action::Version)
        return writeOut("Furlomatic " + std::string(furlo::kVersion) + "\n", "version");
    if (!parsed.error.empty()) {
        say(parsed.error);
        return furlo::kExitUsage;
    }
    if (options.action == Options::Action::List) return listCards();
    if (options.action == Options::Action::Results) return takeOutResults(options);
    Start start;
    if (std::optional<std::string> refused = prepare(options, start)) {
        say(*refused);
        return furlo::kExitUsage;
    }
    return runDialogue(options, start);
}
