/*
 * Writes text into the cells and scrolls the window under it. put and write wrap through lineEnd,
 * which calls scrollUp at the window's bottom. scrollUp saves the row it loses when the window is
 * the question area, and moves the row ids along with the cells, so rowOf can still find a row.
 */
#include "console/screen.h"

#include <algorithm>

namespace furlo {

void Screen::put(unsigned char ch) {
    // Wrapping waits for the next character, so filling the bottom row does not scroll it by
    // itself.
    if (col > kCols) lineEnd();
    at(row, col) = Cell{ch, attr};
    ++col;
}

void Screen::write(std::string_view bytes) {
    if (bytes.empty()) return;
    while (!bytes.empty()) {
        if (col > kCols) lineEnd();
        // At column 79 the room is 2. After a wrap it is 80, so each pass takes at least one byte.
        const std::size_t room = static_cast<std::size_t>(kCols + 1 - col);
        const std::size_t n = std::min(room, bytes.size());
        Cell* cell = &at(row, col);
        for (std::size_t i = 0; i < n; ++i)
            cell[i] = Cell{static_cast<unsigned char>(bytes[i]), attr};
        col += static_cast<int>(n);
        bytes.remove_prefix(n);
    }
}

void Screen::lineEnd() {
    col = 1;
    if (row >= bottom) {
        scrollUp();
        row = bottom;
    } else {
        ++row;
    }
}

// The rows are contiguous: whole runs of cells move and fill at once, which
// keeps a rebuild of a long card quick.
void Screen::scrollUp() {
    // The top row is saved before the copy below overwrites it.
    if (top == kQuestionTop && bottom == kQuestionBottom) {
        if (scrolledOut.size() == kKeptRows) scrolledOut.erase(scrolledOut.begin());
        const Cell* first = &at(top, 1);
        scrolledOut.emplace_back();
        std::copy(first, first + kCols, scrolledOut.back().begin());
    }
    if (top < bottom) {
        std::copy(&at(top + 1, 1), &at(bottom, kCols) + 1, &at(top, 1));
        // Row r has its id at index r - 1, so this moves the ids of rows top + 1 to bottom up by
        // one.
        const auto ids = rowIds.begin();
        std::copy(ids + top, ids + bottom, ids + (top - 1));
    }
    // The bottom row's old id has moved up with its text; blanking gives it a fresh one and keeps
    // ids unique.
    clearRows(bottom, bottom);
}

void Screen::clearRows(int from, int to) {
    if (from > to) return;
    std::array<Cell, kCols> blank;
    blank.fill(Cell{' ', attr});
    for (int r = from; r <= to; ++r) {
        std::copy(blank.begin(), blank.end(), &at(r, 1));
        rowIds[static_cast<std::size_t>(r - 1)] = nextRowId++;
    }
}

int Screen::rowOf(unsigned id) const {
    for (std::size_t i = 0; i < rowIds.size(); ++i)
        if (rowIds[i] == id) return static_cast<int>(i) + 1;
    return 0;
}

std::string Screen::rowText(int r) const { return text(r, 1, kCols); }

std::string Screen::text(int r, int c1, int c2) const {
    if (c2 < c1) return {};
    std::string s(static_cast<std::size_t>(c2 - c1 + 1), ' ');
    const Cell* cell = &at(r, c1);
    for (char& ch : s) ch = static_cast<char>((cell++)->ch);
    return s;
}

}  // namespace furlo
