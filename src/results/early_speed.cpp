#include "results/early_speed.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"

namespace furlo {

namespace {

enum class EarlySpeedLevel { High, Medium, None };

constexpr std::string_view kCallQuestion =
    "call in at least half of the races shown in the past performances (y/n)";

// Races longer than a mile are not scored: early speed only counts up to a mile.
bool isScored(DistanceCode distance) { return distance <= 7; }

std::int16_t pointsFor(DistanceCode distance, EarlySpeedLevel level) {
    if (!isScored(distance) || level == EarlySpeedLevel::None) return 0;
    // Codes below 1 are no distance on the menu; they count as sprints.
    const bool sprint = distance <= 5;
    if (level == EarlySpeedLevel::High) return sprint ? 6 : 4;
    return sprint ? 3 : 2;
}

// Name and lengths are separate items, so a long name pushes the rest of the
// sentence to the next row by the fit rule.
bool askWithin(Console& console, const std::string& name, std::string_view lengths) {
    console.moveToColumn(5);
    console.printText("Has ");
    console.printText(name);
    console.printText(lengths);
    console.endLine();
    console.moveToColumn(5);
    return console.askYesNo(kCallQuestion, 'y', 'Y');
}

EarlySpeedLevel askLevel(Console& console, const std::string& name) {
    if (askWithin(console, name, " been within 2 lengths of the lead at the first"))
        return EarlySpeedLevel::High;
    console.endLine();
    if (askWithin(console, name, " been within 5 lengths of the lead at the first"))
        return EarlySpeedLevel::Medium;
    return EarlySpeedLevel::None;
}

}  // namespace

void scoreEarlySpeed(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    card.horse.earlySpeedPoints = 0;
    if (isScored(card.distance)) {
        const EarlySpeedLevel level = askLevel(console, name);
        card.horse.earlySpeedPoints = pointsFor(card.distance, level);
        console.endLine();
        console.moveToColumn(10);
        console.printText("Early Speed Points for ");
        console.printText(name);
        console.printText(" =");
        console.printInteger(card.horse.earlySpeedPoints);
        console.endLine();
        console.endLine();
    }
    // A long race still brings the horse's Form Points and code into its row.
    storeFinishedHorse(card);
    if (!isScored(card.distance))
        console.hint("A race longer than a mile scores no Early Speed Points: 0 for every horse.");
    console.moveToColumn(18);
    console.printText(kPressAnyKey);
    console.endLine();
    console.waitForKey();
}

}  // namespace furlo
