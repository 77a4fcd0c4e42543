// The program's model of the PC text screen: 25 x 80 cells of a code page 437
// byte and an attribute, the cursor with its deferred wrap, and the text window
// that printing and scrolling are confined to. Rows and columns count from 1.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace furlo {

struct Cell {
    unsigned char ch = ' ';
    unsigned char attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;
    // The band the dialogue asks its questions in, between the frame's strips.
    static constexpr int kQuestionTop = 5;
    static constexpr int kQuestionBottom = 19;
    // The program's own note line, below everything the dialogue draws, in a
    // colour of its own (7 on 0).
    static constexpr int kNoteRow = 25;
    static constexpr unsigned char kNoteAttribute = 0x07;
    static constexpr int kQuestionRows = kQuestionBottom - kQuestionTop + 1;
    // The most rows kept scrolled out of the question area: with the rows on
    // the screen, 999 lines at most, which keeps a read-back's note short.
    static constexpr std::size_t kKeptRows = 999 - kQuestionRows;

    using Row = std::array<Cell, kCols>;

    std::array<Cell, kRows * kCols> cells{};
    int row = 1;
    int col = 1;  // 81 is the deferred-wrap state after writing column 80
    int top = 1;
    int bottom = 24;
    unsigned char attr = 0x07;
    // Each row's own number, new whenever the row is blanked or scrolled in,
    // so that a row can be found again after the window has scrolled.
    std::array<unsigned, kRows> rowIds = firstRowIds();
    unsigned nextRowId = kRows + 1;
    // The rows scrolled out of the top of the question area since it was last
    // cleared, oldest first, as they stood; the oldest go past kKeptRows.
    std::vector<Row> scrolledOut;

    static constexpr std::array<unsigned, kRows> firstRowIds() {
        std::array<unsigned, kRows> ids{};
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<unsigned>(i) + 1;
        return ids;
    }
    unsigned rowId(int r) const { return rowIds[static_cast<std::size_t>(r - 1)]; }
    // The row that has the number now; 0 once it has left the screen.
    int rowOf(unsigned id) const;

    Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * kCols + (c - 1))]; }
    const Cell& at(int r, int c) const {
        return cells[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
    }

    // Writes one character at the cursor in the current attribute, wrapping
    // first when a deferred wrap is pending.
    void put(unsigned char ch);
    // put() for each byte in turn.
    void write(std::string_view bytes);
    // Column 1 of the next row, scrolling the window at its bottom.
    void lineEnd();
    // Scrolls the window up by one row; the new bottom row is blank.
    void scrollUp();
    // Blanks rows from..to in the current attribute.
    void clearRows(int from, int to);

    // The bytes of one row, all 80 columns.
    std::string rowText(int r) const;
    // The bytes of columns c1..c2 of one row.
    std::string text(int r, int c1, int c2) const;
};

}  // namespace furlo
