// Looking back over the question area at a line question, on the scripted
// terminal: what each Page Up and Page Down shows, the key that returns, and
// that nothing typed, kept or shown as it stands changes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/proposer.h"
#include "console/read_back.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

using K = Key::Kind;

const Key kUp = Key::of(K::PageUp);
const Key kDown = Key::of(K::PageDown);

std::string trimmedRow(const Screen& s, int r) { return withoutTrailingBlanks(s.rowText(r)); }

// A shown screen as the test reads it: the question area's first and last
// rows and the note line; "live" when the note line is not a read-back's.
std::string seen(const Screen& s) {
    const std::string note = trimmedRow(s, Screen::kNoteRow);
    // rfind from position 0 can match at the start alone, so a note that merely contains these
    // words still counts as live.
    const std::string where = note.rfind("Looking back: ", 0) == 0 ? note : "live";
    return trimmedRow(s, Screen::kQuestionTop) + " | " + trimmedRow(s, Screen::kQuestionBottom) +
           " | " + where;
}

// The expected wording is spelled out here instead of coming from readBackNote(), so a change to
// the console's text shows up as a failure.
std::string note(int first, int last, int total) {
    return "Looking back: lines " + std::to_string(first) + "-" + std::to_string(last) + " of " +
           std::to_string(total) + ". Page Down goes forward, another key returns.";
}

// Lines "line 1" to "line n" in the question area, odd ones yellow, even ones
// light cyan, then a question: n + 1 lines in all.
void linesThenQuestion(Console& console, int n) {
    console.setQuestionArea();
    for (int i = 1; i <= n; ++i) {
        console.setColors(i % 2 == 1 ? 14 : 11, 0);
        console.printText("line " + std::to_string(i));
        // Ending the last line too leaves the cursor on a fresh row for the question, which makes
        // it line n + 1.
        console.endLine();
    }
    console.setColors(15, 0);
}

void typeKeys(ScriptedTerminal& terminal, const std::vector<Key>& keys) {
    for (const Key& key : keys) terminal.typeKey(key);
}

