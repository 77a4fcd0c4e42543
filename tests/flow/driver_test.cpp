// The driver's dialogue: start-up, races, horses, the sixteenth horse and the
// end of the run, through the real stages on a scripted terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "flow/driver.h"
#include "card/race_card.h"
#include "support/card_fixtures.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::Rig;
using testing::runUntilEnd;
using testing::kMenuLines;

std::string at(int column, const std::string& text) {
    return std::string(static_cast<std::size_t>(column - 1), ' ') + text;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t i = haystack.find(needle); i != std::string::npos;
         i = haystack.find(needle, i + 1))
        ++n;
    return n;
}

// One rated past race as typed: a six-furlong race, its two times and lengths.
struct PastRace {
    std::string firstTime, finalTime, behindAtFour, behindAtEnd;
};

// Keys for the dialogue, in the order the program asks.
struct Script {
    Rig& rig;

    void start(const std::string& track = "belmont", const std::string& date = "June 1st") {
        rig.terminal.type("x");  // the title's key
        rig.terminal.typeLine(track);
        rig.terminal.typeLine(date);
    }
    void race(const std::string& number, const std::string& distance) {
        rig.terminal.typeLine(number);
        rig.terminal.typeLine(distance);
    }
    // Raced lately, dirt today and last time, no last-race test passed: "NQ".
    void dismissedHorse(const std::string& name) {
        rig.terminal.typeLine(name);
        for (const char* answer : {"y", "1", "1", "n", "n", "n", "n", "n", "n", "n"})
            rig.terminal.typeLine(answer);
        rig.terminal.type(" ");  // the verdict's key pause
    }
    // A layoff horse that is no stakes horse: " U", rated on `races`; "y" to
    // the first early-speed question of a sprint.
    void undecidedHorse(const std::string& name, const std::vector<PastRace>& races) {
        rig.terminal.typeLine(name);
        rig.terminal.typeLine("n");
        rig.terminal.typeLine("n");
        for (std::size_t i = 0; i < races.size(); ++i) {
            const PastRace& r = races[i];
            for (const std::string& answer :
                 {std::string("4"), r.firstTime, r.finalTime, r.behindAtFour, r.behindAtEnd})
                rig.terminal.typeLine(answer);
            rig.terminal.typeLine(i + 1 < races.size() ? "y" : "n");
        }
        rig.terminal.typeLine("y");
        rig.terminal.type(" ");
    }
    void line(const std::string& answer) { rig.terminal.typeLine(answer); }
};

class Driver : public ::testing::Test {
protected:
    int run() {
        return runUntilEnd([&] { runFurlomatic(rig.console, card); });
    }
    Rig rig;
    RaceCard card;
    Script script{rig};
};

TEST_F(Driver, TrackQuestionOnRowFiveAndDateOnRowSeven) {
    rig.terminal.type("x");
    script.line("belmont");
    ASSERT_EQ(run(), kExitEndOfInput);
    EXPECT_EQ(rig.rows(5, 8), at(20, "Track where today's race is being run? belmont") + "\n\n" +
                                  at(30, "Today's date?") + "\n");
    EXPECT_EQ(rig.screen().row, 7);
    EXPECT_EQ(rig.screen().col, 44);
}

TEST_F(Driver, TrackInCapitalsDateAsTypedAndTheTitleKeyNotInEither) {
    script.start("Saratoga springs", "Aug. 3rd");
    ASSERT_EQ(run(), kExitEndOfInput);
    EXPECT_EQ(card.track, "SARATOGA SPRINGS");
    EXPECT_EQ(card.date, "Aug. 3rd");
}

TEST_F(Driver, RaceStartAsksNumberShowsMenuAndAsksDistance) {
    script.start();
    script.line("7");
    ASSERT_EQ(run(), kExitEndOfInput);
    std::string expected = at(24, "Race number being handicapped? 7") + "\n\n\n";
    for (const char* line : kMenuLines) expected += at(20, line) + "\n";
    expected += "\n\n" + at(22, "Length of the race being Handicapped?");
    EXPECT_EQ(rig.rows(5, 16), expected);
    EXPECT_EQ(card.raceNumber, 7);
}

TEST_F(Driver, LetterForRaceNumberIsRefusedAndAskedAgainAtColumnOne) {
    script.start();
    script.line("abc");
    script.line("5");
    ASSERT_EQ(run(), kExitEndOfInput);
    std::string expected = at(24, "Race number being handicapped? abc") +
                           "\n\nRedo from start\nRace number being handicapped? 5\n\n\n";
    for (const char* line : kMenuLines) expected += at(20, line) + "\n";
    expected += "\n\n" + at(22, "Length of the race being Handicapped?");
    EXPECT_EQ(rig.rows(5, 19), expected);
    EXPECT_EQ(card.raceNumber, 5);
}

