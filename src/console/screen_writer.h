// The screen writer: the text window, the cursor and the colours, on the
// screen model, which it alone writes. Rows and columns given by the dialogue
// are checked by the console, not here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "console/screen.h"

namespace furlo {

class ScreenWriter {
public:
    void reset() {
        screen_ = Screen{};
        written_ = 0;
        noted_ = false;
        noteText_.clear();
    }

    void clearScreen();
    void setQuestionArea();
    void clearQuestionArea();
    void releaseQuestionArea();
    void setAttribute(unsigned char attr) { screen_.attr = attr; }
    // Column 81 is the deferred wrap after column 80.
    void moveCursor(int row, int column);
    bool inWindow(int row) const { return row >= screen_.top && row <= screen_.bottom; }

    // The line the layout rules work on.
    int column() const { return screen_.col; }
    void write(std::string_view bytes) {
        if (bytes.empty()) return;
        screen_.write(bytes);
        written_ = screen_.rowId(screen_.row);
    }
    void lineEnd() { screen_.lineEnd(); }

    // Column 80 was written last: the next character goes to the next row.
    bool wrapPending() const { return screen_.col > Screen::kCols; }
    // One character at the cursor; true when the window scrolled to make room.
    bool put(unsigned char ch) {
        const bool scrolls = screen_.col > Screen::kCols && screen_.row >= screen_.bottom;
        screen_.put(ch);
        return scrolls;
    }
    int row() const { return screen_.row; }
    // The cursor on the cell `offset` cells after (row, column) in reading
    // order; with `past`, just after that cell, which after column 80 is the
    // deferred wrap.
    void moveCursorAlong(int row, int column, std::size_t offset, bool past = false) {
        const long linear =
            static_cast<long>(row - 1) * Screen::kCols + (column - 1) + static_cast<long>(offset);
        screen_.row = static_cast<int>(linear / Screen::kCols) + 1;
        screen_.col = static_cast<int>(linear % Screen::kCols) + 1 + (past ? 1 : 0);
    }

    // The row the last text written ended on, followed as the window scrolls;
    // 0 once it has left the screen.
    int writtenRow() const { return screen_.rowOf(written_); }
    // A mark on a row that follows it as the window scrolls; 0 marks nothing.
    unsigned mark(int row) const {
        return row >= 1 && row <= Screen::kRows ? screen_.rowId(row) : 0;
    }
    // The row a mark is on now; 0 once it has left the screen.
    int markedRow(unsigned mark) const { return screen_.rowOf(mark); }

    // Row 25, the program's own line: outside the window and the dialogue's
    // colours, so nothing the dialogue writes or scrolls reaches it. An empty
    // note gives the row back as it was.
    void note(std::string_view text);
    // The note standing now (cut to 80 columns); empty when none.
    const std::string& note() const { return noteText_; }

    const Screen& screen() const { return screen_; }

private:
    Screen screen_;
    unsigned written_ = 0;
    bool noted_ = false;
    std::string noteText_;
    std::array<Cell, Screen::kCols> underNote_{};
};

// The attribute byte of a foreground 0-31 and a background 0-15.
unsigned char attributeFor(int foreground, int background);

}  // namespace furlo
