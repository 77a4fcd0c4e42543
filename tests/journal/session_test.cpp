// The session on its own, against a fake console and a fake dialogue that
// asks through the entries seam: where each answer comes from (a rebuild, a
// file's line, the user), the gates that follow, and when an answer reaches
// the journal.
#include "journal/session.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "console/program_end.h"
#include "journal/gates.h"
#include "journal/journal.h"
#include "support/scripted.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPrinter;
using testing::ScriptedTerminal;
using testing::VirtualClock;

// Counts the calls the session makes on its console and, through onShow, lets a test look at the
// session from inside show().
class FakeConsole final : public RunConsole {
public:
    // The tests expect one call for each start of the dialogue, the first included: 1 when nothing
    // is taken back, 2 after one take-back, 3 after two.
    void restart() override { ++restarts; }
    void show() override {
        ++shows;
        // Calling an empty std::function throws, so a test that sets no hook must be let past
        // here.
        if (onShow) onShow();
    }
    int restarts = 0;
    int shows = 0;
    std::function<void()> onShow;
};

// The question's text stands at `text`, which outlives the question.
Question asking(EntryKind kind, const std::string& text, std::string_view refusal = {}) {
    // The lambda captures nothing and gets the text back through the untyped pointer, so the cast
    // must keep matching the type of `&text` passed beside it.
    const auto name = [](const void* named, EntryKind) {
        return *static_cast<const std::string*>(named);
    };
    return Question{kind, refusal, name, &text};
}

// What the user does at a question the session leaves to the user.
constexpr std::string_view kEscape = "<Escape>";

// The file every answers file of these tests is named by.
constexpr std::string_view kFile = "card.txt";

// Where the session's next answer comes from, in words: "rebuilding up to entry 4", ...
std::string describe(const Session& session) {
    // Tries the alternatives in turn and takes AskingUser as what is left. A new alternative in
    // From would make the std::get at the end throw std::bad_variant_access until it gets its own
    // branch here.
    const Session::From& from = session.from();
    if (const auto* rebuild = std::get_if<Rebuilding>(&from)) {
        std::string text = "rebuilding up to entry " + std::to_string(rebuild->upTo);
        // Set when an answer was taken back: once the rebuild is done, that answer is put in front
        // of the user again as text already typed.
        if (rebuild->retyped) text += ", then asking the user with \"" + *rebuild->retyped + "\"";
        return text;
    }
    if (const auto* file = std::get_if<PlayingFile>(&from))
        return "playing " + std::string(kFile) + ":" + std::to_string(file->line);
    if (std::holds_alternative<Ended>(from)) return "ended at the farewell";
    return "asking the user with \"" + std::get<AskingUser>(from).typed + "\" typed in";
}

// A session wired to fakes. Declaration order matters: the terminal is built on the clock, and
// each gate on the device it guards, so the clock and the devices must come before what refers to
// them.
struct Rig {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    TerminalGate terminalGate{terminal};
    PrinterGate printerGate{printer};
    FakeConsole console;
    Session session;
    // One line per question: where the answer came from, the answer, and the
    // gates it leads to.
    std::vector<std::string> trail;
    std::vector<std::string> userAnswers;  // taken in turn; kEscape takes back
    // Keeps counting across restarts of the dialogue, so a rebuilt run goes on with the next
    // scripted answer instead of repeating the ones already used.
    std::size_t nextUserAnswer = 0;

    // Without a journal the session still keeps its entries, which is all the state tests look at.
    explicit Rig(Journal* journal = nullptr) : session(journal) {}

    // Finds out whether the gates are open by sending a beep and a byte through them and seeing
    // whether the fakes received anything. The probe leaves its mark on the fakes, so their counts
    // include one beep or byte for each probe that got through.
    std::string gates() {
        const int beeps = terminal.beeps;
        const std::size_t printed = printer.bytes.size();
        terminalGate.beep();
        printerGate.write("x");
        return std::string(terminal.beeps != beeps ? "terminal open" : "terminal shut") +
               (printer.bytes.size() != printed ? ", printer open" : ", printer shut");
    }

