#include "console/screen_writer.h"

namespace furlo {

void ScreenWriter::clearScreen() {
    screen_.clearRows(1, Screen::kRows);
    moveCursor(1, 1);
}

void ScreenWriter::setQuestionArea() {
    screen_.top = Screen::kQuestionTop;
    screen_.bottom = Screen::kQuestionBottom;
    moveCursor(Screen::kQuestionTop, 1);
}

void ScreenWriter::clearQuestionArea() {
    screen_.clearRows(Screen::kQuestionTop, Screen::kQuestionBottom);
    moveCursor(Screen::kQuestionTop, 1);
}

void ScreenWriter::releaseQuestionArea() {
    screen_.top = 1;
    screen_.bottom = Screen::kRows;
    moveCursor(1, 1);
}

void ScreenWriter::moveCursor(int row, int column) {
    screen_.row = row;
    screen_.col = column;
}

void ScreenWriter::moveCursorAlong(int row, int column, std::size_t offset, bool past) {
    const long linear = static_cast<long>(row - 1) * Screen::kCols + (column - 1) +
                        static_cast<long>(offset);
    screen_.row = static_cast<int>(linear / Screen::kCols) + 1;
    screen_.col = static_cast<int>(linear % Screen::kCols) + 1 + (past ? 1 : 0);
}

unsigned char attributeFor(int foreground, int background) {
    int attr = (background % 8) * 16 + (foreground % 16);
    if (foreground >= 16) attr += 128;
    return static_cast<unsigned char>(attr);
}

}  // namespace furlo
