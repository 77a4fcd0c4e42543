/*
 * Runs the form interview on a scripted terminal and compares the screen it leaves with tables of
 * expected rows. A case starts from a fresh rig and card, queues the answers that lead to one
 * page, and lets the interview run until the answers give out or it returns. The question area is
 * then read back from row 5 to row 19, so text left standing below a page is a failure too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "form/form_interview.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::Rig;
using testing::runUntilEnd;

constexpr unsigned char kYellow = 0x0E;
constexpr unsigned char kGreen = 0x02;
constexpr int kTop = 5;  // first row of the question area
constexpr int kBottom = 19;

// Must come before runFormInterview. The card is reset from the widest scope to the narrowest,
// run, then race, and the horse is started last, so that no later reset can wipe its name.
void startInterview(Rig& rig, RaceCard& card, const std::string& name) {
    rig.console.setQuestionArea();
    rig.console.setColors(kDialogueForeground, kDialogueBackground);
    resetForRun(card);
    resetForNewRace(card);
    startHorse(card, name);
}

// Queues whole lines, for questions answered with Enter. A pause that takes a single key is not
// served by this; the award test types that key itself.
void script(Rig& rig, const std::vector<std::string>& answers) {
    for (const std::string& a : answers) rig.terminal.typeLine(a);
}

std::string rowOf(const Screen& screen, int r) {
    std::string s = screen.rowText(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The question area from its top row, trailing blanks removed; `expected`
// gives the first rows, every row after them must be blank.
void expectQuestionArea(const Screen& screen, const std::vector<std::string>& expected) {
    for (int r = kTop; r <= kBottom; ++r) {
        // Row 7 gives i = 2 and is compared with expected[2]; with three entries, row 8 gives i =
        // 3 and must be blank. A list can hold up to 15 entries, one for each row from 5 to 19.
        const std::size_t i = static_cast<std::size_t>(r - kTop);
        SCOPED_TRACE("row " + std::to_string(r));
        EXPECT_EQ(rowOf(screen, r), i < expected.size() ? expected[i] : "");
    }
}

const std::string k9(9, ' ');
const std::string k17(17, ' ');

// The question pages with a green note: the note starts on the line of the
// question's second line and runs through the three lines below it.
struct NotePage {
    const char* name;
    std::vector<std::string> answers;  // up to the page's question
    std::vector<std::string> rows;
    // Where the bracket opens in row 6: after 9 blanks, 36 characters of question and 2 more
    // blanks, so in column 48.
    int noteColumn;
    // The column of the 'e' that ends "horse" in row 6. The second page has two blanks after
    // "[Note:", hence 67 instead of 66.
    int noteEnd;
};

const NotePage kNotePages[] = {
    {"WORSE performance (question 22)",
     {"y", "1", "1", "n", "n", "y", "n", "y"},
     {k9 + "Did NAME turn in a WORSE performance in its last",
      k9 + "race than it did in the race before?  [Note: If the horse",
      k9 + "moved up in class for its last race, a poor showing against",
      k9 + "stronger competition can be excused, and you should answer", k9 + "this question 'n'].",
      "", k9 + "Specifically, was this horse as far or farther behind the",
      k9 + "leader at the first call of its last race than it was at the",
      k9 + "first call in the race before that, AND did it also finish",
      k9 + "its last race more than one length farther behind than in",
      k9 + "the race before that (y/n)?"},
     48,
     66},
    {"STRONGER performance (question 23)",
     {"y", "1", "1", "y", "n", "y"},
     {k9 + "Did NAME turn in a STRONGER performance in its last",
      k9 + "race than it did in the race before?  [Note:  If the horse",
      k9 + "was dropping in class in its last race, then a good showing",
      k9 + "against weaker competition is to be expected.  It should not",
      k9 + "get special credit, and you should answer this question 'n'].", "",
      k9 + "Specifically, did it run more than 1 length closer to the",
      k9 + "leader (and within 6 lengths of the leader) at at least three",
      k9 + "consecutive calls in its last race than it did at the",
      k9 + "corresponding calls in the race before that (y/n)?"},
     48,
     67},
};

TEST(FormScreens, QuestionPageWithGreenNote) {
    for (const NotePage& page : kNotePages) {
        SCOPED_TRACE(page.name);
        Rig rig;
        RaceCard card;
        startInterview(rig, card, "NAME");
        script(rig, page.answers);
        // A result of -1 stands for an interview that returned, as in the award test, which then
        // reads the outcome. Here the answers give out at the page's question, so the result must
        // be something else.
        ASSERT_NE(runUntilEnd([&] { runFormInterview(rig.console, card); }), -1);

        const Screen& screen = rig.screen();
        expectQuestionArea(screen, page.rows);
        EXPECT_EQ(screen.text(6, page.noteColumn, page.noteColumn + 5), "[Note:");
        EXPECT_EQ(screen.at(6, page.noteEnd).ch, 'e');
        for (int r = kTop; r < kTop + static_cast<int>(page.rows.size()); ++r) {
            for (int c = 1; c <= Screen::kCols; ++c) {
                if (screen.at(r, c).ch == ' ') continue;
                // Row 6 is shared: left of the note column it is still the question in yellow,
                // from there on the note in green. Rows 7 to 9 are note throughout, and the text
                // from row 11 on is yellow again.
                const bool note = (r == 6 && c >= page.noteColumn) || (r >= 7 && r <= 9);
                EXPECT_EQ(screen.at(r, c).attr, note ? kGreen : kYellow)
                    << "row " << r << " column " << c;
            }
        }
        // The dialogue colour is back for the answer.
        EXPECT_EQ(screen.attr, kYellow);
        // The cursor waits on the last row of the question: the 11 rows of the first page end on 5
        // + 11 - 1 = 15.
        EXPECT_EQ(screen.row, kTop + static_cast<int>(page.rows.size()) - 1);
    }
}

struct AwardScreen {
    const char* name;
    std::vector<std::string> answers;  // up to the key pause
    std::vector<std::string> rows;
    int formPoints;
};

const AwardScreen kAwards[] = {
    {"Big Win",
     {"y", "1", "1", "y", "y", "n"},
     {"", "", k9 + "That kind of dominant victory is called a 'Big Win', and it",
      k9 + "indicates that the horse is in exceptionally good form.", "", "",
      k17 + "Form Points for NAME =  4", "", "",
      k17 + "Press any key when you are ready to continue..."},
     4},
    {"Improving Horse",
     {"y", "1", "1", "y", "n", "y", "y"},
     {k9 + "Based upon the notable improvement shown in its last race",
      k9 + "compared to its previous outing, this horse is classified",
      k9 + "as an 'Improving Horse', and given bonus Form Points.", "", "",
      k17 + "Form Points for NAME =  2", "", "",
      k17 + "Press any key when you are ready to continue..."},
     2},
};

TEST(FormScreens, AwardScreenThenClearedArea) {
    for (const AwardScreen& award : kAwards) {
        SCOPED_TRACE(award.name);
        Rig rig;
        RaceCard card;
        startInterview(rig, card, "NAME");
        script(rig, award.answers);
        // The pause takes one key without Enter, so it is queued apart from the answer lines. With
        // it the script is complete and the interview can return.
        rig.terminal.type(" ");
        FormOutcome outcome{};
        ASSERT_EQ(runUntilEnd([&] { outcome = runFormInterview(rig.console, card); }), -1);
        EXPECT_EQ(outcome, FormOutcome::RateAbility);
        EXPECT_EQ(card.horse.formPoints, award.formPoints);

        // What stood on the screen while the key was awaited.
        const Screen& shown = rig.terminal.lastShown;
        expectQuestionArea(shown, award.rows);
        for (int r = kTop; r <= kBottom; ++r) {
            for (int c = 1; c <= Screen::kCols; ++c) {
                if (shown.at(r, c).ch != ' ') {
                    EXPECT_EQ(shown.at(r, c).attr, kYellow) << "row " << r << " column " << c;
                }
            }
        }
        // The key was taken, and the award cleared away.
        EXPECT_TRUE(rig.terminal.scriptDone());
        expectQuestionArea(rig.screen(), {});
        EXPECT_EQ(rig.screen().row, kTop);
        EXPECT_EQ(rig.screen().col, 1);
    }
}

// A line made of the name and text is one item: when it does not fit after
// column 10 (or 18) it moves to the next row whole.
TEST(FormScreens, LongNameMovesItsWholeLine) {
    struct FitCase {
        const char* what;
        std::string name;
        std::vector<std::string> answers;
        std::vector<std::string> rows;
    };
    const std::string name30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
    // With 45 letters the points line has 16 + 45 + 5 = 66 characters and would run from column 18
    // to 83. It drops from row 11 to row 12, and the key prompt below moves down by one as well.
    const std::string name45 = name30 + "EFGHIJKLMNOPQRS";
    const FitCase cases[] = {
        {"gain of 5 question",
         name30,
         {"y", "1", "1", "n"},
         {"", "Did " + name30 + ", in its last race, make a gain of 5 (horses",
          k9 + "passed, or lengths gained on the leader, or a combination of",
          k9 + "the two) at the end of which it was less than 6 lengths",
          k9 + "behind the leader (y/n)?"}},
        {"Form Points line",
         name45,
         {"y", "1", "1", "y", "y", "n"},
         {"", "", k9 + "That kind of dominant victory is called a 'Big Win', and it",
          k9 + "indicates that the horse is in exceptionally good form.", "", "", "",
          "Form Points for " + name45 + " =  4", "", "",
          k17 + "Press any key when you are ready to continue..."}},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        RaceCard card;
        startInterview(rig, card, c.name);
        script(rig, c.answers);
        // No key is queued for the Form Points case, so the run stops at the pause with the award
        // still on the screen.
        ASSERT_NE(runUntilEnd([&] { runFormInterview(rig.console, card); }), -1);
        expectQuestionArea(rig.screen(), c.rows);
    }
}

}  // namespace
}  // namespace furlo
