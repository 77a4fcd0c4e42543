/*
 * Builds horse records with chosen fields, runs the datafile rules on them and compares the
 * proposed answer, and in places the note, with what is expected. Small builders layer on one
 * another: raceWith makes a past race, withLast puts it into a plain horse as PP1, and calls,
 * prices, history, lastTwo and distances vary one aspect each. Tables of cases go through check(),
 * and rules that take more than a record are wrapped in lambdas. The cases cluster at the limits,
 * just inside and just outside, and an empty answer is kept apart from a "no".
 */
#include "datafile/rules.h"

#include <functional>

#include <gtest/gtest.h>

#include "datafile/record_builder.h"

namespace furlo::datafile {
namespace {

using test::PastRaceSpec;
using test::RecordBuilder;

// An empty optional means the rule proposes nothing and leaves the question open. It must not be
// confused with "n", which is a definite answer.
const std::optional<std::string> kNone;
const std::optional<std::string> kYes = "y";
const std::optional<std::string> kNo = "n";

// PP1 on Aug 1 at a mile and 70 yards on turf, with the calls given.
PastRaceSpec raceWith(std::vector<std::string> positions, std::vector<std::string> behind,
                      std::vector<std::string> margins = {"", "", "", ""}) {
    // An empty list keeps the spec's own four blank strings, so raceWith({}, {}) is a race without
    // calls and not one with lists too short to index. The margins have no such guard: leave them
    // out or give all four.
    PastRaceSpec race;
    if (!positions.empty()) race.positions = std::move(positions);
    if (!behind.empty()) race.behind = std::move(behind);
    race.date = "20250801";
    // 1830 yards is 1760 + 70, which the notes write as "1m70y".
    race.distance = "1830";
    race.surface = "T";
    race.margins = std::move(margins);
    return race;
}

// PP1 is the only past race here, so a rule that also needs PP2 finds none.
RecordBuilder withLast(const PastRaceSpec& race) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    horse.past(0, race);
    return horse;
}

// One row of a table: the label shown when it fails, the horse, and the answer the rule must
// propose, empty if it must propose none.
struct Case {
    const char* what;
    RecordBuilder horse;
    std::optional<std::string> answer;
};

// Holds every ruling to a note as well as an answer: the note may not be empty, even where no
// answer is proposed, and may not be longer than 80 characters. The std::function parameter takes
// plain rules and lambdas that fix a race index alike.
void check(const std::vector<Case>& cases, const std::function<Ruling(const HorseRecord&)>& rule) {
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so the trace is what tells which row it was.
        SCOPED_TRACE(c.what);
        const Ruling ruling = rule(c.horse.record());
        EXPECT_EQ(ruling.proposal.answer, c.answer) << ruling.proposal.note;
        EXPECT_FALSE(ruling.proposal.note.empty());
        EXPECT_LE(ruling.proposal.note.size(), 80u) << ruling.proposal.note;
    }
}

// Changes a single field of the plain horse, so that the answer can be traced to that field alone.
RecordBuilder horseWith(int field, std::string value) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    horse.set(field, std::move(value));
    return horse;
}

TEST(Rules, TodaysRaceAsTheFileHasIt) {
    check({{"a track", horseWith(field::kTrack, "PEN"), "PEN"},
           {"no track", horseWith(field::kTrack, ""), kNone}},
          trackRule);
    // The day is written without a leading zero (01 gives "March 1"), and month 13 with day 40
    // gives no answer.
    check({{"a date", horseWith(field::kDate, "20250821"), "August 21 2025"},
           {"the first of a month", horseWith(field::kDate, "20250301"), "March 1 2025"},
           {"no day of the year", horseWith(field::kDate, "20251340"), kNone},
           {"empty", horseWith(field::kDate, ""), kNone}},
          dateRule);
    // The answer is a menu code, not a length: 1320 yards is 6 furlongs of 220 and has code 4. A
    // distance can be readable and still have no code, as 1650 yards (7 1/2 furlongs) or a
    // negative, "about" distance.
    check({{"six furlongs", horseWith(field::kDistance, "1320"), "4"},
           {"a mile and 70 yards", horseWith(field::kDistance, "1830"), "8"},
           {"4 1/2 furlongs", horseWith(field::kDistance, "990"), "1"},
           {"1 1/2 miles", horseWith(field::kDistance, "2640"), "12"},
           {"an about distance", horseWith(field::kDistance, "-1760"), kNone},
           {"7 1/2 furlongs", horseWith(field::kDistance, "1650"), kNone},
           {"a distance of 0", horseWith(field::kDistance, "0"), kNone},
           {"no distance", horseWith(field::kDistance, "six"), kNone}},
          raceDistanceRule);
    // A distance of 0 is a number but not a distance, and the note quotes the field so that the
    // user sees what the file holds.
    EXPECT_EQ(raceDistanceRule(horseWith(field::kDistance, "0").record()).proposal.note,
              "race 1: distance \"0\" is no distance");
}