    // A question of the fake dialogue; its answer.
    std::string ask(const std::string& text, std::string_view refusal = {},
                    EntryKind kind = EntryKind::Line) {
        // Taken before next(), which moves the state on. The trail can therefore name a state that
        // has just run out: with one resumed entry and a file, the file's first answer is still
        // logged under "rebuilding up to entry 1".
        const std::string from = describe(session);
        const Reply reply = session.next(asking(kind, text, refusal));
        std::string answer;
        std::string how = "given";
        if (reply.given) {
            answer = *reply.given;
        } else {
            how = "typed";
            for (;;) {
                // A script that is too short ends the run with an empty reason instead of looping,
                // so a test waiting for the farewell fails on the status.
                if (nextUserAnswer == userAnswers.size()) throw ProgramEnd{kExitEndOfInput, {}};
                const std::string typed = userAnswers[nextUserAnswer++];
                if (typed != kEscape) {
                    // The scripted text is added to what already stands in the field. After "d" is
                    // taken back, a scripted "" gives "d" again, as if the user had just pressed
                    // Enter.
                    answer = reply.typed + typed;
                    break;
                }
                // When the session agrees, TakeBack unwinds the whole dialogue and the session
                // runs it again from the top. When it refuses, the question stays open and the
                // loop reads the next scripted answer.
                if (session.takeBack()) {
                    trail.push_back(from + ": taken back");
                    throw TakeBack{};
                }
                trail.push_back(from + ": nothing to take back");
            }
            // Only a typed answer is reported back; one the session gave itself is already known
            // to it. This comes before gates() below, because the gates logged are those in force
            // after the answer.
            session.entered(answer);
        }
        trail.push_back(from + ": " + how + " '" + answer + "', " + gates());
        return answer;
    }

    // Dialogues here end by throwing ProgramEnd, which is handed back as a value for the test to
    // check. A dialogue that merely returns yields kExitInternal, a status no test expects.
    ProgramEnd run(const std::function<void()>& dialogue) {
        try {
            session.run(console, terminalGate, printerGate, dialogue);
        } catch (const ProgramEnd& end) {
            return end;
        }
        return {kExitInternal, "no end"};
    }
};

// The start of a trail line for a question put to the user with an empty field, as opposed to one
// that brings an answer back.
const std::string kUser = "asking the user with \"\" typed in";

// Three questions, the last asked until it is not "x"; then the end.
void threeQuestions(Rig& rig) {
    rig.ask("Track?");
    rig.ask("Date?");
    // The refusal is empty at the first asking and set only after an "x", so the session can tell
    // a repeated question from a new one.
    for (std::string_view refusal; rig.ask("Race?", refusal) == "x";) refusal = "Redo from start";
    throw ProgramEnd{kExitFarewell, {}};
}

