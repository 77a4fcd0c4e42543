// Take-back and resume rest on one fact: a run rebuilt from its entries shows
// the screen, cursor and race card that typing those entries gave. Whole runs
// are cut at every entry and both ways compared.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "card/race_card.h"
#include "journal/answers_file.h"
#include "journal/journal.h"
#include "program/program.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::RecordingPrinter;
using testing::ScriptedTerminal;
using testing::VirtualClock;

// The program on the test seams.
struct Card {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    Program program{terminal, clock, printer};
    Session& session = program.session();
    ProgramEnd end;
    int status = -1;

    void go() {
        end = program.run();
        status = end.status;
    }
    const RaceCard& card() const { return program.card(); }
    void typeEntries(const std::vector<Entry>& entries, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].kind == EntryKind::Key) {
                terminal.type(" ");
            } else {
                terminal.typeLine(entries[i].answer);
            }
        }
    }
    // The first `i` entries, then entry i's answer typed in without its Enter:
    // what taking entry i back must show.
    void typeUpToAnswer(const std::vector<Entry>& entries, std::size_t i) {
        typeEntries(entries, i);
        terminal.type(entries[i].answer);
    }
    void escape() { terminal.typeKey(Key::of(Key::Kind::Escape)); }
    const Screen& shown() const { return terminal.lastShown; }
};

std::vector<std::string> answersOf(const std::vector<Entry>& entries, std::size_t count) {
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < count; ++i) answers.push_back(entries[i].answer);
    return answers;
}

void expectSameScreen(const Screen& got, const Screen& want) {
    EXPECT_EQ(got.row, want.row);
    EXPECT_EQ(got.col, want.col);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.bottom, want.bottom);
    EXPECT_EQ(got.attr, want.attr);
    for (int r = 1; r <= Screen::kRows; ++r) {
        bool same = true;
        for (int c = 1; c <= Screen::kCols; ++c) same = same && got.at(r, c) == want.at(r, c);
        EXPECT_TRUE(same) << "row " << r << "\n got: " << got.rowText(r)
                          << "\nwant: " << want.rowText(r);
    }
    // What a read-back shows: the rows scrolled out of the question area.
    EXPECT_EQ(got.scrolledOut.size(), want.scrolledOut.size());
    EXPECT_TRUE(got.scrolledOut == want.scrolledOut) << "the rows scrolled out differ";
}

// Whole runs as typed, one key a byte: '\n' ends an answer, and a key wait
// takes the byte after the Enter before it (here a blank).
struct CardRun {
    const char* what;
    std::string keys;
};

std::string oneHorseRuns(int n);

std::vector<CardRun> cardRuns() {
    std::vector<CardRun> runs = {
        {"a layoff horse, undecided, rated, printed",
         " belmont park\njune 9\n5\n4\nhorse 0\nn\nN\n4\n46.0\n70.1\n0\n10\nn\ny\n n\ny\nn\n"},
        {"a layoff stakes horse, two rated races, Redo from start and Overflow",
         " belmont park\njune 9\nx5\n99999\n5\n7\nhorse "
         "1\nn\n\ny\n2\n46.0\n58.0\n0\n10\ny\n3\n46.0\n"
         "63.2\n1\n2.5\nn\nn\nY\n n\nn\nn\n"},
        {"turf today, three rated races",
         " belmont park\njune 9\n5\n0\nhorse 3\ny\n2\n1\nn\n6\n46.0\n81.4\n0\n10\ny\n7\n46.0\n70.4"
         "\n1\n2.5\ny\n8\n46.0\n71.2\n2\n10\nn\ny\n n\ny\nn\n"},
        {"a winner by more than three lengths: the Big Win",
         " belmont park\njune 9\n5\n7\nhorse 5\ny\n2\n1\ny\ny\ny\ny\ny\nn\n11\n46.0\n95.4\n0\n10\nn"
         "\nyes\nn\n n\n\nn\n"},
        {"dismissed on its last race",
         " belmont park\njune 9\n5\n9\nhorse 14\ny\n1\n1\nn\nn\nn\nn\nn\nn\nn\n n\n\nn\n"},
        {"the class drop and the improving horse",
         " belmont park\njune 9\n5\n4\nhorse 16\ny\n1\n2\nn\nn\nn\nn\nn\nn\nn\nY\n \nn\nn\nn\nn\nn"
         "\nn\nn\n n\nn\nn\n"},
        {"two races of several horses",
         " saratoga\n\"aug 1, "
         "1990\"\n3\n4\nh0\nn\nN\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn"
         "\ny\n y\nh1\ny\n2\n1\nn\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n "
         "y\nh2\nno\n"
         "1\n1\nY\nn\ny\ny\n 4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n "
         "n\ny\ny\n8\n9\nsolo"
         "\ny\n1\n1\nn\nn\nn\nn\nn\nn\nn\n n\nn\nn\n"},
    };
    runs.push_back({"a sixteenth horse", oneHorseRuns(16)});
    return runs;
}