TEST_F(Driver, AnyDistanceCodeIsStoredWithoutAMessage) {
    for (const char* code : {"0", "13", "-4", "12"}) {
        SCOPED_TRACE(code);
        Rig fresh;
        RaceCard c;
        Script s{fresh};
        s.start();
        s.race("1", code);
        ASSERT_EQ(runUntilEnd([&] { runFurlomatic(fresh.console, c); }), kExitEndOfInput);
        EXPECT_EQ(c.distance, std::stoi(code));
        // Straight on to the horse: only its name question in the question area.
        EXPECT_EQ(fresh.rows(5, 19), at(25, "Name of Horse?") + std::string(14, '\n'));
    }
}

TEST_F(Driver, HorseNameInCapitalsAndTheIntroductionAboveTheInterview) {
    script.start();
    script.race("1", "4");
    script.line("sea biscuit");
    ASSERT_EQ(run(), kExitEndOfInput);
    EXPECT_EQ(card.horseCount, 1);
    EXPECT_EQ(card.row(1).name, "SEA BISCUIT");
    EXPECT_EQ(rig.rows(5, 8), at(10, "The first step is to determine whether SEA BISCUIT is") +
                                  "\n" + at(10, "currently in good form or not.") + "\n\n" +
                                  at(10, "Has this horse raced within the past 28 days (y/n)?"));
}

TEST_F(Driver, AnotherHorseQuestionAfterADismissal) {
    script.start();
    script.race("1", "4");
    script.dismissedHorse("first");
    ASSERT_EQ(run(), kExitEndOfInput);
    EXPECT_EQ(rig.rows(5, 19), at(10, "Do you want to rate another horse in today's race (y/n)?") +
                                   std::string(14, '\n'));
    EXPECT_EQ(card.row(1).formRating, "NQ");
}

TEST_F(Driver, OnlyYOrCapitalYStartsAnotherHorse) {
    struct Case {
        const char* answer;
        bool anotherHorse;
    };
    for (const Case& c : {Case{"y", true}, Case{"Y", true}, Case{"yes", false}, Case{"", false},
                          Case{"n", false}, Case{" y ", true}}) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        Rig fresh;
        RaceCard card2;
        Script s{fresh};
        s.start();
        s.race("1", "4");
        s.dismissedHorse("first");
        s.line(c.answer);
        ASSERT_EQ(runUntilEnd([&] { runFurlomatic(fresh.console, card2); }), kExitEndOfInput);
        const std::string area = fresh.rows(5, 19);
        if (c.anotherHorse) {
            EXPECT_EQ(area, at(25, "Name of Horse?") + std::string(14, '\n'));
        } else {
            EXPECT_NE(area.find("FIRST"), std::string::npos) << area;
            EXPECT_NE(area.find("Do you want to print a hard copy of these results (y/n)?"),
                      std::string::npos)
                << area;
        }
    }
}

TEST_F(Driver, RatedHorseHasItsPointsOrderedAndTheCountResetForTheNextHorse) {
    // Both: 3 lengths behind at four furlongs and 2 gained, gain class 2; the
    // horse at 46.6 there, early-pace class 0.
    // Split 72.0 - 46.0 = 26.0; adjusted 26.0 - 0.4 = 25.6: 12 points.
    const PastRace slower{"46.0", "72.0", "3", "1"};
    // Split 70.2 - 46.0 = 24.2; adjusted 23.8: 21 points.
    const PastRace faster{"46.0", "70.1", "3", "1"};
    script.start();
    script.race("2", "4");
    script.undecidedHorse("rated", {slower, faster});
    script.line("y");
    ASSERT_EQ(run(), kExitEndOfInput);

    const HorseEntry& row = card.row(1);
    EXPECT_EQ(row.abilityPoints[0], 21);
    EXPECT_EQ(row.abilityPoints[1], 12);
    EXPECT_EQ(row.abilityPoints[2], 0);
    EXPECT_EQ(row.earlySpeedPoints, 6);
    EXPECT_EQ(row.formRating, " U");
    // "y" to another horse: the next horse starts with no rated race taken.
    EXPECT_EQ(card.ratedRaceCount, 0);
    EXPECT_EQ(rig.rows(5, 6), at(25, "Name of Horse?") + "\n");
}