TEST(Rules, RacedWithin28Days) {
    // The limit of 28 is included. An empty field means there was no earlier race and is answered
    // "n", while text that is no number leaves the question open.
    check({{"28 days", horseWith(field::kDaysSinceLast, "28"), kYes},
           {"29 days", horseWith(field::kDaysSinceLast, "29"), kNo},
           {"a blank before", horseWith(field::kDaysSinceLast, " 7"), kYes},
           {"no past race", horseWith(field::kDaysSinceLast, ""), kNo},
           {"unreadable", horseWith(field::kDaysSinceLast, "2x"), kNone}},
          racedWithin28Rule);
}

TEST(Rules, StakesAndWorkoutsAreTheUsersJudgement) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    // The minus sign before the first time is not a negative time: it comes out in the note as a
    // "b" after it, "48.20b".
    const std::vector<std::pair<std::string, std::string>> works = {{"20250814", "-48.20"},
                                                                    {"20250807", "49.00"},
                                                                    {"20250731", "36.40"},
                                                                    {"20250724", "61.00"},
                                                                    {"20250717", "48.00"}};
    const std::vector<std::string> yards = {"880", "880", "660", "1100", "880"};
    // The dates, times and distances each lie in consecutive fields, so work w is at the first
    // field of its group plus w.
    for (int w = 0; w < 5; ++w) {
        horse.set(field::kWorkDates + w, works[static_cast<std::size_t>(w)].first)
            .set(field::kWorkTimes + w, works[static_cast<std::size_t>(w)].second)
            .set(field::kWorkDistances + w, yards[static_cast<std::size_t>(w)]);
    }
    // Five works are set but only the four newest are in the note, which is then exactly 80
    // characters long, the limit check() uses. 880 yards becomes "4f", while 660 stays "660y".
    const Ruling three = workoutsRule(horse.record());
    EXPECT_FALSE(three.proposal.answer);
    EXPECT_EQ(three.proposal.note,
              "your judgement: Aug14 4f 48.20b, Aug7 4f 49.00, Jul31 660y 36.40, Jul24 5f 61.00");
    // Nothing was set for the race itself, so the price and purse in this note are the plain
    // values from RecordBuilder::horse.
    const Ruling two = stakesRule(horse.record());
    EXPECT_FALSE(two.proposal.answer);
    EXPECT_EQ(two.proposal.note, "your judgement: today Clm 10000 $18000 (Clm 10000)");
    EXPECT_EQ(workoutsRule(RecordBuilder::horse("X").record()).proposal.note,
              "your judgement: no works in the file");
}

TEST(Rules, Surfaces) {
    // Upper and lower case differ in the file (main and inner course) but give the same answer. A
    // steeplechase has neither code, so it is left open just as an empty field is.
    check({{"dirt", horseWith(field::kSurface, "D"), "1"},
           {"inner dirt", horseWith(field::kSurface, "d"), "1"},
           {"turf", horseWith(field::kSurface, "T"), "2"},
           {"inner turf", horseWith(field::kSurface, "t"), "2"},
           {"steeplechase", horseWith(field::kSurface, "s"), kNone},
           {"none", horseWith(field::kSurface, ""), kNone}},
          todaySurfaceRule);
    // raceWith makes a turf race, so the surface has to be replaced; hunt is a copy of dirt and
    // differs from it in the surface only.
    PastRaceSpec dirt = raceWith({}, {});
    dirt.surface = "d";
    PastRaceSpec hunt = dirt;
    hunt.surface = "h";
    check({{"PP1 turf", withLast(raceWith({}, {})), "2"},
           {"PP1 inner dirt", withLast(dirt), "1"},
           {"PP1 hunt", withLast(hunt), kNone},
           {"no past race", RecordBuilder::horse("ELLA"), kNone}},
          lastSurfaceRule);
}

