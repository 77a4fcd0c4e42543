/*
 * Sets the window and cursor on the screen model and lays the note over row 25. The cells under a
 * note are held in underNote_ while noted_ is true, and an empty note puts them back. Changing or
 * clearing the question area also drops the rows kept for looking back.
 */
#include "console/screen_writer.h"

#include <algorithm>

namespace furlo {

void ScreenWriter::clearScreen() {
    screen_.clearRows(1, Screen::kRows);
    screen_.scrolledOut.clear();
    // Row 25 has just been blanked, so the cells saved from under a note must not come back later.
    noted_ = false;
    noteText_.clear();
    moveCursor(1, 1);
}

void ScreenWriter::note(std::string_view text) {
    Cell* row = &screen_.at(Screen::kNoteRow, 1);
    // Only the first note saves the row; a second would otherwise save the first note as what lies
    // beneath.
    if (!noted_) {
        if (text.empty()) return;
        std::copy(row, row + Screen::kCols, underNote_.begin());
    }
    noteText_ = text.substr(0, Screen::kCols);
    if (text.empty()) {
        std::copy(underNote_.begin(), underNote_.end(), row);
        noted_ = false;
        return;
    }
    for (int c = 0; c < Screen::kCols; ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        row[i] = Cell{i < text.size() ? static_cast<unsigned char>(text[i])
                                      : static_cast<unsigned char>(' '),
                      Screen::kNoteAttribute};
    }
    noted_ = true;
}

void ScreenWriter::setQuestionArea() {
    screen_.top = Screen::kQuestionTop;
    screen_.bottom = Screen::kQuestionBottom;
    screen_.scrolledOut.clear();
    moveCursor(Screen::kQuestionTop, 1);
}

void ScreenWriter::clearQuestionArea() {
    screen_.clearRows(Screen::kQuestionTop, Screen::kQuestionBottom);
    screen_.scrolledOut.clear();
    moveCursor(Screen::kQuestionTop, 1);
}

void ScreenWriter::releaseQuestionArea() {
    // The note goes before the window takes in row 25, where scrolling would carry it up as text.
    note({});
    screen_.top = 1;
    screen_.bottom = Screen::kRows;
    screen_.scrolledOut.clear();
    moveCursor(1, 1);
}

void ScreenWriter::moveCursor(int row, int column) {
    screen_.row = row;
    screen_.col = column;
}

unsigned char attributeFor(int foreground, int background) {
    // Foreground 20 on background 1 gives 16 + 4 + 128 = 148; backgrounds 8 to 15 fold onto 0 to
    // 7.
    int attr = (background % 8) * 16 + (foreground % 16);
    if (foreground >= 16) attr += 128;
    return static_cast<unsigned char>(attr);
}

}  // namespace furlo
