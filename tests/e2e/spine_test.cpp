// The whole program on a real terminal: title, frame, a race with a horse, a
// second race, the farewell and the exit status; and the command line.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;

using Spine = Scenario;

TEST_F(Spine, TitleScreenAndItsColours) {
    waitFor(kPressAnyKeyText);
    // One snapshot serves the row checks below, so they describe the same moment.
    const std::vector<std::string> rows = session->lines();
    // The box spans columns 21 to 57: two borders around 35 columns. On row 3 the inside is 12
    // spaces, the 10 letters and 13 spaces, which again makes 35.
    EXPECT_EQ(row(rows, 1), std::string(20, ' ') + "╔" + repeat("═", 35) + "╗");
    EXPECT_EQ(row(rows, 3), std::string(20, ' ') + "║" + std::string(12, ' ') + "FURLOMATIC" +
                                std::string(13, ' ') + "║");
    EXPECT_EQ(row(rows, 5), std::string(20, ' ') + "╚" + repeat("═", 35) + "╝");
    EXPECT_EQ(row(rows, 8), std::string(25, ' ') + "Handicapping System Software");
    EXPECT_EQ(row(rows, 10), std::string(33, ' ') + "(Version 1.4)");
    EXPECT_EQ(row(rows, 23), atColumn(18, kPressAnyKeyText));
    // The cursor is a pair of row and column, both counted from 1.
    EXPECT_EQ(session->cursor(), std::make_pair(20, 65));

    // The grid counts rows and columns from 0, while row() and cursor() count from 1, so its
    // indexes are one lower than the screen positions.
    const auto grid = parseEscaped(session->escaped());
    const PaneCell& box = grid[2][21];  // row 3, column 22
    EXPECT_EQ(box.fg, kTermYellow);
    EXPECT_EQ(box.bg, kTermCyanBackground);
    const PaneCell& f = grid[2][33];  // the F of FURLOMATIC, column 34
    EXPECT_EQ(f.ch, "F");
    EXPECT_EQ(f.fg, kTermBlack);
    EXPECT_EQ(f.bg, kTermCyanBackground);
    // The letter after the F is yellow again, so the black applies to the initial and not to the
    // whole word.
    EXPECT_EQ(grid[2][34].fg, kTermYellow);
    EXPECT_EQ(grid[7][25].fg, kTermYellow);      // row 8
    EXPECT_EQ(grid[22][17].fg, kTermLightCyan);  // row 23
}

TEST_F(Spine, FrameAfterTheTitleKeyWhichTheTrackNeverSees) {
    throughTitle();
    const std::vector<std::string> rows = session->lines();
    expectFrame(rows);
    EXPECT_EQ(row(rows, 5), atColumn(20, kTrackQuestion));
    // The question has 38 characters and fills columns 20 to 57. A space follows, so the cursor
    // waits in column 59; had the title key leaked into the answer, it would stand further right.
    EXPECT_EQ(session->cursor(), std::make_pair(5, 59));

    const auto grid = parseEscaped(session->escaped());
    // Rows 1 to 3 and 21 to 23 as grid indexes, sampled at their left border.
    for (int r : {0, 1, 2, 20, 21, 22}) {
        EXPECT_EQ(grid[static_cast<std::size_t>(r)][0].fg, kTermLightCyan) << "row " << r + 1;
        EXPECT_EQ(grid[static_cast<std::size_t>(r)][0].bg, kTermBlack) << "row " << r + 1;
    }
    // The border and 32 shaded cells fill columns 1 to 33 and two spaces follow, which puts the F
    // in column 36, index 35. The m is five letters on, at index 40.
    EXPECT_EQ(grid[1][35].ch, "F");
    EXPECT_EQ(grid[1][35].fg, kTermBrightWhite);
    EXPECT_EQ(grid[1][36].fg, kTermYellow);  // u
    EXPECT_EQ(grid[1][40].ch, "m");
    EXPECT_EQ(grid[1][40].fg, kTermBrightWhite);
    EXPECT_EQ(grid[4][19].fg, kTermYellow);  // the track question

    answer(kTrackQuestion, "belmont");
    waitFor(kDateQuestion);
    const std::vector<std::string> after = session->lines();
    // The exact match shows that the "x" which dismissed the title did not end up in front of the
    // answer.
    EXPECT_EQ(row(after, 5), atColumn(20, kTrackQuestion + " belmont"));
    EXPECT_EQ(row(after, 7), atColumn(30, kDateQuestion));
}

