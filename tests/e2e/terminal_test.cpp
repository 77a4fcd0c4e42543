// The real terminal backend, through the console probe running in tmux:
// characters, colours, cursor, keys, resizing, signals and what is left
// behind when the program ends.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;

// Compares whole rows, so a row that contains the text among other characters does not count.
bool hasRow(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& row : rows)
        if (row == text) return true;
    return false;
}

// The terminal modes and screen state a finished program must leave behind,
// the cursor keys' mode included.
void expectTerminalFullyRestored(TmuxSession& s) {
    expectTerminalRestored(s);
    // tmux reports 1 here while a program has the cursor keys in application mode; left on, they
    // would send other sequences to whatever runs next.
    EXPECT_EQ(s.format("#{keypad_cursor_flag}"), "0");
}

// There is no SetUp, because the tests need different sizes and environments: each calls start, or
// builds the session itself, before using it.
class ColoursProbe : public ::testing::Test {
protected:
    void start(Options options = {}) {
        session =
            std::make_unique<TmuxSession>(std::vector<std::string>{consoleProbePath()}, options);
        // Waiting for the accents row means the tests read a drawn screen and not an empty one.
        awaitText(*session, "Accents:");
    }
    std::unique_ptr<TmuxSession> session;
};

TEST_F(ColoursProbe, BoxPiecesAndAccentsShowAsUnicode) {
    start();
    const std::vector<std::string> rows = session->lines();
    EXPECT_EQ(rows[0], "╔══════╗");
    EXPECT_EQ(rows[1], "║░░░░░░║");
    EXPECT_EQ(rows[2], "╚══════╝");
    EXPECT_EQ(rows[11], "Accents: éçü ß");
}

TEST_F(ColoursProbe, OtherLocalesUseLineDrawingOrAscii) {
    // LANG=C asks for a locale without UTF-8, so the program cannot send the box characters as
    // Unicode.
    start({.cols = 80, .rows = 25, .env = {{"LANG", "C"}}});
    // Box pieces in the terminal's line-drawing set (shift out, then the
    // VT100 letters for corners, lines and the checker board).
    const std::string escaped = session->escaped();
    // A hex escape takes in as many hex digits as follow it. It ends after 0e here because l, x
    // and m are not hex digits; a letter from a to f in that place would be swallowed.
    EXPECT_NE(escaped.find("\x0elqqqqqqk"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("\x0exaaaaaax"), std::string::npos) << escaped;
    EXPECT_NE(escaped.find("\x0emqqqqqqj"), std::string::npos) << escaped;
    // The accented letters fall back to plain ones, and ß to B.
    EXPECT_EQ(session->lines()[11], "Accents: ecu B");
}

TEST_F(ColoursProbe, CursorStandsWhereTheModelPutsIt) {
    start();
    EXPECT_EQ(session->cursor(), std::make_pair(14, 30));
}

struct ColourCase {
    int row;  // 1-based
    const char* what;
    int fg, bg;  // terminal colours
    bool bold, blink;
};

// Samples columns 1 and 3 of a row, so a colour that reached only the first character would still
// be caught.
void expectColours(const std::string& escaped, const std::vector<ColourCase>& cases) {
    const auto grid = parseEscaped(escaped);
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PaneCell& first = grid[static_cast<std::size_t>(c.row - 1)][0];
        const PaneCell& third = grid[static_cast<std::size_t>(c.row - 1)][2];
        for (const PaneCell* cell : {&first, &third}) {
            EXPECT_EQ(cell->fg, c.fg);
            EXPECT_EQ(cell->bg, c.bg);
            EXPECT_EQ(cell->bold, c.bold);
            EXPECT_EQ(cell->blink, c.blink);
        }
    }
}

