/*
 * Supplies wording and layout that the stages of the dialogue share. The distance menu and
 * distanceName both read kDistanceNames at code - 1, so moving an entry changes what a typed code
 * means.
 */
#include "dialogue/phrases.h"

#include <array>

#include "console/console.h"

namespace furlo {

std::string toUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

void keyPause(Console& console) {
    console.endLine();
    console.endLine();
    console.moveToColumn(18);
    console.printText(kPressAnyKey);
    console.endLine();
    console.waitForKey();
}

namespace {

constexpr std::array<std::string_view, 12> kDistanceNames = {
    "4 1/2 furlongs", "5 furlongs",  "5 1/2 furlongs", "6 furlongs",
    "6 1/2 furlongs", "7 furlongs",  "1 mile",         "1 mile 70 yds.",
    "1 1/16 miles",   "1 1/8 miles", "1 1/4 miles",    "1 1/2 miles",
};

// "7>  1 mile": the code right-aligned in two columns, where it stands second on a row.
std::string menuItem(int code) {
    // The code is not checked here, unlike in distanceName; it must be 1 to 12.
    return (code < 10 ? " " : "") + std::to_string(code) + ">  " +
           std::string(kDistanceNames[static_cast<std::size_t>(code - 1)]);
}

}  // namespace

std::string_view distanceName(std::int16_t code) {
    if (code < 1 || code > static_cast<int>(kDistanceNames.size())) return {};
    return kDistanceNames[static_cast<std::size_t>(code - 1)];
}

void printDistanceMenu(Console& console) {
    constexpr int kRows = 6;
    constexpr std::size_t kSecondColumn = 25;  // where the second item's code field begins
    for (int code = 1; code <= kRows; ++code) {
        // Codes 1 to 6 have one digit, so their padding blank is dropped and the digit itself
        // stands at column 20.
        std::string line = menuItem(code).substr(1);
        // The longest first item has 18 characters, so this pads and cuts nothing.
        line.resize(kSecondColumn, ' ');
        line += menuItem(code + kRows);
        console.moveToColumn(20);
        console.printText(line);
        console.endLine();
    }
}

}  // namespace furlo
