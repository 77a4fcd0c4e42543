// The form interview in the whole program: a dismissal, a Big Win, the second
// look at a recent dirt race, and the green note on the WORSE page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using Form = Scenario;

// Every last-race question of one pass (questions 8, 11, 12, 13, 14, 15, 17)
// answered so that no test is passed.
const std::vector<std::string> kEveryTestFailed = {"n", "n", "n", "n", "n", "n", "n"};

std::vector<std::string> then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

TEST_F(Form, EveryTestFailedDismissesTheHorse) {
    trackAndDate();
    raceStart("1", "4");
    // Raced lately, dirt both times.
    enterHorse("kelso", then({"y", "1", "1"}, kEveryTestFailed));
    waitFor("just isn't qualified on form");
    expectRows(session->lines(), 5,
               {atColumn(10, "It appears that KELSO just isn't qualified on form, and"),
                atColumn(10, "therefore should be dismissed from further consideration."), "", "",
                atColumn(18, kPressAnyKeyText), "", "", "", "", "", "", "", "", "", ""});
    pressAnyKey();
    waitForRow(5, atColumn(10, kAnotherHorse));
}

TEST_F(Form, BigWinScreenThenAbilityRating) {
    trackAndDate();
    raceStart("1", "4");
    // Won by more than 3 lengths and was not ahead by more than 1 at the first call.
    enterHorse("man o' war", {"y", "1", "1", "y", "y", "n"});
    waitFor("That kind of dominant victory");
    const std::vector<std::string> rows = session->lines();
    expectRows(rows, 5,
               {"", "", atColumn(10, "That kind of dominant victory is called a 'Big Win', and it"),
                atColumn(10, "indicates that the horse is in exceptionally good form."), "", "",
                atColumn(18, "Form Points for MAN O' WAR =  4"), "", "",
                atColumn(18, kPressAnyKeyText), "", "", "", "", ""});
    expectFrame(rows);

    // Neither question 21 nor 23 follows: the next screen is the first rated race.
    pressAnyKey();
    waitFor(kRatedDistanceQuestion);
    const std::vector<std::string> next = session->lines();
    EXPECT_EQ(row(next, 5), kDistanceMenu[0]);
    EXPECT_EQ(row(next, 13), atColumn(10, kRatedDistanceQuestion));
}

TEST_F(Form, RecentDirtRaceGetsASecondPassAndFailingItDismisses) {
    trackAndDate();
    raceStart("2", "5");
    // Dirt today after a turf race.
    enterHorse("dr fager", then({"y", "1", "2"}, kEveryTestFailed));
    waitFor("prior to its last turf race (y/n)?");
    expectRows(session->lines(), 5,
               {atColumn(10, "Did DR FAGER have a race on dirt within 28 days"),
                atColumn(10, "prior to its last turf race (y/n)?"), ""});

    session->type("Y");
    session->press("Enter");
    waitFor("Let's check the form in that dirt race...");
    expectRows(session->lines(), 5,
               {atColumn(10, "Did DR FAGER have a race on dirt within 28 days"),
                atColumn(10, "prior to its last turf race (y/n)? Y"), "",
                atColumn(10, "Let's check the form in that dirt race..."), "", "",
                atColumn(18, kPressAnyKeyText), ""});

    // The second pass starts again at question 8, without the surface questions.
    pressAnyKey();
    waitForRow(5, atColumn(10, "Did DR FAGER win its last race (y/n)?"));
    typeLines(kEveryTestFailed);
    // No second question 19: straight to the verdict.
    waitFor("just isn't qualified on form");
    expectRows(session->lines(), 5,
               {atColumn(10, "It appears that DR FAGER just isn't qualified on form, and"),
                atColumn(10, "therefore should be dismissed from further consideration."), "", "",
                atColumn(18, kPressAnyKeyText)});
    pressAnyKey();
    waitForRow(5, atColumn(10, kAnotherHorse));
}

// Where each colour begins and ends on a page with a green note: the note
// starts after the two blanks on its row and ends with the row `noteEnd`.
struct NotePage {
    const char* what;
    std::vector<std::string> text;  // rows 5 onwards
    int noteRow;                    // the row where the note starts, after the lead-in
    std::string leadIn;             // from column 10 up to the note
    int noteEnd;                    // last row in green
};