TEST(SessionStates, EachAnswerComesFromWhereTheStateSays) {
    // The defaults fit a dialogue run once with its three questions each answered once. Cases with
    // a take-back raise `restarts`, and the one with a refusal raises `entries`, because the
    // refused "x" stays an entry of its own.
    struct Case {
        const char* what;
        std::vector<std::string> resumed;
        std::vector<std::string> file;
        std::vector<std::string> user;
        std::vector<std::string> trail;
        int restarts = 1;
        std::size_t entries = 3;
    };
    const Case cases[] = {
        {"the user alone",
         {},
         {},
         {"t", "d", "5"},
         {kUser + ": typed 't', terminal open, printer open",
          kUser + ": typed 'd', terminal open, printer open",
          kUser + ": typed '5', terminal open, printer open"}},
        {"a resumed run is rebuilt, shut off from both, up to its last entry",
         {"t", "d"},
         {},
         {"5"},
         {"rebuilding up to entry 2: given 't', terminal shut, printer shut",
          "rebuilding up to entry 2: given 'd', terminal shut, printer shut",
          "rebuilding up to entry 2: typed '5', terminal open, printer open"}},
        {"a file plays unseen but prints, and the user goes on where it ends",
         {},
         {"t", "d"},
         {"5"},
         {"playing card.txt:1: given 't', terminal shut, printer open",
          "playing card.txt:2: given 'd', terminal open, printer open",
          kUser + ": typed '5', terminal open, printer open"}},
        {"a file after what is resumed",
         {"t"},
         {"d", "5"},
         {},
         {"rebuilding up to entry 1: given 't', terminal shut, printer shut",
          "rebuilding up to entry 1: given 'd', terminal shut, printer open",
          "playing card.txt:2: given '5', terminal open, printer open"}},
        {"Escape brings the last answer back typed in, after a rebuild",
         {},
         {},
         {"t", "d", std::string(kEscape), "", "5"},
         {kUser + ": typed 't', terminal open, printer open",
          kUser + ": typed 'd', terminal open, printer open", kUser + ": taken back",
          "rebuilding up to entry 1, then asking the user with \"d\": given 't', terminal shut, "
          "printer shut",
          "rebuilding up to entry 1, then asking the user with \"d\": typed 'd', terminal open, "
          "printer open",
          kUser + ": typed '5', terminal open, printer open"},
         2},
        {"Escape twice goes back two answers",
         {},
         {},
         {"t", "d", std::string(kEscape), std::string(kEscape), "", "e", "5"},
         {kUser + ": typed 't', terminal open, printer open",
          kUser + ": typed 'd', terminal open, printer open", kUser + ": taken back",
          "rebuilding up to entry 1, then asking the user with \"d\": given 't', terminal shut, "
          "printer shut",
          "rebuilding up to entry 1, then asking the user with \"d\": taken back",
          "asking the user with \"t\" typed in: typed 't', terminal open, printer open",
          kUser + ": typed 'e', terminal open, printer open",
          kUser + ": typed '5', terminal open, printer open"},
         3},
        {"with nothing to take back Escape changes nothing",
         {},
         {},
         {std::string(kEscape), "t", "d", "5"},
         {kUser + ": nothing to take back", kUser + ": typed 't', terminal open, printer open",
          kUser + ": typed 'd', terminal open, printer open",
          kUser + ": typed '5', terminal open, printer open"}},
        {"Escape reaches back into a file",
         {},
         {"t", "d"},
         {std::string(kEscape), "", "5"},
         {"playing card.txt:1: given 't', terminal shut, printer open",
          "playing card.txt:2: given 'd', terminal open, printer open", kUser + ": taken back",
          "rebuilding up to entry 1, then asking the user with \"d\": given 't', terminal shut, "
          "printer shut",
          "rebuilding up to entry 1, then asking the user with \"d\": typed 'd', terminal open, "
          "printer open",
          kUser + ": typed '5', terminal open, printer open"},
         2},
        {"a refused answer is asked again from the same place",
         {},
         {"t", "d", "x", "5"},
         {},
         {"playing card.txt:1: given 't', terminal shut, printer open",
          "playing card.txt:2: given 'd', terminal shut, printer open",
          "playing card.txt:3: given 'x', terminal shut, printer open",
          "playing card.txt:4: given '5', terminal open, printer open"},
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (!c.resumed.empty()) rig.session.resume(c.resumed);
        // The file is queued behind the resumed answers and plays once they are used up. The false
        // says there is a screen, so the user can take over when the file ends.
        if (!c.file.empty()) rig.session.play(c.file, std::string(kFile), false);
        rig.userAnswers = c.user;
        const ProgramEnd end = rig.run([&] { threeQuestions(rig); });
        EXPECT_EQ(end.status, kExitFarewell) << end.reason;
        EXPECT_EQ(rig.trail, c.trail);
        EXPECT_EQ(rig.console.restarts, c.restarts);
        EXPECT_EQ(rig.session.entries().size(), c.entries);
    }
}

TEST(SessionStates, AFailedPrintLeavesTheQuestionToTheUserAndThenTheFileGoesOn) {
    Rig rig;
    rig.session.play({"t", "y", "5", "n"}, std::string(kFile), false);
    rig.userAnswers = {"n"};
    const ProgramEnd end = rig.run([&] {
        rig.ask("Track?");
        while (rig.ask("Print (y/n)?") != "n") {
            rig.session.reportBegun();
            rig.session.reportNotFinished("Out of paper");
            EXPECT_EQ(describe(rig.session), kUser);
        }
        rig.ask("Race?");
        rig.ask("Another (y/n)?");
        throw ProgramEnd{kExitFarewell, {}};
    });
    EXPECT_EQ(end.status, kExitFarewell);
    EXPECT_EQ(rig.trail, (std::vector<std::string>{
                             "playing card.txt:1: given 't', terminal shut, printer open",
                             "playing card.txt:2: given 'y', terminal shut, printer open",
                             kUser + ": typed 'n', terminal shut, printer open",
                             "playing card.txt:3: given '5', terminal shut, printer open",
                             "playing card.txt:4: given 'n', terminal open, printer open"}));
    // An ASSERT, because the checks below index the second entry and must not run if it is
    // missing.
    ASSERT_EQ(rig.session.entries().size(), 4u);
    EXPECT_EQ(rig.session.entries()[1].answer, "n");  // the failed "y" is no entry
    // File lines count from 1, so 0 marks an answer the user typed.
    EXPECT_EQ(rig.session.entries()[1].fileLine, 0);
}

// With no user to fall back on, whatever would otherwise be left to the user has to end the run,
// with a status and a reason that point into the file.
TEST(SessionStates, WithNoScreenTheFileIsAllThereIs) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> dialogue;
        int status;
        std::string reason;
    } cases[] = {
        {"the file ends first",
         [](Rig& rig) {
             rig.ask("Track?");
             rig.ask("Print (y/n)?");
             rig.ask("Race?");
         },
         kExitEndOfInput,
         "furlomatic: card.txt:3: the answers end here; the program asks \"Race?\""},
        {"a report that fails ends the run, naming the line that asked for it",
         [](Rig& rig) {
             rig.ask("Track?");
             rig.ask("Print (y/n)?");
             rig.session.reportBegun();
             rig.session.reportNotFinished("Device unavailable");
         },
         kExitStop, "furlomatic: card.txt:2: Device unavailable -- the report was not finished."},
        {"a line that answers another question",
         [](Rig& rig) {
             rig.ask("Track?");
             rig.ask("Race?");
         },
         kExitUsage,
         "furlomatic: card.txt:2: this line answers \"Print (y/n)?\", but the program asks "
         "\"Race?\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.session.play({"t", "y"}, std::string(kFile), true, {"", "Print (y/n)?"});
        const ProgramEnd end = rig.run([&] { c.dialogue(rig); });
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.reason, c.reason);
        // Each answered question probes the terminal with a beep, so a count of zero means it was
        // shut every time, even after the file's last line.
        EXPECT_EQ(rig.terminal.beeps, 0) << "with no screen the terminal is never open";
    }
}

