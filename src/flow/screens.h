// The fixed screens of the run: the title screen with its wait for a key, the
// header and version strips that frame the question area, and the farewell.
#pragma once

#include <string_view>

namespace furlo {

class Console;

// The program's version, as the build's project names it.
inline constexpr std::string_view kVersion = FURLOMATIC_VERSION;

// Draws the title on the cleared screen and waits for a key, which is discarded.
// A `notice` is centred on row 24, under the key prompt, in light grey.
void showTitleScreen(Console& console, std::string_view notice = {});
// Rows 1-3 and 21-23; drawn once, on the cleared screen before the question area.
void drawHeaderStrip(Console& console);
void drawVersionStrip(Console& console);
// Gives printing the whole screen back, clears it and leaves the thanks line on it.
void showFarewell(Console& console);

}  // namespace furlo
