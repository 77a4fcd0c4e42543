/*
 * Builds the text of a small data file in memory: three horse records, each made with a
 * RecordBuilder, then joined with CR LF line ends. Past races are filled in as PastRaceSpec values
 * and attached by index, newest first.
 */
#include "datafile/day_file.h"

#include <utility>
#include <vector>

#include "datafile/record_builder.h"
#include "datafile/rules.h"

namespace furlo::datafile::test {

namespace {

// Sets what the past races have in common; margins, fractions and the final time stay unset for
// the caller to add.
PastRaceSpec pastRace(std::string date, std::string yards, std::string surface,
                      std::vector<std::string> positions, std::vector<std::string> behind) {
    PastRaceSpec race;
    race.date = std::move(date);
    race.distance = std::move(yards);
    race.surface = std::move(surface);
    race.positions = std::move(positions);
    race.behind = std::move(behind);
    race.claimingPrice = "12500";
    race.purse = "20000";
    return race;
}

}  // namespace

std::string threeHorseDay() {
    RecordBuilder alpha = RecordBuilder::horse("ALPHA", 1, 1);
    // The days since the last race must agree with the dates: BRAVO's last race is 19 days before
    // ALPHA's, and 40 - 21 = 19, so both lead to the same race day.
    alpha.set(field::kDaysSinceLast, "21");
    PastRaceSpec pp1 =
        pastRace("20250731", "1760", "D", {"2", "2", "1", "1"}, {"1", "0.5", "", ""});
    // Margins complement the lengths behind: where the horse is first, behind is empty and the
    // margin is given, elsewhere the reverse. Races never led set no margins.
    pp1.margins = {"", "", "1", "3.25"};
    pp1.fractions = {"23.00", "", "47.08", "", "71.90", "", "97.00"};
    pp1.finalTime = "97.55";
    PastRaceSpec pp2 = pastRace("20250717", "1320", "D", {"3", "2", "1", "1"}, {"2", "1", "", ""});
    pp2.margins = {"", "", "1", "4"};
    pp2.fractions = {"22.40", "", "45.10", "", "", "", ""};
    pp2.finalTime = "71.10";
    PastRaceSpec pp3 =
        pastRace("20250620", "1100", "D", {"4", "4", "3", "2"}, {"3", "3", "2", "1"});
    pp3.fractions = {"22.00", "", "45.90", "", "", "", ""};
    pp3.finalTime = "58.40";
    alpha.past(0, pp1).past(1, pp2).past(2, pp3);

    RecordBuilder bravo = RecordBuilder::horse("BRAVO", 1, 2);
    PastRaceSpec last =
        pastRace("20250712", "1320", "D", {"6", "6", "6", "6"}, {"9", "9", "9", "9.5"});
    last.fractions = {"22.20", "", "45.30", "", "", "", ""};
    last.finalTime = "70.90";
    bravo.set(field::kDaysSinceLast, "40").past(0, last);

    // No past races and no days since the last one, the case of a horse without a record.
    RecordBuilder charlie = RecordBuilder::horse("CHARLIE", 1, 3);
    return fileOf({alpha.line(), bravo.line(), charlie.line()}, "\r\n");
}

}  // namespace furlo::datafile::test
