// The Ability Points scale: the figures of one rated race become 0 to 26 points.
#pragma once

#include <cstdint>

namespace furlo {

class Console;
struct RaceCard;

struct RatedRace {
    float leadersFourFurlongTime = 0;  // decimal seconds
    float leadersSplit = 0;            // decimal seconds, per two furlongs
    float lengthsBehindAtFour = 0;     // as typed
    float lengthsGained = 0;           // per two furlongs; negative for ground lost
};

// The points of one rated race, without showing or storing anything.
std::int16_t abilityPointsFor(const RatedRace& race);

// Computes, stores in the horse's current slot and shows the race's points.
void scoreRatedRace(Console& console, RaceCard& card, const RatedRace& race);

// Puts slots 1 to the rated-race count of the horse in progress in descending order.
void orderAbilityPoints(RaceCard& card);

}  // namespace furlo
