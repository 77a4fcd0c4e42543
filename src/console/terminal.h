// The terminal seam: shows the screen model and delivers keys. The real one
// talks to ncurses; tests use a scripted terminal.
#pragma once

#include <optional>
#include <string_view>

#include "console/clock.h"
#include "console/key.h"

namespace furlo {

struct Screen;

// What the program waits for now.
enum class Waiting { None, Line, Key };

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

    // What a second terminal needs beside the cells; a curses terminal may ignore them.
    // Told before the wait begins: a line at a prompt, a key at a key wait, none in a pause.
    virtual void waiting(Waiting what) { (void)what; }
    // The colour around the screen (0-15), as the dialogue sets it.
    virtual void border(unsigned char colour) { (void)colour; }
    // The current question's line (code page 437), once per question asked.
    virtual void question(std::string_view line) { (void)line; }
    // A refusal as it happens: "Redo from start", "Overflow" (code page 437).
    virtual void refusal(std::string_view message) { (void)message; }
};

}  // namespace furlo
