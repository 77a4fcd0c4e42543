// The real terminal: shows the screen model through ncursesw (code page 437
// as Unicode or line-drawing stand-ins, the PC palette on the terminal's
// colours), delivers keys with a deadline, and turns signals and a lost
// terminal into ProgramEnd. Construct one per run, after the run's
// SignalWatch; the destructor gives the terminal back as it was and leaves the
// last screen's text visible.
#pragma once

#include <optional>

#include "console/screen.h"
#include "platform/cell_look.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"
#include "console/key.h"
#include "console/program_end.h"
#include "console/terminal.h"

struct screen;  // ncurses' SCREEN

namespace furlo {

class CursesTerminal : public Terminal {
public:
    // Throws std::runtime_error when the terminal cannot be set up.
    CursesTerminal(Clock& clock, SignalWatch& signals);
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    void show(const Screen& screen) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    void beep() override;

private:
    struct Taken {
        std::optional<Key> key;
        bool consumed = false;  // input was read, whether or not it made a key
    };

    bool handleSignals();  // true for a Control-C that came as SIGINT
    void fitToTerminal();
    void redrawAll();
    void drawCell(int row, int col, const Cell& cell);
    void placeCursor();
    short pairFor(short fg, short bg) const;
    Taken takeKey();
    Key finishEscape();
    bool waitForInput(std::optional<Duration> deadline);
    void checkEndOfInput();
    void printLastScreen() const;

    Clock& clock_;
    SignalWatch& signals_;
    ::screen* screen_ = nullptr;
    bool utf8_ = false;
    Colours colours_ = Colours::None;
    Screen last_;
    bool haveLast_ = false;
    bool drawn_ = false;     // the terminal shows last_ (false: repaint all)
    bool tooSmall_ = false;
    bool lost_ = false;
};

// Both stdin and stdout are terminals.
bool standardStreamsAreTerminals();

}  // namespace furlo
