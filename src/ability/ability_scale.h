// The Ability Points scale: the figures of one rated race become 0 to 26 points.
// Every figure is binary32; each step is worked in double from binary32 operands
// and constants and rounded to binary32 once, as it is stored (toBinary32).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace furlo {

class Console;
struct RaceCard;

struct RatedRace {
    float leadersFourFurlongTime = 0;  // decimal seconds
    float leadersSplit = 0;            // decimal seconds, per two furlongs
    float lengthsBehindAtFour = 0;     // as typed
    float lengthsGained = 0;           // per two furlongs; negative for ground lost
};

// Stores a step's double result as binary32: round to nearest, and infinite
// where binary32 overflows (spelt out, so that no conversion goes out of range).
inline float toBinary32(double x) {
    // Half a unit in the last place above the largest binary32: from here on
    // the rounding goes to infinity.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (x >= kOverflow) return std::numeric_limits<float>::infinity();
    if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// The rounded loss for ground lost (halves to even, clamped to the 16-bit
// range), 0 to 6 for a gain; a gain between two bands takes the lower band's
// class, and lengths that are no number count as no gain.
std::int16_t gainClass(float lengthsGained);

// The leader's time plus a fifth of a second for each length behind.
float horsesFourFurlongTime(float lengthsBehind, float leadersFourFurlongTime);

// 0 below 47 seconds, one more for each whole second, 9 from 55 on; a time
// that is no number counts as the slowest.
std::int16_t earlyPaceClass(float horsesFourFurlongTime);

// The split less a fifth for each gain class step, plus a fifth for each
// early-pace class step.
float adjustedSplit(float leadersSplit, std::int16_t gainClass, std::int16_t earlyPaceClass);

// 0 above 27.9, 26 at or below 22.9, one point per fifth of a second between;
// a split that is no number earns 0.
std::int16_t pointsForAdjustedSplit(float adjustedSplit);

// The points of one rated race, without showing or storing anything.
std::int16_t abilityPointsFor(const RatedRace& race);

// Computes, stores in the horse's current slot and shows the race's points.
void scoreRatedRace(Console& console, RaceCard& card, const RatedRace& race);

// Puts slots 1 to the rated-race count of the horse in progress in descending order.
void orderAbilityPoints(RaceCard& card);

}  // namespace furlo
