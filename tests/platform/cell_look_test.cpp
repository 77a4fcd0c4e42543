/*
 * Checks how a PC screen cell is carried over to a terminal. An attribute byte goes through
 * cellLook, which fits it to the number of colours the terminal has, and sgrFor turns that look
 * into an escape sequence. Separate tests cover the line-drawing letter that stands in for a PC
 * character byte, and the choice of screen row for each terminal row when the 25 rows do not fit.
 */
#include "platform/cell_look.h"

#include <gtest/gtest.h>

#include <vector>

#include <ostream>

#include "console/colours.h"

namespace furlo {

// Lets GoogleTest print a look in a failure message. It is found through the namespace of its
// argument, so it has to stay outside the unnamed namespace below.
void PrintTo(const CellLook& look, std::ostream* out) {
    *out << "fg " << look.fg << " bg " << look.bg << (look.bold ? " bold" : "")
         << (look.blink ? " blink" : "") << (look.reverse ? " reverse" : "");
}

namespace {

// Foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7: 14 on 1, blinking, is 14 +
// 16 + 128 = 0x9E. The background must stay below 8, or it would set the blink bit.
unsigned char attr(int fg, int bg, bool blink = false) {
    return static_cast<unsigned char>(fg | (bg << 4) | (blink ? 0x80 : 0));
}

// The PC has blue as 1 and red as 4, the terminal the other way round, so bits 0 and 2 change
// places and the bright bit 8 stays. In 0x9E the foreground 14 is 8 + 6; 6 becomes 3, giving 11,
// and background 1 becomes 4. With eight colours, 11 turns into 3 and bold.
TEST(CellLook, PcColoursOnTheTerminalsColours) {
    const struct {
        const char* what;
        unsigned char attr;
        Colours colours;
        CellLook look;
    } cases[] = {
        {"dialogue colour", attr(pc::Yellow, pc::Black), Colours::Sixteen, {11, 0}},
        {"blue and red change places", attr(pc::Blue, pc::Red), Colours::Sixteen, {4, 1}},
        {"brown is the terminal's dark yellow",
         attr(pc::Brown, pc::Cyan),
         Colours::Sixteen,
         {3, 6}},
        {"light cyan on blue", attr(pc::LightCyan, pc::Blue), Colours::Sixteen, {14, 4}},
        {"a bright foreground on eight colours is bold",
         attr(pc::Yellow, pc::Black),
         Colours::Eight,
         {3, 0, true}},
        {"bright white on eight colours",
         attr(pc::BrightWhite, pc::Green),
         Colours::Eight,
         {7, 2, true}},
        {"dark grey on eight colours", attr(pc::DarkGrey, pc::Black), Colours::Eight, {0, 0, true}},
        {"blinking", attr(pc::Yellow, pc::Black, true), Colours::Sixteen, {11, 0, false, true}},
        {"the top bit blinks rather than brightening the background",
         static_cast<unsigned char>(0x9E),
         Colours::Sixteen,
         {11, 4, false, true}},
        {"no colours: a background shows reversed",
         attr(pc::Black, pc::LightGrey),
         Colours::None,
         {0, 0, false, false, true}},
        {"no colours: bright is bold", attr(pc::Yellow, pc::Black), Colours::None, {0, 0, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(cellLook(c.attr, c.colours), c.look) << c.what;
}

// The leading 0 clears what an earlier cell left on, so a look need only name what it has. Colours
// below 8 are 30 plus the number, bright ones 90 plus the number less 8: 11 gives 93. Backgrounds
// are 40 plus the number.
TEST(CellLook, TheLastScreensSequenceSetsEveryPartOfTheLook) {
    const struct {
        unsigned char attr;
        Colours colours;
        const char* sgr;
    } cases[] = {
        {attr(pc::Yellow, pc::Black), Colours::Sixteen, "\x1b[0;93;40m"},
        {attr(pc::Blue, pc::LightGrey), Colours::Sixteen, "\x1b[0;34;47m"},
        {attr(pc::Yellow, pc::Black), Colours::Eight, "\x1b[0;1;33;40m"},
        {attr(pc::LightRed, pc::Blue, true), Colours::Sixteen, "\x1b[0;91;44;5m"},
        {attr(pc::Green, pc::Cyan, true), Colours::Eight, "\x1b[0;32;46;5m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sgrFor(cellLook(c.attr, c.colours)), c.sgr) << static_cast<int>(c.attr);
}

// Double and single lines share a letter, as the terminal's set has one kind of line: 201 and 218
// are both the upper left corner l.
TEST(CellLook, BoxPiecesShadesAndSymbolsHaveLineDrawingStandIns) {
    const struct {
        unsigned char byte;
        char letter;
    } pieces[] = {
        {201, 'l'}, {187, 'k'}, {200, 'm'}, {188, 'j'}, {218, 'l'}, {217, 'j'},
        {205, 'q'}, {196, 'q'}, {186, 'x'}, {179, 'x'}, {204, 't'}, {185, 'u'},
        {203, 'w'}, {202, 'v'}, {206, 'n'}, {176, 'a'}, {178, 'a'}, {219, '0'},
        {248, 'f'}, {241, 'g'}, {242, 'z'}, {243, 'y'}, {227, '{'}, {156, '}'},
        {249, '~'}, {4, '`'},   {24, '-'},  {25, '.'},  {26, '+'},  {27, ','},
    };
    for (const auto& p : pieces)
        EXPECT_EQ(lineDrawingLetter(p.byte), p.letter) << static_cast<int>(p.byte);
    // Letters and accented letters have their own ASCII stand-ins.
    for (unsigned char plain : {static_cast<unsigned char>('A'), static_cast<unsigned char>(' '),
                                static_cast<unsigned char>(130), static_cast<unsigned char>(225)})
        EXPECT_EQ(lineDrawingLetter(plain), std::nullopt) << static_cast<int>(plain);
}

TEST(CellLook, ATerminalOf24RowsShowsTheNoteLineOnItsLastRowOnlyWhileANoteStands) {
    Screen screen;
    screen.at(24, 1).ch = 'T';  // the title's notice
    // Holds the screen by reference, so each call sees the cells as changed since the last one.
    const auto shown = [&](int rows) {
        std::vector<int> rowsShown;
        for (int r = 1; r <= rows; ++r) rowsShown.push_back(shownScreenRow(screen, r, rows));
        return rowsShown;
    };
    std::vector<int> each(25);
    for (int r = 1; r <= 25; ++r) each[static_cast<std::size_t>(r - 1)] = r;
    const std::vector<int> upTo24(each.begin(), each.end() - 1);
    // Rows 1 to 23 as they are, then 25 in place of 24.
    std::vector<int> noteOn24 = upTo24;
    noteOn24.back() = 25;
    EXPECT_EQ(shown(24), upTo24) << "no note: rows 1 to 24 exact";
    // Blanks in the note's colour are no note.
    for (int c = 1; c <= Screen::kCols; ++c) screen.at(25, c) = {' ', Screen::kNoteAttribute};
    EXPECT_EQ(shown(24), upTo24);
    screen.at(25, 80).ch = '.';
    EXPECT_EQ(shown(24), noteOn24) << "a note, even one in its last column";
    EXPECT_EQ(shown(25), each) << "25 rows or more: every row its own";
    EXPECT_EQ(shown(20), std::vector<int>(each.begin(), each.begin() + 20))
        << "a terminal too small shows no note";
}

}  // namespace
}  // namespace furlo