TEST(SessionStates, ARefusalIsNamedOnceForTheFilesOwnLine) {
    Rig rig;
    rig.session.play({"t", "d", "five", "5"}, std::string(kFile), false);
    // At the question after the file: Escape takes "5" back; the rebuild asks
    // "five"'s question again without naming it twice; the user types "x",
    // refused, which is the user's own.
    rig.userAnswers = {std::string(kEscape), "x", "6", "n"};
    const ProgramEnd end = rig.run([&] {
        rig.ask("Track?");
        rig.ask("Date?");
        // Declared inside the dialogue so that each restart begins with no refusal, just as the
        // first run did.
        std::string_view refusal;
        for (std::string race = rig.ask("Race?");
             race.find_first_not_of("0123456789") != std::string::npos;
             race = rig.ask("Race?", refusal))
            refusal = "Redo from start";
        rig.ask("Another (y/n)?");
        throw ProgramEnd{kExitFarewell, {}};
    });
    EXPECT_EQ(end.status, kExitFarewell);
    EXPECT_EQ(rig.session.entries().back().answer, "n");
    // Exactly one line is expected: "five" is refused a second time during the rebuild and "5x" is
    // refused to the user, and neither may add to the list.
    EXPECT_EQ(rig.session.refusals(),
              (std::vector<std::string>{
                  "card.txt:3: \"five\" was refused (Redo from start) and asked again"}));
}

// When the file gives the last answer the user has seen nothing yet, so the console must be shown
// once at the end. When the user typed it, the screen was already in view and show() must not be
// called.
TEST(SessionStates, TheFarewellIsShownWhenTheRunEndedWhileItWasFed) {
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "the file's last line" : "the user's answer");
        Rig rig;
        if (fromFile) rig.session.play({"t", "d", "5"}, std::string(kFile), true);
        // Set in both rounds, but used only in the second; in the first the file answers all three
        // questions.
        rig.userAnswers = {"t", "d", "5"};
        std::string shownWith;
        std::string state;
        // The gates and the state are recorded inside show(), because what counts is that the
        // session has opened both gates and moved to Ended before it shows the farewell.
        rig.console.onShow = [&] {
            shownWith = rig.gates();
            state = describe(rig.session);
        };
        EXPECT_EQ(rig.run([&] { threeQuestions(rig); }).status, kExitFarewell);
        EXPECT_EQ(rig.console.shows, fromFile ? 1 : 0);
        if (fromFile) {
            EXPECT_EQ(shownWith, "terminal open, printer open");
            EXPECT_EQ(state, "ended at the farewell");
            EXPECT_TRUE(std::holds_alternative<Ended>(rig.session.from()));
        }
    }
}

// The journal ---------------------------------------------------------------