// Takes the counts as text, so that a case can leave one blank as well as set it to 0.
RecordBuilder turf(const char* starts, const char* wins, const char* places) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    horse.set(field::kTurfStarts, starts)
        .set(field::kTurfWins, wins)
        .set(field::kTurfPlaces, places);
    return horse;
}

TEST(Rules, TurfRecord) {
    // Zero starts is a known "no"; blank counts are unknown and give no answer.
    check({{"no turf start", turf("0", "0", "0"), kNo},
           {"one turf start", turf("1", "0", "0"), kYes},
           {"unreadable", turf("", "", ""), kNone}},
          everOnTurfRule);
    // Yes takes wins of at least 20% of the starts, or wins and places together of at least 33%.
    // So 1 of 5 passes on wins and 1 of 3 on places, while 19 wins and 13 places in 100 fail both,
    // at 19% and 32%. With no starts there is nothing to divide by, and the answer is "n".
    check({{"exactly 20% wins", turf("5", "1", "0"), kYes},
           {"under 20% wins, under 33% with places", turf("6", "1", "0"), kNo},
           {"one of three placed: 33%", turf("3", "0", "1"), kYes},
           {"exactly 33% with places", turf("100", "0", "33"), kYes},
           {"32% with places", turf("100", "0", "32"), kNo},
           {"19% wins, 32% with places", turf("100", "19", "13"), kNo},
           {"no turf start", turf("0", "0", "0"), kNo},
           {"unreadable", turf("5", "", "1"), kNone}},
          turfFormRule);
}

TEST(Rules, TheFinishOfTheLastRace) {
    // The first three calls are the same in every case, so only the finish can change the answer.
    const auto finish = [](std::string place, std::string behind, std::string margin = "") {
        return withLast(raceWith({"2", "2", "2", std::move(place)},
                                 {"1", "1", "1", std::move(behind)},
                                 {"1", "1", "1", std::move(margin)}));
    };
    const auto won = [](const HorseRecord& h) { return wonRule(h, 0); };
    // A letter in place of the finish position gives no answer rather than "n", because it does
    // not say where the horse came in.
    check({{"won", finish("1", "", "3.25"), kYes},
           {"second", finish("2", "0.5"), kNo},
           {"a letter finish", finish("F", ""), kNone},
           {"no finish", finish("", ""), kNone},
           {"no past race", RecordBuilder::horse("ELLA"), kNone}},
          won);
    check({{"second", finish("2", "0.5"), kYes},
           {"won", finish("1", "", "2"), kNo},
           {"disqualified", finish("D", ""), kNone}},
          [](const HorseRecord& h) { return secondRule(h, 0); });
    // The margin must be more than 3, so 3.01 passes and 3 does not. A win with a blank margin
    // stays open, as the position alone cannot settle it.
    check({{"by 3.25", finish("1", "", "3.25"), kYes},
           {"by 3.01", finish("1", "", "3.01"), kYes},
           {"by exactly 3", finish("1", "", "3"), kNo},
           {"by a nose", finish("1", "", "0.06"), kNo},
           {"no margin", finish("1", "", ""), kNone}},
          [](const HorseRecord& h) { return wonByMoreThan3Rule(h, 0); });
    // The note takes its length from a different field by result: lengths behind for a beaten
    // horse, the margin for a winner.
    EXPECT_EQ(wonRule(finish("6", "13.25").record(), 0).proposal.note,
              "PP1 Aug 1 PEN 1m70y T: finish 6th by 13.25");
    EXPECT_EQ(wonRule(finish("1", "", "3.25").record(), 0).proposal.note,
              "PP1 Aug 1 PEN 1m70y T: won by 3.25");
    EXPECT_EQ(wonRule(finish("Q", "").record(), 0).proposal.note,
              "PP1 Aug 1 PEN 1m70y T: finish Q, no plain place");
}

