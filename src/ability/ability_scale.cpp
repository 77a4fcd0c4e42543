/*
 * Scores one rated race from 0 to 26 Ability Points, then stores and prints the result. The
 * lengths gained and the horse's own four-furlong time each become a small class; the two classes
 * shift the leader's split by fifths, and the adjusted split is looked up in a descending table. A
 * separate step sorts the current horse's points, highest first.
 */
#include "ability/ability_scale.h"

#include <array>
#include <cstddef>
#include <utility>

#include "console/console.h"
#include "card/race_card.h"

namespace furlo {

namespace {

// The binary32 value nearest 0.2, widened, so it is slightly above 0.2; a plain double 0.2 could
// round a sum differently at a class or table edge.
constexpr double kFifth = double(0.2f);

// Written out rather than stepped down by 0.2, so that each is the binary32
// value nearest to its decimal. The index of the first one exceeded is the points.
constexpr std::array<float, 26> kThresholds{
    27.9f, 27.7f, 27.5f, 27.3f, 27.1f, 26.9f, 26.7f, 26.5f, 26.3f, 26.1f, 25.9f, 25.7f, 25.5f,
    25.3f, 25.1f, 24.9f, 24.7f, 24.5f, 24.3f, 24.1f, 23.9f, 23.7f, 23.5f, 23.3f, 23.1f, 22.9f,
};

constexpr int kResultColumn = 15;

}  // namespace

std::int16_t gainClass(float x) {
    // NaN fails every comparison below and would otherwise score 6.
    if (std::isnan(x)) return 0;
    if (x < 0.0f) {
        const double rounded = std::nearbyint(double(x));  // halves to even
        // Clamped before the cast, since converting an out-of-range double to an integer is
        // undefined.
        if (rounded < -32768.0) return -32768;
        return static_cast<std::int16_t>(rounded);
    }
    if (x < 1.0f) return 0;
    if (x < 2.0f) return 1;
    if (x < 3.0f) return 2;
    if (x < 5.0f) return 3;
    if (x < 6.5f) return 4;
    if (x < 7.5f) return 5;
    return 6;
}

float horsesFourFurlongTime(float lengthsBehind, float leadersFourFurlongTime) {
    return toBinary32(kFifth * double(lengthsBehind) + double(leadersFourFurlongTime));
}

std::int16_t earlyPaceClass(float h) {
    if (h < 47.0f) return 0;
    if (h < 48.0f) return 1;
    if (h < 49.0f) return 2;
    if (h < 50.0f) return 3;
    if (h < 51.0f) return 4;
    if (h < 52.0f) return 5;
    if (h < 53.0f) return 6;
    if (h < 54.0f) return 7;
    if (h < 55.0f) return 8;
    return 9;  // NaN too
}

// A gain lowers the split and a slow early pace raises it: 25.0 with gain 3 and pace 2 gives about
// 24.8, worth 16 points.
float adjustedSplit(float leadersSplit, std::int16_t gain, std::int16_t earlyPace) {
    return toBinary32(double(leadersSplit) - kFifth * double(gain) + kFifth * double(earlyPace));
}

std::int16_t pointsForAdjustedSplit(float a) {
    // Without this, NaN would exceed no threshold and earn the full 26.
    if (std::isnan(a)) return 0;
    for (std::size_t i = 0; i < kThresholds.size(); ++i)
        if (a > kThresholds[i]) return static_cast<std::int16_t>(i);
    return static_cast<std::int16_t>(kThresholds.size());
}

std::int16_t abilityPointsFor(const RatedRace& race) {
    const std::int16_t gain = gainClass(race.lengthsGained);
    const float h = horsesFourFurlongTime(race.lengthsBehindAtFour, race.leadersFourFurlongTime);
    const std::int16_t earlyPace = earlyPaceClass(h);
    const float a = adjustedSplit(race.leadersSplit, gain, earlyPace);
    return pointsForAdjustedSplit(a);
}

void scoreRatedRace(Console& console, RaceCard& card, const RatedRace& race) {
    const std::int16_t points = abilityPointsFor(race);
    card.horse.currentAbilityPoints = points;
    // Receives only the card, so the points must already be in it.
    storeRatedRace(card);

    console.endLine();
    console.moveToColumn(kResultColumn);
    console.printText("Ability Points for ");
    console.printText(card.currentRow().name);
    console.printText(" for that race =");
    console.pause(2);
    console.printInteger(points);
    console.endLine();
    console.endLine();
    console.endLine();
}

// Bubble sort, descending. Slots from the last swap onward are settled, so the next pass stops
// there; a pass without swaps ends the loop.
void orderAbilityPoints(RaceCard& card) {
    if (card.horseCount < 1) return;
    auto& slots = card.currentRow().abilityPoints;
    int n = card.ratedRaceCount < kMaxRatedRaces ? card.ratedRaceCount : kMaxRatedRaces;
    while (n > 1) {
        int last = 0;
        for (int j = 1; j <= n - 1; ++j) {
            std::int16_t& here = slots[static_cast<std::size_t>(j - 1)];
            std::int16_t& next = slots[static_cast<std::size_t>(j)];
            if (here < next) {
                std::swap(here, next);
                last = j;
            }
        }
        n = last;
    }
}

}  // namespace furlo