TEST_F(Driver, TwoRacesThenTheFarewell) {
    script.start("belmont", "June 1st");
    script.race("3", "4");
    script.undecidedHorse("old first", {{"46.0", "70.1", "3", "1"}});
    script.line("y");
    script.dismissedHorse("old second");
    script.line("n");       // no more horses
    script.line("y");       // print
    script.line("y");       // another race
    script.race("4", "9");  // track and date are not asked again
    script.dismissedHorse("new first");
    script.line("n");
    script.line("y");
    script.line("n");  // no more races
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(rig.terminal.scriptDone());

    EXPECT_EQ(card.track, "BELMONT");
    EXPECT_EQ(card.raceNumber, 4);
    EXPECT_EQ(card.distance, 9);
    EXPECT_EQ(card.horseCount, 1);
    // Row 1 of the new race holds nothing of the old race's first horse.
    const HorseEntry& first = card.row(1);
    EXPECT_EQ(first.name, "NEW FIRST");
    for (std::int16_t points : first.abilityPoints) EXPECT_EQ(points, 0);
    EXPECT_EQ(first.earlySpeedPoints, 0);
    EXPECT_EQ(first.formPoints, 0);
    EXPECT_EQ(first.formRating, "NQ");

    // Both reports carry the first race's track; the second lists only its own horse.
    const std::string& paper = rig.printer.bytes;
    EXPECT_EQ(count(paper, "Track:     BELMONT\r\n"), 2u) << paper;
    EXPECT_EQ(count(paper, "Date:      June 1st\r\n"), 2u);
    const std::size_t second = paper.find("Race No.:   4 ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(paper.find("OLD FIRST", second), std::string::npos);
    EXPECT_NE(paper.find("NEW FIRST", second), std::string::npos);
    EXPECT_NE(paper.find("OLD SECOND"), std::string::npos);

    // The farewell: the thanks line alone on the screen, frame gone.
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(rig.row(row), row == 4 ? at(10, "Thanks for using the Furlomatic (F.M.)") : "")
            << row;
}

TEST_F(Driver, AnotherRaceAsksRaceNumberNotTrack) {
    script.start();
    script.race("1", "4");
    script.dismissedHorse("only");
    script.line("n");
    script.line("n");  // no print
    script.line("Y");
    ASSERT_EQ(run(), kExitEndOfInput);
    EXPECT_EQ(rig.rows(5, 6), at(24, "Race number being handicapped?") + "\n");
    EXPECT_TRUE(rig.printer.bytes.empty());
    EXPECT_EQ(card.horseCount, 0);
}

void typeFullRace(Script& s, const char* yesToTheSixteenth) {
    s.start();
    s.race("1", "4");
    for (int n = 1; n <= kMaxHorses; ++n) {
        s.dismissedHorse("horse " + std::to_string(n));
        s.line(n < kMaxHorses ? "y" : yesToTheSixteenth);
    }
}

TEST_F(Driver, AFullRaceRefusesASixteenthHorse) {
    for (const char* yes : {"y", "Y"}) {
        SCOPED_TRACE(yes);
        Rig fresh;
        RaceCard c;
        Script s{fresh};
        typeFullRace(s, yes);
        // Up to the key pause after the notice; the question stays on the screen.
        ASSERT_EQ(runUntilEnd([&] { runFurlomatic(fresh.console, c); }), kExitEndOfInput);
        EXPECT_EQ(c.horseCount, kMaxHorses);
        EXPECT_EQ(fresh.rows(5, 11),
                  at(10, std::string("Do you want to rate another horse in today's race (y/n)? ") +
                             yes) +
                      "\n\n" +
                      at(10, "The race card is full: a race can hold no more than 15 horses.") +
                      "\n\n\n" + at(18, "Press any key when you are ready to continue...") + "\n");
        EXPECT_EQ(fresh.screen().row, 11);
    }
}

TEST_F(Driver, AfterTheFullRaceNoticeTheRaceEndsWithItsFifteenHorses) {
    typeFullRace(script, "y");
    rig.terminal.type(" ");  // ends the notice
    script.line("y");        // print
    script.line("n");        // no more races
    ASSERT_EQ(run(), 0);
    const std::string& paper = rig.printer.bytes;
    EXPECT_EQ(count(paper, "NQ\r\n"), 15u) << paper;
    EXPECT_NE(paper.find("HORSE 15 "), std::string::npos);
}

}  // namespace
}  // namespace furlo