TEST(Rules, AheadAtTheFirstCall) {
    // Only the first call's position and margin vary; the lengths behind are blank throughout, so
    // the rule has to work from the margin.
    const auto first = [](std::string position, std::string margin) {
        return withLast(raceWith({std::move(position), "1", "1", "1"}, {"", "", "", ""},
                                 {std::move(margin), "1", "1", "1"}));
    };
    // Leading is not enough: the lead must be more than 1 length. A second place is "n" whatever
    // its margin, but a leader's blank margin or a blank position leaves the answer open.
    check({{"led by 1.25", first("1", "1.25"), kYes},
           {"led by exactly 1", first("1", "1"), kNo},
           {"second", first("2", "0.5"), kNo},
           {"led by an unknown margin", first("1", ""), kNone},
           {"no position", first("", "2"), kNone}},
          [](const HorseRecord& h) { return aheadAtFirstCallRule(h, 0); });
    EXPECT_EQ(aheadAtFirstCallRule(first("1", "1.25").record(), 0).proposal.note,
              "PP1 Aug 1 PEN 1m70y T: 1st call led by 1.25");
}

// Calls of PP1: positions and lengths behind.
RecordBuilder calls(std::vector<std::string> positions, std::vector<std::string> behind) {
    return withLast(raceWith(std::move(positions), std::move(behind)));
}

TEST(Rules, GainsOfFiveAndOfThree) {
    // The answer inside each Case is for a gain of 5, and the one paired with it is for a gain of
    // 3. Places and lengths are added: from 5th by 5 to 3rd by 2 is 2 + 3 = 5, and from 4th by 4
    // to 3rd by 2 is 1 + 2 = 3. Going from 9th by 12 to 4th by 6 gains 11 and still gets "n",
    // because it ends 6 behind.
    const std::vector<std::pair<Case, std::optional<std::string>>> cases = {
        {{"4 places and 6 lengths", calls({"6", "5", "3", "2"}, {"7", "5", "2", "1"}), kYes}, kYes},
        {{"exactly 5", calls({"5", "5", "5", "3"}, {"5", "5", "5", "2"}), kYes}, kYes},
        {{"exactly 4", calls({"4", "4", "4", "2"}, {"4", "4", "4", "2"}), kNo}, kYes},
        {{"exactly 3", calls({"4", "4", "4", "3"}, {"4", "4", "4", "2"}), kNo}, kYes},
        {{"a gain ending 6 behind", calls({"9", "9", "9", "4"}, {"12", "12", "12", "6"}), kNo},
         kNo},
        {{"no gain", calls({"3", "3", "3", "3"}, {"4", "4", "4", "4"}), kNo}, kNo},
        {{"a leader's blank lengths are 0", calls({"1", "1", "1", "1"}, {"", "", "", ""}), kNo},
         kNo},
        {{"a gain to the lead", calls({"5", "4", "1", "1"}, {"3", "2", "", ""}), kYes}, kYes},
        {{"blank lengths where it did not lead", calls({"3", "3", "3", "3"}, {"2", "", "2", "2"}),
          kNone},
         kNone},
        {{"a letter finish", calls({"6", "5", "3", "F"}, {"7", "5", "2", ""}), kNone}, kNone},
    };
    for (const auto& [c, three] : cases) {
        SCOPED_TRACE(c.what);
        const HorseRecord h = c.horse.record();
        // The same record is judged at both thresholds; the first ruling is kept because its note
        // is checked too.
        const Ruling five = gainRule(h, 0, 5);
        EXPECT_EQ(five.proposal.answer, c.answer) << five.proposal.note;
        EXPECT_EQ(gainRule(h, 0, 3).proposal.answer, three);
        EXPECT_LE(five.proposal.note.size(), 80u) << five.proposal.note;
    }
}

