// The form-points stage: a Big Win earns 4 Form Points, an Improving Horse 2.
#pragma once

namespace furlo {

class Console;
struct RaceCard;

void awardFormPoints(Console& console, RaceCard& card);

}  // namespace furlo
