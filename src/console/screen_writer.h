// The screen writer: the text window, the cursor and the colours, on the
// screen model. Rows and columns are checked by the console, not here.
#pragma once

#include <string_view>

#include "console/screen.h"

namespace furlo {

class ScreenWriter {
public:
    void reset() { screen_ = Screen{}; }

    void clearScreen();
    void setQuestionArea();
    void clearQuestionArea();
    void releaseQuestionArea();
    void setAttribute(unsigned char attr) { screen_.attr = attr; }
    void moveCursor(int row, int column);
    bool inWindow(int row) const { return row >= screen_.top && row <= screen_.bottom; }

    // The line the layout rules work on.
    int column() const { return screen_.col; }
    void write(std::string_view bytes) { screen_.write(bytes); }
    void lineEnd() { screen_.lineEnd(); }

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }

private:
    Screen screen_;
};

// The attribute byte of a foreground 0-31 and a background 0-15.
unsigned char attributeFor(int foreground, int background);

}  // namespace furlo
