// Every path of the command line, run in-process: the environment is a
// value, the terminal a scripted one, the clock virtual, the printer a
// recording one, the state folder a folder of the test's own.
#include "commands/commands.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "datafile/record_builder.h"
#include "journal/answers_file.h"
#include "journal/card_folder.h"
#include "journal/card_header.h"
#include "journal/journal.h"
#include "platform/steady_clock.h"
#include "program/program.h"
#include "support/scripted.h"
#include "web/page_record.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two races: the first of three horses, two rated on two races each and
// printed; the second of one horse, dismissed, not printed (the keys as
// typed, the title's key first).
const std::string kCard =
    " saratoga\n\"aug 1, 1990\"\n3\n4\nh0\nn\nN\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn"
    "\ny\n y\nh1\ny\n2\n1\nn\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n y\nh2\nno\n"
    "1\n1\nY\nn\ny\ny\n 4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n n\ny\ny\n8\n9\nsolo"
    "\ny\n1\n1\nn\nn\nn\nn\nn\nn\nn\n n\nn\nn\n";

// The card typed at a scripted terminal with a journal: the journal's text,
// an answers file with its questions.
std::string cardAnswers() {
    static const std::string text = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("furlo-commands-card-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        testing::VirtualClock clock;
        testing::ScriptedTerminal terminal(clock);
        testing::RecordingPrinter printer;
        Journal journal(dir, std::chrono::system_clock::now());
        Program program(terminal, clock, printer, &journal);
        terminal.type(kCard);
        EXPECT_EQ(program.run().status, kExitFarewell);
        std::ifstream in(journal.path(), std::ios::binary);
        std::string read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        fs::remove_all(dir);
        return read;
    }();
    return text;
}

// The first `count` lines of `text`.
std::string firstLines(const std::string& text, int count) {
    std::size_t at = 0;
    for (int line = 0; line < count; ++line) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The keys of the card after its first four answers (the title's key, the
// track, the date, the race number).
const std::string kAfterRaceNumber = kCard.substr(kCard.find("\n3\n") + 3);

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("furlo-commands-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        folder = dir / "state" / "furlomatic";
        env.stateFolder = folder;
        env.inputIsTerminal = true;
        env.outputIsTerminal = true;
        env.started = std::chrono::system_clock::time_point(1798129871123456us);
        env.clock = &clock;
        env.onTerminal = [this](Clock&, PrinterLimits& limits,
                                const Environment::Dialogue& dialogue) {
            ++terminalsOpened;
            limitsSeen = true;
            limitsClock = limits.clock;
            return dialogue(terminal);
        };
        env.openPrinter = [this](const char* setting, const PrinterLimits& limits) {
            printerSettings.push_back(setting == nullptr ? "(unset)" : setting);
            // The terminal's wait, when the run gives one: it waits as poll(2) does.
            printerWaits.push_back(!limits.wait                       ? "poll"
                                   : limits.wait(nullptr, 0, {}) == 0 ? "the terminal's"
                                                                      : "a wait that fails");
            if (!printerNote.empty() && limits.failed) limits.failed(printerNote);
            // The run owns the port it is given; the fixture's printer outlives it.
            printers.push_back(std::make_unique<testing::RecordingPrinter>());
            printer = printers.back().get();
            if (printerFails) printer->failOpens("Device unavailable");
            return std::unique_ptr<PrinterPort>(std::make_unique<ToPrinter>(*printer));
        };
        env.readAnswers = [](const std::string& file) { return readAnswersFile(file); };
        env.writeOut = [this](std::string_view text) {
            if (outError != 0) return outError;
            out += text;
            return 0;
        };
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    Outcome run(std::vector<std::string_view> args) { return runCommand(args, env); }

    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path write(const std::string& name, const std::string& text) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // A journal of the state folder, as a run that stopped left it.
    fs::path keep(const std::string& name, const std::string& text) {
        fs::create_directories(folder);
        const fs::path p = folder / name;
        std::ofstream(p, std::ios::binary) << text;
        fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
        return p;
    }
    std::vector<fs::path> kept() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) found.push_back(e.path());
        return found;
    }

    fs::path dir, folder;
    testing::VirtualClock clock;
    testing::ScriptedTerminal terminal{clock};
    // A port that hands everything on to a printer of the fixture's.
    struct ToPrinter : PrinterPort {
        explicit ToPrinter(PrinterPort& printer) : to(printer) {}
        void open() override { to.open(); }
        void write(std::string_view bytes) override { to.write(bytes); }
        void endJob() override { to.endJob(); }
        void close() noexcept override { to.close(); }
        PrinterPort& to;
    };
    std::vector<std::unique_ptr<testing::RecordingPrinter>> printers;
    testing::RecordingPrinter* printer = nullptr;  // the last one made
    std::vector<std::string> printerSettings;
    std::vector<std::string> printerWaits;  // how each printer made waits for its jobs
    std::string printerNote;                // told to the limits' `failed` when the printer is made
    bool limitsSeen = false;
    Clock* limitsClock = nullptr;
    bool printerFails = false;
    int terminalsOpened = 0;
    std::string out;
    int outError = 0;
    Environment env;
};

using Lines = std::vector<std::string>;

TEST_F(CommandsTest, HelpAndVersionGoToStandardOutputAndAFullOneIsAFailure) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.lines.empty());
    EXPECT_EQ(out, usageText());
    EXPECT_EQ(out.rfind("Usage: furlomatic [--resume [FILE] | --answers FILE]", 0), 0u);
    out.clear();
    EXPECT_EQ(run({"-V"}).status, 0);
    EXPECT_EQ(out.rfind("Furlomatic ", 0), 0u);

    outError = ENOSPC;
    const struct {
        std::vector<std::string_view> args;
        std::string what;
    } cases[] = {{{"--help"}, "usage"}, {{"--version"}, "version"}, {{"--list"}, "list"}};
    for (const auto& c : cases) {
        const Outcome full = run(c.args);
        EXPECT_EQ(full.status, kExitStop) << c.what;
        EXPECT_EQ(full.lines,
                  Lines{"furlomatic: cannot write the " + c.what + ": No space left on device"});
    }
    outError = -1;
    EXPECT_EQ(run({"--help"}).lines, Lines{"furlomatic: cannot write the usage: output error"});
    EXPECT_EQ(terminalsOpened, 0);
}

