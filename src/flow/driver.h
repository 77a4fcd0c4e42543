// The program's one control loop: title, frame, track and date, the races of
// the day's card and the horses of each race, then the farewell screen.
#pragma once

#include <functional>
#include <string_view>

namespace furlo {

class Console;
struct RaceCard;

// Told the race card as each race's results table shows it: a race completed.
using ResultsShown = std::function<void(const RaceCard&)>;

// Runs the whole dialogue; ends by throwing ProgramEnd (status 0 after the farewell).
// A `titleNotice` stands under the title screen's key prompt.
[[noreturn]] void runFurlomatic(Console& console, RaceCard& card, std::string_view titleNotice = {},
                                const ResultsShown& resultsShown = {});

}  // namespace furlo