// `n` layoff horses of one rated race each, then the results, unprinted.
std::string oneHorseRuns(int n) {
    std::string keys = " t\nd\n1\n4\n";
    for (int i = 0; i < n; ++i) {
        keys += "n" + std::to_string(i) + "\nn\nN\n4\n46.0\n70.1\n1\n1\nn\ny\n y\n";
    }
    return keys + "n\nn\n";
}

// The entries of a run, as the program took them when typed.
std::vector<Entry> entriesOf(const std::string& keys) {
    Card run;
    run.terminal.type(keys);
    run.go();
    EXPECT_EQ(run.status, kExitFarewell) << "the script ends before the farewell";
    return run.session.entries();
}

TEST(Rebuild, EveryCutOfEveryRunShowsWhatTypingShowed) {
    for (const CardRun& card : cardRuns()) {
        SCOPED_TRACE(card.what);
        const std::vector<Entry> entries = entriesOf(card.keys);
        ASSERT_GT(entries.size(), 10u);
        EXPECT_EQ(entries.front().kind, EntryKind::Key);  // the title's key
        for (std::size_t k = 0; k <= entries.size(); ++k) {
            SCOPED_TRACE("after " + std::to_string(k) + " entries");
            Card typed;
            typed.typeEntries(entries, k);
            typed.go();
            Card rebuilt;
            rebuilt.session.resume(answersOf(entries, k));
            rebuilt.go();
            ASSERT_EQ(rebuilt.status, typed.status);
            expectSameScreen(rebuilt.shown(), typed.shown());
            EXPECT_TRUE(rebuilt.card() == typed.card());
            EXPECT_EQ(rebuilt.printer.bytes, "");
            EXPECT_EQ(rebuilt.session.entries().size(), k);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TakeBack, EscapeAtTheNextQuestionBringsBackTheAnswerTypedIn) {
    for (const CardRun& card : cardRuns()) {
        SCOPED_TRACE(card.what);
        const std::vector<Entry> entries = entriesOf(card.keys);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].kind != EntryKind::Line) continue;
            // Escape at the next question, or at the key wait right after the answer.
            const std::size_t until = i + 1;
            if (until == entries.size()) continue;  // the farewell follows
            SCOPED_TRACE("taking back entry " + std::to_string(i) + " '" + entries[i].answer + "'");
            Card escaped;
            escaped.typeEntries(entries, until);
            escaped.escape();
            escaped.go();
            Card typing;
            typing.typeUpToAnswer(entries, i);
            typing.go();
            ASSERT_EQ(escaped.status, kExitEndOfInput);
            expectSameScreen(escaped.shown(), typing.shown());
            EXPECT_TRUE(escaped.card() == typing.card());
            EXPECT_EQ(escaped.session.entries().size(), i);
            // What was printed stays printed, once.
            Card printed;
            printed.typeEntries(entries, until);
            printed.go();
            EXPECT_EQ(escaped.printer.bytes, printed.printer.bytes);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TakeBack, TheResultsTableReadBackAfterATakeBackShowsWhatTypingShowed) {
    // Fourteen horses, the last one answering that no other horse follows.
    std::string keys = oneHorseRuns(14);
    keys.replace(keys.rfind(" y\n"), 3, " n\n");
    const std::vector<Entry> entries = entriesOf(keys);
    // The last two answers: not printed, no other race.
    const std::size_t print = entries.size() - 2;
    const Key pageUp = Key::of(Key::Kind::PageUp);
    Card typed;
    typed.typeEntries(entries, print);
    typed.terminal.typeKey(pageUp);
    typed.go();
    Card escaped;
    escaped.typeEntries(entries, print + 1);
    escaped.escape();
    escaped.terminal.typeKey(pageUp);
    escaped.go();
    ASSERT_EQ(typed.status, kExitEndOfInput);
    ASSERT_EQ(escaped.status, kExitEndOfInput);
    const std::string asked = typed.terminal.told[typed.terminal.told.size() - 2];
    EXPECT_NE(asked.find("print"), std::string::npos) << asked;
    // Both look back from the print question, the first horses' rows in view.
    const std::string note = typed.shown().rowText(Screen::kNoteRow);
    EXPECT_EQ(note.rfind("Looking back: lines ", 0), 0U) << note;
    expectSameScreen(escaped.shown(), typed.shown());
    EXPECT_GT(typed.program.console().screen().scrolledOut.size(), 0U);
}

TEST(TakeBack, EnterAfterEscapeGoesOnAsIfNothingWasTakenBack) {
    for (const CardRun& card : cardRuns()) {
        SCOPED_TRACE(card.what);
        const std::vector<Entry> entries = entriesOf(card.keys);
        Card straight;
        straight.typeEntries(entries, entries.size());
        straight.go();
        for (std::size_t i = 0; i + 1 < entries.size(); i += 3) {
            if (entries[i].kind != EntryKind::Line) continue;
            SCOPED_TRACE("taking back entry " + std::to_string(i));
            Card run;
            run.typeEntries(entries, i + 1);
            run.escape();
            run.terminal.type("\n");
            std::vector<Entry> rest(entries.begin() + static_cast<long>(i) + 1, entries.end());
            run.typeEntries(rest, rest.size());
            run.go();
            ASSERT_EQ(run.status, kExitFarewell);
            expectSameScreen(run.shown(), straight.shown());
            EXPECT_TRUE(run.card() == straight.card());
            EXPECT_EQ(run.session.entries().size(), entries.size());
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(TakeBack, EscapeTwiceGoesBackTwoAnswersPastTheKeyWaits) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    // Entries: key, track, date, race, distance, name, ...
    Card run;
    run.typeEntries(entries, 6);  // up to the first form question
    run.escape();                 // the name back
    run.escape();                 // the distance back
    run.go();
    Card typing;
    typing.typeUpToAnswer(entries, 4);
    typing.go();
    expectSameScreen(run.shown(), typing.shown());
    EXPECT_EQ(run.session.entries().size(), 4u);
}

TEST(TakeBack, WithNothingToTakeBackEscapeBeepsAndChangesNothing) {
    struct Case {
        const char* where;
        std::string keys;
    } cases[] = {{"at the title", ""}, {"at the track question", " "}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Card plain;
        plain.terminal.type(c.keys);
        plain.go();
        Card run;
        run.terminal.type(c.keys);
        run.escape();
        run.go();
        EXPECT_EQ(run.terminal.beeps, 1);
        expectSameScreen(run.shown(), plain.shown());
        EXPECT_EQ(run.session.entries().size(), plain.session.entries().size());
    }
}

TEST(TakeBack, AHalfTypedAnswerIsDroppedAndTheLastAnswerComesBack) {
    Card run;
    run.terminal.type(" belmont\njune 9\n12");
    run.escape();
    run.go();
    Card typing;
    typing.terminal.type(" belmont\njune 9");
    typing.go();
    expectSameScreen(run.shown(), typing.shown());
}

TEST(TakeBack, AtTheStopsKeyEscapeIsAKeyLikeAnyOther) {
    Card run;
    run.terminal.type(" belmont\n");
    run.terminal.type("\x03");
    run.escape();
    run.go();
    EXPECT_EQ(run.status, kExitStop);
    EXPECT_EQ(run.terminal.beeps, 0);
}

TEST(TakeBack, EscapeTypedDuringAPauseTakesBackAtTheNextQuestion) {
    // The rated race's points come after a pause; Escape typed into it.
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card run;
    run.typeEntries(entries, 12);  // through the last length of the rated race
    run.terminal.typeAt(std::chrono::milliseconds(500), Key::of(Key::Kind::Escape));
    run.go();
    Card typing;
    typing.typeUpToAnswer(entries, 11);
    typing.go();
    expectSameScreen(run.shown(), typing.shown());
}

// Proposes the same track at every track question; counts its fresh starts.
struct TrackProposer final : Proposer {
    int restarts = 0;
    std::vector<std::string> heard;
    Proposal propose(std::string_view question) override {
        if (question.find("Track") == std::string_view::npos) return {};
        return {"PEN", "from the file"};
    }
    void answered(std::string_view, std::string_view answer) override {
        heard.emplace_back(answer);
    }
    void restart() override {
        ++restarts;
        heard.clear();
    }
    std::vector<TableRow> sideTable() const override { return {}; }
};

TEST(TakeBack, TheAnswerTakenBackStandsNotTheProposalEvenWhenEmpty) {
    const struct {
        const char* what;
        std::string typedOver;  // keys typed over the proposal, then Enter
        std::string stands;     // what stands after the take-back
    } cases[] = {
        {"an answer typed over it", "belmont", "belmont"},
        {"an empty answer", "\b\b\b", ""},
        {"the proposal taken", "", "PEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Card run;
        TrackProposer proposer;
        run.program.propose(&proposer);
        run.terminal.type(" ");  // the title's key
        run.terminal.typeLine(c.typedOver);
        run.escape();  // at the date question
        run.go();
        EXPECT_EQ(run.status, kExitEndOfInput);
        const std::string asked = std::string(19, ' ') + "Track where today's race is being run? ";
        EXPECT_EQ(testing::withoutTrailingBlanks(run.shown().rowText(5)),
                  testing::withoutTrailingBlanks(asked + c.stands));
        // The rebuild started the proposer afresh; the track is not answered again yet.
        EXPECT_GE(proposer.restarts, 2);
        EXPECT_TRUE(proposer.heard.empty());
    }
}

TEST(PrintFailure, TheAnswerThatAskedForTheReportLeavesTheEntries) {
    Card run;
    run.printer.failOpens("Out of paper");
    run.terminal.type(" t\nd\n1\n4\nx\nn\nN\n4\n46.0\n70.1\n1\n1\nn\ny\n n\ny\n");
    run.go();
    ASSERT_EQ(run.status, kExitEndOfInput);
    const std::vector<Entry> before = run.session.entries();
    // The question is asked again, and the failed "y" is not an entry.
    ASSERT_EQ(before.back().answer, "n");  // the answer to "another horse"
    // Rebuilt, the report is neither printed nor failed: the print question waits.
    Card rebuilt;
    rebuilt.printer.failOpens("Out of paper");
    rebuilt.session.resume(answersOf(before, before.size()));
    rebuilt.go();
    EXPECT_EQ(rebuilt.printer.opens, 0);
    EXPECT_NE(rebuilt.shown().rowText(rebuilt.shown().row).find("print a hard copy"),
              std::string::npos);
    EXPECT_EQ(std::string(rebuilt.shown().rowText(rebuilt.shown().row - 2)).find("Out of paper"),
              std::string::npos);
}

TEST(PrintFailure, TheQuestionAskedAgainIsANewQuestion) {
    Card run;
    run.printer.failOpens("Out of paper");
    run.terminal.type(" t\nd\n1\n4\nx\nn\nN\n4\n46.0\n70.1\n1\n1\nn\ny\n n\ny\nn\n");
    run.escape();  // at "another race": takes back the "n" given after the failure
    run.go();
    const std::vector<Entry>& entries = run.session.entries();
    EXPECT_EQ(entries.back().answer, "n");  // "another horse"; the print answers are gone
    const Screen& s = run.shown();
    EXPECT_NE(s.rowText(s.row).find("print a hard copy of these results (y/n)? n"),
              std::string::npos);
    for (int r = 5; r <= 19; ++r) EXPECT_EQ(s.rowText(r).find("Out of paper"), std::string::npos);
}

TEST(Playing, AFileIsPlayedAsIfTypedAndPrintsItsReports) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card typed;
    typed.typeEntries(entries, entries.size());
    typed.go();
    Card played;
    played.session.play(answersOf(entries, entries.size()), "card.txt", false);
    played.go();
    EXPECT_EQ(played.status, kExitFarewell);
    EXPECT_EQ(played.printer.bytes, typed.printer.bytes);
    EXPECT_NE(played.printer.bytes, "");
    expectSameScreen(played.shown(), typed.shown());
    EXPECT_EQ(played.session.entries().size(), entries.size());
    // Nothing was shown or waited for while it played.
    EXPECT_EQ(played.terminal.shows, 1);
    EXPECT_EQ(played.clock.now(), Duration::zero());
}

// What a second terminal hears beside the cells passes the gate as the
// screen does: nothing of a file played or of a rebuild, each question the
// user is asked.
TEST(Playing, TheTerminalIsToldOnlyWhatTheUserIsAsked) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    // Played through a rated race, whose points come after a pause, and one answer more.
    Card rated;
    rated.typeEntries(entries, 14);
    rated.go();
    const std::vector<std::string>& heard = rated.terminal.told;
    ASSERT_GE(heard.size(), 2u);
    const std::vector<std::string> lastQuestion(heard.end() - 2, heard.end());
    ASSERT_EQ(lastQuestion[0].rfind("question ", 0), 0u) << lastQuestion[0];
    ASSERT_EQ(lastQuestion[1], "waiting line");
    Card played;
    played.session.play(answersOf(entries, 14), "card.txt", false);
    played.go();
    EXPECT_EQ(played.terminal.told, lastQuestion);

    Card typed;
    typed.typeEntries(entries, 6);
    typed.go();
    const std::vector<std::string>& all = typed.terminal.told;

    // Escape there: the rebuild is silent, the question taken back is told again.
    Card escaped;
    escaped.typeEntries(entries, 6);
    escaped.escape();
    escaped.go();
    std::vector<std::string> want = all;
    Card before;
    before.typeEntries(entries, 5);
    before.go();
    const std::vector<std::string>& taken = before.terminal.told;
    want.insert(want.end(), taken.end() - 2, taken.end());
    EXPECT_EQ(escaped.terminal.told, want);
}

TEST(Playing, LinesAfterTheFarewellAreLeftUnplayed) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    std::vector<std::string> lines = answersOf(entries, entries.size());
    Card whole;
    whole.session.play(lines, "card.txt", true);
    whole.go();
    EXPECT_EQ(whole.status, kExitFarewell);
    EXPECT_EQ(whole.session.firstUnplayedLine(), 0);
    lines.push_back("y");
    lines.push_back("another");
    Card longer;
    longer.session.play(lines, "card.txt", true);
    longer.go();
    EXPECT_EQ(longer.status, kExitFarewell);
    EXPECT_EQ(longer.session.firstUnplayedLine(), static_cast<int>(entries.size()) + 1);
}

TEST(Playing, WhereTheFileEndsTheUserGoesOnAndEscapeReachesIntoIt) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card run;
    run.session.play(answersOf(entries, 6), "card.txt", false);
    run.escape();
    run.go();
    Card typing;
    typing.typeUpToAnswer(entries, 5);
    typing.go();
    expectSameScreen(run.shown(), typing.shown());
}

