/*
 * Shows the results table on a console whose clock, terminal and printer are test doubles, and
 * compares the outcome with the exact text expected. TableRig joins them to a race card: a test
 * adds horses, has the table shown, then reads rows from the console's screen or from the frames
 * the terminal kept at each pause. Time is virtual, so the pauses cost no real waiting and their
 * lengths can be checked exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "card/race_card.h"
#include "dialogue/phrases.h"
#include "results/results_table.h"
#include "support/card_fixtures.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The headings have no trailing blanks because rows are trimmed before they are compared; their
// indent of 14 blanks is added where they are used.
const std::string kHeading1 = "                     Ability   Early   Form    Form";
const std::string kHeading2 = "Horse                 Points   Speed  Points  Rating";
const std::string kHeading3(52, '-');

std::string trimmed(std::string s) { return withoutTrailingBlanks(std::move(s)); }

// Member order matters: the terminal is built on the clock, and the console on the terminal, the
// clock and the printer, so each must be declared after what it refers to.
struct TableRig {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    Console console{terminal, clock, printer};
    RaceCard card;

    TableRig() {
        // A pause shows the screen once before it waits: each frame is one wait.
        terminal.filming = true;
        console.setQuestionArea();
        console.setColors(kDialogueForeground, kDialogueBackground);
    }
    void addHorse(std::string name, std::int16_t best, std::int16_t second, std::int16_t early,
                  std::int16_t form, const char* code) {
        addFinishedRow(card, std::move(name), best, second, early, form, code);
    }
    std::string row(int r) const { return trimmed(console.screen().rowText(r)); }
    // These 50 columns are what a horse's line fills: name 20, points 4 and 4, early speed 6, form
    // 14 with the gap after it, code 2.
    std::string columns15to64(int r) const { return console.screen().text(r, 15, 64); }
};

const Duration kTwoSeconds = std::chrono::duration_cast<Duration>(Ticks(36));

TEST(ResultsTable, OneLinePerHorseInOrderOfEntryUnderTheHeadings) {
    TableRig t;
    // Text already in the area must be gone afterwards, or the first heading would not stand alone
    // in row 5.
    t.console.printText("left over from the last horse");
    t.addHorse("ABE", 0, 0, 0, 0, kNotQualified);  // dismissed
    t.card.rows[0].abilityPoints[2] = 7;           // never shown: only two slots are
    t.addHorse("TWENTYFIVE CHARACTERS NAM", 12, 0, 3, 2, kQualified);  // rated once
    t.addHorse("THRICE", 21, 14, 6, 4, kUndecided);                    // rated three times
    t.card.rows[2].abilityPoints[2] = 9;

    showResultsTable(t.console, t.card);

    EXPECT_EQ(t.row(5), blanks(14) + kHeading1);
    EXPECT_EQ(t.row(6), blanks(14) + kHeading2);
    EXPECT_EQ(t.row(7), blanks(14) + kHeading3);
    EXPECT_EQ(t.row(8), "");
    EXPECT_EQ(t.columns15to64(9),
              "ABE                 "
              "   0"
              "   0"
              "     0"
              "       0      "
              "NQ");
    EXPECT_EQ(t.columns15to64(10),
              "TWENTYFIVE CHARACTER"
              "  12"
              "   0"
              "     3"
              "       2      "
              " Q");
    EXPECT_EQ(t.columns15to64(11),
              "THRICE              "
              "  21"
              "  14"
              "     6"
              "       4      "
              " U");
    for (int r = 9; r <= 11; ++r) {
        EXPECT_EQ(t.console.screen().text(r, 1, 14), blanks(14)) << "row " << r;
        EXPECT_EQ(t.console.screen().text(r, 65, 80), blanks(16)) << "row " << r;
    }
    // The three lines end in row 11, so rows 12 to 14 are the empty ones and the cursor waits in
    // row 15.
    for (int r = 12; r <= 19; ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
    // Below the three empty lines, where the print question comes.
    EXPECT_EQ(t.console.screen().row, 15);
    EXPECT_EQ(t.console.screen().col, 1);
    // The table only reads the card.
    EXPECT_EQ(t.card.horseCount, 3);
    EXPECT_EQ(t.card.rows[2].abilityPoints[2], 9);
}

TEST(ResultsTable, PausesAfterTheHeadingsAndAfterTheLines) {
    TableRig t;
    t.addHorse("ABE", 10, 8, 6, 0, kQualified);
    showResultsTable(t.console, t.card);

    ASSERT_EQ(t.terminal.frames.size(), 2u);
    const auto& [firstAt, first] = t.terminal.frames[0];
    const auto& [secondAt, second] = t.terminal.frames[1];
    EXPECT_EQ(firstAt, Duration{0});
    EXPECT_EQ(trimmed(first.rowText(7)), blanks(14) + kHeading3);
    EXPECT_EQ(trimmed(first.rowText(9)), "");  // the lines come after the first pause
    // With no keys scripted each pause runs to its deadline, so the second frame's time is the
    // length of the first pause, and the time at the end is both together.
    EXPECT_EQ(secondAt, kTwoSeconds);
    EXPECT_EQ(second.text(9, 15, 18), "ABE ");
    EXPECT_EQ(t.clock.now(), 2 * kTwoSeconds);
}

TEST(ResultsTable, ManyHorsesScrollTheQuestionAreaOnly) {
    // The area holds 15 lines. Seven horses give 4 + 7 + 4 = 15 and just fill it, eight give 16
    // and scroll it by one, and fifteen give 23, so the top eight lines are lost and row 5 shows
    // HORSE 5.
    for (int horses : {7, 8, 12, 15}) {
        SCOPED_TRACE(std::to_string(horses) + " horses");
        TableRig t;
        // The area is released while the rows around it are marked, and set again once a copy is
        // taken, so that the table itself runs inside it.
        t.console.releaseQuestionArea();
        for (int r : {1, 2, 3, 20, 21, 22, 23, 24, 25}) {
            t.console.moveCursor(r, 3);
            t.console.printText("frame row " + std::to_string(r));
        }
        const Screen before = t.console.screen();
        t.console.setQuestionArea();

        std::vector<std::string> lines = {blanks(14) + kHeading1, blanks(14) + kHeading2,
                                          blanks(14) + kHeading3, ""};
        for (int n = 1; n <= horses; ++n) {
            const std::string name = "HORSE " + std::to_string(n);
            t.addHorse(name, static_cast<std::int16_t>(n), 0, 0, 0, kQualified);
            std::string line = blanks(14) + name + blanks(20 - static_cast<int>(name.size()));
            // Points stand right-aligned in four columns: three blanks before one digit, two
            // before two.
            line += n < 10 ? "   " : "  ";
            line += std::to_string(n) + "   0     0       0       Q";
            lines.push_back(line);
        }
        lines.insert(lines.end(), {"", "", "", ""});  // three empty lines and the cursor's
        const std::size_t shown = std::min<std::size_t>(lines.size(), 15);
        const std::size_t firstShown = lines.size() - shown;
        const bool scrolled = lines.size() > 15;

        showResultsTable(t.console, t.card);

        for (int r = 5; r <= 19; ++r) {
            const std::size_t i = firstShown + static_cast<std::size_t>(r - 5);
            EXPECT_EQ(t.row(r), i < lines.size() ? lines[i] : "") << "row " << r;
        }
        for (int r : {1, 2, 3, 4, 20, 21, 22, 23, 24, 25})
            EXPECT_EQ(t.console.screen().rowText(r), before.rowText(r)) << "row " << r;
        EXPECT_EQ(t.console.screen().row, scrolled ? 19 : 4 + static_cast<int>(lines.size()));
        EXPECT_EQ(t.console.screen().col, 1);
    }
}

// The headings and the line are printed directly here, without the empty line that
// showResultsTable puts between them, so the horse stands in row 8.
TEST(ResultsTable, PrinterTargetLinesMatchTheScreenLines) {
    TableRig t;
    t.addHorse("A NAME OF TWENTY SIX CHARS", 26, 100, 6, 4, kNotQualified);
    printResultsHeadings(t.console, OutputTarget::Screen);
    printResultsLine(t.console, OutputTarget::Screen, t.card.row(1));
    printResultsHeadings(t.console, OutputTarget::Printer);
    printResultsLine(t.console, OutputTarget::Printer, t.card.row(1));
    t.console.endPrintJob();

    std::string screenText;
    for (int r = 5; r <= 8; ++r) screenText += t.row(r) + "\r\n";
    EXPECT_EQ(t.printer.bytes, screenText);
    // A value too wide for its field widens the line rather than being cut.
    EXPECT_EQ(t.columns15to64(8).substr(20, 11), "  26  %100 ");
}

}  // namespace
}  // namespace furlo::testing
