// The terminal seam: shows the screen model and delivers keys. The real one
// talks to ncurses; tests use a scripted terminal.
#pragma once

#include <optional>

#include "console/clock.h"
#include "console/key.h"

namespace furlo {

struct Screen;

class Terminal {
public:
    virtual ~Terminal() = default;
    // Make the terminal show the model, cursor included. Called before every wait.
    virtual void show(const Screen& screen) = 0;
    // Next key, waiting until `deadline` on the console's clock (forever when
    // empty). Empty result: the deadline passed with no key. Keys are handed out
    // in the order typed. Ends of the run (lost terminal, signals, end of input)
    // are thrown as ProgramEnd.
    virtual std::optional<Key> readKey(std::optional<Duration> deadline) = 0;
    virtual void beep() = 0;
};

}  // namespace furlo
