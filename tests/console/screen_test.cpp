/*
 * Checks the screen model by itself, with no console or terminal: a grid of cells, a cursor, a
 * current attribute and a window of rows within which scrolling happens. The tests start from a
 * filled screen and compare cells before and after an operation, so a change outside the window
 * shows up as well as a wrong one inside it. Row numbers given by rowId() are followed through a
 * scroll and a clear with rowOf().
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace furlo {
namespace {

// A window with text in it and the cursor at (row, col).
Screen startingAt(int top, int bottom, int row, int col) {
    Screen s;
    s.top = top;
    s.bottom = bottom;
    // Each cell's letter differs from those beside, above and below it, so a shift by one row or
    // column cannot pass unnoticed. The attribute 0x1E differs from the current 0x0E set below,
    // which tells old cells from blanked or written ones.
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c)
            s.at(r, c) = Cell{static_cast<unsigned char>('a' + (r + c) % 26), 0x1E};
    s.row = row;
    s.col = col;
    s.attr = 0x0E;
    return s;
}

// write() must end with the same cells and cursor as put() for each byte. The lengths pick the
// edges: nothing at all, exactly one row, 41 bytes from column 40 up to column 80, a start at
// column 81 just past the row, and 1300 bytes, more than the 15 x 80 = 1200 cells of the window.
TEST(Screen, WritingARunIsPuttingEachByte) {
    const struct {
        int top, bottom, row, col;
        std::size_t length;
    } cases[] = {
        {1, 25, 1, 1, 0},   {1, 25, 1, 1, 80},    {1, 25, 3, 79, 3},  {5, 19, 19, 70, 200},
        {5, 19, 19, 81, 1}, {5, 19, 12, 1, 1300}, {1, 25, 25, 80, 2}, {5, 19, 5, 40, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col) + " +" +
                     std::to_string(c.length));
        std::string text;
        for (std::size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char>('0' + i % 10));
        Screen byEach = startingAt(c.top, c.bottom, c.row, c.col);
        for (char ch : text) byEach.put(static_cast<unsigned char>(ch));
        Screen byRun = startingAt(c.top, c.bottom, c.row, c.col);
        byRun.write(text);
        EXPECT_EQ(byRun.cells, byEach.cells);
        EXPECT_EQ(byRun.row, byEach.row);
        EXPECT_EQ(byRun.col, byEach.col);
    }
}

TEST(Screen, ScrollingAndClearingKeepToTheWindow) {
    Screen s = startingAt(5, 19, 19, 1);
    const Screen before = s;
    s.scrollUp();
    for (int c = 1; c <= Screen::kCols; ++c) {
        EXPECT_EQ(s.at(4, c), before.at(4, c));
        EXPECT_EQ(s.at(5, c), before.at(6, c));
        EXPECT_EQ(s.at(18, c), before.at(19, c));
        EXPECT_EQ(s.at(19, c), (Cell{' ', 0x0E}));
        EXPECT_EQ(s.at(20, c), before.at(20, c));
    }
    // Runs on the scrolled screen, so untouched rows hold what stood one row lower at the start:
    // row 6 has the old 7 and row 9 the old 10.
    s.clearRows(7, 8);
    for (int c = 1; c <= Screen::kCols; ++c) {
        EXPECT_EQ(s.at(6, c), before.at(7, c));
        EXPECT_EQ(s.at(7, c), (Cell{' ', 0x0E}));
        EXPECT_EQ(s.at(8, c), (Cell{' ', 0x0E}));
        EXPECT_EQ(s.at(9, c), before.at(10, c));
    }
}

// A row is found again by its number after the window scrolls; a row blanked
// or scrolled off is no longer found.
TEST(Screen, ARowsNumberFollowsItAsTheWindowScrolls) {
    Screen s = startingAt(5, 19, 19, 1);
    // Taken before the scroll. rowOf() answers 0 for a number no longer on the screen, which
    // cannot be mistaken for a row because rows count from 1.
    const unsigned above = s.rowId(4), top = s.rowId(5), middle = s.rowId(12), bottom = s.rowId(19);
    s.lineEnd();  // at the bottom: the window scrolls by one
    EXPECT_EQ(s.rowOf(above), 4) << "outside the window it stays";
    EXPECT_EQ(s.rowOf(top), 0) << "scrolled off";
    EXPECT_EQ(s.rowOf(middle), 11);
    EXPECT_EQ(s.rowOf(bottom), 18);
    EXPECT_NE(s.rowId(19), bottom) << "the row scrolled in is a new one";
    s.clearRows(11, 11);
    EXPECT_EQ(s.rowOf(middle), 0) << "blanked";
    EXPECT_EQ(s.rowOf(bottom), 18);
    EXPECT_EQ(s.rowOf(0), 0) << "0 numbers no row";
}

}  // namespace
}  // namespace furlo
