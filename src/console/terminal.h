// The terminal seam: shows the console's display and delivers keys. The real
// one talks to ncurses; tests use a scripted terminal.
#pragma once

#include <optional>

#include "console/clock.h"
#include "console/display.h"
#include "console/key.h"

namespace furlo {

class Terminal {
public:
    virtual ~Terminal() = default;
    // Make the terminal show the display. Called before every wait; what it
    // does not draw (the border, what is waited for) it may ignore.
    virtual void show(const Display& display) = 0;
    // Next key, waiting until `deadline` on the console's clock (forever when
    // empty). Empty result: the deadline passed with no key. Keys are handed out
    // in the order typed. Ends of the run (lost terminal, signals, end of input)
    // are thrown as ProgramEnd.
    virtual std::optional<Key> readKey(std::optional<Duration> deadline) = 0;
    // A beep at once. It is also counted in the next display, for a terminal
    // that beeps with the display it shows instead.
    virtual void beep() = 0;
};

}  // namespace furlo
