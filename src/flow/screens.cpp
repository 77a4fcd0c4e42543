/*
 * Paints the title, the frame and the farewell by putting text at fixed rows and columns of an
 * 80-column screen. Small helpers build box edges and centre lines, and the drawing functions
 * combine them. Colours are console state that outlasts a call, so each drawing function sets its
 * own before printing, except the farewell, which keeps the dialogue's. The strips leave rows 4 to
 * 20 between them for the questions.
 */
#include "flow/screens.h"

#include <string>
#include <string_view>

#include "console/colours.h"
#include "console/console.h"
#include "dialogue/phrases.h"

namespace furlo {

namespace {

// These are code page 437's double-line box pieces and its light shade; under another code page
// the same bytes show as other characters.
constexpr char kTopLeft = '\xC9';      // 201
constexpr char kHorizontal = '\xCD';   // 205
constexpr char kTopRight = '\xBB';     // 187
constexpr char kVertical = '\xBA';     // 186
constexpr char kBottomLeft = '\xC8';   // 200
constexpr char kBottomRight = '\xBC';  // 188
constexpr char kShade = '\xB0';        // 176

std::string repeated(char ch, int count) {
    // count must not be negative, as the cast would turn it into an enormous length.
    return std::string(static_cast<std::size_t>(count), ch);
}

std::string edge(char left, char fill, char right, int inner) {
    // The result is inner + 2 characters wide, the two corners or sides included.
    return left + repeated(fill, inner) + right;
}

// Prints the product name with the F and the M of the abbreviation F.M. (its
// first and sixth letters) in `markFg`, the others in `fg`.
void printMarkedName(Console& console, std::string_view name, int fg, int bg, int markFg) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Colours are set letter by letter, so the last letter's colours remain in force
        // afterwards and a caller that wants others must set them again.
        console.setColors(i == 0 || i == 5 ? markFg : fg, bg);
        console.printText(name.substr(i, 1));
    }
}

// A line centred on the 80 columns, the odd blank going to the right.
int centredColumn(std::size_t length) { return static_cast<int>((80 - length) / 2) + 1; }

void printAt(Console& console, int row, int column, std::string_view text, int fg, int bg) {
    console.setColors(fg, bg);
    console.moveCursor(row, column);
    console.printText(text);
}

// With its two sides the box is 37 columns wide, from column 21 to 57.
constexpr int kBoxColumn = 21;
constexpr int kBoxInner = 35;

void drawTitleBox(Console& console) {
    console.setColors(pc::Yellow, pc::LightCyan);
    console.moveCursor(1, kBoxColumn);
    console.printText(edge(kTopLeft, kHorizontal, kTopRight, kBoxInner));
    console.moveCursor(2, kBoxColumn);
    console.printText(edge(kVertical, ' ', kVertical, kBoxInner));

    constexpr std::string_view kName = "FURLOMATIC";
    constexpr int kLeft = (kBoxInner - static_cast<int>(kName.size())) / 2;
    // Takes whatever kLeft leaves over, so the right side stays in line when the space is odd: 35
    // - 10 leaves 25, split into 12 and 13.
    constexpr int kRight = kBoxInner - static_cast<int>(kName.size()) - kLeft;
    console.moveCursor(3, kBoxColumn);
    console.printText(kVertical + repeated(' ', kLeft));
    printMarkedName(console, kName, pc::Yellow, pc::LightCyan, pc::Black);
    console.setColors(pc::Yellow, pc::LightCyan);
    console.printText(repeated(' ', kRight) + kVertical);

    console.moveCursor(4, kBoxColumn);
    console.printText(edge(kVertical, ' ', kVertical, kBoxInner));
    console.moveCursor(5, kBoxColumn);
    console.printText(edge(kBottomLeft, kHorizontal, kBottomRight, kBoxInner));
}