// Collapses each run of blanks to one and trims the ends.
std::string squeezed(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The manual's SYNOPSIS as man shows it, a line each .br: the font macros
// undone (B and I join their arguments with blanks, the alternating ones
// such as RB and IR without), escapes and font changes taken out.
std::vector<std::string> manualSynopsis(const std::string& page) {
    std::vector<std::string> lines(1);
    bool inside = false;
    std::size_t at = 0;
    while (at < page.size()) {
        const std::size_t end = std::min(page.find('\n', at), page.size());
        std::string line = page.substr(at, end - at);
        at = end + 1;
        if (line.starts_with(".SH")) {
            if (inside) break;
            inside = line == ".SH SYNOPSIS";
            continue;
        }
        if (!inside) continue;
        if (line == ".br") {
            lines.emplace_back();
            continue;
        }
        std::string text = line;
        if (line.starts_with(".")) {
            const std::size_t blank = line.find(' ');
            const std::string macro = line.substr(1, blank - 1);
            const std::string joiner = macro.size() == 1 ? " " : "";
            std::vector<std::string> args;
            for (std::size_t i = blank; i != std::string::npos && i < line.size();) {
                i = line.find_first_not_of(' ', i);
                if (i == std::string::npos) break;
                const bool quoted = line[i] == '"';
                const std::size_t stop = quoted ? line.find('"', i + 1) : line.find(' ', i);
                args.push_back(line.substr(i + (quoted ? 1 : 0),
                                           (stop == std::string::npos ? line.size() : stop) - i -
                                               (quoted ? 1 : 0)));
                i = stop == std::string::npos ? stop : stop + 1;
            }
            text.clear();
            for (std::size_t k = 0; k < args.size(); ++k) text += (k ? joiner : "") + args[k];
        }
        for (const std::string_view escape : {"\\fB", "\\fR", "\\fI"})
            for (std::size_t e; (e = text.find(escape)) != std::string::npos;) text.erase(e, 3);
        for (std::size_t e; (e = text.find("\\-")) != std::string::npos;) text.erase(e, 1);
        lines.back() += " " + text;
    }
    for (std::string& line : lines) line = squeezed(line);
    return lines;
}

// The usage lines of --help, a line a command form.
std::vector<std::string> helpUsage(std::string_view help) {
    std::vector<std::string> lines;
    while (!help.empty()) {
        const std::size_t end = help.find('\n');
        std::string_view line = help.substr(0, end);
        help.remove_prefix(end + 1);
        if (line.empty()) break;
        if (line.starts_with("Usage: ")) line.remove_prefix(7);
        const std::string text = squeezed(line);
        if (text.starts_with("furlomatic") || lines.empty())
            lines.push_back(text);
        else
            lines.back() += " " + text;
    }
    return lines;
}

TEST(Manual, TheSynopsisIsTheUsageOfHelp) {
    std::ifstream in(FURLOMATIC_MANUAL, std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(page.empty()) << FURLOMATIC_MANUAL;
    const std::vector<std::string> usage = helpUsage(usageText());
    ASSERT_EQ(usage.size(), 5u);
    EXPECT_EQ(usage[0],
              "furlomatic [--resume [FILE] | --answers FILE] [--no-journal] [--printer DEST] "
              "[--no-notes] [--pp FILE]");
    EXPECT_EQ(usage[1],
              "furlomatic --web [ADDRESS:PORT] [--no-open] [--resume [FILE] | --answers "
              "FILE] [--no-journal] [--printer DEST] [--no-notes] [--pp FILE]");
    EXPECT_EQ(manualSynopsis(page), usage);
}

TEST_F(CommandsTest, OptionsThatDoNotStandAreRefusedBeforeAnythingIsTouched) {
    const struct {
        std::vector<std::string_view> args;
        std::string line;
    } cases[] = {
        {{"--bogus"}, "furlomatic: unknown argument '--bogus' (try furlomatic --help)"},
        {{"--resume", "--answers", "a"}, "furlomatic: --resume and --answers do not go together"},
        {{"--list", "--resume"}, "furlomatic: --list goes with no other option"},
        {{"--json"}, "furlomatic: --json goes with --results"},
    };
    for (const auto& c : cases) {
        const Outcome refused = run(c.args);
        EXPECT_EQ(refused.status, kExitUsage) << c.line;
        EXPECT_EQ(refused.lines, Lines{c.line});
    }
    EXPECT_EQ(terminalsOpened, 0);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CommandsTest, ListSaysWhereNothingIsKeptAndListsTheCards) {
    Outcome none = run({"--list"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(out, "No card is kept in " + folder.string() + ".\n");
    out.clear();
    env.stateFolder.clear();
    run({"--list"});
    EXPECT_EQ(out, "No card is kept in the state folder.\n");
    out.clear();
    env.stateFolder = folder;
    keep("card-20261224T171151.123456Z.txt", "\nbelmont\n");
    EXPECT_EQ(run({"--list"}).status, 0);
    EXPECT_NE(out.find("card-20261224T171151.123456Z.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("BELMONT"), std::string::npos) << out;
}

TEST_F(CommandsTest, ResultsOfTheNewestCardOrOfTheFilesGiven) {
    const Outcome none = run({"--results"});
    EXPECT_EQ(none.status, kExitUsage);
    EXPECT_EQ(none.lines, Lines{"furlomatic: no card is kept in " + folder.string() +
                                ": name the files whose results to take out"});
    env.stateFolder.clear();
    EXPECT_EQ(run({"--results"}).lines,
              Lines{"furlomatic: no card is kept in the state folder: name the files whose "
                    "results to take out"});
    env.stateFolder = folder;
    EXPECT_TRUE(out.empty());

    keep("card-20261224T171151.123456Z.txt", cardAnswers());
    EXPECT_EQ(run({"--results"}).status, 0);
    EXPECT_EQ(out.rfind("card,track,date,race,", 0), 0u) << out;
    EXPECT_NE(
        out.find(
            "card-20261224T171151.123456Z.txt,SARATOGA,\"aug 1, 1990\",3,4,6 furlongs,1,H0,16,9,"),
        std::string::npos)
        << out;
    out.clear();
    const fs::path given = write("given.txt", cardAnswers());
    EXPECT_EQ(run({"--results", "--json", given.c_str()}).status, 0);
    EXPECT_NE(out.find("\"file\": \"" + given.string() + "\""), std::string::npos) << out;

    out.clear();
    const fs::path bad = write("bad.txt", "a\x01\n");
    const Outcome refused = run({"--results", given.c_str(), bad.c_str()});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_EQ(refused.lines,
              Lines{"furlomatic: " + bad.string() + ":1: a control character (U+0001)"});
    EXPECT_TRUE(out.empty()) << "nothing is written unless every file can be played";

    const fs::path missing = dir / "missing.txt";
    const Outcome unread = run({"--results", missing.c_str()});
    EXPECT_EQ(unread.status, kExitUsage);
    EXPECT_EQ(unread.lines,
              Lines{"furlomatic: " + missing.string() + ": No such file or directory"});
}

TEST_F(CommandsTest, TheWorkbookIsRefusedAtATerminalAndGoesWholeToAFileOrAPipe) {
    const fs::path given = write("given.txt", cardAnswers());
    const Outcome atTerminal = run({"--results", "--xlsx", given.c_str()});
    EXPECT_EQ(atTerminal.status, kExitUsage);
    EXPECT_EQ(atTerminal.lines,
              Lines{"furlomatic: the workbook is binary: redirect it, for instance > cards.xlsx"});
    EXPECT_TRUE(out.empty());
    // To a file, a terminal or not, and - is standard output again.
    const fs::path book = dir / "cards.xlsx";
    EXPECT_EQ(run({"--results", "--xlsx", "-o", book.c_str(), given.c_str()}).status, 0);
    EXPECT_EQ(contents(book).rfind("PK\x03\x04", 0), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(run({"--results", "--xlsx", "-o", "-", given.c_str()}).status, kExitUsage);

    env.outputIsTerminal = false;
    EXPECT_EQ(run({"--results", "--xlsx", given.c_str()}).status, 0);
    EXPECT_EQ(out.rfind("PK\x03\x04", 0), 0u);
    EXPECT_EQ(out.size(), contents(book).size()) << "made at the same time, of the same card";
    out.clear();

    // A pipe that cannot take it, and a file that cannot be made, are said.
    outError = EPIPE;
    const Outcome broken = run({"--results", "--xlsx", given.c_str()});
    EXPECT_EQ(broken.status, kExitStop);
    EXPECT_EQ(broken.lines, Lines{"furlomatic: cannot write the workbook: Broken pipe"});
    outError = 0;
    const fs::path nowhere = dir / "no" / "cards.csv";
    const Outcome failed = run({"--results", "--output", nowhere.c_str(), given.c_str()});
    EXPECT_EQ(failed.status, kExitStop);
    EXPECT_EQ(failed.lines, Lines{"furlomatic: cannot write the results to " + nowhere.string() +
                                  ": No such file or directory"});
    // CSV and JSON to a file are what standard output would have had.
    for (const char* format : {"--results", "--json"}) {
        std::vector<std::string_view> args = {"--results", given.c_str()};
        if (std::string_view(format) == "--json") args.push_back("--json");
        out.clear();
        ASSERT_EQ(run(args).status, 0);
        const fs::path file = dir / "results.out";
        const std::string option = "--output=" + file.string();
        args.push_back(option);
        ASSERT_EQ(run(args).status, 0);
        EXPECT_EQ(contents(file), out) << format;
    }
}

TEST_F(CommandsTest, TheDialogueIsTypedToItsFarewellAndItsJournalMarkedFinished) {
    terminal.type(kCard);
    const Outcome done = run({});
    EXPECT_EQ(done.status, kExitFarewell);
    EXPECT_TRUE(done.lines.empty()) << done.lines.front();
    EXPECT_EQ(terminalsOpened, 1);
    EXPECT_EQ(printerSettings, Lines{"(unset)"});
    EXPECT_EQ(printerWaits, Lines{"poll"}) << "the signal watch's poll, as the curses run's";
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->jobs, 1) << "the first race's table";
    const std::vector<fs::path> journals = kept();
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_EQ(journals[0].filename(), "card-20261224T163111.123456Z-finished.txt");
    EXPECT_EQ(contents(journals[0]).substr(0, 10), "\tPress any");
}

TEST_F(CommandsTest, APrinterOfTheOptionOrTheSettingAndItsFailuresToldAtTheEnd) {
    env.printer = "|lp";
    printerNote = "furlomatic: the printer failed: lp: not found";
    terminal.type(kCard);
    const Outcome done = run({"--printer", "/tmp/x.txt", "--no-journal"});
    EXPECT_EQ(done.status, kExitFarewell);
    EXPECT_EQ(printerSettings, Lines{"/tmp/x.txt"});
    EXPECT_EQ(done.lines, Lines{printerNote});
    EXPECT_TRUE(kept().empty()) << "--no-journal keeps none";
    ASSERT_TRUE(limitsSeen);
    EXPECT_EQ(limitsClock, &clock);
}

// The note line's own notes, as the options and the settings have them; a
// print that fails with no printer set says how to set one there and at the end.
TEST_F(CommandsTest, NotesAreOnUnlessTurnedOffAndAFailedPrintWithNoPrinterSaysHowToSetOne) {
    const std::string noPrinter =
        "No printer set: FURLOMATIC_PRINTER=FILE or '|COMMAND', or --printer DEST.";
    const std::string noPrinterLine =
        "furlomatic: no printer is set: set FURLOMATIC_PRINTER=FILE or '|COMMAND', or give "
        "--printer DEST";
    const std::string toPrint = " t\nd\n1\n4\nx\nn\nN\n4\n46.0\n70.1\n1\n1\nn\ny\n n\ny\n";
    const std::string toANo = " t\nd\n1\n4\nx\nno\n";
    const std::string noNote =
        "\"no\" counts as yes here: only n or N is no. Escape takes the answer back.";
    const struct {
        const char* what;
        std::vector<std::string_view> args;
        bool notesSetting;
        std::optional<std::string> printerSetting;
        std::string keys;
        std::string note;
        bool toldAtTheEnd;
    } cases[] = {
        {"no printer set", {}, true, std::nullopt, toPrint, noPrinter, true},
        {"--no-notes: said at the end only", {"--no-notes"}, true, std::nullopt, toPrint, "", true},
        {"FURLOMATIC_NOTES=0 likewise", {}, false, std::nullopt, toPrint, "", true},
        {"a printer given", {"--printer", "|lp"}, true, std::nullopt, toPrint, "", false},
        {"a printer set", {}, true, "|lp", toPrint, "", false},
        {"an answer's note", {}, true, std::nullopt, toANo, noNote, false},
        {"--no-notes", {"--no-notes"}, true, std::nullopt, toANo, "", false},
        {"FURLOMATIC_NOTES=0", {}, false, std::nullopt, toANo, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        terminal.lastShown = Screen{};
        env.notes = c.notesSetting;
        env.printer = c.printerSetting;
        printerFails = true;
        // The fixture tells the failure as the port is made: only where one comes.
        printerNote = c.keys == toPrint ? "furlomatic: printing failed" : "";
        std::vector<std::string_view> args = c.args;
        args.push_back("--no-journal");
        terminal.type(c.keys);
        const Outcome stopped = run(args);
        EXPECT_EQ(stopped.status, kExitEndOfInput);
        const std::string shown = terminal.lastShown.rowText(Screen::kNoteRow);
        EXPECT_EQ(testing::withoutTrailingBlanks(shown), c.note);
        const bool told = std::find(stopped.lines.begin(), stopped.lines.end(), noPrinterLine) !=
                          stopped.lines.end();
        EXPECT_EQ(told, c.toldAtTheEnd);
    }
}

TEST_F(CommandsTest, ABreakKeepsTheCardAndSaysHowToTakeItUp) {
    terminal.type(" belmont\n\x03 ");
    const Outcome stopped = run({});
    EXPECT_EQ(stopped.status, kExitStop);
    ASSERT_FALSE(stopped.lines.empty());
    EXPECT_EQ(stopped.lines.back(),
              "furlomatic: the card is kept: furlomatic --resume takes it up again.");
    const std::vector<fs::path> journals = kept();
    ASSERT_EQ(journals.size(), 1u);
    EXPECT_FALSE(isMarkedFinished(journals[0].filename().string()));
}

// Every command the messages suggest is typed as the program was started.
TEST_F(CommandsTest, TheHintsNameTheProgramAsItWasStarted) {
    env.program = "build/furlomatic";
    terminal.type(" belmont\n\x03 ");
    const Outcome stopped = run({});
    ASSERT_FALSE(stopped.lines.empty());
    EXPECT_EQ(stopped.lines.back(),
              "furlomatic: the card is kept: build/furlomatic --resume takes it up again.");
    ASSERT_EQ(run({"--list"}).status, 0);
    EXPECT_TRUE(out.ends_with("* build/furlomatic --resume takes this card up\n")) << out;
    EXPECT_EQ(run({"--frobnicate"}).lines,
              Lines{"furlomatic: unknown argument '--frobnicate' (try build/furlomatic --help)"});
    env.inputIsTerminal = false;
    EXPECT_EQ(run({"--no-journal"}).lines,
              Lines{"furlomatic: the dialogue needs an interactive terminal on standard input and "
                    "output; to play an answers file with no screen, run build/furlomatic "
                    "--answers FILE > OUT"});
}

// A terminal that cannot be set up ends the run before anything is shown; a
// failure the program did not foresee is status 70. Either way the journal
// made for the run holds nothing and is not named.
TEST_F(CommandsTest, ATerminalThatCannotBeSetUpAndAnInternalFailureEndTheRun) {
    env.onTerminal = [](Clock&, PrinterLimits&, const Environment::Dialogue&) -> ProgramEnd {
        throw ProgramEnd{kExitUsage, "furlomatic: TERM is not set"};
    };
    EXPECT_EQ(run({}).lines, Lines{"furlomatic: TERM is not set"});
    EXPECT_EQ(run({}).status, kExitUsage);
    env.onTerminal = [](Clock&, PrinterLimits&, const Environment::Dialogue&) -> ProgramEnd {
        throw std::runtime_error("newterm failed");
    };
    const Outcome failed = run({});
    EXPECT_EQ(failed.status, kExitInternal);
    EXPECT_EQ(failed.lines, Lines{"furlomatic: newterm failed"});
    EXPECT_TRUE(kept().empty());
}

// With --no-journal a card taken up is held but not written.
TEST_F(CommandsTest, ResumeWithNoJournalWritesNothingToTheCard) {
    const fs::path card = keep("card-20261224T171151.123456Z.txt", firstLines(cardAnswers(), 2));
    const std::string before = contents(card);
    terminal.type(kCard.substr(kCard.find('\n') + 1));
    const Outcome done = run({"--resume", "--no-journal"});
    EXPECT_EQ(done.status, kExitFarewell);
    EXPECT_TRUE(done.lines.empty());
    EXPECT_EQ(contents(card), before);
    EXPECT_EQ(kept(), std::vector<fs::path>{card}) << "nor marked finished";
}

TEST_F(CommandsTest, ResumeTakesUpTheNewestUnfinishedCardAndGoesOnWhereItStood) {
    keep("card-20261224T171151.123456Z.txt", "\t\nsaratoga\n");
    // The rest of the card from its date on.
    terminal.type(kCard.substr(kCard.find('\n') + 1));
    const Outcome done = run({"--resume"});
    EXPECT_EQ(done.status, kExitFarewell) << (done.lines.empty() ? "" : done.lines.back());
    EXPECT_TRUE(done.lines.empty());
    EXPECT_TRUE(fs::exists(folder / "card-20261224T171151.123456Z-finished.txt"));
    EXPECT_EQ(kept().size(), 1u) << "no new journal";
}

TEST_F(CommandsTest, ResumeWithNothingToTakeUpSaysWhy) {
    EXPECT_EQ(run({"--resume"}).lines,
              Lines{"furlomatic: there is no unfinished card to take up in " + folder.string()});
    env.stateFolder.clear();
    EXPECT_EQ(run({"--resume"}).lines,
              Lines{"furlomatic: there is no unfinished card to take up in the journal folder"});
    env.stateFolder = folder;

    const fs::path one = keep("card-20261224T171151.123456Z.txt", "\nsaratoga\n");
    std::vector<std::string> entries;
    std::string error;
    std::unique_ptr<Journal> holder = Journal::takeUp(one, entries, error);
    ASSERT_NE(holder, nullptr) << error;
    Outcome held = run({"--resume"});
    EXPECT_EQ(held.status, kExitUsage);
    EXPECT_EQ(held.lines, Lines{"furlomatic: the unfinished card in " + folder.string() +
                                " is in use by another furlomatic: " + one.filename().string()});
    const fs::path two = keep("card-20261225T171151.123456Z.txt", "\nsaratoga\n");
    std::unique_ptr<Journal> other = Journal::takeUp(two, entries, error);
    ASSERT_NE(other, nullptr) << error;
    EXPECT_EQ(run({"--resume"}).lines,
              Lines{"furlomatic: the unfinished cards in " + folder.string() +
                    " are in use by other furlomatics: " + two.filename().string() + ", " +
                    one.filename().string()});
    // A card named: the journal's own refusal.
    EXPECT_EQ(run({"--resume", one.c_str()}).lines,
              Lines{"furlomatic: " + one.string() + ": in use by another furlomatic"});
    EXPECT_EQ(terminalsOpened, 0);
}

TEST_F(CommandsTest, ResumeRefusesAFinishedCardAndOneOutOfStep) {
    const fs::path finished = keep("card-20261224T171151.123456Z-finished.txt", "\nsaratoga\n");
    EXPECT_EQ(run({"--resume", finished.c_str()}).lines,
              Lines{"furlomatic: " + finished.string() +
                    " is a finished card: furlomatic --answers plays it again"});
    const fs::path wrong = keep("card-20261224T171152.123456Z.txt",
                                "\tPress any key when you are ready to continue...\n"
                                "x\tIs this a question?\n");
    // Its last line without its line end: a refusal must not write one.
    const std::string before = contents(wrong);
    fs::resize_file(wrong, before.size() - 1);
    const std::string cut = contents(wrong);
    const Outcome refused = run({"--resume", wrong.c_str()});
    EXPECT_EQ(contents(wrong), cut) << "the refused file unchanged, byte for byte";
    EXPECT_EQ(refused.status, kExitUsage);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(refused.lines[0].rfind("furlomatic: " + wrong.string() +
                                         ":2: this line answers \"Is this a question?\"",
                                     0),
              0u)
        << refused.lines[0];
    EXPECT_EQ(terminalsOpened, 0);
}

TEST_F(CommandsTest, TheDialogueNeedsATerminalAndAPrinterThatIsNotTheScreen) {
    const std::string noTerminal =
        "furlomatic: the dialogue needs an interactive terminal on standard input and output; to "
        "play an answers file with no screen, run furlomatic --answers FILE > OUT";
    env.inputIsTerminal = false;
    EXPECT_EQ(run({}).lines, Lines{noTerminal});
    env.inputIsTerminal = true;
    env.outputIsTerminal = false;
    EXPECT_EQ(run({}).lines, Lines{noTerminal});
    env.outputIsTerminal = true;
    const std::string screen =
        "furlomatic: printing to - sends the reports to standard output, which is the screen "
        "here: name a file or a command instead";
    env.printer = "-";
    EXPECT_EQ(run({}).lines, Lines{screen});
    env.printer.reset();
    EXPECT_EQ(run({"--printer", "-"}).lines, Lines{screen});
    EXPECT_EQ(run({"--answers", "-"}).lines,
              Lines{"furlomatic: --answers - reads the answers from standard input, which is the "
                    "keyboard of the screen here: give a file, or play them with no screen "
                    "(furlomatic --answers - < card.txt > OUT)"});
    EXPECT_EQ(terminalsOpened, 0);
    EXPECT_TRUE(kept().empty());
}

TEST_F(CommandsTest, AnswersWithNoScreenPlayTheFileAndKeepNoJournal) {
    const fs::path card = write("card.txt", cardAnswers());
    env.outputIsTerminal = false;
    env.printer = "-";
    const Outcome played = run({"--answers", card.c_str()});
    EXPECT_EQ(played.status, kExitFarewell);
    EXPECT_TRUE(played.lines.empty());
    EXPECT_EQ(terminalsOpened, 0);
    EXPECT_EQ(printerSettings, Lines{"-"});
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->jobs, 1);
    EXPECT_TRUE(kept().empty());

    // Cut before its end: where it ends and what is asked there.
    const fs::path cut = write("cut.txt", firstLines(cardAnswers(), 4));
    const Outcome ended = run({"--answers", cut.c_str()});
    EXPECT_EQ(ended.status, kExitEndOfInput);
    EXPECT_EQ(ended.lines, Lines{"furlomatic: " + cut.string() +
                                 ":5: the answers end here; the program asks \"Length of the "
                                 "race being Handicapped?\""});

    // Longer than the card: the lines past the farewell are named.
    const fs::path longer = write("longer.txt", cardAnswers() + "more\n");
    EXPECT_EQ(run({"--answers", longer.c_str()}).lines,
              Lines{"furlomatic: " + longer.string() + ":" +
                    std::to_string(lineCount(cardAnswers()) + 1) +
                    ": the card ended at its farewell; the lines from here on were not played"});
}

TEST_F(CommandsTest, AnswersAtTheTerminalPlayTheFileThenTheUserGoesOn) {
    const fs::path cut = write("cut.txt", firstLines(cardAnswers(), 4));
    terminal.type(kAfterRaceNumber);
    const Outcome done = run({"--answers", cut.c_str()});
    EXPECT_EQ(done.status, kExitFarewell) << (done.lines.empty() ? "" : done.lines.back());
    EXPECT_EQ(terminalsOpened, 1);
    ASSERT_EQ(kept().size(), 1u);
    EXPECT_TRUE(isMarkedFinished(kept()[0].filename().string()));
}

TEST_F(CommandsTest, AnswersTheDialogueRefusedAreSaid) {
    // Before the race number (line 4): a word the number question refuses.
    const std::string text = firstLines(cardAnswers(), 3) + "five\n" +
                             cardAnswers().substr(firstLines(cardAnswers(), 3).size());
    const fs::path card = write("card.txt", text);
    env.outputIsTerminal = false;
    const Outcome played = run({"--answers", card.c_str()});
    EXPECT_EQ(played.status, kExitFarewell);
    EXPECT_EQ(played.lines, Lines{"furlomatic: " + card.string() +
                                  ":4: \"five\" was refused (Redo from start) and asked again"});
    env.outputIsTerminal = true;
    terminal.type(kAfterRaceNumber);
    const Outcome typed = run({"--answers", card.c_str()});
    EXPECT_EQ(typed.status, kExitFarewell);
    EXPECT_EQ(typed.lines, played.lines) << "said once, at a terminal too";
}

// A question of 20 MB in a file's line is quoted cut, not copied whole.
TEST_F(CommandsTest, AQuestionQuotedInAMessageIsCutWithAnEllipsis) {
    const std::string huge(20u << 20, 'q');
    const fs::path file = write("huge.txt", "\t" + huge + "\n");
    const Outcome refused = run({"--answers", file.c_str()});
    EXPECT_EQ(refused.status, kExitUsage);
    ASSERT_EQ(refused.lines.size(), 1u);
    EXPECT_EQ(refused.lines[0], "furlomatic: " + file.string() + ":1: this line answers \"" +
                                    std::string(255, 'q') +
                                    "\u2026\", but the program asks \"Press any key when you are "
                                    "ready to continue...\"");
}

// A mistake the user once typed and corrected is the card's history: taking
// the card up or its results out says nothing of it.
TEST_F(CommandsTest, ResumeAndResultsSayNothingOfAnswersRefusedWhenTyped) {
    // The race number first mistyped, as a journal keeps it: twice, under its question.
    const std::string head = firstLines(cardAnswers(), 3);
    const std::string raceNumber =
        cardAnswers().substr(head.size(), firstLines(cardAnswers(), 4).size() - head.size());
    const std::string mistyped = head + "five" + raceNumber.substr(raceNumber.find('\t')) +
                                 cardAnswers().substr(head.size());
    const fs::path finished = keep("card-20261224T171151.123456Z-finished.txt", mistyped);
    const Outcome results = run({"--results"});
    EXPECT_EQ(results.status, 0);
    EXPECT_TRUE(results.lines.empty()) << results.lines.front();
    EXPECT_NE(out.find(",SARATOGA,"), std::string::npos);

    fs::remove(finished);
    const fs::path unfinished = keep("card-20261224T171151.123456Z.txt", firstLines(mistyped, 5));
    terminal.type(kAfterRaceNumber);
    const Outcome resumed = run({"--resume"});
    EXPECT_EQ(resumed.status, kExitFarewell);
    EXPECT_TRUE(resumed.lines.empty()) << resumed.lines.front();
}

// Standard input is `fd` while it lives, as it was again after.
class StandardInput {
public:
    explicit StandardInput(int fd) : saved_(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
    ~StandardInput() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    int saved_;
};

// A pseudo-terminal's two ends: `terminal` is a terminal as a keyboard's is.
struct PseudoTerminal {
    PseudoTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            path = ::ptsname(master);
            terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        }
    }
    ~PseudoTerminal() {
        if (terminal >= 0) ::close(terminal);
        if (master >= 0) ::close(master);
    }
    int master = -1, terminal = -1;
    std::string path;
};

TEST_F(CommandsTest, ATerminalOrAFolderGivenAsAFileIsRefusedWithOneLine) {
    PseudoTerminal tty;
    ASSERT_GE(tty.terminal, 0) << "no pseudo-terminal";
    ASSERT_TRUE(::isatty(tty.terminal));
    const StandardInput keyboard(tty.terminal);
    env.outputIsTerminal = false;  // --answers - with a screen has its own refusal
    const std::string refusal = ": is a terminal, not a file of answers: give a file (or < FILE)";
    const struct {
        std::vector<std::string_view> args;
        std::string line;
    } cases[] = {
        {{"--answers", "-"}, "furlomatic: standard input" + refusal},
        {{"--answers", "/dev/stdin"}, "furlomatic: /dev/stdin" + refusal},
        {{"--answers", tty.path}, "furlomatic: " + tty.path + refusal},
        {{"--results", "-"}, "furlomatic: standard input" + refusal},
        {{"--results", "/dev/stdin"}, "furlomatic: /dev/stdin" + refusal},
        {{"--answers", dir.c_str()}, "furlomatic: " + dir.string() + ": Is a directory"},
        {{"--results", dir.c_str()}, "furlomatic: " + dir.string() + ": Is a directory"},
        {{"--resume", "/dev/stdin"}, "furlomatic: /dev/stdin: not taken up: it is a symbolic link"},
        {{"--resume", tty.path},
         "furlomatic: " + tty.path + ": not taken up: it is not a regular file"},
        {{"--resume", dir.c_str()}, "furlomatic: " + dir.string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        const Outcome refused = run(c.args);
        EXPECT_EQ(refused.status, kExitUsage) << c.line;
        EXPECT_EQ(refused.lines, Lines{c.line});
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(terminalsOpened, 0);
}

TEST_F(CommandsTest, ResultsOfOneCardOnStandardInput) {
    const fs::path card = write("card.txt", cardAnswers());
    const int fd = ::open(card.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        const StandardInput file(fd);
        const Outcome taken = run({"--results", "-"});
        EXPECT_EQ(taken.status, 0) << (taken.lines.empty() ? "" : taken.lines[0]);
    }
    ::close(fd);
    EXPECT_NE(out.find("\nstandard input,SARATOGA,\"aug 1, 1990\",3,4,"), std::string::npos) << out;
}

// A print that fails while a file plays at the terminal asks the user; a
// stop there is no farewell, and the file's lines left are not named as if it were.
TEST_F(CommandsTest, AStopWhileAFileStillHasLinesNamesNone) {
    const fs::path card = write("card.txt", cardAnswers());
    printerFails = true;
    terminal.type("\x03 ");
    const Outcome stopped = run({"--answers", card.c_str()});
    EXPECT_EQ(stopped.status, kExitStop);
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->jobs, 0);
    for (const std::string& line : stopped.lines)
        EXPECT_EQ(line.find("farewell"), std::string::npos) << line;
    EXPECT_EQ(stopped.lines.size(), 1u) << "the journal's notice alone";
}

// A name that is not UTF-8 is shown as U+FFFD, and said once on stderr.
TEST_F(CommandsTest, AFileNameThatIsNotUtf8IsSaidOnce) {
    const fs::path card = write("caf\xE9.txt", cardAnswers());
    const Outcome taken = run({"--results", card.c_str(), card.c_str()});
    EXPECT_EQ(taken.status, 0);
    EXPECT_EQ(taken.lines, Lines{"furlomatic: " + card.string() +
                                 ": the name is not UTF-8; the results show U+FFFD for each byte "
                                 "of it that is not"});
    EXPECT_NE(out.find("\ncaf\uFFFD.txt,SARATOGA,"), std::string::npos) << out;
    out.clear();
    EXPECT_TRUE(run({"--results", write("caf\xC3\xA9.txt", cardAnswers()).c_str()}).lines.empty());
}

// A FIFO is read as its writer writes it, the writer coming after the reader.
TEST_F(CommandsTest, AFifoIsReadAsItsWriterWritesIt) {
    const fs::path fifo = dir / "card.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);  // until the program opens it
        const std::string text = cardAnswers();
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n =
                ::write(fd, text.data() + at, std::min<std::size_t>(100, text.size() - at));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    const Outcome taken = run({"--results", fifo.c_str()});
    writer.join();
    EXPECT_EQ(taken.status, 0) << (taken.lines.empty() ? "" : taken.lines[0]);
    EXPECT_NE(out.find(",SARATOGA,\"aug 1, 1990\",3,4,"), std::string::npos) << out;
}

// Control-C while a FIFO's writer is waited for: one line, status 1, as the
// process's own environment reads files.
TEST_F(CommandsTest, ControlCWhileAFifoIsWaitedForEndsWithOneLine) {
    SteadyClock steady;
    env.readAnswers = processEnvironment(steady).readAnswers;
    const fs::path fifo = dir / "card.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pthread_t reader = ::pthread_self();
    int writerFd = -1;
    std::thread typist([&] {
        // A writer can open it once the program has: its watch is up by then.
        while ((writerFd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO)
            std::this_thread::yield();
        ::pthread_kill(reader, SIGINT);
    });
    env.outputIsTerminal = false;
    const Outcome stopped = run({"--answers", fifo.c_str()});
    typist.join();
    if (writerFd >= 0) ::close(writerFd);
    EXPECT_EQ(stopped.status, kExitStop);
    EXPECT_EQ(stopped.lines,
              Lines{"furlomatic: *Break* while waiting for the answers of " + fifo.string()});
    EXPECT_EQ(printer, nullptr) << "nothing was played";
}

}  // namespace
}  // namespace furlo

namespace furlo {
namespace {

// The card folder as the commands see it: a folder refused, a newest card
// that cannot be read, a card replaced while it runs.
TEST_F(CommandsTest, AStateFolderOthersMayWriteToIsRefusedByEveryCommandThatLooksInIt) {
    keep("card-20261224T171151.123456Z.txt", "\nsaratoga\n");
    fs::permissions(folder, fs::perms::others_write, fs::perm_options::add);
    const std::string refusal = "furlomatic: " + folder.string() +
                                ": not used: others than you may write to it (chmod go-w " +
                                folder.string() + " lets it be used)";
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{"--list"}, std::vector<std::string_view>{"--resume"},
          std::vector<std::string_view>{"--results"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome refused = run(args);
        EXPECT_EQ(refused.status, kExitUsage);
        EXPECT_EQ(refused.lines, Lines{refusal});
        EXPECT_EQ(out, "");
    }
    // Files named are not the folder's: their results are taken out.
    EXPECT_EQ(run({"--results", write("card.txt", cardAnswers()).c_str()}).status, 0);
    EXPECT_EQ(terminalsOpened, 0);

    // The dialogue runs without a journal and says why at the end.
    terminal.type(kCard);
    const Outcome done = run({});
    EXPECT_EQ(done.status, kExitFarewell);
    EXPECT_EQ(done.lines, Lines{"furlomatic: the answers were not kept: " + refusal.substr(12)});
    EXPECT_EQ(kept().size(), 1u);
}

TEST_F(CommandsTest, ABareResumeNamesANewestCardItCannotReadAndWhy) {
    keep("card-20261224T171151.123456Z.txt", "\nsaratoga\n");
    const fs::path bad = keep("card-20261225T171151.123456Z.txt", "\nsaratoga\n\xff\n");
    const Outcome refused = run({"--resume"});
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_EQ(refused.lines, Lines{"furlomatic: " + bad.string() + ":3: byte 0xFF is not UTF-8"});
    EXPECT_EQ(contents(bad), "\nsaratoga\n\xff\n");
    EXPECT_EQ(run({"--list"}).status, 0);
    EXPECT_TRUE(out.ends_with("* furlomatic --resume stops at this card: it cannot be read\n"))
        << out;
}

TEST_F(CommandsTest, AJournalReplacedWhileTheCardRunsIsLeftAndTheEndNamesTheNewFile) {
    // A first run stops after the date.
    const std::size_t date = kCard.find("\n3\n") + 1;
    terminal.type(kCard.substr(0, date) + "\x03 ");
    ASSERT_EQ(run({}).status, kExitStop);
    ASSERT_EQ(kept().size(), 1u);
    const fs::path first = kept()[0];
    // Taken up, then replaced (as an editor saves) before the next answer.
    const std::string edited = "\nbelmont\n";
    env.onTerminal = [&](Clock&, PrinterLimits&, const Environment::Dialogue& dialogue) {
        std::ofstream(dir / "sed123", std::ios::binary) << edited;
        fs::rename(dir / "sed123", first);
        return dialogue(terminal);
    };
    terminal.type(kCard.substr(date));
    const Outcome done = run({"--resume"});
    ASSERT_EQ(done.status, kExitFarewell);
    const fs::path finished = folder / (first.stem().string() + "-2-finished.txt");
    EXPECT_EQ(done.lines,
              Lines{"furlomatic: " + first.string() +
                    " was replaced while the card ran; the card is kept as " + finished.string()});
    EXPECT_EQ(contents(first), edited) << "never renamed, cut nor marked finished";
    EXPECT_EQ(contents(finished), cardAnswers());
}

// -o naming a card that is read would replace it with its own results: the
// card is left as it was, and that is said as for any -o that cannot be written.
TEST_F(CommandsTest, AnOutputThatIsOneOfTheCardsReadIsRefused) {
    const fs::path given = write("given.txt", cardAnswers());
    const fs::path other = write("other.txt", cardAnswers());
    const fs::path newest = keep("card-20261224T171151.123456Z-finished.txt", cardAnswers());
    fs::create_symlink(given, dir / "soft.txt");
    fs::create_hard_link(given, dir / "hard.txt");
    struct Case {
        const char* what;
        fs::path output;
        std::vector<std::string> files;  // none: the newest kept card
        std::string named;               // as the line names it
        bool xlsx = false;
    };
    const Case cases[] = {
        {"the card itself", given, {other.string(), given.string()}, given.string()},
        {"a link to it", dir / "soft.txt", {given.string()}, given.string()},
        {"another name of it", dir / "hard.txt", {given.string()}, given.string()},
        {"the newest kept card, taken when none is named", newest, {}, newest.string()},
        {"a workbook too", given, {given.string()}, given.string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string_view> args = {"--results", "-o", c.output.c_str()};
        if (c.xlsx) args.push_back("--xlsx");
        for (const std::string& file : c.files) args.push_back(file);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, kExitStop);
        EXPECT_EQ(outcome.lines,
                  Lines{"furlomatic: cannot write the " +
                        std::string(c.xlsx ? "workbook" : "results") + " to " + c.output.string() +
                        ": it is " + c.named + ", one of the files read"});
        EXPECT_EQ(contents(c.output), cardAnswers());
    }
    EXPECT_TRUE(fs::is_symlink(dir / "soft.txt"));
    // A card on standard input is one of them as well.
    env.readAnswers = [&](const std::string&) { return readAnswersFile(given.string()); };
    const int saved = ::dup(STDIN_FILENO);
    const int card = ::open(given.c_str(), O_RDONLY);
    ASSERT_GE(card, 0);
    ASSERT_EQ(::dup2(card, STDIN_FILENO), STDIN_FILENO);
    const Outcome fromInput = run({"--results", "-o", given.c_str(), "-"});
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(card);
    EXPECT_EQ(fromInput.status, kExitStop);
    EXPECT_EQ(fromInput.lines, Lines{"furlomatic: cannot write the results to " + given.string() +
                                     ": it is standard input, one of the files read"});
    EXPECT_EQ(contents(given), cardAnswers());
    // A file that is none of them is written.
    EXPECT_EQ(run({"--results", "-o", (dir / "out.csv").c_str(), given.c_str()}).status, 0);
}

TEST_F(CommandsTest, AnOutputThroughALinkAnotherUserPlantedInASharedFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
    const fs::path given = write("given.txt", cardAnswers());
    const fs::path mine = write("mine.csv", "mine\n");
    const fs::path shared = dir / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path link = shared / "cards.csv";
    fs::create_symlink(mine, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const Outcome outcome = run({"--results", "-o", link.c_str(), given.c_str()});
    EXPECT_EQ(outcome.status, kExitStop);
    EXPECT_EQ(outcome.lines, Lines{"furlomatic: cannot write the results to " + link.string() +
                                   ": it is a link of another user's in a folder that others "
                                   "may write to"});
    EXPECT_EQ(contents(mine), "mine\n");
}

// --web: the page's address first on stdout, the browser handed a file, the run's end on the page.
class WebCommandTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        env.clock = &realClock;
        env.inputIsTerminal = false;
        env.outputIsTerminal = false;
        env.withSignals = [](PrinterLimits&, const Environment::WithSignals& run) { run({}); };
        env.openInBrowser = [this](const fs::path& file) {
            opened.push_back(file);
            return true;
        };
        env.sayNow = [this](std::string_view line) { said.emplace_back(line); };
        env.runtimeFolder = dir;
        env.writeOut = [this](std::string_view text) {
            out += text;
            if (!announced) {
                announced = true;
                address.set_value(std::string(text));
            }
            return 0;
        };
    }
    // Real time, until the page makes it fly: from then on every reading is a
    // second later than the last, so that no wait on it lasts, and each reading
    // is told to the page (the run looks at the clock before it waits for a key).
    struct FlyingClock : Clock {
        Duration now() override {
            if (!flying.load(std::memory_order_acquire)) return real();
            const Duration t = real() + (ahead += std::chrono::seconds(1));
            const std::lock_guard lock(told);
            if (onReading) onReading();
            return t;
        }
        static Duration real() {
            return std::chrono::duration_cast<Duration>(
                std::chrono::steady_clock::now().time_since_epoch());
        }
        void fly(std::function<void()> tell) {
            {
                const std::lock_guard lock(told);
                onReading = std::move(tell);
            }
            flying.store(true, std::memory_order_release);
        }
        // Whoever was told is gone; the clock flies on, telling nobody.
        void land() {
            const std::lock_guard lock(told);
            onReading = nullptr;
        }
        std::atomic<bool> flying{false};
        Duration ahead{};  // read and written on the run's thread only
        std::mutex told;
        std::function<void()> onReading;
    } realClock;
    std::vector<fs::path> opened;
    std::vector<std::string> said;
    bool announced = false;
    std::promise<std::string> address;
    static unsigned short port(const std::string& url) {
        const std::size_t colon = url.rfind(':', url.find("/?"));
        return static_cast<unsigned short>(std::stoi(url.substr(colon + 1)));
    }
};

// What the run's end removes for its port: the browser's file, never a link
// of that name nor a file that is another user's.
TEST_F(CommandsTest, TheEndRemovesOnlyTheBrowsersFileOfOurs) {
    const fs::path opener = dir / "furlomatic-5555.html";
    const fs::path target = dir / "target.html";
    std::ofstream(target) << "kept";
    fs::create_symlink(target, opener);
    removeOpener(dir, 5555);
    EXPECT_TRUE(fs::is_symlink(opener));
    EXPECT_TRUE(fs::exists(target));
    fs::remove(opener);

    std::string error;
    ASSERT_TRUE(writeOpener(dir, 5555, "http://127.0.0.1:5555/?key=k", error)) << error;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(opener.c_str(), 65534, 65534), 0);
        removeOpener(dir, 5555);
        EXPECT_TRUE(fs::exists(opener)) << "another user's";
        ASSERT_EQ(::chown(opener.c_str(), 0, 0), 0);
    }
    removeOpener(dir, 5556);
    EXPECT_TRUE(fs::exists(opener)) << "another port's";
    removeOpener(dir, 5555);
    EXPECT_FALSE(fs::exists(opener));
    removeOpener(dir, 5555);  // gone already: nothing to do, nothing said
}

// The process's own opener: the browser's file reaches xdg-open, and no child
// of it is left to the run (the browser may be xdg-open itself, and outlive it).
class XdgOpenTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        for (const char* name : {"PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        bin = dir / "bin";
        ::setenv("PATH", bin.c_str(), 1);
        ::setenv("DISPLAY", ":0", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        fs::create_directory(bin);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
        CommandsTest::TearDown();
    }
    void fake(const std::string& body) {
        const fs::path program = bin / "xdg-open";
        std::ofstream(program) << body;
        fs::permissions(program, fs::perms::owner_all);
    }
    bool openPage() {
        SteadyClock steady;
        return processEnvironment(steady).openInBrowser(dir / "furlomatic-5555.html");
    }
    static bool noChildren() {
        errno = 0;
        return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
    }
    fs::path bin;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(XdgOpenTest, TheFileReachesXdgOpenAndNoChildOfItIsLeft) {
    const fs::path said = dir / "said.fifo";
    ASSERT_EQ(::mkfifo(said.c_str(), 0600), 0);
    fake("#!/bin/sh\nprintf '%s' \"$1\" > '" + said.string() + "'\n");
    ASSERT_TRUE(noChildren());
    EXPECT_TRUE(openPage());
    EXPECT_TRUE(noChildren()) << "xdg-open, or the child that started it, is the run's to reap";
    const int fd = ::open(said.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    pollfd ready{fd, POLLIN, 0};
    std::string got;
    char buffer[256];
    // Up to its end; the limit is only for an opener that never came.
    while (::poll(&ready, 1, 10'000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(got, (dir / "furlomatic-5555.html").string());
}

TEST_F(XdgOpenTest, WithNoXdgOpenThatStartsOrNoDesktopThereIsNoBrowser) {
    // Not there (bin is empty).
    EXPECT_FALSE(openPage());
    // There but no program: its exec fails in the grandchild, and that is told.
    fake("not a program\n");
    EXPECT_FALSE(openPage());
    EXPECT_TRUE(noChildren());
    fake("#!/bin/sh\nexit 0\n");
    ::unsetenv("DISPLAY");
    EXPECT_FALSE(openPage());
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(openPage());
    EXPECT_TRUE(noChildren());
}

// Signals lent to the page's run that end it at its first wait for a key,
// as a SIGTERM would: no page needs to connect.
WebSignals endingAtOnce() {
    WebSignals signals;
    signals.checkEnds = [] { throw ProgramEnd{kExitStop, "furlomatic: ended by the test"}; };
    return signals;
}

// Whatever fails once the page's run is over, its end is made once: the
// journal finished or discarded once, its notes and reason said once.
TEST_F(WebCommandTest, AFailureAfterThePlayFinishesTheRunOnce) {
    printerNote = "furlomatic: a note of the printer's";
    env.withSignals = [](PrinterLimits&, const Environment::WithSignals& run) {
        run(endingAtOnce());
        throw std::runtime_error("the signals could not be given back");
    };
    const Outcome outcome = run({"--web", "127.0.0.1:0", "--no-open"});
    EXPECT_EQ(outcome.status, kExitStop);
    const auto times = [&](const std::string& line) {
        return std::count(outcome.lines.begin(), outcome.lines.end(), line);
    };
    EXPECT_EQ(printerSettings.size(), 1u);
    EXPECT_EQ(times(printerNote), 1) << ::testing::PrintToString(outcome.lines);
    EXPECT_EQ(times("furlomatic: ended by the test"), 1);
    EXPECT_EQ(times("furlomatic: the signals could not be given back"), 1);

    // Failing before the page was played, it is the run's end, said once.
    env.withSignals = [](PrinterLimits&, const Environment::WithSignals&) {
        throw ProgramEnd{kExitTerminated, "furlomatic: terminated"};
    };
    const Outcome early = run({"--web", "127.0.0.1:0", "--no-open"});
    EXPECT_EQ(early.status, kExitTerminated);
    EXPECT_EQ(std::count(early.lines.begin(), early.lines.end(), "furlomatic: terminated"), 1);
}

// In a state folder the journal will not use, --web keeps nothing either: no
// record for a second --web, the browser's file in the runtime folder or
// nowhere, and the end says so in one line.
TEST_F(WebCommandTest, AStateFolderTheJournalRefusesHoldsNothingOfThePages) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    const std::string refusal = folder.string() +
                                ": not used: others than you may write to it (chmod go-w " +
                                folder.string() + " lets it be used)";
    env.withSignals = [](PrinterLimits&, const Environment::WithSignals& run) {
        run(endingAtOnce());
    };
    for (const bool runtimeFolder : {true, false}) {
        SCOPED_TRACE(runtimeFolder ? "a runtime folder" : "no runtime folder");
        env.runtimeFolder = runtimeFolder ? dir : fs::path();
        opened.clear();
        out.clear();
        const Outcome outcome = run({"--web", "127.0.0.1:0"});
        EXPECT_EQ(outcome.status, kExitStop);
        EXPECT_EQ(std::count(outcome.lines.begin(), outcome.lines.end(),
                             "furlomatic: " + refusal + "; a second --web will not find this page"),
                  1)
            << ::testing::PrintToString(outcome.lines);
        EXPECT_TRUE(fs::is_empty(folder));
        if (runtimeFolder) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].parent_path(), dir);
        } else {
            EXPECT_TRUE(opened.empty());
        }
        EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
    }
}

TEST_F(WebCommandTest, PrintingToStandardOutputIsRefusedForItHoldsTheAddress) {
    const Outcome outcome = run({"--web", "--printer", "-"});
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.lines,
              Lines{"furlomatic: printing to - sends the reports to standard output, which holds "
                    "the page's address with --web: name a file or a command instead"});
    EXPECT_EQ(out, "");
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(fs::exists(folder / PageRecord::kName));
}

TEST_F(WebCommandTest, ASecondWebOnTheStateFolderOpensTheRunningOnesPage) {
    ASSERT_EQ(makeStateFolder(folder), "");
    PageRecord::Claim running = PageRecord::claim(folder);
    ASSERT_TRUE(running.record);
    const std::string url = "http://127.0.0.1:5555/?key=0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(running.record->write({url, 5555}));
    EXPECT_EQ(fs::status(folder / PageRecord::kName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const Outcome second = run({"--web", "--resume"});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(out, url + "\n");
    EXPECT_EQ(second.lines, Lines{"furlomatic: a furlomatic --web runs on " + folder.string() +
                                  " already; this is its page"});
    EXPECT_EQ(terminalsOpened, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], dir / "furlomatic-5555.html");
    EXPECT_NE(contents(opened[0]).find("url=" + url + "\""), std::string::npos);
    EXPECT_EQ(fs::status(opened[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    out.clear();
    opened.clear();
    EXPECT_EQ(run({"--web", "--no-open"}).status, 0);
    EXPECT_EQ(out, url + "\n");
    EXPECT_TRUE(opened.empty());
    running.record.reset();  // the running one ended: its record goes with it
    EXPECT_FALSE(fs::exists(folder / PageRecord::kName));
}

// The running page's port, as its record gives it, names the browser's file.
TEST_F(WebCommandTest, TheRunningPagesPortIsTakenFromItsRecordOfEveryAddress) {
    ASSERT_EQ(makeStateFolder(folder), "");
    for (const auto& [url, port] : {std::pair<std::string, int>{"http://[::1]:8080/?key=k", 8080},
                                    {"http://192.168.1.2:65535/?key=k", 65535},
                                    {"http://localhost:1/?key=k", 1}}) {
        SCOPED_TRACE(url);
        PageRecord::Claim running = PageRecord::claim(folder);
        ASSERT_TRUE(running.record);
        ASSERT_TRUE(running.record->write({url, static_cast<unsigned short>(port)}));
        opened.clear();
        out.clear();
        EXPECT_EQ(run({"--web"}).status, 0);
        EXPECT_EQ(out, url + "\n");
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], dir / ("furlomatic-" + std::to_string(port) + ".html"));
    }
}

TEST_F(WebCommandTest, TheDialogueRunsInThePageAndItsEndReachesThePage) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    std::future<std::string> told = address.get_future();
    auto page = std::async(std::launch::async, [&] {
        const std::string url = told.get();
        const std::string hostPort = url.substr(7, url.find('/', 7) - 7);
        const std::string target =
            "/ws" + url.substr(url.find("/?") + 1, url.size() - 1 - url.find("/?") - 1);
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        const auto colon = hostPort.rfind(':');
        socket.connect({boost::asio::ip::make_address(hostPort.substr(0, colon)),
                        static_cast<unsigned short>(std::stoi(hostPort.substr(colon + 1)))});
        websocket::stream<boost::asio::ip::tcp::socket> ws(std::move(socket));
        ws.set_option(websocket::stream_base::decorator([&](websocket::request_type& req) {
            req.set(boost::beast::http::field::origin, "http://" + hostPort);
        }));
        ws.handshake(hostPort, target);

        // One write at a time on the stream; the rest wait their turn.
        std::deque<std::string> outbox;
        bool writing = false;
        bool closed = false;
        std::function<void()> pump = [&] {
            if (writing || outbox.empty() || closed) return;
            writing = true;
            ws.async_write(boost::asio::buffer(outbox.front()),
                           [&](beast::error_code ec, std::size_t) {
                               writing = false;
                               outbox.pop_front();
                               if (ec) closed = true;
                               pump();
                           });
        };
        const auto send = [&](std::string frame) {
            outbox.push_back(std::move(frame));
            pump();
        };
        const std::string stopKey = R"({"t":"key","key":"Other"})";

        std::vector<nlohmann::json> frames;
        bool sent = false;
        bool stopped = false;
        beast::flat_buffer buffer;
        std::function<void()> readOn = [&] {
            ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
                if (ec) {
                    closed = true;
                    return;
                }
                frames.push_back(nlohmann::json::parse(beast::buffers_to_string(buffer.data())));
                buffer.consume(buffer.size());
                const nlohmann::json& frame = frames.back();
                if (!sent && frame["t"] == "full") {
                    // What a second --web leaves for this page, in either folder it may use
                    // (its runtime folder may be unset), and a name not this run's.
                    for (const fs::path& where : {dir, folder}) {
                        std::string error;
                        EXPECT_TRUE(writeOpener(where, port(url), url, error)) << error;
                    }
                    std::string error;
                    EXPECT_TRUE(writeOpener(dir, port(url) + 1, url, error)) << error;
                    // The title's key, the track, then a Break at the date's question.
                    send(R"({"t":"key","key":"Enter"})");
                    send(R"({"t":"text","text":"belmont"})");
                    send(R"({"t":"key","key":"Enter"})");
                    send(R"({"t":"key","key":"Break"})");
                    sent = true;
                } else if (sent && !stopped && frame["t"] == "waiting" && frame["what"] == "key") {
                    // The stop's message. Keys typed in its first half second are let go:
                    // with the clock flying, the key typed after each of the run's readings
                    // of it lands at last in the wait for the key that ends the run.
                    stopped = true;
                    realClock.fly([&] {
                        boost::asio::post(io, [&] {
                            if (!closed) send(stopKey);
                        });
                    });
                    send(stopKey);
                }
                readOn();
            });
        };
        readOn();
        io.run();
        realClock.land();
        return frames;
    });
    env.program = "./dev run --";
    const Outcome outcome = run({"--web", "127.0.0.1:0", "--no-open"});
    const std::vector<nlohmann::json> frames = page.get();
    EXPECT_EQ(outcome.status, kExitStop);
    EXPECT_TRUE(out.starts_with("http://127.0.0.1:")) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front()["t"], "full");
    EXPECT_EQ(frames.back()["t"], "ended");
    EXPECT_EQ(frames.back()["status"], kExitStop);
    EXPECT_EQ(frames.back()["messages"].get<std::vector<std::string>>(), outcome.lines);
    ASSERT_FALSE(outcome.lines.empty());
    // Taken up again in a page, by the command that started this one.
    EXPECT_EQ(outcome.lines.back(),
              "furlomatic: the card is kept: ./dev run -- --web --resume takes it up again.");
    EXPECT_EQ(printerWaits, Lines{"the terminal's"}) << "the page is served while a job waits";
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(said.empty());
    EXPECT_FALSE(fs::exists(folder / PageRecord::kName));
    const unsigned short ran = port(out.substr(0, out.size() - 1));
    EXPECT_FALSE(fs::exists(dir / ("furlomatic-" + std::to_string(ran) + ".html")));
    EXPECT_FALSE(fs::exists(folder / ("furlomatic-" + std::to_string(ran) + ".html")));
    EXPECT_TRUE(fs::exists(dir / ("furlomatic-" + std::to_string(ran + 1) + ".html")));
}

}  // namespace
}  // namespace furlo

