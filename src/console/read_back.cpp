/*
 * Builds a copy of the screen whose question area shows older lines, leaving the one passed in as
 * it is. Lines up to the count of rows in scrolledOut come from there and later ones from the
 * question area itself, so the two read as one run. The note is then laid over row 25 of the copy.
 */
#include "console/read_back.h"

#include <algorithm>
#include <cstddef>

namespace furlo {

int readBackLines(const Screen& screen) {
    return static_cast<int>(screen.scrolledOut.size()) + Screen::kQuestionRows;
}

int readBackBottom(const Screen& screen) { return static_cast<int>(screen.scrolledOut.size()) + 1; }

Screen readBackView(const Screen& screen, int first) {
    Screen view = screen;
    const int kept = static_cast<int>(screen.scrolledOut.size());
    for (int i = 0; i < Screen::kQuestionRows; ++i) {
        const int line = first + i;
        Cell* to = &view.at(Screen::kQuestionTop + i, 1);
        const Cell* from = line <= kept
                               ? screen.scrolledOut[static_cast<std::size_t>(line - 1)].data()
                               : &screen.at(Screen::kQuestionTop + line - kept - 1, 1);
        std::copy(from, from + Screen::kCols, to);
    }
    const std::string note = readBackNote(first, readBackLines(screen));
    Cell* row = &view.at(Screen::kNoteRow, 1);
    for (std::size_t c = 0; c < Screen::kCols; ++c)
        row[c] = Cell{c < note.size() ? static_cast<unsigned char>(note[c])
                                      : static_cast<unsigned char>(' '),
                      Screen::kNoteAttribute};
    view.row = Screen::kNoteRow;
    // A note of 80 bytes would put the cursor in column 81, so it is held at 80.
    view.col = std::min(static_cast<int>(note.size()) + 1, Screen::kCols);
    return view;
}

std::string readBackNote(int first, int total) {
    const int last = std::min(first + Screen::kQuestionRows - 1, total);
    return "Looking back: lines " + std::to_string(first) + "-" + std::to_string(last) + " of " +
           std::to_string(total) + ". Page Down goes forward, another key returns.";
}

}  // namespace furlo
