// The title screen, the two strips and the farewell, cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow/driver.h"
#include "card/race_card.h"
#include "flow/screens.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::Rig;
using testing::runUntilEnd;

// Attribute bytes: background times 16 plus foreground.
constexpr unsigned char kBoxAttr = 0x3E;      // 14 on 11 (shown as cyan, 3)
constexpr unsigned char kBoxMarkAttr = 0x30;  // 0 on 11
constexpr unsigned char kYellow = 0x0E;       // 14 on 0
constexpr unsigned char kCyan = 0x0B;         // 11 on 0
constexpr unsigned char kWhite = 0x0F;        // 15 on 0

struct Piece {
    std::string text;
    unsigned char attr;
};

std::string rep(unsigned char ch, int n) {
    return std::string(static_cast<std::size_t>(n), static_cast<char>(ch));
}

// Columns `from` onwards of `row` hold exactly the pieces, in their attributes,
// and every other column of the row is blank.
void expectRow(const Screen& screen, int row, int from, const std::vector<Piece>& pieces) {
    std::string text;
    std::string attrs;
    for (const Piece& p : pieces) {
        text += p.text;
        attrs += std::string(p.text.size(), static_cast<char>(p.attr));
    }
    const int last = from + static_cast<int>(text.size()) - 1;
    ASSERT_LE(last, Screen::kCols) << "row " << row;
    EXPECT_EQ(screen.text(row, from, last), text) << "row " << row;
    std::string shown;
    for (int c = from; c <= last; ++c) shown += static_cast<char>(screen.at(row, c).attr);
    EXPECT_EQ(shown, attrs) << "attributes of row " << row;
    for (int c = 1; c <= Screen::kCols; ++c)
        if (c < from || c > last) {
            EXPECT_EQ(screen.at(row, c).ch, ' ') << row << "," << c;
        }
}

void expectBlankRow(const Screen& screen, int row) {
    EXPECT_EQ(screen.rowText(row), std::string(80, ' ')) << "row " << row;
}

// The non-blank characters of a row all carry `attr`.
void expectInkOf(const Screen& screen, int row, int c1, int c2, unsigned char attr) {
    bool any = false;
    for (int c = c1; c <= c2; ++c) {
        if (screen.at(row, c).ch == ' ') continue;
        any = true;
        EXPECT_EQ(screen.at(row, c).attr, attr) << row << "," << c;
    }
    EXPECT_TRUE(any) << "row " << row << " columns " << c1 << "-" << c2 << " are empty";
}

TEST(TitleScreen, BoxNameAndLinesInTheirColours) {
    Rig rig;
    RaceCard card;
    // No key: the run ends in the title's wait, with the title on the screen.
    EXPECT_EQ(runUntilEnd([&] { runFurlomatic(rig.console, card); }), kExitEndOfInput);
    const Screen& s = rig.terminal.lastShown;

    expectRow(s, 1, 21, {{"\xC9" + rep(205, 35) + "\xBB", kBoxAttr}});
    expectRow(s, 2, 21, {{"\xBA" + std::string(35, ' ') + "\xBA", kBoxAttr}});
    expectRow(s, 3, 21,
              {{"\xBA" + std::string(12, ' '), kBoxAttr},
               {"F", kBoxMarkAttr},
               {"URLO", kBoxAttr},
               {"M", kBoxMarkAttr},
               {"ATIC" + std::string(13, ' ') + "\xBA", kBoxAttr}});
    expectRow(s, 4, 21, {{"\xBA" + std::string(35, ' ') + "\xBA", kBoxAttr}});
    expectRow(s, 5, 21, {{"\xC8" + rep(205, 35) + "\xBC", kBoxAttr}});
    expectRow(s, 8, 26, {{"Handicapping System Software", kYellow}});
    expectRow(s, 10, 34, {{"(Version 1.4)", kYellow}});
    expectRow(s, 23, 18, {{"Press any key when you are ready to continue...", kCyan}});

    expectInkOf(s, 13, 1, 80, kYellow);
    for (int row = 16; row <= 18; ++row) expectInkOf(s, row, 1, 80, kCyan);
    // Row 19 is cyan up to the method's name, which ends the row in yellow.
    const std::string row19 = rig.screen().rowText(19);
    const std::size_t end = row19.find_last_not_of(' ');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(s.at(19, static_cast<int>(end) + 1).attr, kYellow);
    const std::size_t start = row19.find_first_not_of(' ');
    EXPECT_EQ(s.at(19, static_cast<int>(start) + 1).attr, kCyan);
    EXPECT_NE(rig.row(13).find("C++"), std::string::npos);

    for (int row : {6, 7, 9, 11, 12, 14, 15, 20, 21, 22, 24, 25}) expectBlankRow(s, row);
    // The cursor waits at row 20, column 65, and nothing is echoed there.
    EXPECT_EQ(s.row, 20);
    EXPECT_EQ(s.col, 65);
}