TEST_F(ColoursProbe, PcPaletteOnSixteenColours) {
    start();
    // The labels hold PC colours, the numbers terminal ones. The two orders swap red and blue: PC
    // 1 is terminal 4, PC 4 is 1, and bright 11 becomes 14. Backgrounds have eight colours, so 11
    // counts as 3 and shows as 6. A foreground of 30 is 14 plus 16, the blink bit, giving 11 with
    // blinking.
    expectColours(session->escaped(), {
                                          {1, "box 11 on 1", 14, 4, false, false},
                                          {4, "11 on 0", 14, 0, false, false},
                                          {5, "14 on 0", 11, 0, false, false},
                                          {6, "15 on 0", 15, 0, false, false},
                                          {7, "14 on 11", 11, 6, false, false},
                                          {8, "0 on 11", 0, 6, false, false},
                                          {9, "30 on 0", 11, 0, false, true},
                                          {10, "4 on 0", 1, 0, false, false},
                                          {11, "1 on 0", 4, 0, false, false},
                                      });
}

TEST_F(ColoursProbe, PcPaletteOnEightColoursUsesBold) {
    start({.cols = 80, .rows = 25, .env = {{"TERM", "screen"}}});
    // With eight colours a bright one is its dark partner in bold: PC 11, terminal 14 above, is 6
    // and bold here. Colours that were dark already, such as PC 4, stay without bold.
    expectColours(session->escaped(), {
                                          {1, "box 11 on 1", 6, 4, true, false},
                                          {4, "11 on 0", 6, 0, true, false},
                                          {5, "14 on 0", 3, 0, true, false},
                                          {6, "15 on 0", 7, 0, true, false},
                                          {7, "14 on 11", 3, 6, true, false},
                                          {8, "0 on 11", 0, 6, false, false},
                                          {9, "30 on 0", 3, 0, true, true},
                                          {10, "4 on 0", 1, 0, false, false},
                                      });
}

TEST_F(ColoursProbe, AKeyEndsTheRunAndTheLastScreenStays) {
    start();
    const std::vector<std::string> before = session->lines();
    session->type("x");
    expectExit(*session, 0);
    const std::vector<std::string> after = session->lines();
    // Samples rows of the box, the colours and the accents; the farewell comes below them, on row
    // 16.
    for (std::size_t r : {0u, 1u, 2u, 3u, 7u, 11u}) EXPECT_EQ(after[r], before[r]);
    EXPECT_EQ(after[15], "Goodbye from the probe.");
    expectTerminalFullyRestored(*session);
    // The colours are kept too.
    const auto grid = parseEscaped(session->escaped());
    // Rows 5 and 7 of the palette test: yellow on black, and the cyan background.
    EXPECT_EQ(grid[4][0].fg, 11);
    EXPECT_EQ(grid[6][0].bg, 6);
}

TEST_F(ColoursProbe, TooSmallATerminalShowsTheSizeNeededUntilItGrows) {
    start();
    const std::vector<std::string> before = session->lines();
    session->resize(60, 20);
    awaitRows(
        *session,
        [](const std::vector<std::string>& rows) {
            // The notice has 69 characters and cannot stand on one row of 60, so it is sought in
            // the rows taken together.
            return spaced(rows).find(tooSmallNotice(60, 20)) != std::string::npos;
        },
        "the notice of a terminal too small");
    EXPECT_TRUE(session->alive());
    session->resize(80, 25);
    // Compares the complete list of rows, so the old screen must return in full, with nothing of
    // the notice left.
    awaitRows(
        *session, [&](const std::vector<std::string>& rows) { return rows == before; },
        "the screen from before the resize");
    EXPECT_EQ(session->cursor(), std::make_pair(14, 30));
}

TEST_F(ColoursProbe, AProgramStartedTooSmallShowsItsScreenOnceGrown) {
    // Built without start, which would wait for the accents row while the pane is still one column
    // too narrow to show it.
    session = std::make_unique<TmuxSession>(std::vector<std::string>{consoleProbePath()},
                                            Options{.cols = 79, .rows = 30, .env = {}});
    awaitText(*session, "this one is 79 x 30.");
    session->resize(80, 25);
    awaitText(*session, "Accents: éçü ß");
    EXPECT_EQ(session->lines()[0], "╔══════╗");
}

TEST_F(ColoursProbe, EightyByTwentyFourIsEnough) {
    // The smallest size accepted: the notice must stay away at exactly 80 x 24.
    start({.cols = 80, .rows = 24, .env = {}});
    EXPECT_EQ(session->lines()[0], "╔══════╗");
    EXPECT_EQ(spaced(session->lines()).find("needs a terminal"), std::string::npos);
}

struct SignalCase {
    int signal;
    int status;
};

