// Taking answers back on a long card: Escape at the terminal, timed until the
// screen is the one the program's own rebuild gives, and the rebuild by
// itself in memory, on seams that show, wait for and print nothing.
#pragma once

#include "scripted_card.h"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct CardAnswers {
    std::vector<std::string> answers;
    std::string question;  // the end of the prompt asked after them
};

// The entries the card's steps give, in the order an answers file holds them
// (the title's key first), cut before the first question asked at a prompt
// once there are `atLeast`: the user answers that one at the terminal.
CardAnswers answersUpToAQuestion(const Script& script, std::size_t atLeast);

// Plays `answers` with `furlomatic --answers` under a pseudo-terminal, then
// presses Escape `takeBacks` times, each going one answer further back: the
// milliseconds from each Escape to the last byte of its repaint.
std::vector<double> escapeToRepaint(const std::string& program, const CardAnswers& card,
                                    int takeBacks);

// Milliseconds of each of `repetitions` rebuilds of the run from `answers`,
// up to the question after them.
std::vector<double> rebuildTimes(const std::vector<std::string>& answers, int repetitions);

}  // namespace bench
