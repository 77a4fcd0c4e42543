// Test seams: a terminal that hands out a script of keys, a clock that only
// moves when the terminal waits, and a printer that records bytes or fails.
// (A printer that takes everything is journal/no_screen.h's NoPrinter.)
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace furlo::testing {

class VirtualClock : public Clock {
public:
    Duration now() override { return now_; }
    void advanceTo(Duration t) {
        if (t > now_) now_ = t;
    }

private:
    Duration now_{0};
};

// Keys are typed ahead (available at once) unless given an arrival time.
// When the script runs out, a wait that would block forever throws
// ProgramEnd{kExitEndOfInput}, so a test can drive a dialogue up to a point
// and then look at the screen.
class ScriptedTerminal : public Terminal {
public:
    explicit ScriptedTerminal(VirtualClock& clock) : clock_(clock) {}

    // Each byte a key; '\n' and '\r' are Enter, '\b' Backspace, '\x03' Break.
    void type(std::string_view text);
    // The text followed by Enter.
    void typeLine(std::string_view text) {
        type(text);
        type("\n");
    }
    void typeKey(Key key);
    // A key that arrives at virtual time `at`, after the keys scripted before it.
    void typeAt(Duration at, Key key);

    void show(const Display& display) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    void beep() override { ++beeps; }

    bool scriptDone() const { return keys_.empty(); }
    std::size_t keysLeft() const { return keys_.size(); }

    // The last screen shown at or before virtual time `t`; needs `filming`.
    const Screen& shownAt(Duration t) const;

    // Once the keys run out, every read ends the input, a deadline or not, as
    // a keyboard that has closed does.
    bool inputEnds = false;
    int beeps = 0;
    // The beeps the displays shown counted.
    int beepsShown = 0;
    int shows = 0;
    Display lastDisplay;
    Screen lastShown;
    // What the displays shown said beside the cells, as a page hears it, in
    // order: each refusal ("refusal Overflow"), a question newly asked
    // ("question Track?") with what it waits for ("waiting line"), what is
    // waited for when it changed or on the first display ("waiting none"),
    // the border when it changed from the one before (black at first: "border 3").
    std::vector<std::string> told;
    // What the last display shown waits for, and that at each read of a key.
    Waiting awaited = Waiting::None;
    std::vector<Waiting> awaitedAtReads;
    // With `filming` on, every screen shown is kept with the virtual time of showing.
    bool filming = false;
    std::vector<std::pair<Duration, Screen>> frames;

private:
    struct Scripted {
        Key key;
        std::optional<Duration> at;
    };
    VirtualClock& clock_;
    std::deque<Scripted> keys_;
};

class RecordingPrinter : public PrinterPort {
public:
    void open() override;
    void write(std::string_view bytes) override;
    void endJob() override;
    void close() noexcept override { isOpen = false; }

    // Fail with `message` at the n-th call (counting opens, writes and job ends
    // from 1); 0 never fails. `failOpens` makes every open fail until `heal`.
    void failAt(int call, std::string message) {
        failCall_ = call;
        failMessage_ = std::move(message);
    }
    void failOpens(std::string message) { openFailure_ = std::move(message); }
    void heal() {
        failCall_ = 0;
        openFailure_.clear();
    }
    // The run ends (a signal) during the n-th call.
    void endRunAt(int call, ProgramEnd end) {
        endCall_ = call;
        end_ = std::move(end);
    }

    std::string bytes;
    int opens = 0;
    int jobs = 0;
    bool isOpen = false;

private:
    void maybeFail();
    int calls_ = 0;
    int failCall_ = 0;
    std::string failMessage_;
    int endCall_ = 0;
    ProgramEnd end_;
    std::string openFailure_;
};

// "line", "key" or "none".
std::string waitingName(Waiting what);

// The text with its trailing blanks removed, as rows are compared.
std::string withoutTrailingBlanks(std::string text);

// The three seams and a console on them, ready for a dialogue test.
struct Rig {
    VirtualClock clock;
    ScriptedTerminal terminal{clock};
    RecordingPrinter printer;
    Console console{terminal, clock, printer};

    const Screen& screen() const { return console.screen(); }
    // Row r as text with trailing blanks removed.
    std::string row(int r) const;
    // All rows r1..r2, trailing blanks removed, joined with '\n'.
    std::string rows(int r1, int r2) const;
};

// Runs `body`; returns the exit status if it ended the run (ProgramEnd), or -1.
template <typename F>
int runUntilEnd(F&& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return -1;
}

}  // namespace furlo::testing
