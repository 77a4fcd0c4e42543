// The results table of a race on the screen.
#pragma once

#include <string_view>

namespace furlo {

class Console;
struct RaceCard;
struct HorseEntry;
enum class OutputTarget;

void showResultsTable(Console& console, const RaceCard& card);

// The three heading lines and one horse line, shared with the printed report.
// Each starts at column 15 of `target` and ends its line.
void printResultsHeadings(Console& console, OutputTarget target);
void printResultsLine(Console& console, OutputTarget target, const HorseEntry& row);

}  // namespace furlo
