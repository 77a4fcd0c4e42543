/*
 * Drives the rating dialogue from the distance question to the stored points, with scripted typing
 * and a virtual clock in place of a keyboard and real waiting. Most tests build a Rating, type the
 * answers in the order the questions come, run rateAbility and then read the horse's slots, the
 * screen rows and the clock. The table of whole races covers the arithmetic; the tests after it
 * cover the screen, refused distances, several races for one horse and the notation of times and
 * lengths.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "ability/ability_scale.h"
#include "ability/rated_races.h"
#include "card/race_card.h"
#include "dialogue/phrases.h"
#include "support/card_fixtures.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

using std::chrono::seconds;

// Screen columns count from 1, so text at column 15 has 14 blanks before it.
const std::string kAt15(14, ' ');
const std::string kAt10(9, ' ');

// The length of one two-second pause on the virtual clock.
Duration onePause() { return std::chrono::duration_cast<Duration>(Ticks(36)); }

// A started horse on a console set up as the driver leaves it.
struct Rating {
    Rig rig;
    RaceCard card;

    Rating() {
        // The question area and the colors are set before rateAbility runs, because the rows and
        // attributes checked later depend on them.
        rig.console.setQuestionArea();
        rig.console.setColors(kDialogueForeground, kDialogueBackground);
        startHorse(card, "DANCER");
    }
    void type(std::initializer_list<std::string> lines) {
        for (const std::string& line : lines) rig.terminal.typeLine(line);
    }
    // -1 when rateAbility returned, the exit status when the script ran out.
    int run() {
        return runUntilEnd([&] { rateAbility(rig.console, card); });
    }
    // Slots are numbered from 1 as the rated races are, while the array starts at 0; j must be at
    // least 1.
    std::int16_t slot(int j) const {
        return card.currentRow().abilityPoints[static_cast<std::size_t>(j - 1)];
    }
};

std::string resultLine(int points) {
    return kAt15 + "Ability Points for DANCER for that race = " + std::to_string(points);
}

// Whole rated races --------------------------------------------------------------

struct WholeRace {
    // Names the row in a failure message through SCOPED_TRACE.
    const char* what;
    // The answers are kept as the text to type, so reading the numbers is tested along with the
    // arithmetic: "57.2" and "57.20" must both find the same key.
    const char* code;
    // The digit after the point counts fifths and is converted before subtracting: 45.3 is 45.6
    // seconds. A digit past 4 is converted the same way, so 57.5 becomes 58.0.
    const char* timeAtFour;
    // The final time, or the time at six furlongs for codes 7 to 10 and at a mile for code 11.
    // Where a table has the time, its equivalent takes over before the fifths are converted: 58.0
    // at code 2 becomes 70.2, which is 70.4 seconds. For code 11 the split is halved: 95.4 is
    // 95.8, less 46.0 leaves 49.8, and half of that is 24.9.
    const char* secondTime;
    // This answer works twice. It slows the early pace by 0.2 seconds a length, so 46.0 with 5
    // lengths is 47.0 and pace class 1. It also starts the gain, where it counts as 8 at most if
    // the horse gained: 12 to 5 is a gain of 8 - 5 = 3, while 10 to 12 is a loss of 2 in full.
    const char* behindAtFour;
    // A smaller number than at four furlongs is a gain, a larger one a loss. Losses round to a
    // whole class with halves going to the even one: 0.5 gives 0, 2.5 gives -2 and 3.5 gives -4.
    // At code 11 the gain or loss is halved first, so a gain of 2 counts as 1.
    const char* behindAtSecondCall;
    int points;
};

// Most points can be traced by hand. In the first race 70.1 is 70.2 seconds, and the split from
// 46.0 is 24.2, worth 19 points with gain and pace both in class 0. Around that split a class of
// gain adds a point and a class of early pace takes one off: gaining 2 gives 19 + 2 = 21, and 10
// behind at both calls gives 19 - 2 = 17. A class is thus worth 0.2 seconds, as the halved rows
// spell out.
const WholeRace kWholeRaces[] = {
    // Worked examples.
    {"6f, split 24.2, gain 2", "4", "46.0", "70.1", "2", "0", 21},
    {"5f through the table", "2", "45.3", "58.0", "1", "1", 16},
    {"1 mile, gain 2.5, pace class 1", "7", "46.2", "70.4", "5", "2.5", 19},
    {"loss of 3.5 rounds to -4", "4", "46.0", "70.1", "3", "6.5", 15},
    {"10 behind, no gain, pace class 2", "4", "46.0", "70.1", "10", "10", 17},
    {"1 1/4 miles halved, half a length", "11", "47.0", "97.2", "1", "0", 13},
    {"5 1/2f looked up once only", "3", "46.0", "63.2", "0", "0", 23},

    // Boundaries settled by binary32.
    {"halved split 24.9 lies above the threshold", "11", "46.0", "95.4", "0", "0", 15},
    {"adjusted split equal to 22.9", "4", "47.5", "69.75", "0", "0", 26},
    {"adjusted split equal to 27.9", "4", "47.5", "74.75", "0", "0", 1},
    {"split exactly 24.5 takes the band it ends", "2", "33.0", "57.25", "0", "0", 18},
    {"h exactly 47.0: pace class 1", "4", "46.0", "70.1", "5", "5", 18},
    {"h just below 47.0: pace class 0", "4", "44.1", "68.2", "14", "14", 19},
    // Adjusted splits of 22.9 and 23.1 that rounding after every operation
    // would put a hair above their thresholds.
    {"halved: 22.5 + 0.2 + 0.2 is 22.9", "11", "46.0", "91.0", "5", "7", 26},
    {"halved: 22.9 - 0.2 + 0.4 is 23.1", "11", "46.0", "91.4", "10", "6", 24},

    // Look-ups.
    {"5f first key", "2", "45.0", "57.2", "0", "0", 18},
    {"5f first key typed with a trailing zero", "2", "45.0", "57.20", "0", "0", 18},
    {"5f 60.3 gives 73.3", "2", "48.0", "60.3", "0", "0", 10},
    {"5f last key", "2", "51.0", "62.2", "0", "0", 11},
    {"5f just before the first key: as typed", "2", "33.0", "57.1", "0", "0", 19},
    {"5f just after the last key: as typed", "2", "38.0", "62.3", "0", "0", 17},
    {"5f fifths digit 5: as typed, converted", "2", "33.0", "57.5", "0", "0", 15},
    {"5f faster than the table: as typed", "2", "45.0", "56.4", "0", "0", 26},
    {"5f slower than the table: as typed", "2", "46.0", "70.1", "0", "0", 19},
    {"5 1/2f last key", "3", "51.0", "69.2", "0", "0", 10},
    {"6 1/2f shared equivalent, first", "5", "46.0", "76.3", "0", "0", 18},
    {"6 1/2f shared equivalent, second", "5", "46.0", "76.4", "0", "0", 18},
    {"6 1/2f 82.4 gives 76.0", "5", "51.0", "82.4", "0", "0", 10},
    {"6 1/2f last key gives 76.0 too", "5", "51.0", "83.0", "0", "0", 10},
    {"7f first key", "6", "45.0", "81.4", "0", "0", 18},
    {"7f last key", "6", "51.0", "90.0", "0", "0", 10},
    {"7f after the last key: as typed", "6", "65.0", "90.1", "0", "0", 5},
    {"6f has no table", "4", "33.0", "58.0", "0", "0", 15},
    {"1 mile 70 yards has no table", "8", "33.0", "58.0", "0", "0", 15},

    // Lengths gained.
    {"3 to 1 gains 2", "4", "46.0", "70.1", "3", "1", 21},
    {"12 to 5 gains 3 within 8", "4", "46.0", "70.1", "12", "5", 20},
    {"10 to 9 gains nothing beyond 8", "4", "46.0", "70.1", "10", "9", 17},
    {"8 to 8 gains nothing", "4", "46.0", "70.1", "8", "8", 18},
    {"10 to 12 loses 2 in full", "4", "46.0", "70.1", "10", "12", 15},
    {"1 1/4 miles: gain of 2 halved to 1", "11", "46.0", "96.0", "2", "0", 16},
    {"1 1/4 miles: loss of 3 halved to -1.5", "11", "40.0", "88.2", "0", "3", 17},

    // Gain classes, split 24.2 and an early pace of class 0.
    {"gain 0.9: class 0", "4", "40.0", "64.1", "0.9", "0", 19},
    {"gain 1: class 1", "4", "40.0", "64.1", "1", "0", 20},
    {"gain 1.9 between bands: class 1", "4", "40.0", "64.1", "1.9", "0", 20},
    {"gain 2: class 2", "4", "40.0", "64.1", "2", "0", 21},
    {"gain 2.9 between bands: class 2", "4", "40.0", "64.1", "2.9", "0", 21},
    {"gain 3: class 3", "4", "40.0", "64.1", "3", "0", 22},
    {"gain 4.9 between bands: class 3", "4", "40.0", "64.1", "4.9", "0", 22},
    {"gain 5: class 4", "4", "40.0", "64.1", "5", "0", 23},
    {"gain 6.4 between bands: class 4", "4", "40.0", "64.1", "6.4", "0", 23},
    {"gain 6.5: class 5", "4", "40.0", "64.1", "6.5", "0", 24},
    {"gain 7.4 between bands: class 5", "4", "40.0", "64.1", "7.4", "0", 24},
    {"gain 7.5: class 6", "4", "40.0", "64.1", "7.5", "0", 25},
    {"gain capped at 8: class 6", "4", "40.0", "64.1", "20", "0", 25},
    {"halved gain 1.875 between bands: class 1", "11", "40.0", "88.2", "3.75", "0", 20},
    {"loss 0.4: class 0", "4", "40.0", "64.1", "0", "0.4", 19},
    {"loss 0.5 rounds to even 0", "4", "40.0", "64.1", "0", "0.5", 19},
    {"loss 0.6: class -1", "4", "40.0", "64.1", "0", "0.6", 18},
    {"loss 1.5 rounds to even -2", "4", "40.0", "64.1", "0", "1.5", 17},
    {"loss 2.5 rounds to even -2", "4", "40.0", "64.1", "0", "2.5", 17},

    // Absurd answers: no crash, points from the scale's open ends.
    {"split of -2e30", "4", "1e30", "-1e30", "0", "0", 26},
    {"split of 2e30", "4", "-1e30", "1e30", "0", "0", 0},
    {"split overflows to -infinity", "4", "3e38", "-3e38", "0", "0", 26},
    {"split overflows to +infinity", "4", "-3e38", "3e38", "0", "0", 0},
    {"halved infinite split", "11", "-3e38", "3e38", "0", "0", 0},
    {"loss overflows to -infinity: class clamped", "4", "46.0", "70.1", "-3e38", "3e38", 0},
    {"huge halved loss: class clamped", "11", "46.0", "95.4", "-1e30", "1e30", 0},
    {"huge gain stays in class 6, pace class 9", "4", "46.0", "70.1", "1e30", "-1e30", 16},
};

TEST(WholeRatedRace, AnswersGiveThePointsInSlotAndOnScreen) {
    for (const WholeRace& c : kWholeRaces) {
        SCOPED_TRACE(c.what);
        // A fresh card for every row, since the checks expect the points in slot 1 and a count of
        // one.
        Rating r;
        r.type({c.code, c.timeAtFour, c.secondTime, c.behindAtFour, c.behindAtSecondCall, "n"});
        EXPECT_EQ(r.run(), -1);
        // No answer may be left over; a leftover would mean that a question was skipped.
        EXPECT_TRUE(r.rig.terminal.scriptDone());
        EXPECT_EQ(r.card.ratedRaceCount, 1);
        EXPECT_EQ(r.slot(1), c.points);
        // The second slot shows that one rated race fills one slot.
        EXPECT_EQ(r.slot(2), 0);
        EXPECT_EQ(r.card.horse.currentAbilityPoints, c.points);
        EXPECT_EQ(r.rig.row(11), resultLine(c.points));
    }
}

// Screen -------------------------------------------------------------------------

TEST(RatedRaceScreen, QuestionAreaRowByRowAndPointsOnlyAfterThePause) {
    Rating r;
    // The answer to the last question is left out here, because the Enter typed below during the
    // pause supplies it.
    r.type({"4", "46.0", "70.1", "2", "0"});
    // Enter during the pause ends it early and answers the last question.
    r.rig.terminal.typeAt(seconds(1), Key::of(Key::Kind::Enter));
    EXPECT_EQ(r.run(), -1);

    const std::vector<std::string> rows = {
        kAt15 + "Time after 4 furlongs (in seconds and fifths)? 46.0",
        kAt15 + "Time at end of race (in seconds and fifths)? 70.1",
        "",
        kAt15 + "Lengths behind leader after 4 furlongs? 2",
        kAt15 + "Lengths behind leader at end of race? 0",
        "",
        resultLine(21),
        "",
        "",
        kAt15 + "Do you want to rate another race for this horse (y/n)?",
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        SCOPED_TRACE(5 + i);
        // The question area starts at screen row 5, so the result, seventh in the list, stands on
        // row 11.
        EXPECT_EQ(r.rig.row(5 + i), rows[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(r.rig.row(15), "");
    EXPECT_EQ(r.rig.screen().at(11, 15).attr, 0x0E);

    // The last screen shown was the one the pause waited on.
    const Screen& shown = r.rig.terminal.lastShown;
    // A row of the screen is padded with blanks to its full width, which must go before the
    // comparison.
    std::string line = shown.rowText(11);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The label is already there while the pause runs, but the points are not.
    EXPECT_EQ(line, kAt15 + "Ability Points for DANCER for that race =");
    // The question about another race has not been written yet either.
    EXPECT_EQ(shown.rowText(14), std::string(80, ' '));
    // The full pause is two seconds; the key at one second cut it short.
    EXPECT_EQ(r.rig.clock.now(), seconds(1));
}

TEST(RatedRaceScreen, SecondTimeAndSecondCallFollowTheDistance) {
    struct Case {
        const char* code;
        const char* prompt;
        const char* label;
    } cases[] = {
        {"2", "Time at end of race (in seconds and fifths)", "at end of race"},
        {"3", "Time at end of race (in seconds and fifths)", "at end of race"},
        {"4", "Time at end of race (in seconds and fifths)", "at end of race"},
        {"5", "Time at end of race (in seconds and fifths)", "at end of race"},
        {"6", "Time at end of race (in seconds and fifths)", "at end of race"},
        {"7", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
        {"8", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
        {"9", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
        {"10", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
        {"11", "Time after a mile (in seconds and fifths)", "after a mile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Rating r;
        // The same times and lengths serve for every distance, since only the wording of the
        // questions is compared and the points are left alone.
        r.type({c.code, "46.0", "70.1", "2", "1", "n"});
        EXPECT_EQ(r.run(), -1);
        // Rows 6 and 9 hold the second time and the second call. Both must name the same point of
        // the race, which for codes 7 to 11 is not the finish.
        EXPECT_EQ(r.rig.row(6), kAt15 + c.prompt + "? 70.1");
        EXPECT_EQ(r.rig.row(9), kAt15 + "Lengths behind leader " + c.label + "? 1");
    }
}

// Like Rating, but the terminal keeps its screens, so that a test can look back at one that later
// output has replaced.
struct FilmedRating {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    // Members are initialized in the order of their declaration, and the console is built from the
    // three above it, so it has to stay below them.
    Console console{terminal, clock, printer};
    RaceCard card;

    FilmedRating() {
        // Filming is on before the dialogue starts, otherwise the refusal screen would not be
        // among those kept.
        terminal.filming = true;
        console.setQuestionArea();
        console.setColors(kDialogueForeground, kDialogueBackground);
        startHorse(card, "DANCER");
    }
};

std::string trimmed(const Screen& screen, int r) {
    return withoutTrailingBlanks(screen.rowText(r));
}

TEST(RatedRaceDistance, RefusedCodesKeepTheSlotAndAskAgain) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"1", "Don't use such a short race -- choose another..."},
        {"12", "Don't use such a long race -- choose another..."},
        {"0", "That distance is not on the menu -- choose another..."},
        {"13", "That distance is not on the menu -- choose another..."},
        {"-1", "That distance is not on the menu -- choose another..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FilmedRating f;
        // The refused code comes first and is followed by a complete race, so the same run shows
        // both the refusal and the recovery from it.
        for (const char* line : {c.code, "4", "46.0", "70.1", "2", "0", "n"})
            f.terminal.typeLine(line);
        EXPECT_EQ(runUntilEnd([&] { rateAbility(f.console, f.card); }), -1);

        // The refusal as the pause showed it.
        const Screen& refused = f.terminal.shownAt(Duration(0));
        // The menu is still in place during the refusal, its six lines on rows 5 to 10.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(trimmed(refused, 5 + i), std::string(19, ' ') + kMenuLines[i]);
        EXPECT_EQ(trimmed(refused, 11), "");
        EXPECT_EQ(trimmed(refused, 12), "");
        // The refused answer stays visible behind its question while the message is shown.
        EXPECT_EQ(trimmed(refused, 13),
                  kAt10 + "Length of race for which Ability Speed is being computed? " + c.code);
        EXPECT_EQ(trimmed(refused, 14), "");
        EXPECT_EQ(trimmed(refused, 15), kAt15 + c.message);
        EXPECT_EQ(trimmed(refused, 16), "");

        // The refusal's pause, then the result's.
        EXPECT_EQ(f.clock.now(), 2 * onePause());
        EXPECT_EQ(f.card.ratedRaceCount, 1);
        // The race typed after the refusal lands in the first slot, so a refused code uses none
        // up.
        EXPECT_EQ(f.card.currentRow().abilityPoints[0], 21);
        EXPECT_EQ(f.card.currentRow().abilityPoints[1], 0);
    }
}

TEST(RatedRaceDistance, SeveralRefusalsInARowStillRateIntoOneSlot) {
    Rating r;
    // Three codes are refused before the 4 is taken: one too long, one too short and one that is
    // not on the menu.
    r.type({"12", "1", "0", "4", "46.0", "70.1", "2", "0", "n"});
    EXPECT_EQ(r.run(), -1);
    EXPECT_EQ(r.card.ratedRaceCount, 1);
    EXPECT_EQ(r.slot(1), 21);
    // Three refusals and one result make four full pauses. The lines typed ahead neither shorten
    // them nor take time on the clock.
    EXPECT_EQ(r.rig.clock.now(), 4 * onePause());
}

TEST(RatedRaceDistance, KeyDuringTheRefusalPauseBeginsTheNextAnswer) {
    Rating r;
    r.type({"12"});
    // The key arrives halfway through the two-second pause; it ends the pause and is kept as
    // input.
    r.rig.terminal.typeAt(seconds(1), Key::character('4'));
    // The empty line adds just its Enter to the waiting '4', so the distance question reads "4".
    r.type({"", "46.0", "70.1", "2", "0", "n"});
    EXPECT_EQ(r.run(), -1);
    EXPECT_EQ(r.card.ratedRaceCount, 1);
    EXPECT_EQ(r.slot(1), 21);
    // Cut short at 1 s, then the result's full pause.
    EXPECT_EQ(r.rig.clock.now(), seconds(1) + onePause());
}

// Several rated races -------------------------------------------------------------

TEST(SeveralRatedRaces, EachGoesIntoTheNextSlot) {
    Rating r;
    // Both "y" and "Y" go on to another race. The answer "yes" ends the dialogue, so the third
    // race is the last.
    r.type({"4", "46.0", "70.1", "2", "0", "y",       // 21
            "2", "45.3", "58.0", "1", "1", "Y",       // 16
            "11", "46.0", "95.4", "0", "0", "yes"});  // 15; "yes" is not yes
    EXPECT_EQ(r.run(), -1);
    EXPECT_EQ(r.card.ratedRaceCount, 3);
    EXPECT_EQ(r.slot(1), 21);
    EXPECT_EQ(r.slot(2), 16);
    EXPECT_EQ(r.slot(3), 15);
    EXPECT_EQ(r.slot(4), 0);
    // The current points are those of the race rated last, not the best or the sum.
    EXPECT_EQ(r.card.horse.currentAbilityPoints, 15);
}

TEST(SeveralRatedRaces, ASixteenthIsRefusedAndNothingStoredBeyondFifteen) {
    Rating r;
    // Splits 23.0, 23.2, ... 25.8: points 25 down to 11.
    for (int j = 1; j <= 15; ++j) {
        // Counting in fifths carries into the seconds: j = 4 gives 348, typed as "69.3", and j = 6
        // gives 350, typed as "70.0". With 46.0 and no lengths behind, every race has gain and
        // pace in class 0, so the points follow the split alone.
        const int fifths = 69 * 5 + (j - 1);
        const std::string finalTime = std::to_string(fifths / 5) + "." + std::to_string(fifths % 5);
        r.type({"4", "46.0", finalTime, "0", "0", "y"});
    }
    // The fifteenth race is also answered with "y", and nothing is typed after it. A return of -1
    // thus shows that the sixteenth was turned down without another question.
    EXPECT_EQ(r.run(), -1);
    EXPECT_TRUE(r.rig.terminal.scriptDone());
    EXPECT_EQ(r.card.ratedRaceCount, 15);
    for (int j = 1; j <= 15; ++j) {
        SCOPED_TRACE(j);
        // One fifth more costs one point: j = 1 has a split of 23.0 and 25 points, j = 15 has 25.8
        // and 11.
        EXPECT_EQ(r.slot(j), 26 - j);
    }
    EXPECT_EQ(r.card.horse.currentAbilityPoints, 11);
    // The rows of the other horses stay at zero, so nothing spilled out of the first horse's
    // slots.
    for (int n = 2; n <= kMaxHorses; ++n)
        for (std::int16_t p : r.card.row(n).abilityPoints) EXPECT_EQ(p, 0);

    EXPECT_EQ(r.rig.row(14), kAt15 + "Do you want to rate another race for this horse (y/n)? y");
    EXPECT_EQ(r.rig.row(15), "");
    EXPECT_EQ(r.rig.row(16),
              kAt15 + "This horse has 15 rated races, the most the race card holds.");
    // The message ended its line, which leaves the cursor at the start of the next row.
    EXPECT_EQ(r.rig.screen().row, 17);
    EXPECT_EQ(r.rig.screen().col, 1);
    // Fifteen results pause once each, and the refusal of a sixteenth race pauses once more.
    EXPECT_EQ(r.rig.clock.now(), 16 * onePause());
}

// The notation of the past performances ----------------------------------------

struct InNotation {
    const char* what;
    const char* label;                            // of the second call
    // Both lists give the same race in the same order, without the final "n", which the test types
    // itself.
    std::vector<std::string> notation, decimals;  // code, two times, two lengths
};

TEST(RatedRaceNotation, TheTimesAndLengthsTakeItEchoedAsTypedWithTheDecimalsPoints) {
    // A time with minutes counts 60 seconds for each: 1:35.4 is 95.4, still with fifths after the
    // point. The bytes 0xAB and 0xAC are the half and quarter signs of code page 437, so "3\xAB"
    // is 3.5 and "2\xAC" is 2.25. Margins in words have fixed lengths: a neck is 0.25, a head 0.1
    // and a nose 0.05, in either case of letters.
    const InNotation cases[] = {
        {"6f",
         "at end of race",
         {"4", ":46.0", "1:10.1", "3\xAB", "nk"},
         {"4", "46.0", "70.1", "3.5", "0.25"}},
        {"5f through the table",
         "at end of race",
         {"2", ":45.3", ":58.0", "1 1/4", "HD"},
         {"2", "45.3", "58.0", "1.25", "0.1"}},
        {"1 mile",
         "after 6 furlongs",
         {"7", "0:46.2", "1:10.4", "5-1/2", "2\xAC"},
         {"7", "46.2", "70.4", "5.5", "2.25"}},
        {"1 1/4 miles",
         "after a mile",
         {"11", ":46", "1:35.4", "nose", "3/4"},
         {"11", "46", "95.4", "0.05", "0.75"}},
    };
    for (const InNotation& c : cases) {
        SCOPED_TRACE(c.what);
        Rating notation, decimals;
        // The same race is rated twice on separate consoles, once in each form, and the two
        // outcomes are then compared.
        for (Rating* r : {&notation, &decimals}) {
            const std::vector<std::string>& answers = r == &notation ? c.notation : c.decimals;
            for (const std::string& answer : answers) r->rig.terminal.typeLine(answer);
            r->type({"n"});
            EXPECT_EQ(r->run(), -1);
            EXPECT_TRUE(r->rig.terminal.scriptDone());
        }
        // Comparing the two slots, rather than a fixed number, keeps this test about the reading
        // of answers and independent of the points scale.
        EXPECT_EQ(notation.slot(1), decimals.slot(1));
        EXPECT_EQ(notation.rig.row(11), decimals.rig.row(11));
        EXPECT_EQ(notation.rig.row(5),
                  kAt15 + "Time after 4 furlongs (in seconds and fifths)? " + c.notation[1]);
        // The start of this question changes with the distance, so its end is compared.
        EXPECT_TRUE(notation.rig.row(6).ends_with(" and fifths)? " + c.notation[2]));
        EXPECT_EQ(notation.rig.row(8),
                  kAt15 + "Lengths behind leader after 4 furlongs? " + c.notation[3]);
        EXPECT_EQ(notation.rig.row(9),
                  kAt15 + "Lengths behind leader " + c.label + "? " + c.notation[4]);
    }
}

// A time is no lengths and a margin no time: each brings "Redo from start".
TEST(RatedRaceNotation, EachQuestionRefusesTheOtherNotation) {
    // Two answers are wrong for their question and are followed by a right one: "nk" where a time
    // is asked for, and "1:10.2" where lengths are.
    const std::vector<std::string> answers = {"4", "nk", ":46.0", "1:10.1", "1:10.2", "3 1/2"};
    // Up to the last question, before the result scrolls the area.
    Rating cut;
    for (const std::string& answer : answers) cut.rig.terminal.typeLine(answer);
    // The script runs out while the last question waits. That ends the run with the exit status
    // for the end of input and leaves the screen as it stood.
    EXPECT_EQ(cut.run(), kExitEndOfInput);
    // After a refusal the question is put again at the left edge, without its 14 blanks, and the
    // answers given before it stand.
    const std::vector<std::string> rows = {
        kAt15 + "Time after 4 furlongs (in seconds and fifths)? nk",
        "",
        "Redo from start",
        "Time after 4 furlongs (in seconds and fifths)? :46.0",
        kAt15 + "Time at end of race (in seconds and fifths)? 1:10.1",
        "",
        kAt15 + "Lengths behind leader after 4 furlongs? 1:10.2",
        "",
        "Redo from start",
        "Lengths behind leader after 4 furlongs? 3 1/2",
        kAt15 + "Lengths behind leader at end of race?",
    };
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        SCOPED_TRACE(5 + i);
        EXPECT_EQ(cut.rig.row(5 + i), rows[static_cast<std::size_t>(i)]);
    }
    // The same answers now run to the end. The points must equal those of 46.0, 70.1, 3.5 and 0,
    // which shows that a refused answer leaves nothing behind.
    Rating r;
    for (const std::string& answer : answers) r.rig.terminal.typeLine(answer);
    r.type({"0", "n"});
    EXPECT_EQ(r.run(), -1);
    EXPECT_TRUE(r.rig.terminal.scriptDone());
    Rating decimals;
    decimals.type({"4", "46.0", "70.1", "3.5", "0", "n"});
    EXPECT_EQ(decimals.run(), -1);
    EXPECT_EQ(r.slot(1), decimals.slot(1));
}

}  // namespace
}  // namespace furlo::testing
