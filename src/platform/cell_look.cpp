#include "platform/cell_look.h"

#include <array>

namespace furlo {

namespace {

// The terminal's colour numbers: black, red, green, yellow, blue, magenta, cyan, white.
constexpr std::array<short, 8> kFromPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

short terminalColour(int pc, Colours colours) {
    const short base = kFromPc[static_cast<std::size_t>(pc & 7)];
    return static_cast<short>(colours == Colours::Sixteen && (pc & 8) ? base + 8 : base);
}

CellLook cellLook(unsigned char attr, Colours colours) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    CellLook look;
    look.blink = (attr & 0x80) != 0;
    look.bold = colours != Colours::Sixteen && (fg & 8) != 0;
    if (colours == Colours::None) {
        look.reverse = bg != 0;
        return look;
    }
    look.fg = terminalColour(fg, colours);
    look.bg = terminalColour(bg, colours);
    return look;
}

std::string sgrFor(const CellLook& look) {
    std::string out = "\x1b[0";
    if (look.bold) out += ";1";
    out += look.fg >= 8 ? ";9" + std::to_string(look.fg - 8) : ";3" + std::to_string(look.fg);
    out += ";4" + std::to_string(look.bg);
    if (look.blink) out += ";5";
    out += 'm';
    return out;
}

std::optional<char> lineDrawingLetter(unsigned char byte) {
    switch (byte) {
    case 201:
    case 218:
    case 213:
    case 214: return 'l';  // upper left corner
    case 187:
    case 191:
    case 183:
    case 184: return 'k';  // upper right
    case 200:
    case 192:
    case 211:
    case 212: return 'm';  // lower left
    case 188:
    case 217:
    case 189:
    case 190: return 'j';  // lower right
    case 196:
    case 205: return 'q';  // horizontal line
    case 179:
    case 186: return 'x';  // vertical line
    case 195:
    case 204:
    case 198:
    case 199: return 't';  // tee pointing right
    case 180:
    case 185:
    case 181:
    case 182: return 'u';  // tee pointing left
    case 194:
    case 203:
    case 209:
    case 210: return 'w';  // tee pointing down
    case 193:
    case 202:
    case 207:
    case 208: return 'v';  // tee pointing up
    case 197:
    case 206:
    case 215:
    case 216: return 'n';  // crossing
    case 176:
    case 177:
    case 178: return 'a';  // shades: the checker board
    case 219:
    case 220:
    case 221:
    case 222:
    case 223: return '0';  // blocks
    case 248: return 'f';  // degree
    case 241: return 'g';  // plus or minus
    case 242: return 'z';  // greater or equal
    case 243: return 'y';  // less or equal
    case 227: return '{';  // pi
    case 156: return '}';  // pound sterling
    case 7:
    case 249:
    case 250: return '~';  // bullet
    case 4: return '`';    // diamond
    case 24:
    case 30: return '-';  // arrow up
    case 25:
    case 31: return '.';  // arrow down
    case 26:
    case 16: return '+';  // arrow right
    case 27:
    case 17: return ',';  // arrow left
    default: return std::nullopt;
    }
}

int shownScreenRow(const Screen& screen, int row, int rows) {
    if (rows >= Screen::kRows || row != rows || row != Screen::kNoteRow - 1) return row;
    for (int c = 1; c <= Screen::kCols; ++c) {
        const unsigned char ch = screen.at(Screen::kNoteRow, c).ch;
        if (ch != ' ' && ch != 0) return Screen::kNoteRow;
    }
    return row;
}

}  // namespace furlo