namespace furlo {
namespace {

// A day of two races from the data file: three horses in race 1, one in race 2.
std::string dayFile() {
    using datafile::test::RecordBuilder;
    return datafile::test::fileOf({RecordBuilder::horse("ALPHA", 1, 1).line(),
                                   RecordBuilder::horse("BRAVO", 1, 2).line(),
                                   RecordBuilder::horse("CHARLIE", 1, 3).line(),
                                   RecordBuilder::horse("DELTA", 2, 1).line()});
}

class PastPerformancesTest : public CommandsTest {
protected:
    // The journal's lines, each without its end.
    static Lines linesOf(const std::string& text) {
        Lines lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    std::string note() const { return terminal.lastShown.rowText(25); }
    std::string shownRow(int r) const {
        return testing::withoutTrailingBlanks(terminal.lastShown.rowText(r));
    }
};

TEST_F(PastPerformancesTest, TheJournalBeginsWithTheFileItsProposalsCameFrom) {
    const fs::path pp = write("PEN0821.DRF", dayFile());
    // The title's key; the track, the date and the race as proposed; then a break.
    terminal.type(" \n\n\n\x03");
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    const Outcome stopped = run({"--pp", "PEN0821.DRF"});
    fs::current_path(here);
    EXPECT_EQ(stopped.status, kExitStop);
    const std::vector<fs::path> journals = kept();
    ASSERT_EQ(journals.size(), 1u);
    const Lines lines = linesOf(contents(journals[0]));
    ASSERT_GE(lines.size(), 5u);
    const std::string bytes = dayFile();
    EXPECT_EQ(lines[0] + "\n", pastPerformancesLine({fs::absolute(pp).string(), bytes.size(),
                                                     datafile::fnv1a64(bytes)}))
        << "the path absolute, though given relative";
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "PEN");
    EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "August 21 2025");
    EXPECT_EQ(lines[4].substr(0, lines[4].find('\t')), "1");
    // The card played again from its journal, with no file, reads the header as no answer.
    ReadAnswers read = readAnswersFile(journals[0].string());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.headerLines, 1);
    EXPECT_EQ(read.lines.size(), 4u);
}