// Printing -------------------------------------------------------------------

// Entry 17 of the first card is its "y" to the print question; the report
// goes out in an open, a write a line and the job's end.
constexpr std::size_t kPrintAnswer = 17;

TEST(Printing, AReportCutShortByASignalIsNotAnAnswerAndIsAskedForAgain) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    ASSERT_EQ(entries[kPrintAnswer].answer, "y");
    Card whole;
    whole.typeEntries(entries, entries.size());
    whole.go();
    for (const int call : {2, 4, 8}) {
        SCOPED_TRACE("the signal at the printer's call " + std::to_string(call));
        Card cut;
        cut.printer.endRunAt(call, ProgramEnd{kExitTerminated, {}});
        cut.typeEntries(entries, entries.size());
        cut.go();
        EXPECT_EQ(cut.status, kExitTerminated);
        ASSERT_EQ(cut.session.entries().size(), kPrintAnswer);

        // Taken up again, the print question is asked and the whole report printed.
        Card resumed;
        resumed.session.resume(answersOf(cut.session.entries(), kPrintAnswer));
        resumed.typeEntries({entries.begin() + kPrintAnswer, entries.end()},
                            entries.size() - kPrintAnswer);
        resumed.go();
        EXPECT_EQ(resumed.status, kExitFarewell);
        EXPECT_EQ(resumed.printer.bytes, whole.printer.bytes);
        EXPECT_EQ(resumed.session.entries().size(), entries.size());
    }
}