void expectNoteColours(const std::string& escaped, const NotePage& page) {
    SCOPED_TRACE(page.what);
    const auto grid = parseEscaped(escaped);
    auto cell = [&](int r, int c) {
        return grid[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
    };
    auto expectColour = [&](int r, int c, int fg) {
        const PaneCell got = cell(r, c);
        EXPECT_NE(got.ch, " ") << "row " << r << ", column " << c;
        EXPECT_EQ(got.fg, fg) << "row " << r << ", column " << c << " '" << got.ch << "'";
        EXPECT_EQ(got.bg, kTermBlack) << "row " << r << ", column " << c;
    };
    const int noteColumn = 10 + static_cast<int>(page.leadIn.size());
    expectColour(5, 10, kTermYellow);
    expectColour(page.noteRow, 10, kTermYellow);
    expectColour(page.noteRow, noteColumn - 3, kTermYellow);  // the "?" before the blanks
    const std::string& noteRowText = page.text[static_cast<std::size_t>(page.noteRow - 5)];
    for (int c = noteColumn; c <= static_cast<int>(noteRowText.size()); ++c)
        if (noteRowText[static_cast<std::size_t>(c - 1)] != ' ')
            expectColour(page.noteRow, c, kTermGreen);
    for (int r = page.noteRow + 1; r <= page.noteEnd; ++r) {
        const std::string& text = page.text[static_cast<std::size_t>(r - 5)];
        expectColour(r, 10, kTermGreen);
        expectColour(r, static_cast<int>(text.size()), kTermGreen);
    }
    // Back to the dialogue colour after the note.
    expectColour(page.noteEnd + 2, 10, kTermYellow);
    expectColour(static_cast<int>(page.text.size()) + 4, 10, kTermYellow);
}

TEST_F(Form, GreenNotesOnTheWorseAndStrongerPages) {
    trackAndDate();
    raceStart("3", "4");
    // Second last time; no big drop in class; the race before was within 28 days.
    enterHorse("native dancer", {"y", "1", "1", "n", "n", "y", "n", "y"});
    waitFor("the race before that (y/n)?");

    const std::string worseLeadIn = "race than it did in the race before?  ";
    const NotePage worse{
        "WORSE page",
        {atColumn(10, "Did NATIVE DANCER turn in a WORSE performance in its last"),
         atColumn(10, worseLeadIn + "[Note: If the horse"),
         atColumn(10, "moved up in class for its last race, a poor showing against"),
         atColumn(10, "stronger competition can be excused, and you should answer"),
         atColumn(10, "this question 'n']."), "",
         atColumn(10, "Specifically, was this horse as far or farther behind the"),
         atColumn(10, "leader at the first call of its last race than it was at the"),
         atColumn(10, "first call in the race before that, AND did it also finish"),
         atColumn(10, "its last race more than one length farther behind than in"),
         atColumn(10, "the race before that (y/n)?")},
        6,
        worseLeadIn,
        9};
    expectRows(session->lines(), 5, worse.text);
    expectNoteColours(session->escaped(), worse);

    // Not declining: question 23 comes at once, question 21 is not asked again.
    session->type("n");
    session->press("Enter");
    waitFor("corresponding calls in the race before that (y/n)?");
    const NotePage stronger{
        "STRONGER page",
        {atColumn(10, "Did NATIVE DANCER turn in a STRONGER performance in its last"),
         atColumn(10, worseLeadIn + "[Note:  If the horse"),
         atColumn(10, "was dropping in class in its last race, then a good showing"),
         atColumn(10, "against weaker competition is to be expected.  It should not"),
         atColumn(10, "get special credit, and you should answer this question 'n']."), "",
         atColumn(10, "Specifically, did it run more than 1 length closer to the"),
         atColumn(10, "leader (and within 6 lengths of the leader) at at least three"),
         atColumn(10, "consecutive calls in its last race than it did at the"),
         atColumn(10, "corresponding calls in the race before that (y/n)?")},
        6,
        worseLeadIn,
        9};
    expectRows(session->lines(), 5, stronger.text);
    expectNoteColours(session->escaped(), stronger);

    // What the user types after a note is in the dialogue colour again.
    const std::string prompt = "corresponding calls in the race before that (y/n)? ";
    session->type("q");
    waitForRow(14, atColumn(10, prompt + "q"));
    const auto grid = parseEscaped(session->escaped());
    const PaneCell typed = grid[13][9 + prompt.size()];
    EXPECT_EQ(typed.ch, "q");
    EXPECT_EQ(typed.fg, kTermYellow);
}

}  // namespace
}  // namespace furlo::e2e
