/*
 * Drives console questions against a scripted terminal while a proposer offers an answer, a note
 * line and a side table. Keys are queued on the terminal first, then a question is asked; the
 * console takes the offer from propose(), lets the queued keys act on it and reports the entered
 * line through answered(). TableProposer logs both calls, so a test can compare what was offered,
 * what stood on the screen and what was heard back. Where a script has no Enter, runUntilEnd
 * catches the end of the run and the screen is read as it was left.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "console/proposer.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

using K = Key::Kind;

// Proposes a fixed answer and note per question; keeps what it heard.
struct TableProposer final : Proposer {
    // Keyed by the question as the console passes it, question mark included: askText("Time")
    // looks up "Time?". The transparent std::less<> lets find() take the string_view without
    // building a string.
    std::map<std::string, Proposal, std::less<>> table;
    std::vector<std::string> asked;
    std::vector<std::pair<std::string, std::string>> heard;
    int restarts = 0;

    Proposal propose(std::string_view question) override {
        asked.emplace_back(question);
        const auto it = table.find(question);
        return it == table.end() ? Proposal{} : it->second;
    }
    void answered(std::string_view question, std::string_view answer) override {
        heard.emplace_back(std::string(question), std::string(answer));
    }
    void restart() override { ++restarts; }
    std::vector<TableRow> sideTable() const override {
        // The row text carries the number of questions asked so far, so it tells whether the table
        // was fetched after propose() ran.
        return {{"PP1 " + std::to_string(asked.size()), {{0, 3}}, true}};
    }
};

struct ProposingRig : Rig {
    TableProposer proposer;
    ProposingRig() { console.propose(&proposer); }
};

// Until a key acts on it, the proposal is replaced as a whole by typing; an editing or cursor key
// turns it into ordinary text. Hence a fraction typed at once gives "3/4", but after End it
// follows a blank, "46.3 1/2". Left puts the cursor before the 3, so 9 makes "46.93".
TEST(Proposals, TheProposalStandsTypedAndEachKeyActsOnItAsSaid) {
    const struct {
        const char* what;
        std::vector<Key> keys;
        std::string answer;
    } cases[] = {
        {"Enter takes it", {}, "46.3"},
        {"a character replaces it", {Key::character('5')}, "5"},
        {"a fraction replaces it with no blank before its digits", {Key::fraction(3, 4)}, "3/4"},
        {"Backspace edits it", {Key::of(K::Backspace)}, "46."},
        {"Delete at its end does nothing, then typing goes on after it",
         {Key::of(K::Delete), Key::character('1')},
         "46.31"},
        {"Left turns it into typed text", {Key::of(K::Left), Key::character('9')}, "46.93"},
        {"Home then a character inserts before it",
         {Key::of(K::Home), Key::character('1')},
         "146.3"},
        {"End keeps it as typed text", {Key::of(K::End), Key::fraction(1, 2)}, "46.3 1/2"},
        {"a refused key leaves it standing", {Key::of(K::Refused)}, "46.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProposingRig rig;
        rig.proposer.table["Time?"] = {"46.3", "leader at 4f 46.60 = 46.3 (nearest fifth)"};
        for (const Key& key : c.keys) rig.terminal.typeKey(key);
        // Adds just the Enter that ends the line, after the keys of the case.
        rig.terminal.typeLine("");
        EXPECT_EQ(rig.console.askText("Time"), c.answer);
        EXPECT_EQ(rig.row(1), "Time? " + c.answer);
        ASSERT_EQ(rig.proposer.heard.size(), 1U);
        EXPECT_EQ(rig.proposer.heard[0].first, "Time?");
        EXPECT_EQ(rig.proposer.heard[0].second, c.answer);
    }
}

TEST(Proposals, ShownAsTypedBeforeAnyKeyWithTheCursorAfterIt) {
    ProposingRig rig;
    rig.proposer.table["Track?"] = {"PEN", "track from the file"};
    // The keys run out at the question: the screen as the user sees it there.
    EXPECT_EQ(runUntilEnd([&] { (void)rig.console.askText("Track"); }), kExitEndOfInput);
    EXPECT_EQ(rig.row(1), "Track? PEN");
    // "Track? PEN" fills ten columns, so the cursor stands in column 11.
    EXPECT_EQ(rig.screen().col, 11);
    EXPECT_EQ(rig.row(25), "track from the file");
    // No Enter came, so nothing may be reported as answered.
    EXPECT_TRUE(rig.proposer.heard.empty());
    // The side table the page shows beside the screen is the proposer's at this question.
    ASSERT_EQ(rig.terminal.lastDisplay.side.size(), 1U);
    EXPECT_EQ(rig.terminal.lastDisplay.side[0].text, "PP1 1");
    EXPECT_TRUE(rig.terminal.lastDisplay.side[0].current);
}

TEST(Proposals, TheNoteLineIsRowTwentyFiveInItsOwnColourAndGoesAtTheNextQuestion) {
    ProposingRig rig;
    rig.console.setColors(15, 1);
    rig.console.clearScreen();
    // Kept under colours 15 on 1, which are changed before the question. A row merely blanked in
    // the colours then current would not equal this cell.
    const Cell under = rig.screen().at(25, 1);
    rig.console.setQuestionArea();
    rig.console.setColors(14, 0);
    // A note without a proposed answer. It is 16 + 80 = 96 characters long, so 64 of the x's fit
    // in the 80 columns.
    rig.proposer.table["First?"] = {std::nullopt, "your judgement: " + std::string(80, 'x')};
    rig.terminal.typeLine("a");
    EXPECT_EQ(rig.console.askText("First"), "a");
    EXPECT_EQ(rig.row(25), "your judgement: " + std::string(64, 'x'));  // cut at 80
    EXPECT_EQ(rig.screen().at(25, 1).attr, 0x07);
    EXPECT_EQ(rig.screen().at(25, 80).attr, 0x07);
    EXPECT_EQ(rig.row(5), "First? a");  // the note moved no cursor
    rig.terminal.typeLine("b");
    EXPECT_EQ(rig.console.askText("Second"), "b");
    // No note for the second question: the row is as it was under the note.
    EXPECT_EQ(rig.row(25), "");
    EXPECT_EQ(rig.screen().at(25, 1), under);
}

TEST(Proposals, TypeAheadActsOnTheNextQuestionsProposal) {
    ProposingRig rig;
    rig.proposer.table["Race number?"] = {"3", ""};
    // This Enter is older than the proposal it accepts: it stays queued through the pause and then
    // takes the "3".
    rig.terminal.typeLine("");  // typed before the question is asked
    rig.console.pause(2);
    EXPECT_EQ(rig.console.askInteger("Race number"), 3);
}

TEST(Proposals, AQuestionAskedAgainAfterARefusalKeepsItsNameForTheProposer) {
    ProposingRig rig;
    rig.proposer.table["Distance?"] = {"x", ""};
    // The first Enter takes "x", which is no integer, so the question is put again with the same
    // proposal; the 7 then replaces it. Both lines are reported, the refused one too.
    rig.terminal.typeLine("");  // "x": Redo from start
    rig.terminal.typeLine("7");
    EXPECT_EQ(rig.console.askInteger("Distance"), 7);
    EXPECT_EQ(rig.proposer.asked, (std::vector<std::string>{"Distance?", "Distance?"}));
    ASSERT_EQ(rig.proposer.heard.size(), 2U);
    EXPECT_EQ(rig.proposer.heard[1].first, "Distance?");
    EXPECT_EQ(rig.proposer.heard[1].second, "7");
}

TEST(Proposals, AStopClearsTheNote) {
    ProposingRig rig;
    rig.console.setQuestionArea();
    rig.proposer.table["Q?"] = {std::nullopt, "a note"};
    rig.terminal.typeKey(Key::of(K::Break));
    rig.terminal.type("k");
    EXPECT_EQ(runUntilEnd([&] { (void)rig.console.askText("Q"); }), 1);
    EXPECT_EQ(rig.row(25), "");
}

}  // namespace
}  // namespace furlo::testing
