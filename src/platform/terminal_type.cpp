/*
 * Asks terminfo about a type in three steps, unset, unknown, then lacking cursor addressing, and
 * returns the first trouble as a line.
 */
#include "platform/terminal_type.h"

#include <unistd.h>

// Last: both define macros with common names (term.h one per capability).
#include <curses.h>
#include <term.h>

namespace furlo {

std::optional<std::string> terminalTypeTrouble(const char* type) {
    const std::string advice =
        "; use a terminal that can place the cursor, with TERM set to its type "
        "(for instance TERM=xterm-256color)";
    if (type == nullptr || *type == '\0')
        return "furlomatic: TERM is not set, so the screen cannot be drawn" + advice;
    const std::string named = std::string("furlomatic: the terminal type '") + type + "'";
    int found = 0;
    // Given a place for its status, setupterm returns an error; with a null there it would print
    // its own message and exit.
    if (setupterm(type, STDOUT_FILENO, &found) != OK)
        return named + " is not known on this system" + advice;
    const char* cursorAddress = tigetstr("cup");
    // tigetstr answers null or (char*)-1 when there is no such string, so both are ruled out
    // before the first character is read.
    const bool addressing = cursorAddress != nullptr &&
                            cursorAddress != reinterpret_cast<char*>(-1) && *cursorAddress != '\0';
    // Frees the entry, which cursorAddress may point into; hence the bool worked out first.
    del_curterm(cur_term);
    if (!addressing) return named + " has no cursor addressing, which the screen needs" + advice;
    return std::nullopt;
}

}  // namespace furlo