// The status is 128 plus the signal number, as shells report it: SIGTERM is 15 and gives 143,
// SIGHUP is 1 and gives 129.
TEST_F(ColoursProbe, SignalsEndTheRunWithTheTerminalRestored) {
    for (const SignalCase& c : {SignalCase{SIGTERM, 143}, SignalCase{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal);
        start();
        // Must stop the test: kill with pid 0 would signal the test's own process group, and -1
        // every process it may signal.
        ASSERT_GT(session->pid(), 0);
        ::kill(session->pid(), c.signal);
        expectExit(*session, c.status);
        if (c.signal == SIGTERM) expectTerminalFullyRestored(*session);
        // Ends this round's session before start builds the next one.
        session.reset();
    }
}

TEST_F(ColoursProbe, ALostTerminalEndsTheRunAsAHangup) {
    start();
    // Takes the terminal away under the running probe, which must end with the same 129 as after a
    // SIGHUP.
    session->kill();
    expectExit(*session, 129);
}

TEST_F(ColoursProbe, WaitingForAKeyUsesNoCpu) {
    start();
    expectIdleForASecond(session->pid());
}

// Runs the probe in its line mode: it asks "Answer?" on row 2, reports a line as "You typed:
// [...]" and asks again, until an empty line ends it with status 0.
class LineProbe : public ::testing::Test {
protected:
    void SetUp() override {
        session =
            std::make_unique<TmuxSession>(std::vector<std::string>{consoleProbePath(), "line"});
        awaitText(*session, "Answer?");
    }
    // Waits until a row reads exactly `text`.
    void waitForRow(const std::string& text,
                    std::source_location where = std::source_location::current()) {
        awaitRows(
            *session, [&](const std::vector<std::string>& rows) { return hasRow(rows, text); },
            "a row \"" + text + "\"", kWaitLimit, where);
    }
    std::unique_ptr<TmuxSession> session;
};

TEST(PauseProbe, KeysThatArrivedBeforeAPauseDoNotCutItShort) {
    TmuxSession session({consoleProbePath(), "pauses"});
    awaitText(session, "First pause");
    session.type("a");  // ends the first pause
    // Apart, so that the second key is still unread when the second pause begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This key arrives during the second pause's lead-in or before it, and must not end that
    // pause, which reports "full" when it ran its whole length.
    session.type("b");
    awaitText(session, "Second pause:");
    const std::vector<std::string> rows = session.lines();
    EXPECT_TRUE(hasRow(rows, "Second pause: full")) << joined(rows);
    session.press("Enter");
    // Neither key was lost: the one that ended the first pause and the one that came too early
    // both reach the next line read.
    awaitText(session, "You typed: [ab]");
}

TEST_F(LineProbe, TypedUtf8BecomesCodePage437AndEchoes) {
    // The é arrives as two bytes and becomes one character, while the euro sign is dropped from
    // both the answer and its echo.
    session->type("é€x");  // the euro sign has no code page 437 form
    session->press("Enter");
    waitForRow("You typed: [éx]");
    EXPECT_EQ(session->lines()[1], "Answer? éx");
}

TEST_F(LineProbe, EditingKeysArriveWholeAndInOrder) {
    // The line grows as ac, abc, >abc, >abc< and, after the backspace, >abc. F5, Up and Ctrl-Right
    // must leave no piece of their escape sequences in the text. Home and Delete then remove the >
    // and leave abc.
    session->type("ac");
    session->press("Left");
    session->type("b");
    session->press("Home");
    session->type(">");
    session->press("End");
    session->type("<");
    session->press("BSpace");
    session->press("F5");
    session->press("Up");
    session->press("C-Right");
    session->press("Home");
    session->press("DC");
    session->press("Enter");
    waitForRow("You typed: [abc]");
}

TEST_F(LineProbe, CursorAfterAFullRowStandsInColumnEighty) {
    session->type(std::string(72, 'x'));  // "Answer? " takes 8
    awaitText(*session, std::string(72, 'x'));
    // The prompt's 8 columns and 72 letters fill the row exactly. The cursor must stay in column
    // 80 and not move on to row 3.
    EXPECT_EQ(session->cursor(), std::make_pair(2, 80));
}

TEST_F(LineProbe, KeysTypedWhileTooSmallAreKept) {
    session->resize(60, 20);
    awaitText(*session, "needs a terminal");
    session->type("abc");
    session->press("Enter");
    session->type("de");
    // The keys leave no trace on the small screen that could be awaited, so a fixed delay lets
    // them arrive before the pane grows.
    std::this_thread::sleep_for(200ms);
    session->resize(80, 25);
    waitForRow("You typed: [abc]");
    // The keys after Enter belong to the next answer, which is still open.
    waitForRow("Answer? de");
}

TEST_F(LineProbe, ControlCBreaksAndAKeyEndsTheRun) {
    session->type("12");
    session->press("C-c");
    awaitText(*session, kHitAnyKey);
    // The break keeps what was typed and adds its mark on the same row.
    EXPECT_EQ(session->lines()[1], "Answer? 12*Break*");
    // Must last longer than that moment, or the q is ignored and the run does not end.
    std::this_thread::sleep_for(700ms);  // the stop ignores keys for a moment
    session->type("q");
    expectExit(*session, 1);
    EXPECT_TRUE(hasRow(session->lines(), kHitAnyKey));
    expectTerminalFullyRestored(*session);
}

TEST_F(LineProbe, EmptyAnswerEndsWithStatusZero) {
    session->press("Enter");
    expectExit(*session, 0);
    EXPECT_TRUE(hasRow(session->lines(), "Done."));
}

// The open files a process holds on the terminal device its stdin is on,
// stdin itself and its copies included.
int filesOnTheKeyboard(int pid) {
    namespace fs = std::filesystem;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    // Descriptor 0 links to the terminal device, for example /dev/pts/3; descriptors with the same
    // target are counted. With the error code given, a process that has gone yields 0 instead of
    // an exception.
    const fs::path keyboard = fs::read_symlink(fds / "0", error);
    int count = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(fds, error))
        if (fs::read_symlink(e.path(), error) == keyboard) ++count;
    return count;
}

