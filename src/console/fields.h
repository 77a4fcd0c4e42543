// Field patterns of formatted output: a string field is a backslash, k blanks
// and a backslash (k + 2 wide); a digit field is a run of '#'. The text before
// the first field is kept, then the value in the field, then the rest of the
// pattern as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace furlo {

std::string formatText(std::string_view pattern, std::string_view text);
std::string formatInteger(std::string_view pattern, std::int16_t value);

}  // namespace furlo
