// The note line over whole dialogues: what each stage notes, and that the
// notes leave rows 1 to 24 of every screen shown as they are without them.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "program/program.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::RecordingPrinter;
using testing::ScriptedTerminal;
using testing::VirtualClock;

// One whole run on scripted parts, sharing nothing with another instance. Members are built in the
// order they stand: terminal needs clock, and program needs all three, so program must stay last.
struct Dialogue {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    Program program{terminal, clock, printer};

    // Queues the keys first, since run() does not return until the run has ended. A script that
    // stops short ends it with kExitEndOfInput at the question then open, whose screen note()
    // reads.
    int go(const std::string& keys) {
        terminal.type(keys);
        return program.run().status;
    }
    // Trailing blanks are cut, so a row without a note compares equal to an empty string.
    std::string note() const {
        return testing::withoutTrailingBlanks(terminal.lastShown.rowText(Screen::kNoteRow));
    }
};

// The title's key, track, date, race number; then today's distance.
std::string race(const char* distance) { return std::string(" t\nd\n1\n") + distance + "\n"; }
// A horse not raced lately and no stakes horse: straight on to the rated races.
const std::string kToRating = "h\nn\nN\n";
// Constants of one file are initialized in the order they are defined, so this must stay below
// kToRating.
const std::string kSprint = race("4") + kToRating;

constexpr const char* kLeaderIsZero =
    "A horse that led at this call is 0 lengths behind the leader.";

