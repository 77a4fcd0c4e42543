// How the benchmark measures: playing the card's steps while timing the echo
// of each typed character, CPU time over a wait, the title's completeness,
// and the same echo through a plain copy for comparison.
#pragma once

#include "pty_session.h"
#include "scripted_card.h"

#include <cstdint>
#include <vector>

namespace bench {

struct EchoTimes {
    std::vector<double> all;    // milliseconds, one per typed character
    std::vector<double> first;  // the first character of each answer, typed after a wait
    std::uint64_t bytes = 0;    // written while they were echoed
    int missing = 0;            // characters that were never echoed
};

struct Tally {
    int prompts = 0;  // answers ended with Enter
    EchoTimes echoes;
};

// Types one character and waits for its echo at the cursor (a rub-out only
// waits, it is not timed).
void typeEchoed(PtySession& s, char ch, bool first, EchoTimes& echoes);

enum class Typing {
    Timed,   // each character of an answer waits for its echo
    AtOnce,  // an answer is sent whole: for reaching a state fast
};

// Waits for the step's screen, types its keys and lets the program draw
// what follows.
void playStep(PtySession& s, const Step& step, Tally& tally, Typing typing = Typing::Timed);

// The program's CPU time over `ms` milliseconds of reading what it writes.
double cpuOver(PtySession& s, int ms);

bool titleComplete(const TerminalScreen& screen);
// The cursor row, up to the cursor, ends with the prompt and "? ".
bool promptShown(const TerminalScreen& screen, std::string_view prompt);

// The echo measurement through a process that only copies its input back:
// what the pseudo-terminal and the wake-ups of this machine cost by themselves.
std::vector<double> catEchoes();

double percentile(std::vector<double> v, double q);

}  // namespace bench
