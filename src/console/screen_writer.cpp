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

unsigned char attributeFor(int foreground, int background) {
    int attr = (background % 8) * 16 + (foreground % 16);
    if (foreground >= 16) attr += 128;
    return static_cast<unsigned char>(attr);
}

}  // namespace furlo