void drawCredits(Console& console) {
    constexpr std::string_view kProgrammed = "Programmed in C++ as a modest aid to the handicapper";
    // The line has 52 characters, so it starts at column 15 with 14 blanks on either side.
    printAt(console, 13, centredColumn(kProgrammed.size()), kProgrammed, pc::Yellow, pc::Black);

    constexpr std::string_view kMethod[] = {
        "It applies a published method of handicapping horse races",
        "that rates each horse on its current form, on the times",
        "of its past races and on its early speed, known here as",
    };
    // The three lines take rows 16 to 18, and the sentence ends on row 19 below; another line here
    // would run into it.
    int row = 16;
    for (std::string_view line : kMethod)
        printAt(console, row++, centredColumn(line.size()), line, pc::LightCyan, pc::Black);

    constexpr std::string_view kLead = "the method of ";
    constexpr std::string_view kMethodName = "Form, Ability and Early Speed";
    // Centred on both parts together, 14 + 29 characters from column 19, because the name follows
    // in another colour from where the lead leaves the cursor.
    printAt(console, 19, centredColumn(kLead.size() + kMethodName.size()), kLead, pc::LightCyan,
            pc::Black);
    console.setColors(pc::Yellow, pc::Black);
    console.printText(kMethodName);
}

// One full-width strip row: 80 columns, so the next row follows without a blank one.
void printStripEdge(Console& console, int row, char left, char right) {
    console.moveCursor(row, 1);
    console.printText(edge(left, kHorizontal, right, 78));
}

}  // namespace

void showTitleScreen(Console& console, std::string_view notice) {
    drawTitleBox(console);
    printAt(console, 8, 26, "Handicapping System Software", pc::Yellow, pc::Black);
    printAt(console, 10, 34, "(Version " + std::string(kVersion) + ")", pc::Yellow, pc::Black);
    drawCredits(console);
    // The notice first: the key prompt is the line the wait is named by.
    if (!notice.empty())
        printAt(console, 24, centredColumn(notice.size()), notice, pc::LightGrey, pc::Black);
    printAt(console, 23, 18, kPressAnyKey, pc::LightCyan, pc::Black);

    // Moves the cursor away from the prompt just printed; it rests here during the wait.
    console.moveCursor(20, 65);
    console.waitForKey();
}

void drawHeaderStrip(Console& console) {
    console.setColors(pc::LightCyan, pc::Black);
    printStripEdge(console, 1, kTopLeft, kTopRight);

    constexpr std::string_view kName = "Furlomatic";
    // The name and two blanks on each side: 10 + 4 = 14, which leaves 64 columns of shade, 32 on
    // each side.
    constexpr int kNamePart = static_cast<int>(kName.size()) + 4;
    constexpr int kFree = 78 - kNamePart;
    constexpr int kLeftRun = kFree / 2;
    constexpr int kRightRun = kFree - kLeftRun;
    console.moveCursor(2, 1);
    console.printText(kVertical + repeated(kShade, kLeftRun) + "  ");
    printMarkedName(console, kName, pc::Yellow, pc::Black, pc::BrightWhite);
    // printMarkedName has left yellow set, so the strip's own colour has to be restored for the
    // rest of the row.
    console.setColors(pc::LightCyan, pc::Black);
    console.printText("  " + repeated(kShade, kRightRun) + kVertical);

    printStripEdge(console, 3, kBottomLeft, kBottomRight);
}

void drawVersionStrip(Console& console) {
    console.setColors(pc::LightCyan, pc::Black);
    printStripEdge(console, 21, kTopLeft, kTopRight);
    const std::string version = "  Version " + std::string(kVersion) + "  ";
    // Worked out from the version's length, so the row stays 80 columns wide when the version
    // changes, as long as the text fits in 78.
    const int free = 78 - static_cast<int>(version.size());
    console.moveCursor(22, 1);
    // An odd column goes to the left run: 61 free columns split into 31 and 30.
    console.printText(kVertical + repeated(kShade, free - free / 2) + version +
                      repeated(kShade, free / 2) + kVertical);
    printStripEdge(console, 23, kBottomLeft, kBottomRight);
}

void showFarewell(Console& console) {
    // Comes before the clearing, so that the whole screen is wiped, strips included, and not just
    // the question area.
    console.releaseQuestionArea();
    // Still in the dialogue colour, which nothing changes for long.
    console.clearScreen();
    for (int i = 0; i < 3; ++i) console.endLine();
    console.moveToColumn(10);
    console.printText("Thanks for using the Furlomatic (F.M.)");
    console.endLine();
    console.endLine();
    console.endLine();
}

}  // namespace furlo