// After the key at the title: the frame on a cleared screen and the track question.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        rig.terminal.type("x");
        status = runUntilEnd([&] { runFurlomatic(rig.console, card); });
    }
    Rig rig;
    RaceCard card;
    int status = -1;
};

TEST_F(Frame, HeaderStripRowsOneToThree) {
    ASSERT_EQ(status, kExitEndOfInput);
    const Screen& s = rig.screen();
    expectRow(s, 1, 1, {{"\xC9" + rep(205, 78) + "\xBB", kCyan}});
    expectRow(s, 2, 1,
              {{"\xBA" + rep(176, 32) + "  ", kCyan},
               {"F", kWhite},
               {"urlo", kYellow},
               {"m", kWhite},
               {"atic", kYellow},
               {"  " + rep(176, 32) + "\xBA", kCyan}});
    expectRow(s, 3, 1, {{"\xC8" + rep(205, 78) + "\xBC", kCyan}});
}

TEST_F(Frame, VersionStripRowsTwentyOneToTwentyThree) {
    ASSERT_EQ(status, kExitEndOfInput);
    const Screen& s = rig.screen();
    expectRow(s, 21, 1, {{"\xC9" + rep(205, 78) + "\xBB", kCyan}});
    expectRow(s, 22, 1,
              {{"\xBA" + rep(176, 32) + "  Version 1.4  " + rep(176, 31) + "\xBA", kCyan}});
    expectRow(s, 23, 1, {{"\xC8" + rep(205, 78) + "\xBC", kCyan}});
}

TEST_F(Frame, TitleIsGoneAndTheQuestionAreaIsYellowOnBlack) {
    ASSERT_EQ(status, kExitEndOfInput);
    const Screen& s = rig.screen();
    for (int row : {4, 20, 24, 25}) expectBlankRow(s, row);
    for (int row = 6; row <= 19; ++row) {
        expectBlankRow(s, row);
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.at(row, c).attr, kYellow) << row << "," << c;
    }
    expectRow(s, 5, 20, {{"Track where today's race is being run? ", kYellow}});
    EXPECT_EQ(s.top, 5);
    EXPECT_EQ(s.bottom, 19);
}

TEST(Farewell, ThanksOnRowFourOfAWholeClearedScreen) {
    Rig rig;
    rig.console.setQuestionArea();
    rig.console.setColors(14, 0);
    rig.console.printText("left over from the dialogue");
    showFarewell(rig.console);
    const Screen& s = rig.screen();
    for (int row = 1; row <= 25; ++row) {
        if (row == 4) continue;
        expectBlankRow(s, row);
    }
    expectRow(s, 4, 10, {{"Thanks for using the Furlomatic (F.M.)", kYellow}});
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.at(25, c).attr, kYellow);
    // Two empty lines after the thanks line; the window is the whole screen again.
    EXPECT_EQ(s.row, 7);
    EXPECT_EQ(s.col, 1);
    EXPECT_EQ(s.top, 1);
    EXPECT_EQ(s.bottom, 25);
}

}  // namespace
}  // namespace furlo
