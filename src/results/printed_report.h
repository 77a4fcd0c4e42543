// The print question and the printed report of a race.
#pragma once

namespace furlo {

class Console;
struct RaceCard;

void printReport(Console& console, const RaceCard& card);

}  // namespace furlo
