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
#include "commands/modules.h"
#include "cards/workbook.h"
#include "datafile/pp_file.h"
#include "datafile/pp_proposer.h"
#include "flow/screens.h"
#include "journal/answers_file.h"
#include "journal/card_folder.h"
#include "journal/card_header.h"
#include "journal/journal.h"
#include "journal/no_screen.h"
#include "program/playback.h"
#include "platform/modules.h"
#include "program/program.h"
#include "web/access.h"
#include "web/page_address.h"
#include "web/page_record.h"

namespace furlo {

namespace {

constexpr std::string_view kUsage =
    "Usage: furlomatic [--resume [FILE] | --answers FILE] [--no-journal]\n"
    "                  [--printer DEST] [--no-notes] [--pp FILE]\n"
    "       furlomatic --web [ADDRESS:PORT] [--no-open] [--resume [FILE] | --answers FILE]\n"
    "                  [--no-journal] [--printer DEST] [--no-notes] [--pp FILE]\n"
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
    "With --pp, each answer a past-performance data file holds (PEN0821.DRF)\n"
    "stands typed after its question: Enter takes it, the first key typed\n"
    "replaces it, and the bottom row says where it came from. The questions of\n"
    "judgement are left to you, and the journal keeps what you entered.\n"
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
    "  --pp FILE         propose the answers from the past-performance data\n"
    "                    file (also --past-performances FILE); a card begun so\n"
    "                    names it, and --resume proposes from it again while it\n"
    "                    is unchanged\n"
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
    int headerLines = 0;                 // of the answers file
    std::unique_ptr<Proposer> proposer;  // none without a data file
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

// A proposer that proposes nothing and says, once, at the first question asked, why.
class NoProposals final : public Proposer {
public:
    explicit NoProposals(std::string note) : note_(std::move(note)) {}
    Proposal propose(std::string_view) override { return {std::nullopt, std::exchange(note_, {})}; }
    void answered(std::string_view, std::string_view) override {}
    void restart() override {}
    std::vector<TableRow> sideTable() const override { return {}; }

private:
    std::string note_;
};

// The data file that --pp names, read and checked, and the journal's first line naming it.
std::optional<std::string> readDataFile(const std::string& path, Start& start,
                                        std::string& header) {
    datafile::PpRead read = datafile::readPpFile(path);
    if (!read.file) return std::move(read.refusal);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec).lexically_normal();
    header =
        pastPerformancesLine({ec ? path : absolute.string(), read.file->size, read.file->digest});
    start.proposer = std::make_unique<datafile::PpProposer>(std::move(*read.file));
    return std::nullopt;
}

// A card taken up that names the data file it was begun from: its proposals again when the
// file is there and unchanged; otherwise why not, once on the note line and at the end.
void proposeAgain(const std::string& header, const std::filesystem::path& journal, Start& start) {
    const std::string none = "furlomatic: no answers were proposed: ";
    const std::optional<PastPerformancesRef> ref = readPastPerformances(header);
    std::string note;
    if (!ref) {
        note = "No proposals: the card's line naming its data file cannot be read.";
        start.lines.push_back(none + journal.string() +
                              ":1: the line naming the past-performance file cannot be read");
    } else if (datafile::PpRead read = datafile::readPpFile(ref->path); !read.file) {
        note = "No proposals: the card's data file cannot be read.";
        start.lines.push_back(none + read.refusal.substr(read.refusal.find(' ') + 1));
    } else if (read.file->size != ref->size || read.file->digest != ref->digest) {
        note = "No proposals: the card's data file has changed since the card began.";
        start.lines.push_back(none + ref->path +
                              " has changed since the card began (its size or its digest)");
    } else {
        start.proposer = std::make_unique<datafile::PpProposer>(std::move(*read.file));
        return;
    }
    start.proposer = std::make_unique<NoProposals>(std::move(note));
}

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
    return held.size() == 1 ? "furlomatic: the unfinished card in " + folder.string() +
                                  " is in use by another furlomatic: " + names
                            : "furlomatic: the unfinished cards in " + folder.string() +
                                  " are in use by other furlomatics: " + names;
}

