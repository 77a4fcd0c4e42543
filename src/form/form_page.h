// What the pages of the form interview and of the form-points stage share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace furlo {

class Console;
struct InterviewMemory;

inline constexpr int kFormTextColumn = 10;

// One line of text at column 10, then a line end.
void printFormLine(Console& console, std::string_view text);

// Question 21: asked with the text answer kept, for the form-points stage may
// need it again.
void askSecondToLastRace(Console& console, const std::string& name, InterviewMemory& memory);
// The kept answer said the two races were not within 28 days.
bool secondToLastRaceWasApart(const InterviewMemory& memory);

// "race than it did in the race before?  " at column 10, followed on the same
// line by the green note that `noteStart` begins and the `rest` of its lines
// continue; the dialogue colour comes back after the last.
void printComparisonNote(Console& console, std::string_view noteStart,
                         std::initializer_list<std::string_view> rest);

}  // namespace furlo
