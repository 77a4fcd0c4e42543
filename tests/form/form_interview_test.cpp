/*
 * Drives the form interview with typed answers and checks the questions it asks, its outcome and
 * what it leaves on the card. A FormRig joins a console to a PromptLog, a scripted terminal that
 * turns the prompt before the cursor into a question number whenever a screen is shown. The tables
 * pair answers with the numbers expected, both put together from shared fragments, so a wrong
 * branch shows as a different sequence. An answer list has to fit its path exactly, with neither
 * too few answers nor any left over. Table cases each get a fresh rig, while the last test runs
 * two horses on one card.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "form/form_interview.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::runUntilEnd;

// Zero and -1 lie outside the question numbers, which start at 1, so one list of ints can hold
// questions and pauses in the order they came. No expected list contains kUnknown, so a prompt
// that matches nothing fails the comparison.
constexpr int kPause = 0;     // a key pause in the list of questions asked
constexpr int kUnknown = -1;  // a prompt that is none of the interview's questions

// Each question by the words of its prompt; 11 and 17 share theirs and are
// told apart by the top line of their page.
struct Question {
    int number;
    std::string_view prompt;
};
// Only the row the cursor ends on is compared, so a prompt that runs over several rows is listed
// by its last one. The match is on the whole text: question 18's "race (y/n)" is also the tail of
// 21's "last race (y/n)", and a search for the tail would confuse them. NAME in 8 and 12 is the
// horse that FormRig starts.
constexpr Question kQuestions[] = {
    {1, "Has this horse raced within the past 28 days (y/n)"},
    {2, "allowance horse (y/n)"},
    {3, "per furlong or less) among them (y/n)"},
    {4, "Is the surface for today's race (1) dirt or (2) turf"},
    {5, "Was the surface for this horse's last race (1) dirt or (2) turf"},
    {6, "Has this horse ever run on the turf before (y/n)"},
    {7, "in those previous turf races (y/n)"},
    {8, "Did NAME win its last race (y/n)"},
    {9, "Was the win by more than 3 lengths (y/n)"},
    {10, "call (y/n)"},
    {12, "Did NAME finish second in its last race (y/n)"},
    {13, "two calls of its last race (y/n)"},
    {14, "any two successive calls (y/n)"},
    {15, "point in its last race (y/n)"},
    {16, "40% from its last race (y/n)"},
    {18, "race (y/n)"},
    {19, "prior to its last turf race (y/n)"},
    {20, "or more (y/n)"},
    {21, "last race (y/n)"},
    {22, "the race before that (y/n)"},
    {23, "corresponding calls in the race before that (y/n)"},
};

// Strips spaces only, at both ends; a string of nothing but spaces comes back empty.
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    s.erase(0, first);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Notes which question the console is asking each time it starts to read an
// answer (the cursor right after "? "), and each key pause it waits in.
class PromptLog : public testing::ScriptedTerminal {
public:
    using ScriptedTerminal::ScriptedTerminal;

    // Typing an answer adds nothing to the log: once its first character is echoed, the two cells
    // before the cursor are no longer "? ". A question that is put again is logged again, which is
    // how a refused answer becomes visible.
    void show(const Display& display) override {
        ScriptedTerminal::show(display);
        const Screen& screen = display.screen;
        // Columns count from 1, so the test for column 3 keeps both cells that are read on the
        // screen.
        if (screen.col >= 3 && screen.text(screen.row, screen.col - 2, screen.col - 1) == "? ") {
            asked.push_back(identify(screen));
        } else if (screen.col == 1 && screen.row > screen.top &&
                   trimmed(screen.rowText(screen.row - 1)) == kPressAnyKey) {
            // The pause prompt ends with a line break, which leaves its text in the row above the
            // cursor. The check against the top row keeps that row inside the window.
            asked.push_back(kPause);
        }
    }

    // Grows over successive runs on the same terminal, so a test that runs a second interview
    // clears it first.
    std::vector<int> asked;

private:
    static int identify(const Screen& screen) {
        // The "? " fills the two columns before the cursor, so the prompt ends at col - 3: with
        // the cursor at column 44, the text stops at 41. Trimming makes the match independent of
        // the indent.
        const std::string prompt = trimmed(screen.text(screen.row, 1, screen.col - 3));
        // Questions 11 and 17 end in this same row, so the heading in the window's top row decides
        // between them. It must still be there when the answer is read, or the result is kUnknown.
        if (prompt == "behind the leader (y/n)") {
            const std::string top = screen.rowText(screen.top);
            if (top.find("make a gain of 5 (horses") != std::string::npos) return 11;
            if (top.find("make a gain of 3 (horses") != std::string::npos) return 17;
            return kUnknown;
        }
        for (const Question& q : kQuestions) {
            if (prompt == q.prompt) return q.number;
        }
        return kUnknown;
    }
};

// The console is built from the clock, terminal and printer, and the terminal from the clock, so
// those members have to stay declared ahead of what uses them.
struct FormRig {
    testing::VirtualClock clock;
    PromptLog terminal{clock};
    testing::RecordingPrinter printer;
    Console console{terminal, clock, printer};
    RaceCard card;

    // The interview expects a horse already started on the card, so the card is prepared from the
    // outside in: run, race, horse. The question area sets the window whose top row identify()
    // reads.
    FormRig() {
        console.setQuestionArea();
        console.setColors(kDialogueForeground, kDialogueBackground);
        resetForRun(card);
        resetForNewRace(card);
        startHorse(card, "NAME");
    }

    // Types the answers; kKey is one key for a key pause.
    void script(const std::vector<std::string>& answers) {
        for (const std::string& a : answers) {
            // A pause ends on one key, so it is typed bare, while an answer goes in as a whole
            // line. An empty string is such a line: it stands for an empty answer, not for a
            // pause.
            if (a == kKey) {
                terminal.type(" ");
            } else {
                terminal.typeLine(a);
            }
        }
    }

    // Runs the interview on the scripted answers; false when it wanted more input.
    bool interview(FormOutcome& outcome) {
        // When the script runs dry the assignment in the lambda is not reached and outcome keeps
        // its old value, so callers initialise it and look at the result first.
        return runUntilEnd([&] { outcome = runFormInterview(console, card); }) == -1;
    }

    static constexpr const char* kKey = "<key>";
};

constexpr const char* K = FormRig::kKey;

std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The element type of the parts picks the overload. A part written {kPause} is a list with the
// single element 0, not an empty list, because braces prefer the vector's initializer-list
// constructor.
std::vector<int> cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Every last-race test failed: win, gain of 5, second, two calls, contention,
// one point, gain of 3.
const std::vector<std::string> kFailAll = {"n", "n", "n", "n", "n", "n", "n"};
// Matches kFailAll answer for answer. The gaps are follow-ups that a "n" skips: 9 and 10 need a
// win, 16 needs a "y" to 15, and 18 a "y" to 17.
const std::vector<int> kLastRace = {8, 11, 12, 13, 14, 15, 17};

// Raced recently; dirt today and last time.
const std::vector<std::string> kRecentDirt = {"y", "1", "1"};
// The numbers depend only on question 1 being answered "y" and on no turf question following, so
// cases with other surfaces use this list too.
const std::vector<int> kStart = {1, 4, 5};
// Qualified at two calls, an empty answer to the 40% drop: on to the Declining Horse check.
const std::vector<std::string> kToDecline = cat({kRecentDirt, {"n", "n", "n", "y", ""}});
// One longer than the answers in kToDecline: those eight reach question 20 with the empty answer,
// and 21 is then asked but left for the case itself to answer.
const std::vector<int> kDecline = cat({kStart, {8, 11, 12, 13, 20, 21}});

// The table fills these fields by position. The status is two characters wide, so " Q" and " U"
// carry a leading space.
struct PathCase {
    const char* name;
    std::vector<std::string> answers;
    std::vector<int> asked;
    FormOutcome outcome;
    const char* status;
    int formPoints;
};

// The lists are joined at start-up, so the fragments must be defined above this table. Letter case
// does not matter in an answer, but a whole word counts as neither y nor N. An example is "Big
// Win": "Y" to 8, "y" to 9 and "N" to 10 earn 4 points and a pause, with 21 not asked; "Y" to 10
// earns nothing and leads to 21.
const PathCase kPaths[] = {
    // Layoff.
    {"laid off, not stakes: U at once", {"n", "N"}, {1, 2}, FormOutcome::RateAbility, " U", 0},
    {"laid off, empty answer counts as stakes, workouts qualify",
     {"n", "", "y"},
     {1, 2, 3},
     FormOutcome::RateAbility,
     " Q",
     0},
    {"laid off stakes horse without workouts goes on, Big Win",
     {"N", "y", "n", "1", "1", "Y", "y", "N", K},
     {1, 2, 3, 4, 5, 8, 9, 10, kPause},
     FormOutcome::RateAbility,
     " Q",
     4},
    {"laid off stakes horse without workouts can be dismissed",
     cat({{"n", "y", "N", "1", "1"}, kFailAll, {K}}), cat({{1, 2, 3, 4, 5}, kLastRace, {kPause}}),
     FormOutcome::Dismissed, "NQ", 0},

    // Win and gain of 5, then the form-points stage.
    {"'no' to the recent race is not N; win by 3, ahead at first call: no Big Win",
     {"no", "1", "1", "y", "Y", "Y", "N"},
     {1, 4, 5, 8, 9, 10, 21},
     FormOutcome::RateAbility,
     " Q",
     0},
    {"win by 3 or less skips question 10; Improving Horse",
     cat({kRecentDirt, {"Y", "n", "y", "Y", K}}), cat({kStart, {8, 9, 21, 23, kPause}}),
     FormOutcome::RateAbility, " Q", 2},
    {"'yes' is no win; gain of 5; empty 21 leads to 23; 'yes' to 23 earns nothing",
     cat({kRecentDirt, {"yes", "y", "", "yes"}}), cat({kStart, {8, 11, 21, 23}}),
     FormOutcome::RateAbility, " Q", 0},
    {"gain of 5; 'no' to 21 is not N", cat({kRecentDirt, {"n", "Y", "no", "n"}}),
     cat({kStart, {8, 11, 21, 23}}), FormOutcome::RateAbility, " Q", 0},
    {"gain of 5; N to 21: no question 23", cat({kRecentDirt, {"n", "y", "N"}}),
     cat({kStart, {8, 11, 21}}), FormOutcome::RateAbility, " Q", 0},

    // Qualified by a close finish, then the class drop and the decline.
    {"second place dumped by its trainer", cat({kRecentDirt, {"n", "n", "y", "Y", K}}),
     cat({kStart, {8, 11, 12, 20, kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"second place, no big drop, N to 21: Q without form points",
     cat({kRecentDirt, {"n", "n", "Y", "N", "n"}}), cat({kStart, {8, 11, 12, 20, 21}}),
     FormOutcome::RateAbility, " Q", 0},
    {"close at two calls, empty answer to 20, Declining Horse", cat({kToDecline, {"Y", "y", K}}),
     cat({kDecline, {22, kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"in contention, not declining: 23 without 21 again, Improving Horse",
     cat({kRecentDirt, {"n", "n", "n", "n", "y", "n", "y", "n", "Y", K}}),
     cat({kStart, {8, 11, 12, 13, 14, 20, 21, 22, 23, kPause}}), FormOutcome::RateAbility, " Q", 2},
    {"empty 21 at the decline is asked again; N then ends",
     cat({kRecentDirt, {"n", "n", "n", "y", "n", "", "n", "N"}}),
     cat({kStart, {8, 11, 12, 13, 20, 21, 22, 21}}), FormOutcome::RateAbility, " Q", 0},
    {"empty 21 at the decline is asked again; y leads to 23",
     cat({kRecentDirt, {"n", "n", "n", "y", "n", "", "", "y", "y", K}}),
     cat({kStart, {8, 11, 12, 13, 20, 21, 22, 21, 23, kPause}}), FormOutcome::RateAbility, " Q", 2},
    {"close at one point with a moderate class drop",
     cat({kRecentDirt, {"n", "n", "n", "n", "n", "y", "Y", "n", "n"}}),
     cat({kStart, {8, 11, 12, 13, 14, 15, 16, 20, 21}}), FormOutcome::RateAbility, " Q", 0},
    {"close at one point without the drop goes on to the gain of 3",
     cat({kRecentDirt, {"n", "n", "n", "n", "n", "Y", "yes", "y", "Y", "n", "N"}}),
     cat({kStart, {8, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21}}), FormOutcome::RateAbility, " Q", 0},
    {"gain of 3 dropping in class can still be dumped",
     cat({kRecentDirt, {"n", "n", "n", "n", "n", "n", "y", "y", "y", K}}),
     cat({kStart, {8, 11, 12, 13, 14, 15, 17, 18, 20, kPause}}), FormOutcome::Dismissed, "NQ", 0},

    // Every last-race test failed.
    {"dirt after dirt, every test failed: dismissed", cat({kRecentDirt, kFailAll, {K}}),
     cat({kStart, kLastRace, {kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"turf after turf, gain of 3 without class drop: dismissed, no question 19",
     {"y", "2", "2", "n", "n", "n", "n", "n", "n", "y", "n", K},
     cat({kStart, kLastRace, {18, kPause}}),
     FormOutcome::Dismissed,
     "NQ",
     0},

    // Turf today after a dirt race.
    {"turf after dirt, never on turf: U",
     {"y", "2", "1", "N"},
     {1, 4, 5, 6},
     FormOutcome::RateAbility,
     " U",
     0},
    {"turf after dirt, poor turf form: U",
     {"y", "2", "1", "y", "n"},
     {1, 4, 5, 6, 7},
     FormOutcome::RateAbility,
     " U",
     0},
    {"turf after dirt, good turf form, then a win",
     {"y", "2", "1", "", "", "Y", "n", "n"},
     {1, 4, 5, 6, 7, 8, 9, 21},
     FormOutcome::RateAbility,
     " Q",
     0},
    {"turf after dirt, every test failed: no question 19",
     cat({{"y", "2", "1", "y", "y"}, kFailAll, {K}}), cat({{1, 4, 5, 6, 7}, kLastRace, {kPause}}),
     FormOutcome::Dismissed, "NQ", 0},

    // Dirt today after a turf race: the dirt race may be checked instead.
    {"dirt after turf, no recent dirt race: U", cat({{"y", "1", "2"}, kFailAll, {"N"}}),
     cat({kStart, kLastRace, {19}}), FormOutcome::RateAbility, " U", 0},
    {"dirt after turf, 'yes' to 19 is not Y: U", cat({{"y", "1", "2"}, kFailAll, {"yes"}}),
     cat({kStart, kLastRace, {19}}), FormOutcome::RateAbility, " U", 0},
    {"dirt race checked and failed as well: dismissed, 19 asked once",
     cat({{"y", "1", "2"}, kFailAll, {"Y", K}, kFailAll, {K}}),
     cat({kStart, kLastRace, {19, kPause}, kLastRace, {kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"dirt race checked: a win qualifies",
     cat({{"y", "1", "2"}, kFailAll, {"y", K, "Y", "n", "N"}}),
     cat({kStart, kLastRace, {19, kPause, 8, 9, 21}}), FormOutcome::RateAbility, " Q", 0},
    {"dirt race checked: second place goes on to the class drop",
     cat({{"y", "1", "2"}, kFailAll, {"y", K, "n", "n", "y", "y", K}}),
     cat({kStart, kLastRace, {19, kPause, 8, 11, 12, 20, kPause}}), FormOutcome::Dismissed, "NQ",
     0},

    // Surfaces other than 1 and 2 match neither pair.
    {"surfaces 3 then 1: no turf record", cat({{"y", "3", "1"}, kFailAll, {K}}),
     cat({kStart, kLastRace, {kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"surfaces 1 then -2: no question 19", cat({{"y", "1", "-2"}, kFailAll, {K}}),
     cat({kStart, kLastRace, {kPause}}), FormOutcome::Dismissed, "NQ", 0},
    {"unreadable surface is asked again",
     {"y", "dirt", "2", "1", "N"},
     {1, 4, 4, 5, 6},
     FormOutcome::RateAbility,
     " U",
     0},
};

TEST(FormInterview, Paths) {
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.name);
        FormRig rig;
        rig.script(c.answers);
        FormOutcome outcome{};
        const bool finished = rig.interview(outcome);
        // Compared before the check on finished, so a run that stopped early still shows how far
        // its questions went.
        EXPECT_EQ(rig.terminal.asked, c.asked);
        // A failure here leaves the whole test, so the cases after it are not run.
        ASSERT_TRUE(finished) << "the interview wanted more answers";
        // Catches an interview that ended too soon: its outcome could be right by chance while
        // answers are still waiting.
        EXPECT_TRUE(rig.terminal.scriptDone()) << rig.terminal.keysLeft() << " keys left over";
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(rig.card.horse.status, c.status);
        EXPECT_EQ(rig.card.horse.formPoints, c.formPoints);

        // Only a dismissal writes the row; a rated horse's row waits for early speed.
        const HorseEntry& row = rig.card.currentRow();
        EXPECT_EQ(row.formRating, c.outcome == FormOutcome::Dismissed ? "NQ" : "");
        // Holds for the Big Win as well: its 4 points are in card.horse, and the row still shows
        // 0.
        EXPECT_EQ(row.formPoints, 0);
        EXPECT_EQ(row.earlySpeedPoints, 0);
    }
}

TEST(FormInterview, MemoryKeepsSurfacesBigWinAndSecondToLastAnswer) {
    struct MemoryCase {
        const char* name;
        std::vector<std::string> answers;
        int today;
        int last;
        bool bigWin;
        // The last answer given to question 21, or empty when it was not asked.
        const char* secondToLast;
    };
    // In the last case 21 is answered "", then 22 "n", then 21 again with " y ", and "y" is kept:
    // outer spaces go. The case before it keeps "Y", so capitals stay as typed.
    const MemoryCase cases[] = {
        {"surfaces as typed", cat({{"y", "7", "-3"}, kFailAll, {K}}), 7, -3, false, ""},
        {"Big Win", {"y", "2", "2", "y", "y", "n", K}, 2, 2, true, ""},
        {"win by 3 or more, ahead early", {"y", "1", "1", "y", "y", "y", "n"}, 1, 1, false, "n"},
        {"answer to 21 at the decline", cat({kToDecline, {"Y", "n", "n"}}), 1, 1, false, "Y"},
        {"empty 21 at the decline, answered again", cat({kToDecline, {"", "n", " y ", "n"}}), 1, 1,
         false, "y"},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormRig rig;
        rig.script(c.answers);
        FormOutcome outcome{};
        ASSERT_TRUE(rig.interview(outcome));
        const InterviewMemory& m = rig.card.horse.memory;
        EXPECT_EQ(m.todaysSurface, c.today);
        EXPECT_EQ(m.lastRaceSurface, c.last);
        EXPECT_EQ(m.bigWin, c.bigWin);
        EXPECT_EQ(m.secondToLastRaceAnswer, c.secondToLast);
    }
}

TEST(FormInterview, DirtRaceRecheckMark) {
    FormRig rig;
    FormOutcome outcome{};

    // A second pass that qualifies leaves the mark on for this horse only.
    rig.script(cat({{"y", "1", "2"}, kFailAll, {"y", K, "y", "n", "n"}}));
    ASSERT_TRUE(rig.interview(outcome));
    EXPECT_TRUE(rig.card.horse.memory.dirtRaceRecheck);

    // Starting the next horse has to clear the mark; otherwise question 19 would be missing from
    // the sequence expected below.
    startHorse(rig.card, "NAME");
    rig.terminal.asked.clear();
    // The first script was used up by the first horse, so these answers begin at question 1.
    // Question 19 comes once, after the first failed pass; the second failure goes straight to the
    // closing pause.
    rig.script(cat({{"y", "1", "2"}, kFailAll, {"Y", K}, kFailAll, {K}}));
    ASSERT_TRUE(rig.interview(outcome));
    EXPECT_EQ(rig.terminal.asked, cat({kStart, kLastRace, {19, kPause}, kLastRace, {kPause}}));
    EXPECT_EQ(outcome, FormOutcome::Dismissed);
    // A second failure turns the mark off as it dismisses.
    EXPECT_FALSE(rig.card.horse.memory.dirtRaceRecheck);
    // The first horse was rated, not dismissed, so its row has no form rating yet; the dismissal
    // is written to row 2, the current one.
    EXPECT_EQ(rig.card.row(1).formRating, "");
    EXPECT_EQ(rig.card.row(2).formRating, "NQ");
}

}  // namespace
}  // namespace furlo