// A printer that reads the journal at each of its calls, as a kill -9 there
// would leave it.
class JournalWatchingPrinter final : public PrinterPort {
public:
    JournalWatchingPrinter(PrinterPort& inner, const Journal& journal)
        : inner_(inner), journal_(journal) {}
    void open() override {
        look();
        inner_.open();
    }
    void write(std::string_view bytes) override {
        look();
        inner_.write(bytes);
    }
    void endJob() override {
        look();
        inner_.endJob();
    }
    void close() noexcept override { inner_.close(); }

    std::vector<std::vector<std::string>> seen;  // the journal's answers at each call

private:
    void look() { seen.push_back(readAnswersFile(journal_.path().string()).lines); }
    PrinterPort& inner_;
    const Journal& journal_;
};

TEST(Printing, APrintAnswerReachesTheJournalOnlyOnceItsReportIsWhole) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("furlo-print-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    Card whole;
    whole.typeEntries(entries, entries.size());
    whole.go();

    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    RecordingPrinter printer;
    Journal journal(folder, std::chrono::system_clock::now());
    JournalWatchingPrinter watching(printer, journal);
    Program program(terminal, clock, watching, &journal);
    for (const Entry& entry : entries)
        entry.kind == EntryKind::Key ? terminal.type(" ") : terminal.typeLine(entry.answer);
    ASSERT_EQ(program.run().status, kExitFarewell);
    ASSERT_GT(watching.seen.size(), 3u);
    for (const std::vector<std::string>& atCall : watching.seen)
        EXPECT_EQ(atCall, answersOf(entries, kPrintAnswer)) << "the print answer before its end";
    EXPECT_EQ(readAnswersFile(journal.path().string()).lines, answersOf(entries, entries.size()));

    // A run killed at any of those calls is taken up at the print question,
    // and the report is printed whole.
    Card resumed;
    resumed.session.resume(watching.seen[watching.seen.size() / 2]);
    resumed.typeEntries({entries.begin() + kPrintAnswer, entries.end()},
                        entries.size() - kPrintAnswer);
    resumed.go();
    EXPECT_EQ(resumed.status, kExitFarewell);
    EXPECT_EQ(resumed.printer.bytes, whole.printer.bytes);
    std::filesystem::remove_all(folder);
}