TEST(Rules, LengthsBehindAtTheCalls) {
    const auto two = [](const HorseRecord& h) { return closeAtTwoCallsRule(h, 0); };
    // Under 3 is strict and must hold at two calls or more. A leader's blank counts as 0 lengths,
    // so leading twice is enough. A blank at a call where the horse was not leading leaves it
    // open, even with three other calls at 1.
    check({{"one call under 3", calls({"3", "3", "3", "3"}, {"2.5", "3", "4", "5"}), kNo},
           {"two calls under 3", calls({"3", "3", "3", "3"}, {"2.99", "2", "8", "9"}), kYes},
           {"every call at exactly 3", calls({"3", "3", "3", "3"}, {"3", "3", "3", "3"}), kNo},
           {"led twice", calls({"1", "1", "5", "6"}, {"", "", "4", "7"}), kYes},
           {"a call without lengths", calls({"3", "3", "3", "3"}, {"1", "1", "", "1"}), kNone}},
          two);
    const auto contention = [](const HorseRecord& h) { return inContentionRule(h, 0); };
    // Two conditions hold together: at most 6 behind at each call, and a change of at most 2 from
    // one call to the next. So 0, 2, 4, 6 passes on both limits, while 1 to 3.25 fails with a
    // change of 2.25.
    check({{"6 behind throughout", calls({"5", "5", "5", "5"}, {"6", "6", "6", "6"}), kYes},
           {"6.01 behind once", calls({"5", "5", "5", "5"}, {"6", "6.01", "6", "6"}), kNo},
           {"changes of exactly 2", calls({"1", "2", "3", "4"}, {"", "2", "4", "6"}), kYes},
           {"a change of 2.25", calls({"2", "2", "3", "4"}, {"1", "3.25", "4", "5"}), kNo},
           {"a letter finish", calls({"2", "2", "3", "G"}, {"1", "1", "1", ""}), kNone}},
          contention);
    const auto any = [](const HorseRecord& h) { return closeAtAnyPointRule(h, 0); };
    // One call under 3 is enough here, wherever it comes, and leading at the first call counts as
    // 0 behind.
    check({{"under 3 at the finish", calls({"4", "4", "4", "3"}, {"3", "3", "3", "2.99"}), kYes},
           {"never under 3", calls({"4", "4", "4", "4"}, {"3", "3", "3", "3"}), kNo},
           {"led at the start", calls({"1", "4", "4", "4"}, {"", "5", "5", "5"}), kYes}},
          any);
    // The note lists all four calls in order, so that the user can check the count against the
    // figures.
    EXPECT_EQ(two(calls({"2", "2", "3", "6"}, {"1", "0.5", "2", "13.25"}).record()).proposal.note,
              "PP1 Aug 1 PEN 1m70y T: 2nd by 1, 2nd by 0.5, 3rd by 2, 6th by 13.25");
}

RecordBuilder prices(std::string today, std::string last) {
    PastRaceSpec race = raceWith({}, {});
    // The price is moved in first, and the type is then chosen from race.claimingPrice; last has
    // been moved from by that point and must not be read. A blank price makes the race type "A"
    // instead of a claimer.
    race.claimingPrice = std::move(last);
    race.type = race.claimingPrice.empty() ? "A" : "C";
    race.purse = "32000";
    RecordBuilder horse = withLast(race);
    horse.set(field::kClaimingPrice, std::move(today));
    return horse;
}

TEST(Rules, ClassDrops) {
    // The drop is measured against the last race's price: 12500 to 10000 is 2500 / 12500 = 20%.
    // Moderate runs from 20% up to but not including 40%, Large starts at 40%, and Any takes every
    // drop, even the 19.99% from 10000 to 8001. A missing price on either side leaves all three
    // open.
    const struct {
        const char* what;
        RecordBuilder horse;
        std::optional<std::string> moderate, any, large;
    } cases[] = {
        {"exactly 20%", prices("10000", "12500"), kYes, kYes, kNo},
        {"just under 40%", prices("6001", "10000"), kYes, kYes, kNo},
        {"exactly 40%", prices("9600", "16000"), kNo, kYes, kYes},
        {"just under 20%", prices("8001", "10000"), kNo, kYes, kNo},
        {"the same price", prices("10000", "10000"), kNo, kNo, kNo},
        {"up in class", prices("10000", "8000"), kNo, kNo, kNo},
        {"no claiming price today", prices("", "10000"), kNone, kNone, kNone},
        {"last race no claimer", prices("10000", ""), kNone, kNone, kNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const HorseRecord h = c.horse.record();
        EXPECT_EQ(classDropRule(h, 0, ClassDrop::Moderate).proposal.answer, c.moderate);
        EXPECT_EQ(classDropRule(h, 0, ClassDrop::Any).proposal.answer, c.any);
        EXPECT_EQ(classDropRule(h, 0, ClassDrop::Large).proposal.answer, c.large);
    }
    // Without a claiming price the last race is described by its kind and purse, so the user still
    // has something to compare.
    EXPECT_EQ(classDropRule(prices("10000", "").record(), 0, ClassDrop::Any).proposal.note,
              "your judgement: today Clm 10000 $18000, last race Alw $32000");
}

// PP1 on Aug 1 on turf, and the races before it: (date, surface).
RecordBuilder history(const std::vector<std::pair<std::string, std::string>>& races) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    // The place in the list is the index of the past race, so races must be given newest first.
    for (std::size_t r = 0; r < races.size(); ++r) {
        PastRaceSpec race = raceWith({}, {});
        race.date = races[r].first;
        race.surface = races[r].second;
        horse.past(static_cast<int>(r), race);
    }
    return horse;
}