TEST_F(Spine, ScrollingQuestionAreaLeavesTheFrameAndRowsFourAndTwenty) {
    trackAndDate();
    // Each refusal takes three rows: enough of them scroll the question area.
    for (const char* bad : {"abc", "x1", "one", "?"}) {
        // The first question stands on row 5 and moves down three rows with each refusal: 8, 11,
        // 14, 17. The menu that follows the accepted number then no longer fits above row 20, so
        // the area has to scroll.
        session->type(bad);
        session->press("Enter");
    }
    answer(kRaceNumberQuestion, "5");
    waitFor(kRaceLengthQuestion);
    const std::vector<std::string> rows = session->lines();
    expectFrame(rows);
    // Row 19 is the last row of the question area. Scrolling one row too far down would put this
    // text on row 20, which expectFrame requires to be empty.
    EXPECT_EQ(row(rows, 19), atColumn(22, kRaceLengthQuestion));
    EXPECT_EQ(row(rows, 18), "");
    EXPECT_EQ(row(rows, 11), kDistanceMenu[0]);
}

TEST_F(Spine, TwoRacesThenTheFarewellStaysAfterTheEnd) {
    trackAndDate();
    answer(kRaceNumberQuestion, "q");
    waitFor("Redo from start");
    {
        const std::vector<std::string> rows = session->lines();
        // The first asking is indented to column 24, but the repeated one on row 8 starts in
        // column 1.
        EXPECT_EQ(row(rows, 5), atColumn(24, kRaceNumberQuestion + " q"));
        EXPECT_EQ(row(rows, 6), "");
        EXPECT_EQ(row(rows, 7), "Redo from start");
        EXPECT_EQ(row(rows, 8), kRaceNumberQuestion);
    }
    // Two copies of this question are on the screen now. The answer must wait for the one at the
    // cursor, since the old one on row 5 would match a plain text search.
    answer(kRaceNumberQuestion, "3");
    waitFor(kRaceLengthQuestion);
    {
        const std::vector<std::string> rows = session->lines();
        EXPECT_EQ(row(rows, 11), kDistanceMenu[0]);
        EXPECT_EQ(row(rows, 16), kDistanceMenu[5]);
    }
    // A code from the distance menu: 4 is six furlongs, and the 9 of the second race is 1 1/16
    // miles.
    answer(kRaceLengthQuestion, "4");
    dismissedHorse("sea biscuit", "SEA BISCUIT");
    expectFrame(session->lines());

    // dismissedHorse has already waited for this question at the cursor, so the answer can be
    // typed directly.
    session->type("n");
    session->press("Enter");
    answer(kPrintQuestion, "y");
    answer(kAnotherRace, "y");

    // The next race: its number first; track and date are not asked again.
    waitFor(kRaceNumberQuestion);
    // Back on row 5, the top of the question area, so the first race's text has made room for the
    // second.
    EXPECT_EQ(row(session->lines(), 5), atColumn(24, kRaceNumberQuestion));
    answer(kRaceNumberQuestion, "4");
    answer(kRaceLengthQuestion, "9");
    dismissedHorse("war admiral", "WAR ADMIRAL");
    session->type("n");
    session->press("Enter");
    answer(kPrintQuestion, "y");
    answer(kAnotherRace, "n");

    // The screen is read after the exit, because what remains once the program has gone is what
    // counts here.
    expectExit(0);
    const std::vector<std::string> rows = session->lines();
    // Below the farewell, stderr's word on where the reports went.
    std::string wentTo = reportsWentTo(2, paper.string());
    // A screen row holds no line end, so the last character of the message is dropped before
    // comparing.
    wentTo.pop_back();
    // Goes through all 25 rows, so a leftover piece of the frame or of a question fails the test
    // as well.
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(rows, r), r == 4
                                    ? std::string(9, ' ') + "Thanks for using the Furlomatic (F.M.)"
                                : r == 5 ? wentTo
                                         : "")
            << "row " << r << "\n"
            << joined(rows);
    // Row 4, column 10: the first letter after the nine spaces.
    EXPECT_EQ(parseEscaped(session->escaped())[3][9].fg, kTermYellow);
    // tmux reports 0 when the pane is on its normal screen, not the alternate one.
    EXPECT_EQ(session->format("#{alternate_on}"), "0");
    EXPECT_EQ(session->ttyModesAfter(), session->ttyModesBefore());

    // Both reports went to the printer file, each with the first race's track.
    const std::string printed = readAll(paper);
    const std::size_t first = printed.find("Track:     BELMONT\r\n");
    // Must stop the test here: if nothing was found, first + 1 would wrap round to 0 and the next
    // search would start from the beginning.
    ASSERT_NE(first, std::string::npos) << printed;
    // Searching from one past the first match finds a second report, not the same one again.
    EXPECT_NE(printed.find("Track:     BELMONT\r\n", first + 1), std::string::npos) << printed;
    EXPECT_NE(printed.find("SEA BISCUIT"), std::string::npos);
    EXPECT_NE(printed.find("WAR ADMIRAL"), std::string::npos);
}