TEST(Printing, ARebuildNeverReachesThePrinter) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card run;
    run.typeEntries(entries, kPrintAnswer + 1);  // the report printed
    run.terminal.typeLine("y");                  // another race
    run.terminal.typeLine("6");                  // its number, then taken back:
    run.escape();                                // a rebuild through the report
    run.go();
    EXPECT_EQ(run.status, kExitEndOfInput);
    EXPECT_EQ(run.printer.opens, 1);
    EXPECT_EQ(run.printer.jobs, 1);
    EXPECT_EQ(run.session.entries().size(), kPrintAnswer + 2);
}

// Only the file's own lines are named as refused, not an answer the user
// typed in place of one taken back.
TEST(Playing, ARefusalIsNamedOnlyForALineOfTheFile) {
    Card run;
    run.session.play({"", "belmont", "june 9", "five", "5"}, "card.txt", false);
    run.escape();                // at the distance question: "5" back
    run.terminal.typeLine("x");  // the user's own answer, refused
    run.terminal.typeLine("6");
    run.go();
    EXPECT_EQ(run.status, kExitEndOfInput);
    EXPECT_EQ(run.session.refusals(),
              (std::vector<std::string>{
                  "card.txt:4: \"five\" was refused (Redo from start) and asked again"}));
}

TEST(Playing, WithNoScreenTheFileEndingFirstNamesTheLineAndTheQuestion) {
    Card run;
    run.session.play({"", "belmont", "june 9", "5"}, "card.txt", true);
    run.go();
    EXPECT_EQ(run.status, kExitEndOfInput);
    EXPECT_EQ(run.end.reason,
              "furlomatic: card.txt:5: the answers end here; the program asks "
              "\"Length of the race being Handicapped?\"");
}

