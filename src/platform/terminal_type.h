// Whether a terminal type can show the screen at all, asked of terminfo
// before anything is sent to the terminal.
#pragma once

#include <optional>
#include <string>

namespace furlo {

// What keeps the terminal type (TERM's value, nullptr when unset) from
// showing the screen, as a line for stderr that suggests a way out; nothing
// when it can.
std::optional<std::string> terminalTypeTrouble(const char* type);

}  // namespace furlo
