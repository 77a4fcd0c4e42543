/*
 * Drives the console through a scripted terminal, clock and printer, and checks what ends up on an
 * 80-column screen, in the printer's bytes and in the announcements made to the terminal. Keys are
 * scripted before the call that reads them, since that call runs until it has its answer or the
 * run ends. Pauses move only the virtual clock, so their length can be compared exactly. Calls
 * that end the run go through runUntilEnd, which hands back the exit status. The groups build on
 * each other: cursor and wrapping rules first, then layout, prompts, pauses, stops and the
 * printer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/scripted.h"

namespace furlo::testing {
namespace {

using std::chrono::milliseconds;

// n must not be negative: the cast would turn it into an enormous length.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Screen model ---------------------------------------------------------------

TEST(ScreenModel, LineOfExactlyEightyThenLineEndLeavesNoBlankRow) {
    Rig rig;
    rig.console.printText(repeat('x', 80));
    EXPECT_EQ(rig.screen().col, 81);  // deferred wrap
    EXPECT_EQ(rig.screen().row, 1);
    rig.console.endLine();
    rig.console.printText("next");
    EXPECT_EQ(rig.row(2), "next");
}

// The 81st character pays the owed move first: b lands in column 1 of row 2 and leaves the cursor
// in column 2.
TEST(ScreenModel, DeferredWrapMovesOnlyWhenTheNextCharacterComes) {
    Rig rig;
    rig.console.printText(repeat('a', 80) + "b");
    EXPECT_EQ(rig.row(1), repeat('a', 80));
    EXPECT_EQ(rig.row(2), "b");
    EXPECT_EQ(rig.screen().col, 2);
}

TEST(ScreenModel, ScrollingStaysInsideTheQuestionArea) {
    Rig rig;
    rig.console.moveCursor(1, 1);
    rig.console.printText("header");
    // The footer has to be written before the question area is set, because from then on moving
    // the cursor outside that window is an error.
    rig.console.moveCursor(21, 1);
    rig.console.printText("footer");
    rig.console.setQuestionArea();
    rig.console.setColors(14, 0);
    for (int i = 1; i <= 17; ++i) {
        rig.console.printText("line " + std::to_string(i));
        rig.console.endLine();
    }
    EXPECT_EQ(rig.row(1), "header");
    EXPECT_EQ(rig.row(21), "footer");
    EXPECT_EQ(rig.row(4), "");
    EXPECT_EQ(rig.row(20), "");
    EXPECT_EQ(rig.row(5), "line 4");
    EXPECT_EQ(rig.row(18), "line 17");
    EXPECT_EQ(rig.row(19), "");
    EXPECT_EQ(rig.screen().row, 19);
    // The opened row takes the current attribute.
    EXPECT_EQ(rig.screen().at(19, 40).attr, 0x0E);
}

TEST(ScreenModel, ClearingUsesTheCurrentAttribute) {
    Rig rig;
    rig.console.setColors(14, 11);
    rig.console.clearScreen();
    // The background keeps its low three bits, so 11 becomes 3 in the high half, and foreground 14
    // is the low half: 0x3E.
    EXPECT_EQ(rig.screen().at(25, 80).attr, 0x3E);
    rig.console.setQuestionArea();
    rig.console.setColors(14, 0);
    rig.console.printText("text");
    // Only rows 5 to 19 are cleared with the new colours; rows 4 and 20 keep 0x3E. The cursor goes
    // back to the window's first cell.
    rig.console.clearQuestionArea();
    EXPECT_EQ(rig.row(5), "");
    EXPECT_EQ(rig.screen().at(5, 1).attr, 0x0E);
    EXPECT_EQ(rig.screen().at(4, 1).attr, 0x3E);
    EXPECT_EQ(rig.screen().at(20, 1).attr, 0x3E);
    EXPECT_EQ(rig.screen().row, 5);
    EXPECT_EQ(rig.screen().col, 1);
}

// Fit rule, integers, columns ----------------------------------------------

TEST(FitRule, ItemThatDoesNotFitStartsOnTheNextRow) {
    struct Case {
        int column;
        int length;
        int expectRow;
        int expectCol;
    } cases[] = {
        {40, 47, 2, 1},   // 41 left
        {34, 47, 1, 34},  // 47 left: fits exactly
        {1, 100, 1, 1},   // column 1: written as it stands, wrapping
        {81, 1, 2, 1},    // deferred wrap: nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        Rig rig;
        // Column 81 cannot be reached with moveToColumn, which takes 81 as column 1, so the row is
        // filled instead.
        if (c.column == 81) {
            rig.console.printText(repeat('-', 80));
        } else {
            rig.console.moveToColumn(c.column);
        }
        rig.console.printText(repeat('x', c.length));
        const std::string r = rig.screen().rowText(c.expectRow);
        // Columns count from 1 and the string from 0.
        EXPECT_EQ(r[static_cast<std::size_t>(c.expectCol - 1)], 'x');
        // The cell to the left must not be an x, or the item would have begun earlier.
        if (c.expectCol > 1) {
            EXPECT_NE(r[static_cast<std::size_t>(c.expectCol - 2)], 'x');
        }
    }
}

// No room is left here, but an item of length 0 needs none, so the owed wrap stays owed.
TEST(FitRule, EmptyTextNeverEndsALine) {
    Rig rig;
    rig.console.printText(repeat('-', 80));
    rig.console.printText("");
    EXPECT_EQ(rig.screen().row, 1);
    EXPECT_EQ(rig.screen().col, 81);
}

// An integer is written in three parts: a blank or a minus sign, the digits, and one blank. The
// edge case is -32768, whose magnitude does not fit std::int16_t.
TEST(IntegerLayout, SignPositionDigitsTrailingBlank) {
    struct Case {
        std::int16_t value;
        const char* text;
    } cases[] = {{6, " 6 "}, {-3, "-3 "}, {0, " 0 "}, {-32768, "-32768 "}, {32767, " 32767 "}};
    for (const Case& c : cases) {
        Rig rig;
        rig.console.printText("=");
        rig.console.printInteger(c.value);
        // The bar makes the trailing blank count, since row() drops blanks at the end of a row.
        rig.console.printText("|");
        EXPECT_EQ(rig.row(1), std::string("=") + c.text + "|");
    }
}

// At column 78 the three characters fill the row exactly. At column 79 two cells are left, so the
// whole integer moves from row 2 to row 3, where row() drops its trailing blank.
TEST(IntegerLayout, FitRuleCountsAllThreeParts) {
    Rig rig;
    rig.console.moveToColumn(78);  // 3 left: " 6 " fits
    rig.console.printInteger(6);
    EXPECT_EQ(rig.screen().row, 1);
    rig.console.endLine();
    rig.console.moveToColumn(79);  // 2 left: does not
    rig.console.printInteger(6);
    EXPECT_EQ(rig.row(3), " 6");
}

// The cursor is in column 21 and cannot go back to 15 on the same row, so the line ends and 14
// blanks lead up to column 15 of the next.
TEST(MoveToColumn, EndsTheLineWhenPastTheTarget) {
    Rig rig;
    rig.console.moveToColumn(20);
    rig.console.printText("a");
    rig.console.moveToColumn(15);
    EXPECT_EQ(rig.screen().row, 2);
    EXPECT_EQ(rig.screen().col, 15);
    rig.console.printText("b");
    EXPECT_EQ(rig.row(2), repeat(' ', 14) + "b");
}

// Targets below 1 count as 1. Larger ones wrap in steps of 80: 95 gives 15, and 160 gives 80, not
// 0. None of these ends the line, because the cursor starts in column 1.
TEST(MoveToColumn, TargetsBelowOneAndBeyondEightyWrapIntoTheLine) {
    struct Case {
        int target;
        int col;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {80, 80}, {81, 1}, {95, 15}, {160, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        Rig rig;
        rig.console.moveToColumn(c.target);
        EXPECT_EQ(rig.screen().col, c.col);
        EXPECT_EQ(rig.screen().row, 1);
    }
}

// A move writes blanks up to the target, and those take the current colours. With no distance to
// cover, the cell keeps its first attribute, 0x07.
TEST(MoveToColumn, NothingWrittenWhenAlreadyThere) {
    Rig rig;
    rig.console.setColors(14, 0);
    rig.console.moveToColumn(1);
    EXPECT_EQ(rig.screen().at(1, 1).attr, 0x07);
    rig.console.moveToColumn(5);
    EXPECT_EQ(rig.screen().at(1, 4).attr, 0x0E);  // blanks take the attribute
}

// A pair of backslashes marks a text field as wide as the pair and the blanks between them, so the
// 21-character name is cut to 20. Number signs are a right-aligned number field, and blanks
// outside a field are copied. The widths 20, 4, 4, 6, 14 and 2 take the cursor from column 15 to
// column 65.
TEST(PrintFormatted, ResultsLineLandsInItsColumns) {
    Rig rig;
    rig.console.moveToColumn(15);
    rig.console.printFormatted("\\                  \\", "SECRETARIATS GRANDSON");
    rig.console.printFormatted("  ##", std::int16_t{21});
    rig.console.printFormatted("  ##", std::int16_t{7});
    rig.console.printFormatted("     #", std::int16_t{6});
    rig.console.printFormatted("       #      ", std::int16_t{2});
    rig.console.printFormatted("\\\\", " Q");
    // rowText keeps trailing blanks, so each field can be checked at its full width.
    const std::string r = rig.screen().rowText(1);
    EXPECT_EQ(r.substr(14, 20), "SECRETARIATS GRANDSO");
    EXPECT_EQ(r.substr(34, 4), "  21");
    EXPECT_EQ(r.substr(38, 4), "   7");
    EXPECT_EQ(r.substr(42, 6), "     6");
    EXPECT_EQ(r.substr(48, 14), "       2      ");
    EXPECT_EQ(r.substr(62, 2), " Q");
    EXPECT_EQ(rig.screen().col, 65);
}

// Prompt and read --------------------------------------------------------------

TEST(PromptAndRead, AnswerStaysAndCursorGoesToNextRow) {
    Rig rig;
    rig.console.moveToColumn(20);
    rig.terminal.typeLine("belmont");
    EXPECT_EQ(rig.console.askText("Track"), "belmont");
    EXPECT_EQ(rig.row(1), repeat(' ', 19) + "Track? belmont");
    EXPECT_EQ(rig.screen().row, 2);
    EXPECT_EQ(rig.screen().col, 1);
}

// A refused line stays visible. After it come an empty row, the refusal, and the prompt again, now
// in column 1 and not where the caller had first put it.
TEST(PromptAndRead, LettersForAnIntegerRedoFromStartAtColumnOne) {
    Rig rig;
    rig.console.moveToColumn(24);
    rig.terminal.typeLine("abc");
    rig.terminal.typeLine("5");
    EXPECT_EQ(rig.console.askInteger("Race number being handicapped"), 5);
    EXPECT_EQ(rig.rows(1, 4), repeat(' ', 23) +
                                  "Race number being handicapped? abc\n"
                                  "\n"
                                  "Redo from start\n"
                                  "Race number being handicapped? 5");
}

// Overflow uses the row that stays empty after other refusals, so both kinds of refusal take the
// same number of rows. The second answer also shows the rounding: 2.5 is accepted as 2.
TEST(PromptAndRead, OverflowStandsOnTheRowOtherwiseBlank) {
    Rig rig;
    rig.terminal.typeLine("40000");
    rig.terminal.typeLine("2.5");
    EXPECT_EQ(rig.console.askInteger("N"), 2);
    EXPECT_EQ(rig.rows(1, 4), "N? 40000\nOverflow\nRedo from start\nN? 2.5");
}

// What the caller printed before the question is not part of the prompt, so asking again cannot
// repeat it.
TEST(PromptAndRead, EmptyPromptRepeatsOnlyTheQuestionMark) {
    Rig rig;
    rig.console.printText("Lengths behind leader ");
    rig.terminal.typeLine("x");
    rig.terminal.typeLine("3");
    EXPECT_EQ(rig.console.askNumber(""), 3.0f);
    EXPECT_EQ(rig.rows(1, 4), "Lengths behind leader ? x\n\nRedo from start\n? 3");
}

// The refusal stands on row 3 because row 2 is the empty one. The accepted answer comes back
// without its quotes.
TEST(PromptAndRead, CommaInATextAnswerIsAskedAgainQuotedItIsKept) {
    Rig rig;
    rig.terminal.typeLine("Smith, Jones");
    rig.terminal.typeLine("\"Smith, Jones\"");
    EXPECT_EQ(rig.console.askText("Name of Horse"), "Smith, Jones");
    EXPECT_EQ(rig.row(3), "Redo from start");
}

// 1e39 is above the largest binary32 value, about 3.4e38.
TEST(PromptAndRead, NumberOutOfBinary32RangeIsAnOverflow) {
    Rig rig;
    rig.terminal.typeLine("1e39");
    rig.terminal.typeLine("46.3");
    EXPECT_EQ(rig.console.askNumber("Time"), 46.3f);
    EXPECT_EQ(rig.row(2), "Overflow");
}

TEST(PromptAndRead, RefusalAtTheBottomScrollsTheWindow) {
    Rig rig;
    rig.console.setQuestionArea();
    // From row 5, fourteen line ends reach row 19, the last row of the window, without scrolling
    // it.
    for (int i = 0; i < 14; ++i) rig.console.endLine();
    rig.terminal.typeLine("q");
    rig.terminal.typeLine("1");
    EXPECT_EQ(rig.console.askInteger("N"), 1);
    // The two answers, the empty row and the refusal each end a line and scroll once. The first
    // question therefore climbs from row 19 to row 15.
    EXPECT_EQ(rig.rows(15, 19), "N? q\n\nRedo from start\nN? 1\n");
}

// The answer holds at most 255 characters. The other 45 of the 300 are dropped with one beep each,
// and Enter still accepts what was kept.
TEST(LineInput, TwoHundredFiftyFiveCharactersThenBeeps) {
    Rig rig;
    rig.terminal.type(repeat('k', 300));
    rig.terminal.typeLine("");
    const std::string answer = rig.console.askText("");
    EXPECT_EQ(answer, repeat('k', 255));
    EXPECT_EQ(rig.terminal.beeps, 45);
    EXPECT_EQ(rig.terminal.beepsShown, 45) << "each beep is counted in the display shown next";
    // "? " and 255 characters: rows 1-3 full, row 4 holds 17.
    EXPECT_EQ(rig.row(4), repeat('k', 17));
    EXPECT_EQ(rig.screen().row, 5);
}

// A fraction goes in as several characters, with a blank before it when the character before the
// cursor is a digit. Otherwise 3 and 3/4 would read as 33/4. With Home pressed, nothing stands
// before the cursor, so 7/8 goes straight in front of the 2. In the last case, 253 characters and
// 3 more would pass 255, so the whole fraction is refused with one beep.
TEST(LineInput, AFractionThePcLacksIsTypedAsItsDigits) {
    const struct {
        const char* what;
        std::vector<Key> keys;
        std::string answer;
        int beeps;
    } cases[] = {
        {"after a digit, with a blank", {Key::character('3'), Key::fraction(3, 4)}, "3 3/4", 0},
        {"alone", {Key::fraction(3, 4)}, "3/4", 0},
        {"after a blank typed",
         {Key::character('1'), Key::character(' '), Key::fraction(1, 8)},
         "1 1/8",
         0},
        {"the character before the cursor counts, not the last typed",
         {Key::character('2'), Key::of(Key::Kind::Home), Key::fraction(7, 8)},
         "7/82",
         0},
        {"whole or not at all at the end of the room", std::vector<Key>(253, Key::character('1')),
         std::string(253, '1'), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const Key& key : c.keys) rig.terminal.typeKey(key);
        // The only case that expects a beep gets one more fraction here, the one that finds no
        // room.
        if (c.beeps != 0) rig.terminal.typeKey(Key::fraction(5, 8));
        rig.terminal.typeLine("");
        EXPECT_EQ(rig.console.askText(""), c.answer);
        EXPECT_EQ(rig.terminal.beeps, c.beeps);
        EXPECT_EQ(rig.terminal.beepsShown, c.beeps);
        // Longer answers wrap over several rows, so a single row could not hold them.
        if (c.answer.size() < 70) {
            EXPECT_EQ(rig.row(1), "? " + c.answer);
        }
    }
}

// Typing inserts and does not overwrite: the o turns hrse into horse, and after Home the line is
// "A horse". End, xx and Backspace give "A horsex", and Home with Delete takes away the A. The
// remaining blank shows on the screen but is trimmed from the answer. The whole script causes one
// beep.
TEST(LineInput, EditingKeysWorkWithinTheLine) {
    Rig rig;
    using K = Key::Kind;
    rig.terminal.type("\b\bhrse");  // Backspace past the start does nothing
    rig.terminal.typeKey(Key::of(K::Left));
    rig.terminal.typeKey(Key::of(K::Left));
    rig.terminal.typeKey(Key::of(K::Left));
    rig.terminal.type("o");  // h o r s e
    rig.terminal.typeKey(Key::of(K::Home));
    rig.terminal.type("A ");
    rig.terminal.typeKey(Key::of(K::End));
    rig.terminal.type("xx\b");
    rig.terminal.typeKey(Key::of(K::Home));
    rig.terminal.typeKey(Key::of(K::Delete));
    rig.terminal.typeKey(Key::of(K::Other));
    rig.terminal.typeKey(Key::of(K::Refused));
    rig.terminal.typeLine("");
    EXPECT_EQ(rig.console.askText("Name"), "horsex");
    EXPECT_EQ(rig.row(1), "Name?  horsex");
    EXPECT_EQ(rig.terminal.beeps, 1);
}

// The prompt takes columns 70 to 72, so 8 of the 20 letters fit on row 1 and 12 go to row 2.
// Deleting 15 leaves 5, and the letters shown on both rows have to be blanked as the answer
// shrinks.
TEST(LineInput, DeletingAtTheEndOfAWrappedAnswerClearsWhatWasShown) {
    Rig rig;
    rig.console.moveToColumn(70);
    rig.terminal.type(repeat('z', 20));
    rig.terminal.type(repeat('\b', 15));
    rig.terminal.typeLine("");
    EXPECT_EQ(rig.console.askText("Q"), repeat('z', 5));
    EXPECT_EQ(rig.row(1), repeat(' ', 69) + "Q? zzzzz");
    EXPECT_EQ(rig.row(2), "");
    EXPECT_EQ(rig.screen().row, 2);
}

// The h in column 80 leaves a wrap owed, and Enter uses it up, so the cursor is on row 2 and not
// row 3.
TEST(LineInput, AnswerThatEndsInColumnEightyLeavesNoBlankRow) {
    Rig rig;
    rig.console.moveToColumn(70);
    rig.terminal.typeLine("abcdefgh");  // "Q? " in 70-72, the answer in 73-80
    rig.console.askText("Q");
    EXPECT_EQ(rig.screen().row, 2);
    EXPECT_EQ(rig.screen().col, 1);
    EXPECT_EQ(rig.row(2), "");
}

// Nine letters, the question mark and its blank fill columns 70 to 80 exactly. With an empty
// answer, Enter moves down one row only. With a typed answer, the first letter pays the owed wrap,
// so ans starts on row 3.
TEST(LineInput, PromptThatFillsItsRowKeepsTheDeferredWrap) {
    Rig rig;
    rig.console.moveToColumn(70);
    rig.terminal.typeLine("");
    rig.console.askText(repeat('p', 9));  // prompt and "? " end in column 80
    EXPECT_EQ(rig.screen().row, 2);
    rig.console.moveToColumn(70);
    rig.terminal.typeLine("ans");
    EXPECT_EQ(rig.console.askText(repeat('p', 9)), "ans");
    EXPECT_EQ(rig.row(3), "ans");
    EXPECT_EQ(rig.screen().row, 4);
}

// The line goes through the text rules first, so outer blanks and quotes do not matter. Then it
// must equal one of the two letters; yes, yy and an empty line all count as no.
TEST(AskYesNo, WholeAnswerComparedWithTheTwoLetters) {
    struct Case {
        const char* answer;
        bool yes;
    } cases[] = {{"y", true}, {"Y", true},   {"  y  ", true}, {"yes", false}, {"n", false},
                 {"", false}, {"yy", false}, {"\"y\"", true}, {"y,", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Rig rig;
        rig.terminal.typeLine(c.answer);
        // A comma gets the line refused and the question asked again, so this case needs a second
        // answer.
        if (std::string(c.answer).find(',') != std::string::npos) rig.terminal.typeLine("n");
        EXPECT_EQ(rig.console.askYesNo("Go (y/n)", 'y', 'Y'), c.yes);
    }
}

// Keys and time -----------------------------------------------------------

TEST(WaitForKey, TakesOneKeyWithoutEcho) {
    Rig rig;
    rig.terminal.type("ab");
    rig.console.waitForKey();
    EXPECT_EQ(rig.row(1), "");
    EXPECT_EQ(rig.terminal.keysLeft(), 1u);
}

// The length is counted in whole ticks. At the PC timer's rate of about 18.2 a second, 2 seconds
// is 36.4 ticks and counts as 36, and 5 seconds is 91.
TEST(Pause, TwoSecondsIsThirtySixTicks) {
    Rig rig;
    rig.console.pause(2);
    EXPECT_EQ(rig.clock.now(), std::chrono::duration_cast<Duration>(Ticks(36)));
    Rig five;
    five.console.pause(5);
    EXPECT_EQ(five.clock.now(), std::chrono::duration_cast<Duration>(Ticks(91)));
}

// The key ends the pause but is not lost: 4 begins the next answer, and the 2 typed afterwards
// makes it 42.
TEST(Pause, KeyDuringThePauseEndsItAndBeginsTheNextAnswer) {
    Rig rig;
    rig.terminal.typeAt(milliseconds(500), Key::character('4'));
    rig.console.pause(2);
    EXPECT_EQ(rig.clock.now(), milliseconds(500));
    rig.terminal.typeLine("2");
    EXPECT_EQ(rig.console.askInteger("N"), 42);
}

// Keys already waiting are set aside when the pause begins, so it runs its full 36 ticks, and they
// are given back to the next question.
TEST(Pause, KeysTypedBeforeDoNotShortenIt) {
    Rig rig;
    rig.terminal.type("7");
    rig.console.pause(2);
    EXPECT_EQ(rig.clock.now(), std::chrono::duration_cast<Duration>(Ticks(36)));
    rig.terminal.typeLine("");
    EXPECT_EQ(rig.console.askInteger("N"), 7);
}

// Text is printed to the console's own screen first. If the pause did not pass it to the terminal
// before waiting, the user would look at an old display for two seconds.
TEST(Pause, ShowsTheScreenBeforeWaiting) {
    Rig rig;
    rig.console.printText("Ability Points for X for that race =");
    rig.console.pause(2);
    EXPECT_EQ(rig.terminal.lastShown.rowText(1).substr(0, 4), "Abil");
}

// Colours -------------------------------------------------------------------

TEST(SetColors, AttributeFormula) {
    struct Case {
        int fg, bg;
        unsigned char attr;
    } cases[] = {{14, 0, 0x0E}, {14, 11, 0x3E}, {0, 11, 0x30}, {11, 0, 0x0B},
                 {15, 0, 0x0F}, {2, 0, 0x02},   {30, 1, 0x9E}, {16, 15, 0xF0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.console.setColors(c.fg, c.bg);
        rig.console.printText("x");
        EXPECT_EQ(rig.screen().at(1, 1).attr, c.attr) << c.fg << " on " << c.bg;
    }
}

// Each case is one step outside a limit: the foreground runs from 0 to 31, the background and the
// border from 0 to 15.
TEST(SetColors, OutOfRangeIsAnIllegalFunctionCall) {
    for (auto [fg, bg, border] : {std::tuple{32, 0, 0}, {-1, 0, 0}, {0, 16, 0}, {0, 0, 16}}) {
        Rig rig;
        // The stop waits for a key before it ends the run. This one comes late, because keys typed
        // before the message are thrown away.
        rig.terminal.typeAt(std::chrono::seconds(5), Key::character(' '));
        const int status = runUntilEnd([&] { rig.console.setColors(fg, bg, border); });
        EXPECT_EQ(status, kExitStop);
        EXPECT_EQ(rig.row(2), "Illegal function call");
        EXPECT_EQ(rig.row(4), "Hit any key to return to system");
    }
}

// Row 3 is on the screen but above the window, which begins at row 5. The refused move leaves the
// cursor on row 5, so the message appears on row 6.
TEST(MoveCursor, OutsideTheWindowIsAnIllegalFunctionCall) {
    Rig rig;
    rig.console.setQuestionArea();
    const int status = runUntilEnd([&] { rig.console.moveCursor(3, 1); });
    EXPECT_EQ(status, kExitStop);
    EXPECT_EQ(rig.row(6), "Illegal function call");
}

// The question an answer is asked for --------------------------------------

// Keeps the text of every question asked; the user answers each.
class AskedQuestions final : public Entries {
public:
    // The empty reply supplies no answer, so the console goes on to read the scripted keys.
    Reply next(const Question& question) override {
        texts.push_back(question.text());
        return {};
    }
    void entered(std::string_view) override {}
    bool takeBack() override { return false; }
    void waits() override {}
    void reportBegun() override {}
    void reportEnded() override {}
    void reportNotFinished(std::string_view) override {}
    std::vector<std::string> texts;
};

// A question's text is put together from the screen: its own row and the rows above it, joined
// with a blank, back to the last empty row or the last answer. An answer that wraps counts as an
// answer on all its rows. So 100 letters after "Track? " run on to row 2, and none of them become
// part of the next question.
TEST(Questions, AQuestionIsItsWholeParagraphAfterTheLastBlankRowOrAnswer) {
    struct Case {
        const char* what;
        std::function<void(Console&)> ask;
        std::string keys;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"a prompt under its first row",
         [](Console& c) {
             c.printText("Was DANCER ahead by more than 1 length at the first");
             c.endLine();
             c.askYesNo("call (y/n)", 'n', 'N');
         },
         "n\n",
         {"Was DANCER ahead by more than 1 length at the first call (y/n)?"}},
        {"a prompt after a blank row",
         [](Console& c) {
             c.printText("a note");
             c.endLine();
             c.endLine();
             c.askText("Name");
         },
         "x\n",
         {"Name?"}},
        {"questions one under the other",
         [](Console& c) {
             c.askText("Track");
             c.askText("Date");
         },
         "t\nd\n",
         {"Track?", "Date?"}},
        {"a long answer, then a question under it",
         [](Console& c) {
             c.askText("Track");
             c.askText("Date");
         },
         std::string(100, 't') + "\nd\n",
         {"Track?", "Date?"}},
        {"a question asked again after Redo from start",
         [](Console& c) { c.askInteger("Race number"); },
         "x\n5\n",
         {"Race number?", "Race number?"}},
        {"a prompt at the top of the window after it scrolled",
         [](Console& c) {
             c.setQuestionArea();
             // Twenty questions do not fit in the 15 rows of the window. Once it scrolls, the rows
             // above have moved, and each question must still begin below the answer before it.
             for (int i = 0; i < 20; ++i) c.askText("Q" + std::to_string(i));
         },
         [] {
             std::string keys;
             for (int i = 0; i < 20; ++i) keys += "a\n";
             return keys;
         }(),
         [] {
             std::vector<std::string> want;
             for (int i = 0; i < 20; ++i) want.push_back("Q" + std::to_string(i) + "?");
             return want;
         }()},
        {"a key wait, by its own line",
         [](Console& c) {
             c.printText("Early speed: 4");
             c.endLine();
             c.printText("Press any key when you are ready to continue...");
             c.endLine();
             c.waitForKey();
         },
         " ",
         {"Press any key when you are ready to continue..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Put together by hand, since this console also takes an Entries object. The parts are
        // declared before the console and so outlive it.
        VirtualClock clock;
        ScriptedTerminal terminal(clock);
        RecordingPrinter printer;
        AskedQuestions asked;
        Console console(terminal, clock, printer, &asked);
        terminal.type(c.keys);
        c.ask(console);
        EXPECT_EQ(asked.texts, c.want);
    }
}

// Ends ------------------------------------------------------------------------

TEST(Ends, BreakAtAPromptDiscardsTypeAheadAndStops) {
    Rig rig;
    rig.terminal.type(
        "ab\x03"
        "more typed ahead\n");
    rig.terminal.typeAt(std::chrono::seconds(3), Key::character('q'));
    const int status = runUntilEnd([&] { rig.console.askText("Name"); });
    EXPECT_EQ(status, kExitStop);
    EXPECT_EQ(rig.row(1), "Name? ab*Break*");
    EXPECT_EQ(rig.row(2), "Hit any key to return to system");
    EXPECT_TRUE(rig.terminal.scriptDone());
    EXPECT_EQ(rig.screen().row, 3);
}

// The x must not dismiss a message that the user has not seen yet. The clock reaching 2 seconds
// shows that the stop waited for the k.
TEST(Ends, StopWithErrorShowsTheMessageAndWaitsForAKeyTypedAfterIt) {
    Rig rig;
    rig.console.printText("where we were");
    rig.terminal.type("x");  // typed ahead: discarded
    rig.terminal.typeAt(std::chrono::seconds(2), Key::character('k'));
    const int status = runUntilEnd([&] { rig.console.stopWithError("Device timeout"); });
    EXPECT_EQ(status, kExitStop);
    EXPECT_EQ(rig.rows(1, 4), "where we were\nDevice timeout\n\nHit any key to return to system");
    EXPECT_GE(rig.clock.now(), std::chrono::seconds(2));
}

// A keyboard that closes while the stop shows its message (before it listens
// for the key, or while it does) still ends the run as the stop: status 1,
// the message on the screen shown, the line ended after it.
TEST(Ends, InputEndingDuringAStopIsStillTheStop) {
    for (const bool duringTheDelay : {true, false}) {
        SCOPED_TRACE(duringTheDelay ? "during the delay" : "at the wait for the key");
        Rig rig;
        // When this is false, no keys are scripted either, so the wait for the key is where the
        // input runs out.
        rig.terminal.inputEnds = duringTheDelay;
        const int status = runUntilEnd([&] { rig.console.stopWithError("Device fault"); });
        EXPECT_EQ(status, kExitStop);
        EXPECT_EQ(withoutTrailingBlanks(rig.terminal.lastShown.rowText(4)),
                  "Hit any key to return to system");
        // The message is on row 2 and the request for a key on row 4. Row 5 shows that the line
        // was ended before the display was shown for the last time.
        EXPECT_EQ(rig.terminal.lastShown.row, 5);
    }
}

// The program does not have to show the screen itself before ending: the end does that, so the
// last text is not lost.
TEST(Ends, EndProgramShowsTheScreenAndEndsWithZero) {
    Rig rig;
    rig.console.printText("Thanks");
    EXPECT_EQ(runUntilEnd([&] { rig.console.endProgram(); }), 0);
    EXPECT_EQ(rig.terminal.lastShown.rowText(1).substr(0, 6), "Thanks");
}

// Printer target ------------------------------------------------------------

TEST(PrinterTarget, OwnColumnsLineEndsAndLazyOpen) {
    Rig rig;
    rig.console.moveToColumn(20);  // the screen's column does not move the printer's
    EXPECT_EQ(rig.printer.opens, 0);
    rig.console.endLine(OutputTarget::Printer);
    rig.console.moveToColumn(OutputTarget::Printer, 15);
    rig.console.printText(OutputTarget::Printer, "Race No.:  ");
    rig.console.printInteger(OutputTarget::Printer, 5);
    rig.console.endLine(OutputTarget::Printer);
    rig.console.endPrintJob();
    EXPECT_EQ(rig.printer.bytes, "\r\n" + repeat(' ', 14) + "Race No.:   5 \r\n");
    EXPECT_EQ(rig.printer.opens, 1);
    EXPECT_EQ(rig.printer.jobs, 1);
    EXPECT_EQ(rig.screen().col, 20);
    EXPECT_EQ(rig.row(1), "");
}

// The printer has no owed wrap: the 80th character ends its line straight away. The line end that
// follows therefore adds an empty line, where on the screen it would not.
TEST(PrinterTarget, EightyCharactersEndTheLineAtOnce) {
    Rig rig;
    rig.console.printText(OutputTarget::Printer, repeat('a', 80));
    rig.console.endLine(OutputTarget::Printer);
    rig.console.endPrintJob();
    EXPECT_EQ(rig.printer.bytes, repeat('a', 80) + "\r\n\r\n");
}

// The label starts in column 15 and has 11 characters, which puts the printer in column 26 with 55
// columns left. The 56 letters do not fit and start a new line in column 1.
TEST(PrinterTarget, FitRuleUsesThePrinterColumn) {
    Rig rig;
    rig.console.moveToColumn(OutputTarget::Printer, 15);
    rig.console.printText(OutputTarget::Printer, "Track:     ");
    rig.console.printText(OutputTarget::Printer, repeat('T', 56));  // 55 left
    rig.console.endLine(OutputTarget::Printer);
    rig.console.endPrintJob();
    EXPECT_EQ(rig.printer.bytes, repeat(' ', 14) + "Track:     \r\n" + repeat('T', 56) + "\r\n");
}

// Text is held back until its line ends, so the failure comes out of endLine and not printText. It
// closes the printer and drops the unfinished line. The next line therefore opens it a second
// time, and "line two" never reaches the bytes.
TEST(PrinterTarget, FailureCarriesTheMessageAndTheNextLineOpensAfresh) {
    const std::string_view messages[] = {kDeviceUnavailable, kDeviceTimeout,    kOutOfPaper,
                                         kDeviceFault,       kPermissionDenied, kDeviceIoError};
    for (std::string_view message : messages) {
        SCOPED_TRACE(message);
        Rig rig;
        rig.console.printText(OutputTarget::Printer, "line one");
        rig.console.endLine(OutputTarget::Printer);  // call 1 open, call 2 write
        // Calls are counted from the start of the printer's life, so the third is the write of the
        // second line.
        rig.printer.failAt(3, std::string(message));
        rig.console.printText(OutputTarget::Printer, "line two");
        try {
            rig.console.endLine(OutputTarget::Printer);
            FAIL() << "no failure reported";
        } catch (const PrinterError& e) {
            EXPECT_EQ(e.what(), message);
        }
        EXPECT_FALSE(rig.printer.isOpen);
        // The column is back at 1: two blanks reach column 3.
        rig.console.moveToColumn(OutputTarget::Printer, 3);
        rig.console.printText(OutputTarget::Printer, "again");
        rig.console.endLine(OutputTarget::Printer);
        EXPECT_EQ(rig.printer.opens, 2);
        EXPECT_EQ(rig.printer.bytes, "line one\r\n  again\r\n");
    }
}

// Printing the text succeeds, because the printer is not opened before the line ends.
TEST(PrinterTarget, FailureToOpenIsReported) {
    Rig rig;
    rig.printer.failOpens(std::string(kDeviceUnavailable));
    rig.console.printText(OutputTarget::Printer, "x");
    EXPECT_THROW(rig.console.endLine(OutputTarget::Printer), PrinterError);
    // The failed line is not kept for a later job.
    rig.printer.heal();
    EXPECT_NO_THROW(rig.console.endPrintJob());
    EXPECT_EQ(rig.printer.bytes, "");
}

// What the terminal is told beside the cells --------------------------------

// At every kind of wait the display shown before the wait begins says what is
// awaited, the question's line once per question asked, and each refusal.
TEST(ToldTheTerminal, EachKindOfWaitIsAnnouncedBeforeItBegins) {
    // The lambdas below refer to this string, so it has to outlive the table.
    const std::string kKey = "Press any key when you are ready to continue...";
    struct Case {
        const char* what;
        std::function<void(Console&)> act;
        std::string keys;
        // What the terminal was told, in order; a question and its refusal must not change places.
        std::vector<std::string> told;
        std::vector<Waiting> atReads;  // what was awaited at each read of a key
        // Zero by default, which makes the keys typed ahead; a later time makes the console wait
        // for them.
        Duration keysAt{};             // when the keys arrive
    };
    // Each key read is listed with what was awaited at that moment, Enter included, so ab and
    // Enter give three entries. If the pause has already taken in the keys, the question after it
    // never waits and is not announced. The border is told only when the screen is shown and
    // differs from the last one told: going to 5 and back to 3 between two showings tells nothing,
    // and leaving it out sets it to 0.
    const Case cases[] = {
        {"a prompt",
         [](Console& c) { c.askText("Track"); },
         "ab\n",
         {"question Track?", "waiting line"},
         {Waiting::Line, Waiting::Line, Waiting::Line}},
        {"a key wait",
         [&](Console& c) {
             c.printText(kKey);
             c.endLine();
             c.waitForKey();
         },
         " ",
         {"question " + kKey, "waiting key"},
         {Waiting::Key}},
        {"a pause, then the next question",
         [](Console& c) {
             c.pause(2);
             c.askText("Date");
         },
         "d\n",
         {"waiting none", "question Date?", "waiting line"},
         // The pause drains the keys typed ahead, then waits: both under "none".
         {Waiting::None, Waiting::None, Waiting::Line, Waiting::Line},
         std::chrono::seconds(3)},
        {"a pause, then a question answered from the keys typed ahead, never waited for",
         [](Console& c) {
             c.pause(2);
             c.askText("Date");
         },
         "d\n",
         {"waiting none"},
         std::vector<Waiting>(4, Waiting::None)},
        {"the end", [](Console& c) { c.endProgram(); }, "", {"waiting none"}, {}},
        {"a stop's last key, then the end",
         [](Console& c) { c.stopWithError("Illegal function call"); },
         "k",
         {"waiting key", "waiting none"},
         {Waiting::Key, Waiting::Key, Waiting::Key, Waiting::Key}},
        {"Redo from start asks again",
         [](Console& c) { c.askInteger("Race number"); },
         "x\n5\n",
         {"question Race number?", "waiting line", "refusal Redo from start",
          "question Race number?", "waiting line"},
         {Waiting::Line, Waiting::Line, Waiting::Line, Waiting::Line}},
        {"Overflow, then Redo from start",
         [](Console& c) { c.askInteger("N"); },
         "99999\n1\n",
         {"question N?", "waiting line", "refusal Overflow", "refusal Redo from start",
          "question N?", "waiting line"},
         std::vector<Waiting>(8, Waiting::Line)},
        {"the border as the colours were set last, when shown",
         [](Console& c) {
             c.setColors(14, 1, 3);
             c.show();
             c.setColors(14, 1, 5);
             c.setColors(14, 1, 3);
             c.show();
             c.setColors(14, 1);
             c.show();
         },
         "",
         {"waiting none", "border 3", "border 0"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        for (const char k : c.keys) {
            // Made unsigned first, so that a character above 127 does not become a negative code.
            const auto byte = static_cast<unsigned char>(k);
            rig.terminal.typeAt(c.keysAt,
                                k == '\n' ? Key::of(Key::Kind::Enter) : Key::character(byte));
        }
        (void)runUntilEnd([&] { c.act(rig.console); });
        EXPECT_EQ(rig.terminal.told, c.told);
        EXPECT_EQ(rig.terminal.awaitedAtReads, c.atReads);
    }
}

}  // namespace
}  // namespace furlo::testing
