// The rated-race dialogue and the conversion of times typed in seconds and fifths.
#pragma once

#include <cstdint>

#include "ability/ability_scale.h"

namespace furlo {

class Console;
struct RaceCard;

// Rates one past race of the horse in progress after another, until the user
// declines another. The question area still shows the last race on return.
void rateAbility(Console& console, RaceCard& card);

// 46.3 (46 and 3/5 seconds) becomes 46.6 decimal seconds.
float toDecimalSeconds(float secondsAndFifths);

// Ground made up between the two calls: a loss counts in full, a gain only
// within 8 lengths of the leader.
float lengthsGained(float behindAtFour, float behindAtSecondCall);

// The figures of one rated race of distance code 2 to 11 from its four answers
// (times in seconds and fifths): a sprint's final time brought to six
// furlongs, split and gain per two furlongs.
RatedRace ratedRaceFigures(std::int16_t code, float timeAtFour, float secondTime,
                           float behindAtFour, float behindAtSecondCall);

}  // namespace furlo