TEST(Rules, DirtRaceBeforeTheLastTurfRaceAndTheRaceBeforeTheLast) {
    // The days count back from the turf race on August 1: July 4 is 28 days before and passes,
    // July 3 is 29 and does not. A second turf race in between is passed over, and the dirt race
    // on July 10 is found behind it. No earlier race means "n", but a date such as July 32 leaves
    // the answer open.
    check({{"dirt 28 days before", history({{"20250801", "T"}, {"20250704", "D"}}), kYes},
           {"dirt 29 days before", history({{"20250801", "T"}, {"20250703", "D"}}), kNo},
           {"inner dirt behind a turf race",
            history({{"20250801", "T"}, {"20250720", "T"}, {"20250710", "d"}}), kYes},
           {"only PP1", history({{"20250801", "T"}}), kNo},
           {"a date that is no date", history({{"20250801", "T"}, {"20250732", "D"}}), kNone}},
          dirtRaceWithin28Rule);
    // The result is an index from 0, so 2 is PP3.
    EXPECT_EQ(
        recentDirtRace(history({{"20250801", "T"}, {"20250720", "T"}, {"20250710", "d"}}).record()),
        2);
    EXPECT_FALSE(recentDirtRace(history({{"20250801", "T"}, {"20250703", "D"}}).record()));
    // A missing PP2 is a definite "n", whereas no past race at all, or a PP2 whose date cannot be
    // read, gives no answer.
    check({{"28 days between", history({{"20250801", "T"}, {"20250704", "D"}}), kYes},
           {"29 days between", history({{"20250801", "T"}, {"20250703", "D"}}), kNo},
           {"no PP2", history({{"20250801", "T"}}), kNo},
           {"no past race", RecordBuilder::horse("ELLA"), kNone},
           {"PP2 with no date", history({{"20250801", "T"}, {"2025", "D"}}), kNone}},
          secondLastWithin28Rule);
}

// PP1 and PP2 with the lengths behind at the four calls (positions all 3).
RecordBuilder lastTwo(std::vector<std::string> last, std::vector<std::string> before) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    // The horse is 3rd at every call, never the leader, so a blank length is an unknown and does
    // not count as 0.
    horse.past(0, raceWith({"3", "3", "3", "3"}, std::move(last)));
    PastRaceSpec pp2 = raceWith({"3", "3", "3", "3"}, std::move(before));
    pp2.date = "20250710";
    horse.past(1, pp2);
    return horse;
}

TEST(Rules, DecliningAndImproving) {
    // Declining needs PP1 at least as far back as PP2 at each of the first three calls, and more
    // than 1 length further back at the finish: 7.01 - 6 = 1.01 passes, 7 - 6 = 1 does not. Being
    // 3.9 against 4 at the first call is enough to fail, although the finish is 3 worse.
    check({{"as far back and 1.01 more at the finish",
            lastTwo({"4", "4", "5", "7.01"}, {"4", "4", "4", "6"}), kYes},
           {"closer at the first call", lastTwo({"3.9", "4", "5", "9"}, {"4", "4", "4", "6"}), kNo},
           {"exactly 1 more at the finish", lastTwo({"4", "4", "5", "7"}, {"4", "4", "4", "6"}),
            kNo},
           {"no PP2", calls({"3", "3", "3", "3"}, {"4", "4", "4", "7"}), kNone}},
          decliningRule);
    // Improving needs three calls in a row at which PP1 is more than 1 length closer than PP2 and
    // no more than 6 behind. The lengths 3, 8, 3, 3 against 5s have three closer calls, but the 8
    // breaks the run. With 9s in PP2, 6.5 is closer yet too far back, while 6 still counts.
    check({{"first three calls 1.1 closer",
            lastTwo({"3.9", "3.9", "3.9", "9"}, {"5", "5", "5", "5"}), kYes},
           {"last three calls closer", lastTwo({"9", "3", "3", "3"}, {"5", "5", "5", "5"}), kYes},
           {"exactly 1 closer", lastTwo({"4", "4", "4", "4"}, {"5", "5", "5", "5"}), kNo},
           {"no three in a row", lastTwo({"3", "8", "3", "3"}, {"5", "5", "5", "5"}), kNo},
           {"closer but beyond 6", lastTwo({"6.5", "6.5", "6.5", "6.5"}, {"9", "9", "9", "9"}),
            kNo},
           {"closer and exactly 6", lastTwo({"6", "6", "6", "6"}, {"9", "9", "9", "9"}), kYes},
           {"PP2 without lengths", lastTwo({"3", "3", "3", "3"}, {"5", "", "5", "5"}), kNone}},
          improvingRule);
}

