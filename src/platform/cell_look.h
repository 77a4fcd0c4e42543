// How a screen cell looks on the terminal: the PC attribute byte on the
// colours the terminal has, and the code page 437 byte as something it can
// show. One mapping for the live screen and for the copy left behind at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/screen.h"

namespace furlo {

enum class Colours : std::uint8_t { None, Eight, Sixteen };

struct CellLook {
    short fg = 0;       // terminal colour: 0-7, or 8-15 (bright) on sixteen colours
    short bg = 0;       // 0-7
    bool bold = false;  // a bright foreground where there are not sixteen colours
    bool blink = false;
    bool reverse = false;  // a background where there are no colours
    bool operator==(const CellLook&) const = default;
};

// The terminal colour of a PC colour: the PC puts blue in bit 0 and red in
// bit 2, the terminal the other way round; bit 3 (bright) only on sixteen.
short terminalColour(int pc, Colours colours);

CellLook cellLook(unsigned char attr, Colours colours);

// The SGR sequence that sets `look` from the terminal's defaults (colours only
// count where there are some).
std::string sgrFor(const CellLook& look);

// The VT100 line-drawing letter that stands in for a box piece, shade or
// symbol where the locale cannot show it as itself; nothing for the others.
std::optional<char> lineDrawingLetter(unsigned char byte);

// The row of `screen` that row `row` of a terminal of `rows` rows shows: each its own,
// except that a terminal of 24 shows the note line (row 25) on its last row while
// a note stands there, and row 24 otherwise.
int shownScreenRow(const Screen& screen, int row, int rows);

}  // namespace furlo