// Any user may reach and run the file: every folder above it may be passed.
bool runnableByAnyone(const std::filesystem::path& file) {
    struct stat st {};
    // Looks at the execute bit for others, which on a folder means permission to pass through it.
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    // Climbs from the file's folder towards the root: for /a/b/probe it checks /a/b and then /a.
    // The root itself is not checked, and the empty test ends the climb for a relative path.
    for (std::filesystem::path p = file.parent_path(); !p.empty() && p != p.root_path();
         p = p.parent_path())
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    return true;
}

// One way to start the probe, with the number of files it should then hold on the keyboard.
struct KeyboardCase {
    const char* what;
    std::vector<std::string> prefix;  // run before the probe
    int files;                        // open on the keyboard: 0, 1, 2, and its own
};

// The keyboard is read through an open file of the program's own (whose
// flags the shell does not share); where the terminal cannot be opened
// again, as another user's after su cannot, through stdin itself.
TEST(KeyboardFile, KeysAndTheEndOfALineArriveWhetherOrNotTheTerminalOpensAgain) {
    // Switching to another user takes root, so without it the test is skipped, not failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
    if (!runnableByAnyone(consoleProbePath())) GTEST_SKIP() << "the probe is closed to others";
    // Streams 0, 1 and 2 make three. The program's own open file makes four, but the user nobody
    // may not open this terminal again, so that case stays at three.
    const std::vector<KeyboardCase> cases = {
        {"its own open file", {}, 4},
        {"another user's terminal",
         {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
         3},
    };
    for (const KeyboardCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = c.prefix;
        // setpriv runs the rest of the list as its command and is replaced by it, so the session's
        // process is the probe in both cases.
        argv.insert(argv.end(), {consoleProbePath(), "line"});
        TmuxSession s(argv);
        awaitText(s, "Answer?");
        // Counted after the question shows, when the probe is already reading the keyboard.
        EXPECT_EQ(filesOnTheKeyboard(s.pid()), c.files);
        s.type("abc");
        s.press("Enter");
        awaitText(s, "You typed: [abc]");
        // An empty line ends the probe, so the exit below has status 0.
        s.press("Enter");
        expectExit(s, 0);
    }
}

}  // namespace
}  // namespace furlo::e2e