// The options answer without a terminal and leave the terminal alone.
struct Finished {
    // The exit status, or -1 when the command did not exit normally, as after a signal.
    int status;
    std::string out, err;
};

// Runs the program through the shell with its three standard streams redirected, so none of them
// is a terminal. The arguments are not quoted: the shell splits them at spaces, which lets one
// string hold several options, and an empty string passes none.
Finished runWithoutTerminal(const std::string& arguments, const std::string& input = "/dev/null") {
    const std::string dir = tempDir();
    const std::string out = dir + "/out", err = dir + "/err";
    const std::string command =
        "'" + furlomaticPath() + "' " + arguments + " <" + input + " >" + out + " 2>" + err;
    // This is a wait status, not the exit code: on Linux an exit with 2 arrives as 512, hence the
    // macros below.
    const int raw = std::system(command.c_str());
    // Both files have to be read before their directory is removed.
    Finished run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), readAll(err)};
    std::filesystem::remove_all(dir);
    return run;
}

TEST(CommandLine, VersionAndHelp) {
    const Finished version = runWithoutTerminal("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Furlomatic 1.4\n");
    EXPECT_EQ(version.err, "");

    const Finished help = runWithoutTerminal("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // The help is checked by fragments, so its other wording may change without breaking the test.
    for (const char* part : {"Usage: furlomatic", "FURLOMATIC_PRINTER", "|lp -d NAME", "Enter",
                             "seconds", "--version"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part << "\n" << help.out;
}

TEST(CommandLine, UnknownArgumentsAreRefusedWithStatusTwo) {
    // Besides an unknown option, these cover a stray word, an option with an empty value and an
    // option given twice.
    for (const char* arguments : {"--bogus", "race", "--resume=", "--no-journal --no-journal"}) {
        SCOPED_TRACE(arguments);
        const Finished run = runWithoutTerminal(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this tests a prefix.
        EXPECT_EQ(run.err.rfind("furlomatic: ", 0), 0u) << run.err;
        // The first line end must also be the last character. Empty text would satisfy this too,
        // as both sides become npos; the prefix check above rules that out.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    }
}

// Asking for help or the version wins over arguments that would be refused on their own, such as
// --bogus, wherever they stand. With --help before --version, the help is printed.
TEST(CommandLine, HelpAndVersionAnswerWhateverElseIsGiven) {
    const struct {
        const char* arguments;
        const char* begins;
    } cases[] = {
        {"-h", "Usage: furlomatic"},
        {"--help --version", "Usage: furlomatic"},
        {"--bogus --help", "Usage: furlomatic"},
        {"-V", "Furlomatic 1.4\n"},
        {"--version extra", "Furlomatic 1.4\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Finished run = runWithoutTerminal(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind(c.begins, 0), 0u) << run.out;
    }
}

TEST(CommandLine, NoTerminalNoDialogue) {
    // No arguments at all, which would start the dialogue if the streams were a terminal.
    const Finished run = runWithoutTerminal("");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("furlomatic: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("needs an interactive terminal"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--answers FILE > OUT"), std::string::npos) << run.err;
}

TEST(CommandLine, OptionsOnATerminalLeaveItsModesAlone) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        TmuxSession session({furlomaticPath(), option});
        expectExit(session, 0);
        EXPECT_EQ(session.format("#{alternate_on}"), "0");
        // Equal modes before and after show that these options did not leave the terminal changed.
        EXPECT_EQ(session.ttyModesAfter(), session.ttyModesBefore());
        // The end of the help: the pane shows its last rows.
        awaitText(session,
                  std::string(option) == "--help" ? "show the version and exit" : "Furlomatic 1.4");
    }
}

TEST(CommandLine, EitherStandardStreamNotATerminalIsRefused) {
    // The other stream, and standard error, stay on the terminal.
    for (const char* redirect : {"</dev/null", ">/dev/null"}) {
        SCOPED_TRACE(redirect);
        // The argument after the script becomes $0, so the path needs no quoting inside it. With
        // exec the program takes the shell's place, so the status checked below is its own.
        TmuxSession session({"sh", "-c", std::string("exec \"$0\" ") + redirect, furlomaticPath()});
        expectExit(session, 2);
        awaitText(session, "furlomatic: the dialogue needs an interactive terminal");
        EXPECT_EQ(session.format("#{alternate_on}"), "0");
        EXPECT_EQ(session.ttyModesAfter(), session.ttyModesBefore());
    }
}

}  // namespace
}  // namespace furlo::e2e
