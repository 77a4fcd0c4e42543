// A word as a POSIX shell needs it typed, for the commands the program
// suggests on stderr: a path of plain characters as it is, any other quoted,
// and control characters and bytes that are not UTF-8 written visibly
// ($'\n', $'\xff'), so that nothing on the line moves the terminal.
#pragma once

#include <string>
#include <string_view>

namespace furlo {

std::string shellWord(std::string_view word);

}  // namespace furlo
