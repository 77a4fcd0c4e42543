// A word as a POSIX shell needs it typed: a word of plain characters as it is,
// any other quoted, and control characters and bytes that are not UTF-8 written
// visibly inside $'...' ($'\n', $'\xff'), so that nothing on the line moves the
// terminal. The commands the program suggests on stderr and the results' CSV
// cells both write their words so.
#pragma once

#include <string>
#include <string_view>

namespace furlo {

// How $'...' spells the controls that have a letter of their own beyond \n \t
// \r: the hints keep to \x escapes, which every shell with $'...' reads; the
// cells name them as bash's printf %q does (\a \b \v \f, and \E for Escape).
enum class ShellEscapes { Hex, Named };

std::string shellWord(std::string_view word, ShellEscapes escapes = ShellEscapes::Hex);

// Whether shellWord writes `word` in $'...': a control character (C0, DEL, C1)
// or a byte that is not UTF-8.
bool hasShellEscapes(std::string_view word);

}  // namespace furlo