// Past races at these distances, each with its own figures.
RecordBuilder distances(const std::vector<std::string>& yards) {
    RecordBuilder horse = RecordBuilder::horse("ELLA");
    for (std::size_t r = 0; r < yards.size(); ++r) {
        // All the races share these figures, so differing results come from the distance alone.
        // The filled fractions are those at 2, 4, 6 and 8 furlongs.
        PastRaceSpec race = raceWith({"3", "2", "1", "2"}, {"4", "2.5", "", "0.75"});
        race.distance = yards[r];
        race.fractions = {"22.10", "", "47.08", "", "71.10", "", "96.35"};
        race.finalTime = "101.55";
        horse.past(static_cast<int>(r), race);
    }
    return horse;
}

TEST(Rules, TheRaceToRate) {
    // PP1 7 1/2f (no code), PP2 4 1/2f (code 1), PP3 6f, PP4 a mile, PP5 about 6f.
    const HorseRecord h = distances({"1650", "990", "1320", "1760", "-1320"}).record();
    // One flag for each past race, by the same index the rules use; a race whose flag is set is
    // not offered again.
    std::vector<bool> rated(kPastRaces, false);
    // PP1 is skipped because its distance has no code, and PP2 is skipped although its 4 1/2
    // furlongs have code 1, which leaves index 2, PP3.
    EXPECT_EQ(nextRatedRace(h, rated), 2);
    EXPECT_EQ(ratedDistanceRule(h, 2).proposal.answer, "4");
    rated[2] = true;
    EXPECT_FALSE(nextRatedRace(h, rated)) << "PP4 is not among the three newest";
    EXPECT_EQ(anotherRatedRaceRule(h, rated).proposal.answer, "n");
    EXPECT_EQ(ratedRaceOfCode(h, rated, 7), 3) << "a code typed reaches all past races";
    // PP5 is also 6 furlongs, but its distance is negative, an "about" distance, and so does not
    // match code 4.
    EXPECT_FALSE(ratedRaceOfCode(h, rated, 4)) << "PP3 is rated";
    // PP2 has code 1 and is not rated yet, and still it is not found: that distance cannot be
    // rated even when its code is typed.
    EXPECT_FALSE(ratedRaceOfCode(h, rated, 1));
    EXPECT_FALSE(ratedDistanceRule(h, std::nullopt).proposal.answer);
    // Freeing PP3 turns the answer back to "y", which shows that the flags alone decided it.
    rated[2] = false;
    EXPECT_EQ(anotherRatedRaceRule(h, rated).proposal.answer, "y");
}

