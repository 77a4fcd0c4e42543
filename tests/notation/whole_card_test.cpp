// A card typed in the notation of the past performances against the same card
// typed in decimals: the same results table, rows and printed report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/race_card.h"
#include "flow/driver.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::Rig;
using testing::runUntilEnd;

// One rated race: its distance code and four answers, in both notations.
struct PastRace {
    const char* code;
    std::vector<std::string> notation, decimals;
};

struct Horse {
    const char* name;
    std::vector<PastRace> races;
};

const std::vector<Horse> kHorses = {
    {"seabiscuit",
     {{"4", {":46.0", "1:10.1", "3\xAB", "nk"}, {"46.0", "70.1", "3.5", "0.25"}},
      {"2", {":45.3", ":58.0", "1/2", "hd"}, {"45.3", "58.0", "0.5", "0.1"}},
      {"11", {":47.0", "1:37.2", "1 1/4", "ns"}, {"47.0", "97.2", "1.25", "0.05"}},
      {"7", {":46.2", "1:10.4", "5-1/2", "2\xAC"}, {"46.2", "70.4", "5.5", "2.25"}}}},
    {"whirlaway",
     {{"9", {"46.4", "1:11", "3/4", "Neck"}, {"46.4", "71", "0.75", "0.25"}},
      {"5", {":46", "1:16.3", "12 3/4", "7 7/8"}, {"46", "76.3", "12.75", "7.875"}},
      {"6", {"0:45.0", "1:21.4", "\xAC", "NOSE"}, {"45.0", "81.4", "0.25", "0.05"}}}},
};

// Types the card up to the print question; with `toTheEnd`, prints and leaves.
void typeCard(Rig& rig, bool inNotation, bool toTheEnd) {
    auto line = [&](const std::string& answer) { rig.terminal.typeLine(answer); };
    rig.terminal.type("x");  // the title's key
    line("belmont");
    line("June 1st");
    line("5");  // race number
    line("4");  // six furlongs
    for (std::size_t h = 0; h < kHorses.size(); ++h) {
        line(kHorses[h].name);
        line("n");  // not raced lately
        line("n");  // no stakes horse: " U", on to rating
        const std::vector<PastRace>& races = kHorses[h].races;
        for (std::size_t r = 0; r < races.size(); ++r) {
            line(races[r].code);
            for (const std::string& answer : inNotation ? races[r].notation : races[r].decimals)
                line(answer);
            line(r + 1 < races.size() ? "y" : "n");
        }
        line("y");  // early speed
        rig.terminal.type(" ");
        line(h + 1 < kHorses.size() ? "y" : "n");
    }
    if (!toTheEnd) return;
    line("y");  // print
    line("n");  // no other race
}

struct Played {
    int status = -1;
    std::string results;  // the whole screen at the print question
    std::string paper;
    RaceCard card;
};

Played play(bool inNotation) {
    Played out;
    {
        Rig rig;
        RaceCard card;
        typeCard(rig, inNotation, false);
        EXPECT_EQ(runUntilEnd([&] { runFurlomatic(rig.console, card); }), kExitEndOfInput);
        out.results = rig.rows(1, 25);
    }
    Rig rig;
    typeCard(rig, inNotation, true);
    out.status = runUntilEnd([&] { runFurlomatic(rig.console, out.card); });
    EXPECT_TRUE(rig.terminal.scriptDone());
    out.paper = rig.printer.bytes;
    return out;
}

TEST(WholeCard, TypedInTheNotationItShowsAndPrintsWhatDecimalsDo) {
    const Played decimals = play(false);
    const Played notation = play(true);
    ASSERT_EQ(decimals.status, 0);
    ASSERT_EQ(notation.status, 0);

    // The card did rate: both horses hold points, in descending order.
    ASSERT_EQ(decimals.card.horseCount, 2);
    for (int n = 1; n <= 2; ++n) {
        const HorseEntry& row = decimals.card.row(n);
        EXPECT_GT(row.abilityPoints[0], 0) << row.name;
        EXPECT_GE(row.abilityPoints[0], row.abilityPoints[1]) << row.name;
    }
    EXPECT_NE(decimals.results.find("SEABISCUIT"), std::string::npos) << decimals.results;
    EXPECT_NE(decimals.paper.find("WHIRLAWAY"), std::string::npos) << decimals.paper;

    EXPECT_EQ(notation.results, decimals.results);
    EXPECT_EQ(notation.paper, decimals.paper);
    ASSERT_EQ(notation.card.horseCount, decimals.card.horseCount);
    for (int n = 1; n <= decimals.card.horseCount; ++n) {
        SCOPED_TRACE(n);
        const HorseEntry& got = notation.card.row(n);
        const HorseEntry& want = decimals.card.row(n);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.abilityPoints, want.abilityPoints);
        EXPECT_EQ(got.earlySpeedPoints, want.earlySpeedPoints);
        EXPECT_EQ(got.formPoints, want.formPoints);
        EXPECT_EQ(got.formRating, want.formRating);
    }
}

}  // namespace
}  // namespace furlo
