// The real terminal: shows the screen model through ncursesw (code page 437
// as Unicode or line-drawing stand-ins, the PC palette on the terminal's
// colours), reads the keyboard's bytes itself and decodes them into keys, and
// turns signals and a lost terminal into ProgramEnd. Construct one per run,
// after the run's SignalWatch; the destructor gives the terminal back as it
// was and leaves the last screen's text visible.
#pragma once

#include <deque>
#include <optional>

#include "console/key.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "platform/cell_look.h"
#include "platform/key_decoder.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"

struct screen;  // ncurses' SCREEN

namespace furlo {

class CursesTerminal : public Terminal {
public:
    // Throws ProgramEnd{kExitUsage} for a terminal type that is unset, unknown
    // or cannot place the cursor, before anything reaches the screen; and
    // std::runtime_error when the terminal cannot be set up otherwise.
    CursesTerminal(Clock& clock, SignalWatch& signals);
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    // Draws the cells and the cursor; the rest of the display has no place here.
    void show(const Display& display) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    void beep() override;

private:
    bool handleSignals();  // true for a Control-C that came as SIGINT
    void fitToTerminal();
    void redrawAll();
    void drawCell(int row, int col, const Cell& cell);
    void placeCursor();
    short pairFor(short fg, short bg) const;
    bool waitForInput(std::optional<Duration> deadline);
    void readInput();
    [[noreturn]] void lose();
    void printLastScreen() const;

    Clock& clock_;
    SignalWatch& signals_;
    int input_ = -1;  // the keyboard's own open file; -1: stdin itself
    ::screen* screen_ = nullptr;
    bool utf8_ = false;
    Colours colours_ = Colours::None;
    KeyDecoder decoder_;
    std::deque<Key> keys_;  // decoded, not yet handed out
    Screen last_;
    bool haveLast_ = false;
    bool drawn_ = false;  // the terminal shows last_ (false: repaint all)
    bool tooSmall_ = false;
    bool lost_ = false;
};

// Both stdin and stdout are terminals.
bool standardStreamsAreTerminals();

}  // namespace furlo