TEST(Rules, TimesAndLengthsOfTheRatedRace) {
    const HorseRecord h = distances({"1320", "1830", "2200", "1100"}).record();
    // The last argument of the rules for second times and lengths is the distance code. It picks
    // the source: for code 4 the final time and the finish, for code 8 the time at 6 furlongs and
    // the second call, for code 11 the time at 8 furlongs. The digit after the point counts
    // fifths, so 101.55 is 101 and 2.75 fifths, rounded to "101.3".
    const struct {
        const char* what;
        std::function<Ruling()> rule;
        std::optional<std::string> answer;
    } cases[] = {
        {"4f", [&] { return firstTimeRule(h, 0); }, "47.0"},
        {"final time of a sprint", [&] { return secondTimeRule(h, 0, 4); }, "101.3"},
        {"6f of a mile and 70", [&] { return secondTimeRule(h, 1, 8); }, "71.1"},
        {"8f of 1 1/4 miles", [&] { return secondTimeRule(h, 2, 11); }, "96.2"},
        {"at 4f in a sprint: the second call", [&] { return lengthsAt4Rule(h, 0, 4); }, "2.5"},
        {"at 4f in a route: the first call", [&] { return lengthsAt4Rule(h, 1, 8); }, "4"},
        {"a 5-furlong race has no call at 4f", [&] { return lengthsAt4Rule(h, 3, 2); }, kNone},
        {"a sprint's second lengths: the finish", [&] { return secondLengthsRule(h, 0, 4); },
         "0.75"},
        {"a route's second lengths: the second call", [&] { return secondLengthsRule(h, 1, 8); },
         "2.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Ruling ruling = c.rule();
        EXPECT_EQ(ruling.proposal.answer, c.answer) << ruling.proposal.note;
        EXPECT_LE(ruling.proposal.note.size(), 80u);
    }
    EXPECT_EQ(firstTimeRule(h, 0).proposal.note,
              "PP1 Aug 1 PEN 6f T: leader at 4f 47.08 = 47.0 (nearest fifth)");
    // The half is the single byte \xAB, so it adds one to the note's size.
    EXPECT_EQ(lengthsAt4Rule(h, 3, 2).proposal.note,
              "a 5 and 5\xAB furlong race has no call at 4f: your judgement");
}

TEST(Rules, TimesAtTheEdgesOfAFifth) {
    // Index 2 of the fractions is the time at 4 furlongs, the only figure this race has.
    const auto at4 = [](std::string time) {
        PastRaceSpec race = raceWith({}, {});
        race.fractions[2] = std::move(time);
        return firstTimeRule(withLast(race).record(), 0).proposal.answer;
    };
    // A fifth is 20 hundredths, so .10 is exactly half of one and goes up. At .90 the rounding
    // reaches five fifths and carries into the next second.
    EXPECT_EQ(at4("47.10"), "47.1");
    EXPECT_EQ(at4("47.90"), "48.0");
    EXPECT_EQ(at4("47.08"), "47.0");
    EXPECT_EQ(at4(""), kNone);
    EXPECT_EQ(at4("900.00"), kNone) << "no race's time";
    EXPECT_EQ(at4("0"), kNone);
}

TEST(Rules, EarlySpeed) {
    RecordBuilder four = RecordBuilder::horse("ELLA");
    // Position and lengths behind at the first call of each race. The blank belongs to a leader
    // and counts as 0, so within 2 lengths are the first (2) and the last (0), while 2.01 just
    // misses.
    const std::vector<std::pair<std::string, std::string>> firstCalls = {
        {"3", "2"}, {"4", "2.01"}, {"5", "5"}, {"1", ""}};
    for (std::size_t r = 0; r < firstCalls.size(); ++r)
        four.past(static_cast<int>(r),
                  raceWith({firstCalls[r].first, "", "", ""}, {firstCalls[r].second, "", "", ""}));
    RecordBuilder three = RecordBuilder::horse("ELLA");
    const std::vector<std::string> lengths = {"2", "3", "6"};
    for (std::size_t r = 0; r < lengths.size(); ++r)
        three.past(static_cast<int>(r), raceWith({"4", "", "", ""}, {lengths[r], "", "", ""}));
    // At least half of the races must be within the limit: 2 of 4 passes and 1 of 3 does not. At a
    // limit of 5 the three races pass with 2 and 3, and the four all pass, the 5 itself included.
    check({{"two of four within 2, the leader's blank included", four, kYes},
           {"one of three within 2", three, kNo},
           {"no past race", RecordBuilder::horse("ELLA"), kNone}},
          [](const HorseRecord& h) { return earlySpeedRule(h, 2); });
    check({{"four of four within 5", four, kYes},
           {"two of three within 5", three, kYes},
           {"no past race", RecordBuilder::horse("ELLA"), kNone}},
          [](const HorseRecord& h) { return earlySpeedRule(h, 5); });
}

}  // namespace
}  // namespace furlo::datafile
