// The PC text-mode palette by name. Backgrounds above 7 show as the number
// minus 8; foregrounds 16-31 are the same colours blinking.
#pragma once

namespace furlo::pc {

enum Colour : int {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGrey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    BrightWhite = 15,
};

}  // namespace furlo::pc
