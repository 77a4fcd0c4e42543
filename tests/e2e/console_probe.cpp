// A small program on the real terminal backend for the terminal's own
// end-to-end tests. "console_probe" draws box pieces and colours and waits
// for a key; "console_probe line" reads answer lines and shows each.
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "journal/no_screen.h"
#include "platform/curses_terminal.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"

namespace {

using furlo::Console;

// The order of calls matters here: the background is set to black before the clear, so the wipe
// uses that pair and the box is then drawn in its own colours on top of it.
void colours(Console& console) {
    console.setColors(15, 0);
    console.clearScreen();
    console.setColors(11, 1);
    // A hex escape swallows all the hex digits that follow it, so a piece may only be followed by
    // another escape or by a character that is no hex digit.
    console.printText("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    console.endLine();
    console.printText("\xBA\xB0\xB0\xB0\xB0\xB0\xB0\xBA");
    console.endLine();
    console.printText("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    console.endLine();
    // The text of each entry names the colours a watcher should see. Foreground 30 is 14, the
    // yellow above, plus 16, and that is the blinking form.
    const struct {
        int fg, bg;
        const char* text;
    } lines[] = {{11, 0, "light cyan on black"},   {14, 0, "yellow on black"},
                 {15, 0, "bright white on black"}, {14, 11, "yellow on cyan"},
                 {0, 11, "black on cyan"},         {30, 0, "blinking yellow"},
                 {4, 0, "red on black"},           {1, 0, "blue on black"}};
    for (const auto& line : lines) {
        console.setColors(line.fg, line.bg);
        console.printText(line.text);
        console.endLine();
    }
    console.setColors(14, 0);
    console.printText("Accents: \x82\x87\x81 \xE1");
    console.moveCursor(14, 30);
    console.waitForKey();
    console.moveCursor(16, 1);
    console.printText("Goodbye from the probe.");
    console.endProgram();
}

void lines(Console& console) {
    console.setColors(14, 0);
    console.clearScreen();
    console.printText("Type lines; an empty one ends.");
    console.endLine();
    for (;;) {
        // The empty answer is tested before the echo, so the line that ends the loop is never
        // shown as "You typed: []". The brackets make leading and trailing spaces visible.
        const std::string answer = console.askText("Answer");
        if (answer.empty()) break;
        console.printText("You typed: [" + answer + "]");
        console.endLine();
    }
    console.printText("Done.");
    console.endProgram();
}

// Two pauses with work between them, during which keys typed in the first
// reach the terminal: they must not cut the second short.
void pauses(Console& console, furlo::Clock& clock) {
    console.setColors(14, 0);
    console.clearScreen();
    console.printText("First pause");
    console.endLine();
    console.pause(2);
    // The program sleeps outside the console here, so keys typed during this time are not being
    // read by it and are already waiting when the second pause begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    console.printText("Second pause");
    console.endLine();
    const furlo::Duration start = clock.now();
    console.pause(2);
    // The cast drops fractions of a millisecond. The limit leaves 100 ms of slack under the two
    // seconds: 2003 counts as full, 1200 as cut short.
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count();
    console.printText(waited >= 1900 ? "Second pause: full" : "Second pause: cut short");
    console.endLine();
    // The question is asked while the argument is being built, so the prompt appears before "You
    // typed". The answer shows what became of keys typed during the pauses.
    console.printText("You typed: [" + console.askText("Answer") + "]");
    console.endLine();
    console.endProgram();
}

}  // namespace

int main(int argc, char** argv) {
    if (!furlo::standardStreamsAreTerminals()) {
        std::cerr << "console_probe: needs a terminal\n";
        return 2;
    }
    const std::string mode = argc > 1 ? argv[1] : "colours";
    furlo::ProgramEnd end;
    try {
        furlo::SignalWatch signals;
        furlo::SteadyClock clock;
        // The terminal is given the clock and the signal watch, so both are built first and, being
        // locals, are destroyed after it.
        furlo::CursesTerminal terminal(clock, signals);
        furlo::NoPrinter printer;
        Console console(terminal, clock, printer);
        // The inner try copies the ending out while the console and terminal still exist. They are
        // destroyed on leaving the outer block, so the reason below is written to stderr only
        // after the terminal object has gone.
        try {
            if (mode == "line") {
                lines(console);
            } else if (mode == "pauses") {
                pauses(console, clock);
            } else {
                // Any other word, and no word at all, ends up here.
                colours(console);
            }
        } catch (const furlo::ProgramEnd& e) {
            end = e;
        }
    } catch (const furlo::ProgramEnd& e) {
        end = e;  // a terminal it cannot use
    } catch (const std::exception& e) {
        std::cerr << "console_probe: " << e.what() << '\n';
        return 2;
    }
    if (!end.reason.empty()) std::cerr << end.reason << '\n';
    return end.status;
}
