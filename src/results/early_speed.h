// Early Speed Points for a rated horse, and the storing of the finished horse.
#pragma once

namespace furlo {

class Console;
struct RaceCard;

void scoreEarlySpeed(Console& console, RaceCard& card);

}  // namespace furlo
