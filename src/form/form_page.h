// What the pages of the form interview and of the form-points stage share.
#pragma once

#include <initializer_list>
#include <string_view>

namespace furlo {

class Console;

inline constexpr int kFormTextColumn = 10;

// One line of text at column 10, then a line end.
void printFormLine(Console& console, std::string_view text);

// "race than it did in the race before?  " at column 10, followed on the same
// line by the green note that `noteStart` begins and the `rest` of its lines
// continue; the dialogue colour comes back after the last.
void printComparisonNote(Console& console, std::string_view noteStart,
                         std::initializer_list<std::string_view> rest);

}  // namespace furlo
