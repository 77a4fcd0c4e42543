#include "console/screen.h"

namespace furlo {

void Screen::put(unsigned char ch) {
    if (col > kCols) lineEnd();
    at(row, col) = Cell{ch, attr};
    ++col;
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

void Screen::scrollUp() {
    for (int r = top; r < bottom; ++r)
        for (int c = 1; c <= kCols; ++c) at(r, c) = at(r + 1, c);
    clearRows(bottom, bottom);
}

void Screen::clearRows(int from, int to) {
    for (int r = from; r <= to; ++r)
        for (int c = 1; c <= kCols; ++c) at(r, c) = Cell{' ', attr};
}

std::string Screen::rowText(int r) const { return text(r, 1, kCols); }

std::string Screen::text(int r, int c1, int c2) const {
    std::string s;
    for (int c = c1; c <= c2; ++c) s.push_back(static_cast<char>(at(r, c).ch));
    return s;
}

}  // namespace furlo