struct Folder {
    // The process id keeps test programs running side by side apart. Within one process the path
    // is always the same, so only one Folder may exist at a time: a second would wipe the first.
    fs::path path = fs::temp_directory_path() / ("furlo-session-" + std::to_string(::getpid()));
    Folder() {
        // Clears what an earlier process with the same id may have left, so that a test starts
        // with no journal.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
};

// The journal's lines, answers only.
std::vector<std::string> onDisk(const Journal& journal) {
    std::vector<std::string> lines;
    // A journal that has no file yet counts as one with no lines, which lets a test check that
    // nothing has been written so far.
    if (journal.path().empty() || !fs::exists(journal.path())) return lines;
    std::ifstream in(journal.path());
    // Cuts each line at its first tab: "t\tTrack?" gives "t". The file is read while the journal
    // is still in use, so a line seen here has really been written out.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\t')));
    return lines;
}

// An answer stays in memory until the program acts on it, so one that is taken back or whose
// report fails leaves no trace. Each case goes on from a typed "t" and compares the file along the
// way and after the end.
TEST(SessionJournal, AnAnswerIsWrittenWhenTheProgramGoesOnFromItAPrintAnswerWhenItsReportIsWhole) {
    struct Case {
        const char* what;
        // After "t" is typed: what the program does, and the journal meanwhile.
        std::function<void(Rig&, Journal&)> after;
        std::vector<std::string> journal;  // when the run has ended
    } cases[] = {
        {"the next question",
         [](Rig& rig, Journal& journal) {
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{}) << "not before it acts";
             // Asking the next question is what makes "t" stand. The "d" typed here has no
             // question after it and is written when the run ends, hence the two lines expected.
             rig.ask("Date?");
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{"t"});
         },
         {"t", "d"}},
        {"a pause",
         [](Rig& rig, Journal& journal) {
             // A pause counts as the program going on from the answer, so it is written without
             // waiting for another question.
             rig.session.waits();
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{"t"});
         },
         {"t"}},
        {"a report printed whole",
         [](Rig& rig, Journal& journal) {
             rig.session.reportBegun();
             rig.session.waits();  // nothing a report does lets its answer stand
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{});
             rig.session.reportEnded();
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{"t"});
         },
         {"t"}},
        {"a report cut by the run's end",
         [](Rig& rig, Journal&) {
             rig.session.reportBegun();
             // An empty reason stands for a report cut short by the end of the run. The entry is
             // dropped at once, so ending the run afterwards has nothing to write.
             rig.session.reportNotFinished({});
             EXPECT_EQ(rig.session.entries().size(), 0u);
         },
         {}},
        {"a report that failed",
         [](Rig& rig, Journal& journal) {
             rig.session.reportBegun();
             rig.session.reportNotFinished("Out of paper");
             EXPECT_EQ(onDisk(journal), std::vector<std::string>{});
             // The failed answer is gone, so the question is put again. It takes the next scripted
             // answer, "d", which becomes the journal's only line.
             rig.ask("Track?");
         },
         {"d"}},
        {"taken back before it stood",
         [](Rig& rig, Journal&) { EXPECT_TRUE(rig.session.takeBack()); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the journal and the rig, so it is destroyed last and the folder outlives
        // everything that uses it.
        Folder folder;
        Journal journal(folder.path, std::chrono::system_clock::now());
        Rig rig(&journal);
        rig.userAnswers = {"t", "d", "u"};
        (void)rig.run([&] {
            rig.ask("Track?");
            c.after(rig, journal);
            throw ProgramEnd{kExitStop, {}};
        });
        EXPECT_EQ(onDisk(journal), c.journal);
    }
}

// "t" comes from the file and is written at the next question, "y" waits for its report to end,
// and "d", typed by the user, is written at the farewell. The three lines must look alike whoever
// answered.
TEST(SessionJournal, AFilesLinesAndTheirQuestionsAreKeptAsTheUsersAre) {
    Folder folder;
    Journal journal(folder.path, std::chrono::system_clock::now());
    Rig rig(&journal);
    rig.session.play({"t", "y"}, std::string(kFile), false);
    rig.userAnswers = {"d"};
    (void)rig.run([&] {
        rig.ask("Track?");
        rig.ask("Print?");
        rig.session.reportBegun();
        // The "y" has been given and its report has begun, yet only "t" is on disk, so a stop at
        // this point would not leave a print answer whose report was never completed.
        EXPECT_EQ(onDisk(journal), std::vector<std::string>{"t"});
        rig.session.reportEnded();
        rig.ask("Date?");
        throw ProgramEnd{kExitFarewell, {}};
    });
    std::ifstream in(journal.path());
    // Read whole instead of through onDisk(), which drops the questions: here the tab, the
    // question and the line end are part of what is checked.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "t\tTrack?\ny\tPrint?\nd\tDate?\n");
}

}  // namespace
}  // namespace furlo
