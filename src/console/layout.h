// The rules that place printed items on a line, the same for the screen and
// the printer: each keeps its own column. `Line` offers column() (81 in the
// deferred-wrap state), write(bytes) and lineEnd().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace furlo::layout {

// The fit rule: an item that does not fit in what is left of a started line
// begins on the next one. An empty item never ends a line.
template <typename Line>
void printItem(Line& line, std::string_view item) {
    const int col = line.column();
    const int left = col > Screen::kCols ? 0 : Screen::kCols + 1 - col;
    if (col != 1 && item.size() > static_cast<std::size_t>(left)) line.lineEnd();
    line.write(item);
}

// A sign position, the digits, a trailing blank.
inline std::string integerItem(std::int16_t value) {
    std::string item = value < 0 ? "" : " ";
    item += std::to_string(value);
    item += ' ';
    return item;
}

// Blanks up to column n of this line, or of the next when the line is past it.
template <typename Line>
void moveToColumn(Line& line, int column) {
    if (column < 1) column = 1;
    const int wanted = (column - 1) % Screen::kCols + 1;
    if (line.column() > wanted) line.lineEnd();
    static constexpr std::string_view kBlanks =
        "                                                                                ";
    if (const int col = line.column(); col < wanted)
        line.write(kBlanks.substr(0, static_cast<std::size_t>(wanted - col)));
}

}  // namespace furlo::layout