TEST(Playing, WithNoScreenAKeyWaitIsQuotedFromTheScreen) {
    Card run;
    run.session.play({}, "empty.txt", true);
    run.go();
    EXPECT_EQ(run.status, kExitEndOfInput);
    EXPECT_EQ(run.end.reason,
              "furlomatic: empty.txt:1: the answers end here; the program asks "
              "\"Press any key when you are ready to continue...\"");
}

TEST(Playing, WithNoScreenAFailedPrintEndsTheRunNamingItsLine) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card run;
    run.printer.failOpens("Device unavailable");
    run.session.play(answersOf(entries, entries.size()), "card.txt", true);
    run.go();
    EXPECT_EQ(run.status, kExitStop);
    // Line 18 of the file is the "y" to the print question.
    EXPECT_EQ(entries[17].answer, "y");
    EXPECT_EQ(run.end.reason,
              "furlomatic: card.txt:18: Device unavailable -- the report was not finished.");
}

TEST(Playing, OnTheScreenAFailedPrintIsTheUsersAndTheFileGoesOnAfterIt) {
    const std::vector<Entry> entries = entriesOf(cardRuns()[0].keys);
    Card run;
    run.printer.failAt(1, "Out of paper");
    run.session.play(answersOf(entries, entries.size()), "card.txt", false);
    run.terminal.typeLine("y");  // the user's answer to the print question asked again
    run.go();
    EXPECT_EQ(run.status, kExitFarewell);
    Card typed;
    typed.typeEntries(entries, entries.size());
    typed.go();
    // Printed once, at the second asking; the file's next line answered the
    // question after it.
    EXPECT_EQ(run.printer.bytes, typed.printer.bytes);
    EXPECT_EQ(run.session.entries().size(), entries.size());
    EXPECT_TRUE(run.card() == typed.card());
}

}  // namespace
}  // namespace furlo
