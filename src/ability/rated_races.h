// The rated-race dialogue and the conversion of times typed in seconds and fifths.
#pragma once

namespace furlo {

class Console;
struct RaceCard;

// Rates one past race of the horse in progress after another, until the user
// declines another. The question area still shows the last race on return.
void rateAbility(Console& console, RaceCard& card);

// 46.3 (46 and 3/5 seconds) becomes 46.6 decimal seconds.
float toDecimalSeconds(float secondsAndFifths);

}  // namespace furlo