// The first answer after kSprint picks the rated race's distance: these cases pair 6 with 7
// furlongs, 7 with a mile, 10 with 1 1/8 miles and 11 with 1 1/4 miles. A note about an answer
// shows once that answer is entered, so such a case's keys end with its Enter.
TEST(DialogueNotes, EachStageNotesWhatItsQuestionsLeaveUnsaid) {
    const struct {
        const char* what;
        std::string keys;  // they run out at the question whose note is looked at
        std::string note;
    } cases[] = {
        {"a mile race's second time is at 6 furlongs", kSprint + "7\n46.0\n",
         "The leader's time after 6 furlongs, not the race's final time."},
        {"1 1/8 miles too", kSprint + "10\n46.0\n",
         "The leader's time after 6 furlongs, not the race's final time."},
        {"1 1/4 miles: after a mile", kSprint + "11\n46.0\n",
         "The leader's time after a mile, not the race's final time."},
        {"a sprint's second time is its final time: no note", kSprint + "4\n46.0\n", ""},
        {"7 furlongs: no note", kSprint + "6\n46.0\n", ""},
        {"the first lengths", kSprint + "4\n46.0\n70.1\n", kLeaderIsZero},
        {"the second lengths", kSprint + "4\n46.0\n70.1\n0\n", kLeaderIsZero},
        {"a four-furlong time too slow", kSprint + "4\n70.2\n",
         "70.2 at 4 furlongs is outside 40 to 60 seconds. Escape takes the answer back."},
        {"a four-furlong time too fast", kSprint + "4\n38\n",
         "38.0 at 4 furlongs is outside 40 to 60 seconds. Escape takes the answer back."},
        {"40 and 60 are inside", kSprint + "4\n40\n", ""},
        {"60 is inside", kSprint + "4\n60\n", ""},
        {"a fifths digit above 4", kSprint + "4\n46.7\n",
         "46.7 means 47 2/5 seconds: fifths run 0 to 4. Escape takes the answer back."},
        {"hundredths", kSprint + "4\n46.0\n70.37\n",
         "Fifths, not hundredths: 70.37 is typed 70.2. Escape takes the answer back."},
        {"after the next key the lengths' hint", kSprint + "4\n46.0\n70.37\n1", kLeaderIsZero},
        {"a mile race's hint after a note on the first time", kSprint + "7\n46.9\n4",
         "The leader's time after 6 furlongs, not the race's final time."},
        {"a second time not later than the first", kSprint + "4\n46.0\n45.1\n",
         "45.1 is not later than the first time, 46.0. Escape takes the answer back."},
        {"a colon time not in M:SS.F", kSprint + "4\n1:10.7\n",
         "A time with a colon is typed M:SS.F, as 1:10.2, the F counting fifths (0 to 4)."},
        {"lengths that are none", kSprint + "4\n46.0\n70.1\n3 1/3\n",
         "Not lengths: type them as 3.5, 3 1/2 or 3-1/2, or a margin: ns, hd, nk."},
        {"a distance not a number", race("x"),
         "Not a number: type the whole number in digits alone, as 6."},
        {"a name with a comma", race("4") + "smith, jr\n",
         "A comma ends a text: type the text in double quotes, as \"SMITH, JR\"."},
        {"a race longer than a mile scores no early speed",
         race("9") + kToRating + "4\n46.0\n70.1\n0\n1\nn\n",
         "A race longer than a mile scores no Early Speed Points: 0 for every horse."},
        {"a mile race does", race("7") + kToRating + "4\n46.0\n70.1\n0\n1\nn\n", ""},
        {"an empty answer's note wins at the key wait",
         race("9") + kToRating + "4\n46.0\n70.1\n0\n1\n\n",
         "An empty answer counts as no here. Escape takes the answer back."},
        {"yes to a question testing y", kSprint + "4\n46.0\n70.1\n0\n1\nyes\n",
         "\"yes\" counts as no here: only y or Y is yes. Escape takes the answer back."},
        {"no to the first question, testing n", race("4") + "h\nno\n",
         "\"no\" counts as yes here: only n or N is no. Escape takes the answer back."},
        {"no to the second-to-last race, read as a text",
         race("4") + "h\ny\n1\n1\nn\nn\ny\nn\nno\n",
         "\"no\" counts as yes here: only n or N is no. Escape takes the answer back."},
        {"n there is as meant", race("4") + "h\ny\n1\n1\nn\nn\ny\nn\nn\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Dialogue run;
        // Proves that the keys ran out at a question; a script that reached the farewell would
        // leave another screen to read the note from.
        EXPECT_EQ(run.go(c.keys), kExitEndOfInput);
        EXPECT_EQ(run.note(), c.note);
    }
}

// To the print question of a one-horse race, which is answered "y".
const std::string kToPrint = " t\nd\n1\n4\nx\nn\nN\n4\n46.0\n70.1\n1\n1\nn\ny\n n\ny\n";

// The printer fails on opening, so the y that ends kToPrint does not settle the print question: it
// is asked again, and there the keys run out with the note in view.
TEST(DialogueNotes, AFailedPrintWithNoPrinterSetSaysHowToSetOne) {
    for (const bool noted : {true, false}) {
        SCOPED_TRACE(noted ? "no printer set" : "a printer set");
        Dialogue run;
        // An empty text stands for a printer that is set: notes are on in both passes, yet the
        // second must leave the row blank.
        run.program.notes(true, noted ? "Set a printer." : "");
        run.printer.failOpens("Device unavailable");
        EXPECT_EQ(run.go(kToPrint), kExitEndOfInput);
        const Screen& s = run.terminal.lastShown;
        EXPECT_NE(s.rowText(s.row).find("print a hard copy"), std::string::npos);
        EXPECT_EQ(run.note(), noted ? "Set a printer." : "");
    }
}

// Four scripts written by hand, then 40 drawn at random. None needs to be a sensible dialogue,
// because the test compares two runs of the same keys and not a known result.
std::vector<std::string> scripts() {
    std::vector<std::string> all = {
        kSprint + "7\n46.9\n70.37\n0\n1\nyes\n\n \nno\nn\n",
        race("9") + kToRating + "11\n38\n1:10.7\n37.2\nx\nnk\n3 1/3\n2\n\n \nyes\nn\n",
        race("4") + "h\ny\n1\n1\nn\nn\ny\nn\nno\nyes\n4\n46.0\n70.1\n0\n1\nn\n\n\n \nn\nno\nn\n",
        race("x") + "smith, jr\n\"smith, jr\"\n",
    };
    // Answers drawn at random, the seed fixed: every branch that a note
    // follows, and the answers that bring none.
    const std::vector<std::string> pool = {
        "y",      "n",      "Y",  "N",     "yes", "no",   "",      " y",    "4",
        "7",      "9",      "11", "1",     "2",   "46.0", "46.7",  "70.37", "45.1",
        "1:10.7", "1:10.2", "0",  "3 1/3", "nk",  "x",    "40000", "a, b",
    };
    // The standard fixes what mt19937 yields for a given seed. Drawing with % keeps the scripts
    // the same on every library, which a standard distribution would not promise.
    std::mt19937 random(29);
    for (int s = 0; s < 40; ++s) {
        std::string keys = " t\nd\n1\n";
        for (int a = 0; a < 60; ++a) {
            keys += pool[random() % pool.size()] + "\n";
            // Where no key wait is open, the blank lands in front of the next answer, so 46.0 is
            // typed as " 46.0". Where one is open and no blank was drawn, it takes the next
            // answer's first byte.
            if (random() % 8 == 0) keys += " ";  // a key for a key wait
        }
        all.push_back(keys);
    }
    return all;
}

TEST(DialogueNotes, RowsOneToTwentyFourOfEveryScreenAreAsWithoutNotes) {
    int notesSeen = 0;
    for (const std::string& keys : scripts()) {
        SCOPED_TRACE(keys);
        Dialogue with, without;
        // Both get the same printer text, so the flag is the one difference between the two runs.
        without.program.notes(false, "Set a printer.");
        with.program.notes(true, "Set a printer.");
        with.terminal.filming = without.terminal.filming = true;
        EXPECT_EQ(with.go(keys), without.go(keys));
        EXPECT_EQ(with.program.session().entries().size(),
                  without.program.session().entries().size());
        // Must stop the test here: the loop indexes both films with f, and a shorter one would be
        // read past its end.
        ASSERT_EQ(with.terminal.frames.size(), without.terminal.frames.size());
        for (std::size_t f = 0; f < with.terminal.frames.size(); ++f) {
            const Screen& a = with.terminal.frames[f].second;
            const Screen& b = without.terminal.frames[f].second;
            // Rows count from 1, and stopping before kNoteRow leaves out the one row that may
            // differ.
            for (int r = 1; r < Screen::kNoteRow; ++r)
                ASSERT_EQ(a.rowText(r), b.rowText(r)) << "frame " << f << " row " << r;
            EXPECT_EQ(a.row, b.row);
            EXPECT_EQ(a.col, b.col);
            EXPECT_EQ(b.rowText(Screen::kNoteRow), std::string(Screen::kCols, ' '));
            // Counted by frame: a note that stands through three frames adds 3.
            if (a.rowText(Screen::kNoteRow) != b.rowText(Screen::kNoteRow)) ++notesSeen;
        }
        EXPECT_EQ(with.program.completedRaces().size(), without.program.completedRaces().size());
    }
    // Without this floor a program that showed no notes at all would pass the comparisons above.
    EXPECT_GT(notesSeen, 100) << "the scripts show notes";
}

}  // namespace
}  // namespace furlo
