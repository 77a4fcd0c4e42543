// What the terminal shows: one value, kept by the console and handed to the
// terminal before every wait. Everything a terminal draws or says lives here;
// a terminal keeps only the last display it was given and what it drew.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"

namespace furlo {

// What the program waits for now.
enum class Waiting { None, Line, Key };

// A run of a side table's row, in characters from 0.
struct TableSpan {
    int first = 0;
    int length = 0;
    bool operator==(const TableSpan&) const = default;
};

// A row of the table a page may show beside the screen (code page 437).
struct TableRow {
    std::string text;
    std::vector<TableSpan> marked;
    bool current = false;
    bool operator==(const TableRow&) const = default;
};

struct Display {
    // The screen model as it stands: its cells (all 25 rows) and cursor are
    // what is drawn; its window and pen travel along unseen.
    Screen screen;
    // The colour around the screen (0-15), as the dialogue set it last.
    unsigned char border = 0;
    // A line at a prompt, a key at a key wait, none in a pause or at the end.
    Waiting waiting = Waiting::None;
    // The current question's line, and how many questions were asked so far:
    // the same line asked again (after a refusal) is a new question.
    std::string question;
    unsigned asked = 0;
    // What happened since the last display shown: beeps, and the refusals
    // said ("Redo from start", "Overflow"), in order.
    int beeps = 0;
    std::vector<std::string> refusals;
    // A table for a page to show beside the screen; empty when there is none.
    std::vector<TableRow> side;
};

}  // namespace furlo