TEST_F(PastPerformancesTest, AFileThatCannotBeOneIsRefusedBeforeTheScreenOpens) {
    using datafile::test::RecordBuilder;
    std::string shortRecord = RecordBuilder::horse("ALPHA").line();
    shortRecord.erase(shortRecord.rfind(','));
    const struct {
        std::string name;
        std::string bytes;  // written as the file, unless a folder
        bool folder;
        std::string refusal;  // after the file's name
    } cases[] = {
        {"empty.drf", "", false, ": empty; a past-performance file has one record a line"},
        {"short.drf", RecordBuilder::horse("A").line() + "\n" + shortRecord + "\n", false,
         ":2: 1,434 fields; a past-performance record has 1,435"},
        {"nul.drf", std::string("\"A\0B\"\n", 6), false, ":1: a NUL byte: not a text file"},
        {"day", "", true, ": a folder, not a past-performance file"},
    };
    for (const auto& c : cases) {
        const fs::path p = dir / c.name;
        if (c.folder) {
            fs::create_directories(p);
        } else {
            write(c.name, c.bytes);
        }
        for (const std::vector<std::string_view>& args :
             {std::vector<std::string_view>{"--pp", p.c_str()},
              std::vector<std::string_view>{"--past-performances", p.c_str(), "--web"}}) {
            const Outcome refused = run(args);
            EXPECT_EQ(refused.status, kExitUsage) << c.name;
            EXPECT_EQ(refused.lines, Lines{"furlomatic: " + p.string() + c.refusal}) << c.name;
        }
        EXPECT_EQ(terminalsOpened, 0) << c.name;
        EXPECT_TRUE(kept().empty()) << c.name << ": no journal";
    }
    const Outcome missing = run({"--pp", "/nonexistent/PEN0821.DRF", "--no-journal"});
    EXPECT_EQ(missing.status, kExitUsage);
    EXPECT_EQ(missing.lines,
              Lines{"furlomatic: /nonexistent/PEN0821.DRF: No such file or directory"});
}

