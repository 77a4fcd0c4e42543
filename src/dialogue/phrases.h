// The phrases of the dialogue that several stages share: its colours, the
// key pause, capitals for names, and the distance menu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/colours.h"

namespace furlo {

class Console;

// The dialogue colour, yellow on black.
inline constexpr int kDialogueForeground = pc::Yellow;
inline constexpr int kDialogueBackground = pc::Black;

inline constexpr std::string_view kPressAnyKey = "Press any key when you are ready to continue...";

// Small letters a-z in capitals; every other byte as it is.
std::string toUpper(std::string_view text);

// Two empty lines, the key prompt at column 18, a line end, and a key taken
// and discarded.
void keyPause(Console& console);

// The menu's words for a distance code ("6 furlongs"); empty off the menu.
std::string_view distanceName(std::int16_t code);

// The six-line distance menu, each line from column 20, with a line end after each.
void printDistanceMenu(Console& console);

}  // namespace furlo