std::optional<std::string> prepare(const Options& options, const Environment& env, Start& start) {
    start.notes = env.notes && !options.noNotes;
    start.printerSet = printerSetting(options, env) != nullptr;
    const std::filesystem::path& folder = env.stateFolder;
    std::string header;  // the first line of a journal begun from a data file
    if (!options.ppFile.empty())
        if (std::optional<std::string> refusal = readDataFile(options.ppFile, start, header))
            return refusal;
    if (options.answers) {
        if (options.answersFile == "-" && env.outputIsTerminal)
            return "furlomatic: --answers - reads the answers from standard input, which is the "
                   "keyboard of the screen here: give a file, or play them with no screen "
                   "(" +
                   env.program + " --answers - < card.txt > OUT)";
        ReadAnswers read = env.readAnswers(options.answersFile);
        if (std::optional<std::string> wrong =
                checkAnswers(read, answersName(options), Refusals::Noted, start))
            return wrong;
        start.answers = std::move(read.lines);
        start.questions = std::move(read.questions);
        start.headerLines = read.headerLines;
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
            [&](const std::vector<std::string>& entries, const std::vector<std::string>& questions,
                int headerLines) {
                ReadAnswers read{entries, questions, {}};
                read.headerLines = headerLines;
                wrong = checkAnswers(read, path.string(), Refusals::Unsaid, start);
                return !wrong;
            },
            folder);
        if (wrong) return wrong;
        if (!start.journal) return "furlomatic: " + error;
        // --pp names the file to propose from, whatever the card was begun from.
        if (options.ppFile.empty() && !start.journal->takenUpHeader().empty())
            proposeAgain(start.journal->takenUpHeader(), path, start);
    } else {
        if (scanCardFolder(folder).resumeFindsACard())
            start.titleNotice = unfinishedCardNotice(resumeCommand(options, env));
        // A run played with no screen is a report, not a card to take up.
        if (!start.noScreen) {
            start.journal = std::make_unique<Journal>(folder, env.started);
            if (!header.empty()) start.journal->beginWith(std::move(header));
        }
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

// What playing the dialogue came to: how it ended, and what its finish needs.
struct Played {
    ProgramEnd end;
    int firstUnplayedLine = 0;
    bool answered = true;  // a line answered: the card is one to keep
};

// How an exception that escaped a step ends the run (called in a catch).
ProgramEnd failureEnd() {
    try {
        throw;
    } catch (const ProgramEnd& end) {
        return end;
    } catch (const std::exception& failure) {
        return {kExitInternal, std::string("furlomatic: ") + failure.what()};
    }
}

// Where --web keeps its files: only where the journal would keep its own.
struct PageHome {
    std::filesystem::path stateFolder;   // the state folder, when it may be used
    std::string refusal;                 // why it may not, for the end
    std::filesystem::path openerFolder;  // where the browser's file goes; empty: nowhere
};

PageHome pageHome(const Environment& env) {
    PageHome home;
    if (!env.stateFolder.empty()) {
        home.refusal = makeStateFolder(env.stateFolder);
        if (home.refusal.empty()) home.stateFolder = env.stateFolder;
    }
    home.openerFolder = env.runtimeFolder.empty() ? home.stateFolder : env.runtimeFolder;
    return home;
}

// One run of the dialogue, from its start to its finish.
struct DialogueRun {
    const Options& options;
    Environment& env;
    Start& start;
    Journal* journal;                     // none with --no-journal
    std::vector<std::string> printNotes;  // where each report went or why it failed, for the end
    bool printFailed = false;
    PrinterLimits limits;
};

// Plays the dialogue on `terminal`; whatever ends it is how it ended.
Played play(DialogueRun& run, Terminal& terminal) {
    Played played;
    try {
        const std::unique_ptr<PrinterPort> printer =
            run.env.openPrinter(printerSetting(run.options, run.env), run.limits);
        Program program(terminal, *run.env.clock, *printer, run.journal);
        Start& start = run.start;
        program.notes(start.notes, start.printerSet ? std::string() : std::string(kNoPrinterNote));
        if (!start.resumed.empty()) program.session().resume(start.resumed);
        if (run.options.answers)
            program.session().play(std::move(start.answers), answersName(run.options),
                                   start.noScreen, std::move(start.questions), start.headerLines);
        // The answers resumed or played are heard by the proposer as they are given.
        if (!start.noScreen) program.propose(start.proposer.get());
        played.end = program.run(start.titleNotice);
        played.firstUnplayedLine = program.session().firstUnplayedLine();
        const std::vector<Entry>& entries = program.session().entries();
        played.answered = std::any_of(entries.begin(), entries.end(), [](const Entry& entry) {
            return entry.kind == EntryKind::Line;
        });
    } catch (...) {
        played.end = failureEnd();
    }
    return played;
}

// Each line of `text` (a line end after each).
void addLines(std::vector<std::string>& lines, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// What the end says, once the terminal is given back (with --web, before the
// page goes). Run once a run: it finishes or discards the journal.
Outcome finish(DialogueRun& run, const Played& played) {
    const ProgramEnd& end = played.end;
    Outcome outcome{end.status, std::move(run.start.lines)};
    std::vector<std::string>& lines = outcome.lines;
    lines.insert(lines.end(), run.printNotes.begin(), run.printNotes.end());
    if (run.printFailed && !run.start.printerSet) lines.emplace_back(kNoPrinterLine);
    Journal* journal = run.journal;
    if (journal != nullptr && end.status == kExitFarewell) journal->finish();
    if (!end.reason.empty()) lines.push_back(end.reason);
    if (end.status == kExitFarewell && played.firstUnplayedLine != 0)
        lines.push_back("furlomatic: " + answersName(run.options) + ':' +
                        std::to_string(played.firstUnplayedLine) +
                        ": the card ended at its farewell; the lines from here on were not "
                        "played");
    // After a hangup too: stderr may be a file; a lost terminal takes nothing.
    if (journal != nullptr) {
        // Every answer taken back, or none given: no card.
        if (!played.answered) journal->discard();
        addLines(lines, journalEndNotice(*journal, end.status == kExitFarewell, run.env.stateFolder,
                                         resumeCommand(run.options, run.env)));
    }
    return outcome;
}

// The dialogue on the terminal of a run with a screen, given back before this returns.
Played playOnTheTerminal(DialogueRun& run) {
    Played played;
    try {
        played.end = run.env.onTerminal(*run.env.clock, run.limits, [&](Terminal& terminal) {
            played = play(run, terminal);
            return played.end;
        });
    } catch (...) {
        played.end = failureEnd();
    }
    return played;
}

// Hands the browser a file that leads to `page`; the run on its port removes it at its end.
void openPage(Environment& env, const PageHome& home, const PageAddress& page) {
    if (home.openerFolder.empty()) return;
    std::string error;
    const std::optional<std::filesystem::path> opener =
        writeOpener(home.openerFolder, page.port, page.url, error);
    if (!opener) {
        env.sayNow(error);
        return;
    }
    if (!env.openInBrowser(*opener))
        env.sayNow("furlomatic: no browser to open here: open the address on standard output");
}

// The web terminal of --web, listening, from the module that serves it.
std::unique_ptr<WebPage> openWebTerminal(const WebModule& web, const Options& options,
                                         Environment& env, const WebSignals& signals) {
    WebSettings settings;
    settings.address = options.webAddress;
    return web.open(*env.clock, signals, settings);
}

// The page's address said first, noted for a second --web and handed to the
// browser; how the run ends when it cannot be said.
std::optional<ProgramEnd> announce(DialogueRun& run, const PageHome& home, PageRecord* record,
                                   const WebModule& web, const PageAddress& page) {
    Environment& env = run.env;
    if (const int error = env.writeOut(page.url + "\n"); error != 0)
        return ProgramEnd{kExitStop, std::string("furlomatic: cannot write the page's address: ") +
                                         (error > 0 ? std::strerror(error) : "output error")};
    if (!isLoopback(run.options.webAddress.host)) env.sayNow(web.unencryptedNotice(page.url));
    if (record != nullptr && !record->write(page))
        env.sayNow(
            "furlomatic: cannot note the page's address in the state folder: a "
            "second --web will not find it");
    if (!run.options.noOpen) openPage(env, home, page);
    return std::nullopt;
}

// The page told the run's end with its lines; a line for stderr when it could not be.
std::optional<std::string> endThePage(const PageHome& home, WebPage& terminal,
                                      const Outcome& outcome) {
    try {
        // A second --web writes its file for this page under the same name and
        // cannot remove it: its browser may read it after it has gone. Taken here
        // (this run's own too), while the port is still this run's alone.
        const unsigned short port = terminal.address().port;
        if (!home.openerFolder.empty()) removeOpener(home.openerFolder, port);
        if (!home.stateFolder.empty()) removeOpener(home.stateFolder, port);
        terminal.end(outcome.status, outcome.lines);
    } catch (...) {
        return failureEnd().reason;
    }
    return std::nullopt;
}

// The dialogue with a page in a browser as its screen, once the run's signals
// are watched: opened, played, finished, and its end sent to the page.
Outcome playInThePage(DialogueRun& run, const PageHome& home, PageRecord* record,
                      const WebSignals& signals) {
    std::unique_ptr<WebPage> terminal;
    Played played;
    const Loaded<WebModule> web = webModule(moduleFolder());
    if (web.module == nullptr) {
        played.end = {kExitUsage, web.error};
    } else {
        try {
            terminal = openWebTerminal(*web.module, run.options, run.env, signals);
        } catch (const std::exception& failure) {
            played.end = {kExitUsage, std::string("furlomatic: ") + failure.what()};
        }
    }
    if (terminal) {
        std::optional<ProgramEnd> unsaid;
        try {
            unsaid = announce(run, home, record, *web.module, terminal->address());
        } catch (...) {
            unsaid = failureEnd();
        }
        if (unsaid) {
            played = Played{*unsaid};
        } else {
            // The page is served while a print job is waited for too.
            run.limits.wait = [&page = *terminal](pollfd* fds, nfds_t count, Duration left) {
                return page.wait(fds, count, left);
            };
            played = play(run, terminal->terminal());
            run.limits.wait = {};
        }
    }
    Outcome outcome = finish(run, played);
    if (!terminal) return outcome;
    if (!home.refusal.empty())
        outcome.lines.push_back("furlomatic: " + home.refusal +
                                "; a second --web will not find this page");
    if (std::optional<std::string> unsent = endThePage(home, *terminal, outcome))
        outcome.lines.push_back(std::move(*unsent));
    return outcome;
}

Outcome playOnTheWeb(DialogueRun& run, const PageHome& home, PageRecord* record) {
    std::optional<Outcome> outcome;
    try {
        run.env.withSignals(run.limits, [&](const WebSignals& signals) {
            outcome = playInThePage(run, home, record, signals);
        });
    } catch (...) {
        const ProgramEnd failed = failureEnd();
        // After the page was played its end is told already: the failure is only said.
        if (outcome) {
            outcome->lines.push_back(failed.reason);
        } else {
            outcome = finish(run, Played{failed});
        }
    }
    if (!outcome)
        outcome = finish(run, Played{{kExitInternal, "furlomatic: the page was never played"}});
    return std::move(*outcome);
}

// The dialogue's steps: played on its screen, then finished, once.
Outcome playDialogue(const Options& options, Environment& env, Start& start, const PageHome& home,
                     PageRecord* record) {
    // With --no-journal a resumed journal is still held, so that no other run takes it
    // up meanwhile, but nothing is written to it.
    DialogueRun run{options, env,   start, options.noJournal ? nullptr : start.journal.get(),
                    {},      false, {}};
    run.limits.clock = env.clock;
    run.limits.printed = [&run](std::string note) { run.printNotes.push_back(std::move(note)); };
    run.limits.failed = [&run](std::string note) {
        run.printFailed = true;
        run.printNotes.push_back(std::move(note));
    };
    if (start.noScreen) {
        NoScreen screen;
        return finish(run, play(run, screen));
    }
    if (options.web) return playOnTheWeb(run, home, record);
    return finish(run, playOnTheTerminal(run));
}

// A --web already runs on this state folder: its page is opened instead.
Outcome openRunningPage(const Options& options, Environment& env, const PageHome& home,
                        const PageAddress& page) {
    Outcome outcome = writeOut(env, page.url + "\n", "page's address");
    if (outcome.status != 0) return outcome;
    if (!options.noOpen) openPage(env, home, page);
    outcome.lines.push_back("furlomatic: a furlomatic --web runs on " +
                            folderName(env.stateFolder) + " already; this is its page");
    return outcome;
}

}  // namespace

std::string_view usageText() { return kUsage; }

Outcome runDialogue(const Options& options, Environment& env) {
    PageHome home;
    std::unique_ptr<PageRecord> record;
    if (options.web) {
        home = pageHome(env);
        // One card in a browser a state folder: a second --web opens the first one's page.
        if (!home.stateFolder.empty()) {
            PageRecord::Claim claim = PageRecord::claim(home.stateFolder);
            if (!claim.error.empty()) return refused(std::move(claim.error));
            if (claim.running) return openRunningPage(options, env, home, *claim.running);
            record = std::move(claim.record);
        }
    }
    Start start;
    if (std::optional<std::string> wrong = prepare(options, env, start)) {
        Outcome outcome = refused(std::move(*wrong));
        outcome.lines.insert(outcome.lines.begin(), start.lines.begin(), start.lines.end());
        return outcome;
    }
    return playDialogue(options, env, start, home, record.get());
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
                     const std::vector<std::string>& files,
                     const std::vector<CardResults>& results) {
    const bool toFile = !options.output.empty() && options.output != "-";
    const std::string what = options.xlsx ? "workbook" : "results";
    const auto failed = [&](const std::string& error) -> Outcome {
        return {kExitStop,
                {"furlomatic: cannot write the " + what +
                 (toFile ? " to " + options.output : std::string()) + ": " + error}};
    };
    // Written whole, it would replace a card with its own results.
    for (const std::string& file : files)
        if (toFile && sameFile(options.output, file))
            return failed("it is " + fileName(file) + ", one of the files read");
    std::string error;
    if (options.xlsx) {
        const std::time_t made = std::chrono::system_clock::to_time_t(env.started);
        const Loaded<WorkbookModule> workbook = workbookModule(moduleFolder());
        if (workbook.module == nullptr) return refused(workbook.error);
        const FileFiller fill = [&](const std::string& path) {
            return workbook.module->write(results, path, made);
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
    return failed(error);
}

// furlomatic --results: each file played with no screen, no printer and no
// journal; nothing is written unless every file can be played.
Outcome takeOutResults(const Options& options, Environment& env) {
    const bool toStandardOutput = options.output.empty() || options.output == "-";
    if (options.xlsx && toStandardOutput && env.outputIsTerminal)
        return refused(
            "furlomatic: the workbook is binary: redirect it, for instance > cards.xlsx");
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
    Outcome written = writeResults(options, env, files, results);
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