// The question area has 15 rows, 5 to 19, and a page key moves the view by 15 lines, held within
// the first and last line. With 39 lines and the question there are 40: live shows 26-40, Page Up
// shows 11-25, and the next would start at -4 and is held at 1-15. Page Down then gives 16-30, and
// the one after it reaches the bottom, which is the live screen again.
TEST(ReadBack, PageKeysAtALineQuestionShowTheEarlierLinesAScreenfulAtATime) {
    const std::string live = "line 26 | Name? | live";
    const std::string liveTyped = "line 26 | Name? ab | live";
    struct Case {
        const char* what;
        int lines;  // printed before the question
        std::vector<Key> keys;
        std::string answer;
        std::vector<std::string> shown;  // every screen shown, in order
        // Page Up with nothing earlier to show beeps; Page Down at the bottom stays silent.
        int beeps;
    };
    // One screen is shown before each key is taken, so a case lists as many screens as keys, and
    // Enter adds none after itself. A key that ends the view also does its normal work in the same
    // step: after "abc" and two Page Ups, Backspace leads straight to the live screen with "ab".
    const Case cases[] = {
        {"Page Up to the top, where it beeps, and Page Down back to the bottom",
         39,
         {kUp, kUp, kUp, kDown, kDown, Key::of(K::Enter)},
         "",
         {live, "line 11 | line 25 | " + note(11, 25, 40), "line 1 | line 15 | " + note(1, 15, 40),
          "line 1 | line 15 | " + note(1, 15, 40), "line 16 | line 30 | " + note(16, 30, 40), live},
         1},
        {"another key returns and is then typed",
         39,
         {kUp, Key::character('a'), Key::character('b'), Key::of(K::Enter)},
         "ab",
         {live, "line 11 | line 25 | " + note(11, 25, 40), "line 26 | Name? a | live", liveTyped},
         0},
        {"Backspace returns and edits the answer typed before looking back",
         39,
         {Key::character('a'), Key::character('b'), Key::character('c'), kUp, kUp,
          Key::of(K::Backspace), Key::of(K::Enter)},
         "ab",
         {live, "line 26 | Name? a | live", "line 26 | Name? ab | live",
          "line 26 | Name? abc | live", "line 11 | line 25 | " + note(11, 25, 40),
          "line 1 | line 15 | " + note(1, 15, 40), liveTyped},
         0},
        {"Page Down at the bottom changes nothing",
         39,
         {kDown, kDown, Key::of(K::Enter)},
         "",
         {live, live, live},
         0},
        {"the last screenful goes back to the first line, not before it",
         20,
         {kUp, kUp, Key::of(K::Enter)},
         "",
         {"line 7 | Name? | live", "line 1 | line 15 | " + note(1, 15, 21),
          "line 1 | line 15 | " + note(1, 15, 21)},
         1},
        {"with nothing scrolled out Page Up only beeps",
         3,
         {kUp, Key::character('x'), Key::of(K::Enter)},
         "x",
         {"line 1 |  | live", "line 1 |  | live", "line 1 |  | live"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // Turned on before anything is printed; the lines themselves add no frames, since the
        // first one expected already has the question in it.
        rig.terminal.filming = true;
        linesThenQuestion(rig.console, c.lines);
        typeKeys(rig.terminal, c.keys);
        EXPECT_EQ(rig.console.askText("Name"), c.answer);
        std::vector<std::string> shown;
        for (const auto& frame : rig.terminal.frames) shown.push_back(seen(frame.second));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(rig.terminal.beeps, c.beeps);
    }
}

TEST(ReadBack, TheViewKeepsTheLinesColoursAndEveryOtherRow) {
    Rig rig;
    rig.console.printText("header");
    // Row 21 lies below the question area, so the footer must survive both the scrolling and the
    // view.
    rig.console.moveCursor(21, 1);
    rig.console.printText("footer");
    linesThenQuestion(rig.console, 39);
    typeKeys(rig.terminal, {kUp, kUp});
    EXPECT_EQ(runUntilEnd([&] { rig.console.askText("Name"); }), kExitEndOfInput);
    // What the terminal was last given, as opposed to rig.row(), which reads the console's own
    // screen. The two differ while looking back.
    const Screen& view = rig.terminal.lastShown;
    for (int r = Screen::kQuestionTop; r <= Screen::kQuestionBottom; ++r) {
        const int line = r - Screen::kQuestionTop + 1;
        EXPECT_EQ(trimmedRow(view, r), "line " + std::to_string(line));
        // Odd lines were printed in 14 and even ones in 11, which are the attributes 0x0E and 0x0B
        // on black. A view that kept the text but lost the colours would fail here.
        EXPECT_EQ(view.at(r, 1).attr, line % 2 == 1 ? 0x0E : 0x0B) << "row " << r;
    }
    EXPECT_EQ(trimmedRow(view, 1), "header");
    EXPECT_EQ(trimmedRow(view, 21), "footer");
    EXPECT_EQ(view.at(Screen::kNoteRow, 1).attr, Screen::kNoteAttribute);
    // The cursor waits after the note, away from the lines looked at.
    EXPECT_EQ(view.row, Screen::kNoteRow);
    EXPECT_EQ(view.col, static_cast<int>(note(1, 15, 40).size()) + 1);
    // The page hears the same question still waiting for its line.
    EXPECT_EQ(rig.terminal.lastDisplay.waiting, Waiting::Line);
    EXPECT_TRUE(rig.terminal.lastDisplay.question.ends_with("line 39 Name?"));
    // The model itself is the screen as it stands.
    EXPECT_EQ(rig.row(Screen::kQuestionTop), "line 26");
    EXPECT_EQ(rig.row(Screen::kNoteRow), "");
}

TEST(ReadBack, ReturningShowsTheScreenAsItStoodCursorIncluded) {
    Rig rig;
    rig.terminal.filming = true;
    linesThenQuestion(rig.console, 30);
    // With 31 lines the live screen is 17-31. The Page Ups show 2-16 and 1-15, the Page Downs
    // 16-30 and then live again; the third Page Down is at the bottom and must change nothing.
    typeKeys(rig.terminal, {Key::character('7'), kUp, kUp, kDown, kDown, kDown});
    EXPECT_EQ(runUntilEnd([&] { rig.console.askInteger("Post position"); }), kExitEndOfInput);
    const auto& frames = rig.terminal.frames;
    // Guards the index below and makes sure the last frame is a later one than the frame it is
    // compared with.
    ASSERT_GE(frames.size(), 3U);
    const Screen& before = frames[1].second;  // after the 7 was typed
    const Screen& after = frames.back().second;
    EXPECT_EQ(after.cells, before.cells);
    EXPECT_EQ(after.row, before.row);
    EXPECT_EQ(after.col, before.col);
    // The lines scrolled out are compared as well: looking back may read them but must not add or
    // drop any.
    EXPECT_EQ(after.scrolledOut, before.scrolledOut);
}

// After the clear come 20 lines and the question, 21 in all, so one Page Up from 7-21 is held at
// 1-15. If lines from before the clear were still kept, the total in the note would be higher than
// 21.
TEST(ReadBack, ClearingTheQuestionAreaStartsTheLinesAfresh) {
    const struct {
        const char* what;
        std::function<void(Console&)> clear;
    } cases[] = {
        {"cleared", [](Console& c) { c.clearQuestionArea(); }},
        {"screen cleared and area set again",
         [](Console& c) {
             c.clearScreen();
             c.setQuestionArea();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        linesThenQuestion(rig.console, 40);
        c.clear(rig.console);
        for (int i = 1; i <= 20; ++i) {
            rig.console.printText("after " + std::to_string(i));
            rig.console.endLine();
        }
        rig.terminal.typeKey(kUp);
        EXPECT_EQ(runUntilEnd([&] { rig.console.askText("Name"); }), kExitEndOfInput);
        EXPECT_EQ(seen(rig.terminal.lastShown), "after 1 | after 15 | " + note(1, 15, 21));
    }
}

TEST(ReadBack, AtAKeyWaitPageKeysEndTheWait) {
    for (const Key& key : {kUp, kDown}) {
        Rig rig;
        linesThenQuestion(rig.console, 39);
        rig.terminal.typeKey(key);
        rig.terminal.typeLine("x");
        rig.console.waitForKey();
        // The answer shows which key ended the wait: had the page key been passed over, the wait
        // would have used up the x and left only Enter for the question.
        EXPECT_EQ(rig.console.askText("Name"), "x");
        EXPECT_EQ(rig.terminal.beeps, 0);
    }
}

TEST(ReadBack, PageUpTypedDuringAPauseLooksBackAtTheNextQuestion) {
    Rig rig;
    rig.terminal.filming = true;
    linesThenQuestion(rig.console, 39);
    rig.terminal.typeAt(std::chrono::milliseconds(500), kUp);
    rig.terminal.typeLine("x");
    rig.console.pause(2);
    // The key ended the pause early and waits, typed ahead.
    EXPECT_LT(rig.clock.now(), std::chrono::seconds(1));
    // Drops what the pause showed, so the front frame is the question's first. It is already the
    // view, because the waiting Page Up is taken before the live screen is shown.
    rig.terminal.frames.clear();
    EXPECT_EQ(rig.console.askText("Name"), "x");
    ASSERT_GE(rig.terminal.frames.size(), 1U);
    EXPECT_EQ(seen(rig.terminal.frames.front().second), "line 11 | line 25 | " + note(11, 25, 40));
}

TEST(ReadBack, KeysTypedAheadAreTakenInTurnWithoutTheViewsBetween) {
    Rig rig;
    rig.terminal.filming = true;
    linesThenQuestion(rig.console, 39);
    // Typed before a pause: all of them wait in the console's own queue.
    typeKeys(rig.terminal, {kUp, kUp, kDown, Key::character('y'), Key::of(K::Enter)});
    rig.console.pause(2);
    rig.terminal.frames.clear();
    EXPECT_EQ(rig.console.askText("Name"), "y");
    // A screen is shown when the console has to wait for a key. Here each key, Enter included, was
    // already queued, so none of the views appears.
    EXPECT_TRUE(rig.terminal.frames.empty());
}

TEST(ReadBack, BreakWhileLookingBackStopsOnTheScreenAsItStands) {
    Rig rig;
    linesThenQuestion(rig.console, 39);
    // Break comes while 11-25 is in view, and the last key is for the wait that follows the stop.
    typeKeys(rig.terminal, {kUp, Key::of(K::Break), Key::character(' ')});
    EXPECT_EQ(runUntilEnd([&] { rig.console.askText("Name"); }), kExitStop);
    // The stop must drop the view first: the looking-back note is gone from the shown screen, and
    // "*Break*" stands after the live question instead of among the old lines.
    EXPECT_EQ(trimmedRow(rig.terminal.lastShown, Screen::kNoteRow), "");
    EXPECT_NE(rig.rows(Screen::kQuestionTop, Screen::kQuestionBottom).find("Name? *Break*"),
              std::string::npos);
}

// Proposes one answer with a note, as a data file does.
struct NotingProposer final : Proposer {
    Proposal propose(std::string_view) override { return {"46.3", "From the data file."}; }
    void answered(std::string_view, std::string_view) override {}
    void restart() override {}
    std::vector<TableRow> sideTable() const override { return {}; }
};

TEST(ReadBack, TheNoteAndTheProposalStandAgainAfterLookingBack) {
    Rig rig;
    NotingProposer proposer;
    rig.console.propose(&proposer);
    rig.terminal.filming = true;
    linesThenQuestion(rig.console, 39);
    // Page Up from 26-40 shows 11-25 and Page Down returns to live, so the three frames are live,
    // view, live. The read-back note borrows the row of the proposer's note, which must be put
    // back, and Enter must still find the proposal in place.
    typeKeys(rig.terminal, {kUp, kDown, Key::of(K::Enter)});
    EXPECT_EQ(rig.console.askText("Time"), "46.3");
    const auto& frames = rig.terminal.frames;
    ASSERT_EQ(frames.size(), 3U);
    EXPECT_EQ(trimmedRow(frames[0].second, Screen::kNoteRow), "From the data file.");
    EXPECT_EQ(trimmedRow(frames[1].second, Screen::kNoteRow), note(11, 25, 40));
    EXPECT_EQ(trimmedRow(frames[2].second, Screen::kNoteRow), "From the data file.");
    EXPECT_EQ(trimmedRow(frames[2].second, Screen::kQuestionBottom), "Time? 46.3");
}

TEST(ReadBack, TheOldestLinesGoPastTheLimitAndTheNoteStaysOnItsLine) {
    Rig rig;
    // 1200 lines and the question make 1201, more than are kept, so the oldest are let go.
    linesThenQuestion(rig.console, 1200);
    rig.terminal.typeKey(kUp);
    EXPECT_EQ(runUntilEnd([&] { rig.console.askText("Name"); }), kExitEndOfInput);
    const Screen& model = rig.screen();
    // The rows scrolled out stop at the limit; with the 15 in the window they make the 999 lines
    // that can be looked at.
    ASSERT_EQ(model.scrolledOut.size(), Screen::kKeptRows);
    EXPECT_EQ(readBackLines(model), 999);
    // The oldest kept row is the line after those let go.
    const int firstKept = 1201 - 999 + 1;
    EXPECT_EQ(seen(rig.terminal.lastShown), "line " + std::to_string(firstKept + 984 - 15) +
                                                " | line " + std::to_string(firstKept + 984 - 1) +
                                                " | " + note(970, 984, 999));
    // With three digits in each number the note is exactly 80 characters, the full width of its
    // row. Keeping 1000 lines or more would make it too long, so the limit and the wording have to
    // change together.
    EXPECT_LE(readBackNote(985, 999).size(), static_cast<std::size_t>(Screen::kCols));
}

}  // namespace
}  // namespace furlo::testing
