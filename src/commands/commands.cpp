#include "commands/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "cards/kept_cards.h"
#include "cards/results.h"
#include "cards/whole_file.h"
#include "cards/workbook.h"
#include "flow/screens.h"
#include "journal/answers_file.h"
#include "journal/card_folder.h"
#include "journal/journal.h"
#include "journal/no_screen.h"
#include "program/playback.h"
#include "program/program.h"
#include "web/access.h"
#include "web/page_record.h"
#include "web/web_terminal.h"

namespace furlo {

namespace {

constexpr std::string_view kUsage =
    "Usage: furlomatic [--resume [FILE] | --answers FILE] [--no-journal]\n"
    "                  [--printer DEST] [--no-notes]\n"
    "       furlomatic --web [ADDRESS:PORT] [--no-open] [--resume [FILE] | --answers FILE]\n"
    "                  [--no-journal] [--printer DEST] [--no-notes]\n"
    "       furlomatic --list\n"
    "       furlomatic --results [--json | --xlsx] [--output OUT] [--] [FILE...]\n"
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
    "The bottom row notes what the questions leave unsaid: how a yes/no answer\n"
    "was counted, why an answer was refused, a time that reads oddly, what a\n"
    "question asks for.\n"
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
    "  --no-notes        the bottom row shows only a data file's notes, none of\n"
    "                    the program's own (as FURLOMATIC_NOTES=0)\n"
    "  --web [ADDRESS:PORT]  run the dialogue in a web browser: the page's address\n"
    "                    (loopback at a free port unless given, e.g. :8080 or\n"
    "                    [::1]:8080) is the first line of standard output, and\n"
    "                    the desktop's browser opens it\n"
    "  --no-open         with --web, do not open the browser\n"
    "  --list            list the kept cards, newest first\n"
    "  --results [FILE...]  the results of the races completed in each file (the\n"
    "                    newest kept card when none is given) as CSV for a\n"
    "                    spreadsheet; with --json, as JSON; with --xlsx, as a\n"
    "                    workbook (a sheet of every horse, a sheet per card\n"
    "                    with a chart of each race); - reads one card from\n"
    "                    standard input\n"
    "  -o, --output OUT  with --results, write OUT (whole or not at all) instead\n"
    "                    of standard output\n"
    "  --                every argument after it is a file, even one that starts\n"
    "                    with - (furlomatic --results -- -2.txt)\n"
    "  -h, --help        show this text and exit\n"
    "  -V, --version     show the version and exit\n";

Outcome refused(std::string line) { return {kExitUsage, {std::move(line)}}; }

// Text for stdout; a stdout that cannot take it (full, closed) is a failure
// said on stderr, not a silent success.
Outcome writeOut(Environment& env, std::string_view text, std::string_view what) {
    const int error = env.writeOut(text);
    if (error == 0) return {};
    return {kExitStop,
            {"furlomatic: cannot write the " + std::string(what) + ": " +
             (error > 0 ? std::strerror(error) : "output error")}};
}

// A file as messages name it: "-" is standard input.
std::string fileName(const std::string& file) {
    return file == "-" ? std::string(kStandardInput) : file;
}

std::string answersName(const Options& options) { return fileName(options.answersFile); }

// The state folder as messages name it.
std::string folderName(const std::filesystem::path& folder) {
    return folder.empty() ? std::string("the state folder") : folder.string();
}

// Where the reports go: --printer, else FURLOMATIC_PRINTER; null when unset.
const char* printerSetting(const Options& options, const Environment& env) {
    if (options.printerGiven) return options.printer.c_str();
    return env.printer ? env.printer->c_str() : nullptr;
}

// How to set a printer, for a report that failed with none set: on the note
// line, and on stderr at the end.
constexpr std::string_view kNoPrinterNote =
    "No printer set: FURLOMATIC_PRINTER=FILE or '|COMMAND', or --printer DEST.";
constexpr std::string_view kNoPrinterLine =
    "furlomatic: no printer is set: set FURLOMATIC_PRINTER=FILE or '|COMMAND', or give "
    "--printer DEST";

// The command that takes this run's card up again where it ran: at the terminal or in the page.
std::string resumeCommand(const Options& options, const Environment& env) {
    return env.program + (options.web ? " --web --resume" : " --resume");
}

// Everything the run is started from, made before the terminal is touched.
struct Start {
    std::unique_ptr<Journal> journal;
    std::vector<std::string> resumed;
    std::vector<std::string> answers;
    std::vector<std::string> questions;
    bool noScreen = false;
    std::string titleNotice;
    std::vector<std::string> lines;  // notes of the files read, said as the run ends
    bool notes = true;
    bool printerSet = false;
};

// A file is played with no screen before anything of it is shown, printed or
// taken up: a line out of step with the questions refuses it. The lines the
// dialogue refused and asked again are a note for a file played (written by
// hand, it may hold mistakes its writer wants to see); in a journal taken up
// they are the user's own history, not an error.
enum class Refusals { Noted, Unsaid };

std::optional<std::string> checkAnswers(const ReadAnswers& file, const std::string& name,
                                        Refusals refusals, Start& start) {
    if (!file.error.empty()) return "furlomatic: " + file.error;
    const Playback check = playWithNoScreen(file, name);
    if (check.end.status == kExitUsage) return check.end.reason;
    if (refusals == Refusals::Noted)
        for (const std::string& refusal : check.refusals)
            start.lines.push_back("furlomatic: " + refusal);
    return std::nullopt;
}

// --resume alone found nothing free to take up in `folder`: why.
std::string nothingToResume(const std::filesystem::path& folder, const CardFolder& scan) {
    const std::string none = "furlomatic: there is no unfinished card to take up in ";
    if (folder.empty()) return none + "the journal folder";
    const std::vector<std::filesystem::path> held = scan.inUse();
    if (held.empty()) return none + folder.string();
    std::string names;
    for (const std::filesystem::path& journal : held)
        names += (names.empty() ? "" : ", ") + journal.filename().string();
    return held.size() == 1
               ? "furlomatic: the unfinished card in " + folder.string() +
                     " is in use by another furlomatic: " + names
               : "furlomatic: the unfinished cards in " + folder.string() +
                     " are in use by other furlomatics: " + names;
}

std::optional<std::string> prepare(const Options& options, const Environment& env, Start& start) {
    start.notes = env.notes && !options.noNotes;
    start.printerSet = printerSetting(options, env) != nullptr;
    const std::filesystem::path& folder = env.stateFolder;
    if (options.answers) {
        if (options.answersFile == "-" && env.outputIsTerminal)
            return "furlomatic: --answers - reads the answers from standard input, which is the "
                   "keyboard of the screen here: give a file, or play them with no screen "
                   "(" + env.program + " --answers - < card.txt > OUT)";
        ReadAnswers read = env.readAnswers(options.answersFile);
        if (std::optional<std::string> wrong =
                checkAnswers(read, answersName(options), Refusals::Noted, start))
            return wrong;
        start.answers = std::move(read.lines);
        start.questions = std::move(read.questions);
        // With --web the page is the screen, whatever standard output is.
        start.noScreen = !env.outputIsTerminal && !options.web;
    }
    if (options.resume) {
        std::filesystem::path path = options.resumeFile;
        if (path.empty()) {
            // takeUp reads it: the scan need not.
            const CardFolder scan = scanCardFolder(folder, {.readResumeCard = false});
            if (!scan.refusal.empty()) return "furlomatic: " + scan.refusal;
            const FolderCard* card = scan.resumeCard();
            if (card == nullptr) return nothingToResume(folder, scan);
            if (!card->problem.empty()) return "furlomatic: " + card->problem;
            path = card->path;
        } else if (isMarkedFinished(path.filename().string())) {
            return "furlomatic: " + path.string() + " is a finished card: " + env.program +
                   " --answers plays it again";
        }
        std::string error;
        std::optional<std::string> wrong;
        start.journal = Journal::takeUp(
            path, start.resumed, error,
            [&](const std::vector<std::string>& entries, const std::vector<std::string>& questions) {
                wrong = checkAnswers({entries, questions, {}}, path.string(), Refusals::Unsaid,
                                     start);
                return !wrong;
            },
            folder);
        if (wrong) return wrong;
        if (!start.journal) return "furlomatic: " + error;
    } else {
        if (scanCardFolder(folder).resumeFindsACard())
            start.titleNotice = unfinishedCardNotice(resumeCommand(options, env));
        // A run played with no screen is a report, not a card to take up.
        if (!start.noScreen) start.journal = std::make_unique<Journal>(folder, env.started);
    }
    if (start.noScreen) return std::nullopt;
    const char* printer = printerSetting(options, env);
    if (options.web) {
        if (printer != nullptr && std::string_view(printer) == "-")
            return "furlomatic: printing to - sends the reports to standard output, which holds "
                   "the page's address with --web: name a file or a command instead";
        return std::nullopt;
    }
    if (!env.inputIsTerminal || !env.outputIsTerminal)
        return "furlomatic: the dialogue needs an interactive terminal on standard input and "
               "output; to play an answers file with no screen, run " +
               env.program + " --answers FILE > OUT";
    if (printer != nullptr && std::string_view(printer) == "-")
        return "furlomatic: printing to - sends the reports to standard output, which is "
               "the screen here: name a file or a command instead";
    return std::nullopt;
}

// Runs the dialogue on `terminal`; the status and the line for stderr.
ProgramEnd runOn(Terminal& terminal, Clock& clock, PrinterPort& printer, Journal* journal,
                 Start& start, const Options& options, int& firstUnplayedLine, bool& answered) {
    Program program(terminal, clock, printer, journal);
    program.notes(start.notes, start.printerSet ? std::string() : std::string(kNoPrinterNote));
    if (!start.resumed.empty()) program.session().resume(start.resumed);
    if (options.answers)
        program.session().play(std::move(start.answers), answersName(options), start.noScreen,
                               std::move(start.questions));
    ProgramEnd end = program.run(start.titleNotice);
    firstUnplayedLine = program.session().firstUnplayedLine();
    const std::vector<Entry>& entries = program.session().entries();
    answered = std::any_of(entries.begin(), entries.end(),
                           [](const Entry& entry) { return entry.kind == EntryKind::Line; });
    return end;
}

// Each line of `text` (a line end after each).
void addLines(std::vector<std::string>& lines, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// Where the browser's file goes: the runtime folder, else the state folder.
std::filesystem::path openerFolder(const Environment& env) {
    return env.runtimeFolder.empty() ? env.stateFolder : env.runtimeFolder;
}

// Hands the browser a file that leads to `url`; the run on `port` removes it at its end.
void openPage(Environment& env, unsigned short port, const std::string& url) {
    const std::filesystem::path folder = openerFolder(env);
    if (folder.empty()) return;
    std::string error;
    const std::optional<std::filesystem::path> opener = writeOpener(folder, port, url, error);
    if (!opener) {
        env.sayNow(error);
        return;
    }
    if (!env.openInBrowser(*opener))
        env.sayNow("furlomatic: no browser to open here: open the address on standard output");
}

// The dialogue with a page in a browser as its screen: the address goes out
// first, the run's end reaches the page with its lines.
void playOnTheWeb(const Options& options, Environment& env, PrinterLimits& limits,
                  PageRecord* record, const Environment::Dialogue& play,
                  const std::function<void(ProgramEnd)>& finish, const Outcome& outcome) {
    env.withSignals(limits, [&](const WebSignals& signals) {
        WebSettings settings;
        settings.address = options.webAddress;
        std::unique_ptr<WebTerminal> terminal;
        try {
            terminal = std::make_unique<WebTerminal>(*env.clock, signals, settings);
        } catch (const std::exception& failure) {
            finish({kExitUsage, std::string("furlomatic: ") + failure.what()});
            return;
        }
        const std::string url = terminal->url();
        if (const int error = env.writeOut(url + "\n"); error != 0) {
            finish({kExitStop, std::string("furlomatic: cannot write the page's address: ") +
                                   (error > 0 ? std::strerror(error) : "output error")});
            return;
        }
        if (!isLoopback(options.webAddress.host)) env.sayNow(unencryptedNotice(url));
        if (record != nullptr && !record->write(url))
            env.sayNow("furlomatic: cannot note the page's address in the state folder: a "
                       "second --web will not find it");
        if (!options.noOpen) openPage(env, terminal->port(), url);
        ProgramEnd end;
        try {
            end = play(*terminal);
        } catch (const ProgramEnd& early) {
            end = early;
        } catch (const std::exception& failure) {
            end = {kExitInternal, std::string("furlomatic: ") + failure.what()};
        }
        finish(end);
        // A second --web writes its file for this page under the same name and
        // cannot remove it: its browser may read it after it has gone. Taken here
        // (this run's own too), while the port is still this run's alone.
        removeOpener(openerFolder(env), terminal->port());
        if (!env.stateFolder.empty()) removeOpener(env.stateFolder, terminal->port());
        terminal->end(outcome.status, outcome.lines);
    });
}

Outcome playDialogue(const Options& options, Environment& env, Start& start,
                     PageRecord* record) {
    // With --no-journal a resumed journal is still held, so that no other run takes it
    // up meanwhile, but nothing is written to it.
    Journal* journal = options.noJournal ? nullptr : start.journal.get();

    Outcome outcome{0, std::move(start.lines)};
    int firstUnplayedLine = 0;
    bool answered = true;  // a line answered: the card is one to keep
    std::vector<std::string> printNotes;  // where each report went or why it failed, for the end
    bool printFailed = false;
    // What the end says, once the terminal is given back (with --web, before the page goes).
    const auto finish = [&](const ProgramEnd& end) {
        std::vector<std::string>& lines = outcome.lines;
        lines.insert(lines.end(), printNotes.begin(), printNotes.end());
        if (printFailed && !start.printerSet) lines.emplace_back(kNoPrinterLine);
        if (journal != nullptr && end.status == kExitFarewell) journal->finish();
        if (!end.reason.empty()) lines.push_back(end.reason);
        if (end.status == kExitFarewell && firstUnplayedLine != 0)
            lines.push_back("furlomatic: " + answersName(options) + ':' +
                            std::to_string(firstUnplayedLine) +
                            ": the card ended at its farewell; the lines from here on were not "
                            "played");
        // After a hangup too: stderr may be a file; a lost terminal takes nothing.
        if (journal != nullptr) {
            // Every answer taken back, or none given: no card.
            if (!answered) journal->discard();
            addLines(lines,
                     journalEndNotice(*journal, end.status == kExitFarewell, env.stateFolder,
                                      resumeCommand(options, env)));
        }
        outcome.status = end.status;
    };
    ProgramEnd end;
    try {
        Clock& clock = *env.clock;
        PrinterLimits limits;
        limits.clock = &clock;
        limits.printed = [&printNotes](std::string note) { printNotes.push_back(std::move(note)); };
        limits.failed = [&printNotes, &printFailed](std::string note) {
            printFailed = true;
            printNotes.push_back(std::move(note));
        };
        const auto play = [&](Terminal& terminal) {
            const std::unique_ptr<PrinterPort> printer =
                env.openPrinter(printerSetting(options, env), limits);
            return runOn(terminal, clock, *printer, journal, start, options, firstUnplayedLine,
                         answered);
        };
        if (start.noScreen) {
            NoScreen screen;
            end = play(screen);
        } else if (options.web) {
            playOnTheWeb(options, env, limits, record, play, finish, outcome);
            return outcome;
        } else {
            end = env.onTerminal(clock, limits, play);
        }
        // The terminal is given back here, so that what follows is readable.
    } catch (const ProgramEnd& early) {
        end = early;
    } catch (const std::exception& failure) {
        end = {kExitInternal, std::string("furlomatic: ") + failure.what()};
    }
    finish(end);
    return outcome;
}

// A --web already runs on this state folder: its page is opened instead.
Outcome openRunningPage(const Options& options, Environment& env, const std::string& url) {
    Outcome outcome = writeOut(env, url + "\n", "page's address");
    if (outcome.status != 0) return outcome;
    if (!options.noOpen) {
        const std::size_t colon = url.rfind(':', url.find("/?"));
        const unsigned long port = std::strtoul(url.c_str() + colon + 1, nullptr, 10);
        openPage(env, static_cast<unsigned short>(port), url);
    }
    outcome.lines.push_back("furlomatic: a furlomatic --web runs on " +
                            folderName(env.stateFolder) + " already; this is its page");
    return outcome;
}

}  // namespace

std::string_view usageText() { return kUsage; }

Outcome runDialogue(const Options& options, Environment& env) {
    // One card in a browser a state folder: a second --web opens the first one's page.
    std::unique_ptr<PageRecord> record;
    if (options.web && !env.stateFolder.empty()) {
        PageRecord::Claim claim = PageRecord::claim(env.stateFolder);
        if (!claim.error.empty()) return refused(std::move(claim.error));
        if (!claim.runningUrl.empty()) return openRunningPage(options, env, claim.runningUrl);
        record = std::move(claim.record);
    }
    Start start;
    if (std::optional<std::string> wrong = prepare(options, env, start)) {
        Outcome outcome = refused(std::move(*wrong));
        outcome.lines.insert(outcome.lines.begin(), start.lines.begin(), start.lines.end());
        return outcome;
    }
    return playDialogue(options, env, start, record.get());
}

// furlomatic --list: the kept cards, newest first.
Outcome listCards(Environment& env) {
    const std::filesystem::path& folder = env.stateFolder;
    const KeptCards kept = keptCards(folder);
    if (!kept.refusal.empty()) return refused("furlomatic: " + kept.refusal);
    if (kept.empty())
        return writeOut(env, "No card is kept in " + folderName(folder) + ".\n", "list");
    return writeOut(env, cardListing(kept.cards, env.program + " --resume"), "list");
}

// The results made, to --output or standard output; why they could not be written.
Outcome writeResults(const Options& options, Environment& env,
                     const std::vector<CardResults>& results) {
    const bool toFile = !options.output.empty() && options.output != "-";
    const std::string what = options.xlsx ? "workbook" : "results";
    std::string error;
    if (options.xlsx) {
        const std::time_t made = std::chrono::system_clock::to_time_t(env.started);
        const FileFiller fill = [&](const std::string& path) {
            return writeWorkbook(results, path, made);
        };
        if (!toFile) {
            std::string bytes;
            error = makeThenRead(fill, bytes);
            if (error.empty()) return writeOut(env, bytes, what);
        } else {
            error = makeWholeFile(options.output, fill);
        }
    } else {
        const std::string text = options.json ? resultsJson(results) : resultsCsv(results);
        if (!toFile) return writeOut(env, text, what);
        error = writeWholeFile(options.output, text);
    }
    if (error.empty()) return {};
    return {kExitStop, {"furlomatic: cannot write the " + what +
                        (toFile ? " to " + options.output : std::string()) + ": " + error}};
}

// furlomatic --results: each file played with no screen, no printer and no
// journal; nothing is written unless every file can be played.
Outcome takeOutResults(const Options& options, Environment& env) {
    const bool toStandardOutput = options.output.empty() || options.output == "-";
    if (options.xlsx && toStandardOutput && env.outputIsTerminal)
        return refused("furlomatic: the workbook is binary: redirect it, for instance > cards.xlsx");
    std::vector<std::string> files = options.resultFiles;
    if (files.empty()) {
        const std::filesystem::path& folder = env.stateFolder;
        std::string refusal;
        const std::optional<std::filesystem::path> newest = newestKeptCard(folder, refusal);
        if (!refusal.empty()) return refused("furlomatic: " + refusal);
        if (!newest)
            return refused("furlomatic: no card is kept in " + folderName(folder) +
                           ": name the files whose results to take out");
        files.push_back(newest->string());
    }
    std::vector<CardResults> results;
    for (const std::string& file : files) {
        const ReadAnswers read = env.readAnswers(file);
        if (!read.error.empty()) return refused("furlomatic: " + read.error);
        const std::string name = fileName(file);
        const Playback played = playWithNoScreen(read, name);
        if (played.end.status == kExitUsage) return refused(played.end.reason);
        // What the user once mistyped is the card's history, not an error.
        results.push_back({name, played.track, played.date, played.completedRaces});
    }
    Outcome written = writeResults(options, env, results);
    // Each such name said once, however often it is given.
    std::vector<std::string> said;
    for (const CardResults& card : results) {
        if (isUtf8(card.file) || std::find(said.begin(), said.end(), card.file) != said.end())
            continue;
        said.push_back(card.file);
        written.lines.insert(written.lines.begin() + static_cast<long>(said.size() - 1),
                             "furlomatic: " + card.file +
                                 ": the name is not UTF-8; the results show U+FFFD for each byte "
                                 "of it that is not");
    }
    return written;
}

namespace {

Outcome runParsed(const ParsedOptions& parsed, Environment& env) {
    const Options& options = parsed.options;
    if (options.action == Options::Action::Help) return writeOut(env, kUsage, "usage");
    if (options.action == Options::Action::Version)
        return writeOut(env, "Furlomatic " + std::string(kVersion) + "\n", "version");
    if (!parsed.error.empty()) return refused(parsed.error);
    if (options.action == Options::Action::List) return listCards(env);
    if (options.action == Options::Action::Results) return takeOutResults(options, env);
    return runDialogue(options, env);
}

}  // namespace

Outcome runCommand(std::span<const std::string_view> args, Environment& env) {
    try {
        return runParsed(parseOptions(args, env.program), env);
    } catch (const ProgramEnd& end) {
        // Before the dialogue: a wait for a file's lines cut short.
        return {end.status, {end.reason}};
    }
}

}  // namespace furlo
