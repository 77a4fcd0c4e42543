// The program's one control loop: title, frame, track and date, the races of
// the day's card and the horses of each race, then the farewell screen.
#pragma once

#include <string_view>

namespace furlo {

class Console;
struct RaceCard;

// Runs the whole dialogue; ends by throwing ProgramEnd (status 0 after the farewell).
// A `titleNotice` stands under the title screen's key prompt.
[[noreturn]] void runFurlomatic(Console& console, RaceCard& card,
                                std::string_view titleNotice = {});

}  // namespace furlo