// A card begun from a data file, stopped after its race number.
TEST_F(PastPerformancesTest, ResumeProposesAgainFromAnUnchangedFileAndOtherwiseSaysWhyOnce) {
    const fs::path pp = write("PEN0821.DRF", dayFile());
    const std::string header =
        pastPerformancesLine({pp.string(), dayFile().size(), datafile::fnv1a64(dayFile())});
    const std::string begun = header + "\t\nPEN\t\nAugust 21 2025\t\n1\t\n";
    const fs::path other =
        write("OTHER.DRF",
              datafile::test::fileOf({datafile::test::RecordBuilder::horse("ZULU", 1, 1).line()}));
    const struct {
        std::string what;
        std::function<void()> change;        // done to the file after the card stopped
        std::vector<std::string_view> more;  // options beside --resume
        std::string proposed;                // at the distance's question, then the name's
        std::string note;                    // row 25 at the first question asked
        Lines said;                          // stderr before the card's end notice
    } cases[] = {
        {"unchanged", [] {}, {}, "ALPHA", "", {}},
        {"changed",
         [&] { write("PEN0821.DRF", dayFile() + dayFile()); },
         {},
         "",
         "No proposals: the card's data file has changed since the card began.",
         {"furlomatic: no answers were proposed: " + pp.string() +
          " has changed since the card began (its size or its digest)"}},
        {"gone",
         [&] { fs::remove(pp); },
         {},
         "",
         "No proposals: the card's data file cannot be read.",
         {"furlomatic: no answers were proposed: " + pp.string() + ": No such file or directory"}},
        {"another named", [&] { fs::remove(pp); }, {"--pp", other.c_str()}, "ZULU", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        write("PEN0821.DRF", dayFile());
        const fs::path card = keep("card-20261224T171151.123456Z.txt", begun);
        c.change();
        std::vector<std::string_view> args = {"--resume"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        terminal.filming = true;
        terminal.frames.clear();
        // The distance's question: its proposal taken (an empty line where there is none,
        // refused and asked again); then the keys run out at the next question.
        terminal.type("\n");
        const Outcome ended = run(args);
        EXPECT_EQ(ended.status, kExitEndOfInput);
        int noted = 0;  // frames whose row 25 says why there are no proposals
        for (const auto& [at, screen] : terminal.frames)
            if (!c.note.empty() && testing::withoutTrailingBlanks(screen.rowText(25)) == c.note)
                ++noted;
        if (!c.note.empty()) {
            EXPECT_GE(noted, 1) << "said on the note line";
            EXPECT_EQ(testing::withoutTrailingBlanks(note()), "") << "and said once";
        } else {
            const std::string row = shownRow(terminal.lastShown.row);
            EXPECT_EQ(row.substr(row.size() - c.proposed.size()), c.proposed)
                << "the horse proposed from the file: " << row;
        }
        ASSERT_GE(ended.lines.size(), c.said.size());
        const auto saidEnd = ended.lines.begin() + static_cast<long>(c.said.size());
        EXPECT_EQ(Lines(ended.lines.begin(), saidEnd), c.said);
        for (const std::string& line : ended.lines) {
            if (c.said.empty()) {
                EXPECT_EQ(line.find("no answers were proposed"), std::string::npos);
            }
        }
        EXPECT_EQ(linesOf(contents(card))[0] + "\n", header)
            << "the card keeps the line it began with";
    }
}

TEST_F(PastPerformancesTest, ACardWhoseLineNamingItsFileCannotBeReadGoesOnWithoutProposals) {
    const fs::path card =
        keep("card-20261224T171151.123456Z.txt",
             "\tpast performances: not a path\n\t\nPEN\t\nAugust 21 2025\t\n1\t\n");
    terminal.filming = true;
    const Outcome ended = run({"--resume"});
    EXPECT_EQ(ended.status, kExitEndOfInput);
    ASSERT_FALSE(ended.lines.empty());
    EXPECT_EQ(ended.lines[0], "furlomatic: no answers were proposed: " + card.string() +
                                  ":1: the line naming the past-performance file cannot be read");
    bool noted = false;
    for (const auto& [at, screen] : terminal.frames)
        noted = noted || testing::withoutTrailingBlanks(screen.rowText(25)) ==
                             "No proposals: the card's line naming its data file cannot be read.";
    EXPECT_TRUE(noted);
    EXPECT_TRUE(terminal.lastDisplay.side.empty());
}

// A card begun from a data file is read by every reader as the same card without its
// first line, and every line number in a message still counts that line.
TEST_F(PastPerformancesTest, EveryReaderSkipsTheHeaderAndCountsIt) {
    const std::string header = pastPerformancesLine({"/data/PEN 0821.DRF", 600000, 0xabcdefULL});
    const fs::path plain = write("plain.txt", cardAnswers());
    const fs::path headed = write("headed.txt", header + cardAnswers());
    // --results: the same results, the file's name aside.
    ASSERT_EQ(run({"--results", plain.c_str()}).status, 0);
    std::string plainResults = out;
    out.clear();
    ASSERT_EQ(run({"--results", headed.c_str()}).status, 0);
    const auto unnamed = [](std::string text, const std::string& name) {
        for (std::size_t at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), "CARD");
        return text;
    };
    EXPECT_EQ(unnamed(out, "headed.txt"), unnamed(plainResults, "plain.txt"));
    out.clear();
    // --list: the card's track and date, as without the header.
    keep("card-20261224T171151.123456Z.txt", header + cardAnswers());
    EXPECT_EQ(run({"--list"}).status, 0);
    EXPECT_NE(out.find("SARATOGA"), std::string::npos) << out;
    out.clear();

    // --answers: the refusal of its fourth answer is on its fifth line.
    const std::string five = header + firstLines(cardAnswers(), 3) + "five\n" +
                             cardAnswers().substr(firstLines(cardAnswers(), 3).size());
    const fs::path card = write("card.txt", five);
    env.outputIsTerminal = false;
    const Outcome played = run({"--answers", card.c_str()});
    EXPECT_EQ(played.status, kExitFarewell);
    EXPECT_EQ(played.lines, Lines{"furlomatic: " + card.string() +
                                  ":5: \"five\" was refused (Redo from start) and asked again"});
    // A line out of step, in a file played and in a journal taken up.
    const std::string outOfStep = header +
                                  "\tPress any key when you are ready to continue...\n"
                                  "x\tIs this a question?\n";
    const fs::path wrongFile = write("wrong.txt", outOfStep);
    const Outcome wrongPlayed = run({"--answers", wrongFile.c_str()});
    ASSERT_EQ(wrongPlayed.lines.size(), 1u);
    EXPECT_EQ(wrongPlayed.lines[0].rfind("furlomatic: " + wrongFile.string() + ":3: ", 0), 0u)
        << wrongPlayed.lines[0];
    env.outputIsTerminal = true;
    const fs::path wrongCard = keep("card-20261224T171152.123456Z.txt", outOfStep);
    const Outcome wrongTaken = run({"--resume", wrongCard.c_str()});
    ASSERT_EQ(wrongTaken.lines.size(), 1u);
    EXPECT_EQ(wrongTaken.lines[0].rfind("furlomatic: " + wrongCard.string() + ":3: ", 0), 0u)
        << wrongTaken.lines[0];
    // A card ended before a file's last lines names the first unplayed one, the header counted.
    const fs::path longer = write("longer.txt", header + cardAnswers() + "more\n");
    env.outputIsTerminal = false;
    const Outcome ended = run({"--answers", longer.c_str()});
    EXPECT_EQ(ended.lines.back(),
              "furlomatic: " + longer.string() + ":" +
                  std::to_string(lineCount(cardAnswers()) + 2) +
                  ": the card ended at its farewell; the lines from here on were not played");
}

TEST_F(PastPerformancesTest, AnswersFileLinesAnswerThenTheFileProposesTheRest) {
    const fs::path pp = write("PEN0821.DRF", dayFile());
    // The title, the track and the date from the file; the race number proposed from the data.
    const fs::path cut = write("cut.txt", "\t\nPEN\t\nAugust 21 2025\t\n");
    terminal.type("\n");  // the race number as proposed; then the keys run out
    const Outcome ended = run({"--answers", cut.c_str(), "--pp", pp.c_str()});
    EXPECT_EQ(ended.status, kExitEndOfInput);
    const std::vector<fs::path> journals = kept();
    ASSERT_EQ(journals.size(), 1u);
    const Lines lines = linesOf(contents(journals[0]));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("\tpast performances: " + pp.string() + " ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[4].substr(0, lines[4].find('\t')), "1") << "race 1, the file's lowest";
    // The distance of race 1 proposed next, and its note on row 25.
    EXPECT_NE(testing::withoutTrailingBlanks(note()), "");
}

}  // namespace
}  // namespace furlo
