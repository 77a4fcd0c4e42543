// The whole program when things go wrong: the terminal lost, signals, the end
// of input, a terminal that shrinks, Control-C, awkward typing, and printers
// that are missing, refuse, fail or hang.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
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
using Clock = std::chrono::steady_clock;

class Faults : public Scenario {
protected:
    // One dismissed horse, no other: the results table's first pause runs.
    void reachResultsPause() {
        raceOfOneDismissedHorse("sea biscuit", "SEA BISCUIT");
        waitFor("Horse                 Points   Speed  Points  Rating");
    }

    // At the name prompt with `typed` echoed after it.
    void partNameTyped(const std::string& typed) {
        trackAndDate();
        raceStart("3", "4");
        awaitPrompt(*session, kNameQuestion);
        session->type(typed);
        waitFor(kNameQuestion + " " + typed);
    }

    // A layoff horse that is no stakes horse, its six-furlong race typed in:
    // the two-second pause before its Ability Points has begun.
    void toThePauseBeforeTheAbilityPoints() {
        trackAndDate();
        raceStart("2", "4");
        answer(kNameQuestion, "rated");
        waitFor("The first step is to determine whether RATED is");
        typeLines({"n", "n"});
        answer(kRatedDistanceQuestion, "4");
        answer(kFirstTimeQuestion, "46.0");
        answer("Time at end of race (in seconds and fifths)?", "72.0");
        answer("Lengths behind leader after 4 furlongs?", "3");
        answer("Lengths behind leader at end of race?", "1");
        waitFor("Ability Points for RATED for that race =");
    }

    // Control-C, and the key that leaves after it: status 1, the terminal restored.
    void breakAndLeave() {
        const int pid = session->pid();
        session->press("C-c");
        waitFor(kHitAnyKey);
        std::this_thread::sleep_for(700ms);  // the stop ignores keys for a moment
        session->type("q");
        expectGone(pid);
        expectExit(1);
        expectTerminalRestored(*session);
    }

    void waitForTooSmall() {
        waitUntil(
            [](const std::vector<std::string>& rows) {
                return spaced(rows).find(tooSmallNotice(60, 20)) != std::string::npos;
            },
            "the notice of a terminal too small");
    }
};

// Ends of the run ------------------------------------------------------------------

TEST_F(Faults, TerminalLostMidAnswerEndsAsAHangupAndLeavesNothingBehind) {
    partNameTyped("sea bis");
    const int pid = session->pid();
    expectIdleForASecond(pid);
    session->kill();  // the pane's terminal goes: SIGHUP, then a dead tty
    expectGone(pid);
    expectExit(129);
}

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

TEST_F(Faults, SignalsMidAnswerEndTheRunAndGiveTheTerminalBack) {
    for (const SignalCase& c :
         {SignalCase{"SIGTERM", SIGTERM, 143}, SignalCase{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.name);
        restartWith({});
        partNameTyped("sea bis");
        const int pid = session->pid();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        expectGone(pid);
        expectExit(c.status);
        expectTerminalRestored(*session);
    }
}

// Under a file size limit (ulimit -f) the journal's first write fails as on a
// full disk, instead of SIGXFSZ killing the program with the terminal raw:
// the dialogue goes on and ends as usual. The pane is wide enough for the
// journal's line on stderr, which names the system's reason, to stand on
// one row.
TEST_F(Faults, AFileSizeLimitCostsTheJournalNotTheRunNorTheTerminal) {
    session.reset();
    session = std::make_unique<TmuxSession>(std::vector<std::string>{"sh", "-c",
                                                                     "ulimit -f 0 && exec \"$0\"",
                                                                     furlomaticPath()},
                                            Options{.cols = 240,
                                                    .rows = 25,
                                                    .env = {{"FURLOMATIC_PRINTER", paper.string()},
                                                            {"XDG_STATE_HOME", dir + "/state"}}});
    trackAndDate();
    breakAndLeave();
    const std::string shown = spaced(session->lines());
    EXPECT_NE(shown.find("furlomatic: "), std::string::npos) << joined(session->lines());
    EXPECT_NE(shown.find("File too large"), std::string::npos) << joined(session->lines());
}

// A pseudo-terminal owned by the test, for the program's standard input while
// its screen stays in tmux. The program puts only its output terminal in raw
// mode, so this one stays in canonical mode: typed text arrives a line (or a
// ^D) at a time, and ^D on an empty line is a true end of file.
class InputTerminal {
public:
    InputTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        path_ = ::ptsname(master_);
        // Nobody reads what it would echo.
        termios modes{};
        if (::tcgetattr(master_, &modes) == 0) {
            modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(master_, TCSANOW, &modes);
        }
    }
    ~InputTerminal() { close(); }
    InputTerminal(const InputTerminal&) = delete;
    InputTerminal& operator=(const InputTerminal&) = delete;

    const std::string& path() const { return path_; }
    bool send(const std::string& bytes) {
        return master_ >= 0 &&
               ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

class EndOfInput : public Faults {
protected:
    void SetUp() override {
        Faults::SetUp();
        ASSERT_FALSE(input.path().empty()) << "no pseudo-terminal: " << std::strerror(errno);
        session = std::make_unique<TmuxSession>(
            std::vector<std::string>{"sh", "-c", "exec \"$0\" <\"$1\"", furlomaticPath(),
                                     input.path()},
            Options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", paper.string()}}});
        waitFor(kPressAnyKeyText);
        ASSERT_TRUE(input.send("xbelmont\n"));  // the title's key, then the track
        awaitPrompt(*session, kDateQuestion);
        ASSERT_TRUE(input.send("June 1st\n"));
        awaitPrompt(*session, kRaceNumberQuestion);
        ASSERT_TRUE(input.send("12\x04"));  // ^D after text hands the text over, no end yet
        waitFor(kRaceNumberQuestion + " 12");
        pid = session->pid();
    }
    InputTerminal input;
    int pid = -1;
};

// ncurses' own read takes the end of file; the program must still see it.
TEST_F(EndOfInput, ALoneEndOfFileEndsTheRun) {
    ASSERT_TRUE(input.send("\x04"));
    if (!session->waitForExit(5s)) {
        expectIdleForASecond(pid);  // missed, but at least it waits quietly
        FAIL() << "still running after the end of file\n" << joined(session->lines());
    }
    expectGone(pid);
    expectExit(3);
    expectTerminalRestored(*session);
}

// Two ends of file queued together, sent once: the first ends the run.
TEST_F(EndOfInput, EndOfFileEndsTheRunWithStatusThree) {
    ASSERT_TRUE(input.send("\x04\x04"));
    expectGone(pid);
    expectExit(3);
    expectTerminalRestored(*session);
}

// The open file of the keyboard is the shell's too: a kill landing anywhere
// in the program must not leave it non-blocking, or the shell's next read
// fails at once. Reading an end of file is where a toggle of the flag would be.
TEST_F(Faults, AKillWhileTheEndOfInputIsReadLeavesTheSharedInputBlocking) {
    InputTerminal input;
    ASSERT_FALSE(input.path().empty()) << "no pseudo-terminal: " << std::strerror(errno);
    const std::filesystem::path flags = std::filesystem::path(dir) / "flags";
    // The shell opens the keyboard, runs the program on it and then reads the
    // flags of the open file they share.
    const char* script =
        "exec 3<\"$1\"; LD_PRELOAD=\"$2\" "
        "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" \"$0\" <&3; "
        "s=$?; grep '^flags:' /proc/$$/fdinfo/3 >\"$3\"; exit $s";
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"sh", "-c", script, furlomaticPath(), input.path(),
                                 KILL_IN_FLAG_CHANGE_PATH, flags.string()},
        Options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", paper.string()}}});
    waitFor(kPressAnyKeyText);
    ASSERT_TRUE(input.send("\x04"));
    expectExit(3);  // the end of input, not a kill (137)
    std::ifstream in(flags);
    std::string label, octal;
    ASSERT_TRUE(in >> label >> octal) << "the shell could not read its flags";
    const unsigned long value = std::stoul(octal, nullptr, 8);
    EXPECT_EQ(value & O_NONBLOCK, 0u) << "flags " << octal;
}

TEST_F(EndOfInput, InputTerminalLostEndsAsAHangupWithTheScreenGivenBack) {
    input.close();
    expectGone(pid);
    expectExit(129);
    expectTerminalRestored(*session);
}

// Shrinking -------------------------------------------------------------------------

TEST_F(Faults, ShrinkAndGrowWhileTypingKeepsTheAnswer) {
    partNameTyped("sea");
    const std::vector<std::string> before = session->lines();
    ASSERT_EQ(session->cursor(), std::make_pair(5, 43));

    session->resize(60, 20);
    waitForTooSmall();
    session->type(" bis");  // typed while the notice shows
    session->resize(80, 25);
    waitFor(kNameQuestion + " sea bis");

    std::vector<std::string> expected = before;
    expected[4] += " bis";
    EXPECT_EQ(joined(session->lines()), joined(expected));
    EXPECT_EQ(session->cursor(), std::make_pair(5, 47));
    session->type("cuit");
    session->press("Enter");
    waitFor("The first step is to determine whether SEA BISCUIT is");
}

TEST_F(Faults, ShrinkAndGrowDuringThePauseBeforeTheAbilityPoints) {
    toThePauseBeforeTheAbilityPoints();
    const std::vector<std::string> before = session->lines();
    const int result = rowWith(before, "for that race =");
    ASSERT_GT(result, 0);

    session->resize(60, 20);
    waitForTooSmall();
    session->resize(80, 25);
    waitFor(kAnotherRatedRace);

    // What was there stays; the points follow the pause; the resize itself is
    // no key: the next answer starts empty.
    const std::vector<std::string> after = session->lines();
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(row(after, r).rfind(row(before, r), 0), 0u) << "row " << r << "\n"
                                                              << joined(after);
    const std::string points = row(after, result).substr(row(before, result).size());
    EXPECT_TRUE(points.size() >= 2 && points[0] == ' ' &&
                points.find_first_not_of("0123456789", 1) == std::string::npos)
        << "[" << points << "]";
    const int question = rowWith(after, "Do you want to rate another race");
    EXPECT_EQ(row(after, question), atColumn(15, kAnotherRatedRace));

    // A key typed while small, during the pause, is kept for the answer.
    session->resize(60, 20);
    waitForTooSmall();
    session->type("n");
    session->resize(80, 25);
    waitFor("(y/n)? n");
    session->press("Enter");
    waitFor(kEarlySpeedCall);
}

// Control-C -------------------------------------------------------------------------

class Breaks;

struct BreakCase {
    const char* where;
    void (Breaks::*reach)();
};

class Breaks : public Faults {
public:
    void reachNamePrompt() { partNameTyped("sea"); }
    void reachKeyWait() {
        trackAndDate();
        raceStart("3", "4");
        toTheDismissal("sea biscuit", "SEA BISCUIT");
        waitFor(kPressAnyKeyText);
    }
    using Faults::reachResultsPause;
};

TEST_F(Breaks, ControlCStopsWithBreakThenAKeyEndsWithStatusOne) {
    const std::vector<BreakCase> cases = {
        {"answering a prompt", &Breaks::reachNamePrompt},
        {"waiting for a key", &Breaks::reachKeyWait},
        {"in the results table's pause", &Breaks::reachResultsPause},
    };
    bool first = true;
    for (const BreakCase& c : cases) {
        SCOPED_TRACE(c.where);
        if (!first) restartWith({});
        first = false;
        (this->*c.reach)();
        const int pid = session->pid();
        session->press("C-c");
        waitFor(kHitAnyKey);
        const std::vector<std::string> rows = session->lines();
        const int broken = rowWith(rows, "*Break*");
        ASSERT_GT(broken, 0) << joined(rows);
        EXPECT_EQ(row(rows, broken).size() - row(rows, broken).rfind("*Break*"), 7u)
            << joined(rows);
        EXPECT_EQ(row(rows, broken + 1), kHitAnyKey) << joined(rows);
        if (std::string(c.where) == "answering a prompt") {
            EXPECT_EQ(row(rows, 5), atColumn(25, kNameQuestion + " sea*Break*"));
        }
        expectFrame(rows);
        EXPECT_TRUE(session->alive());

        std::this_thread::sleep_for(700ms);  // the stop ignores keys for a moment
        session->type("q");
        expectGone(pid);
        expectExit(1);
        expectTerminalRestored(*session);
        EXPECT_GT(rowWith(session->lines(), kHitAnyKey), 0) << joined(session->lines());
    }
}

// Typing ----------------------------------------------------------------------------

TEST_F(Faults, ThreeHundredCharactersKeepTheFirstTwoHundredAndFiftyFive) {
    trackAndDate();
    raceStart("3", "4");
    awaitPrompt(*session, kNameQuestion);
    std::string typed;
    for (int i = 0; i < 300; ++i) typed += static_cast<char>('a' + i % 26);
    session->type(typed);
    // Had the 45 extra been kept, Z would be character 300, not 255.
    session->press("BSpace");
    session->type("Z");
    const std::string kept = typed.substr(0, 254) + "Z";
    // The answer starts at column 40, after "Name of Horse? " from column 25.
    const std::string echoed5 = atColumn(25, kNameQuestion + " ") + kept.substr(0, 41);
    waitForRow(8, kept.substr(201));
    const std::vector<std::string> rows = session->lines();
    EXPECT_EQ(row(rows, 5), echoed5);
    EXPECT_EQ(row(rows, 6), kept.substr(41, 80));
    EXPECT_EQ(row(rows, 7), kept.substr(121, 80));
    EXPECT_EQ(row(rows, 9), "");
    EXPECT_EQ(session->cursor(), std::make_pair(8, 55));

    session->press("Enter");
    waitFor("The first step is to determine whether");
    std::string name;
    for (char c : kept) name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    // The name, longer than a line, starts a line of its own and wraps at 80.
    const std::vector<std::string> intro = session->lines();
    EXPECT_EQ(row(intro, 5), atColumn(10, "The first step is to determine whether"))
        << joined(intro);
    EXPECT_EQ(row(intro, 6) + row(intro, 7) + row(intro, 8) + row(intro, 9), name + " is")
        << joined(intro);
}

TEST_F(Faults, BackspacePastTheStartLeavesThePromptAlone) {
    partNameTyped("ab");
    for (int i = 0; i < 4; ++i) session->press("BSpace");
    session->type("sea");
    waitForRow(5, atColumn(25, kNameQuestion + " sea"));
    EXPECT_EQ(session->cursor(), std::make_pair(5, 43));
    session->press("Enter");
    waitFor("The first step is to determine whether SEA is");
}

// The paper is a file: the name is written in UTF-8, as the screen shows it.
TEST_F(Faults, AccentedNameIsStoredAndPrintedAsTheScreenShowsIt) {
    trackAndDate();
    raceStart("3", "4");
    // Only a-z have capitals here: the accented letter stays small.
    dismissedHorse("éclair", "éCLAIR");
    session->type("n");
    session->press("Enter");
    waitFor(kPrintQuestion);
    EXPECT_GT(rowWith(session->lines(), atColumn(15, "éCLAIR")), 0) << joined(session->lines());
    session->type("y");
    session->press("Enter");
    answer(kAnotherRace, "n");
    expectExit(0);
    const std::string printed = readAll(paper);
    EXPECT_NE(printed.find(std::string(14, ' ') + "éCLAIR" + std::string(14, ' ')),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find('\x82'), std::string::npos) << "the code page's byte in a file";
}

TEST_F(Faults, AnswersPastedDuringTheRatedRacePauseArriveInOrder) {
    toThePauseBeforeTheAbilityPoints();
    // Another race for this horse: no; called in half its races: yes (6 points
    // in a sprint); the key pause; another horse: no.
    session->type("n");
    session->press("Enter");
    session->type("y");
    session->press("Enter");
    session->type(" ");
    session->type("n");
    session->press("Enter");
    waitFor(kPrintQuestion);
    const std::vector<std::string> rows = session->lines();
    const int line = rowWith(rows, atColumn(15, "RATED  "));
    ASSERT_GT(line, 0) << joined(rows);
    const std::string horse = row(rows, line);
    ASSERT_EQ(horse.size(), 64u) << horse;
    EXPECT_EQ(horse.substr(41, 1), "0") << "one rated race: the second slot is empty";
    EXPECT_EQ(horse.substr(47, 1), "6") << horse;
    EXPECT_EQ(horse.substr(62, 2), " U") << horse;
    EXPECT_TRUE(row(rows, rowWith(rows, kPrintQuestion)).ends_with("(y/n)?"))
        << "a key too many reached the print question\n"
        << joined(rows);
}

TEST_F(Faults, AnswersPastedDuringTheResultsTablePausesArriveInOrder) {
    reachResultsPause();
    // Print: yes; another race: yes; its number and distance; the next horse.
    typeLines({"y", "y", "7", "4", "war admiral"});
    waitFor("The first step is to determine whether WAR ADMIRAL is");
    typeLines(kDismissingFormAnswers);
    pressAnyKey();
    answer(kAnotherHorse, "n");
    answer(kPrintQuestion, "y");
    answer(kAnotherRace, "n");
    expectExit(0);
    const std::string printed = readAll(paper);
    const std::size_t first = printed.find("Race No.:   3 \r\n");
    const std::size_t second = printed.find("Race No.:   7 \r\n");
    ASSERT_NE(first, std::string::npos) << printed;
    ASSERT_NE(second, std::string::npos) << printed;
    EXPECT_LT(first, printed.find("SEA BISCUIT"));
    EXPECT_LT(printed.find("SEA BISCUIT"), second);
    EXPECT_LT(second, printed.find("WAR ADMIRAL"));
}

// Printers --------------------------------------------------------------------------

// The quick failures (missing folder, refused file, failing commands) and their
// screens are in results_test.cpp; here: what is left behind, and hanging jobs.
int jobStarted(const std::string& jobPid);

class Printers : public Faults {
protected:
    // Prints to a command that neither reads nor ends; the job's pid once it runs.
    int printToAHangingJob() {
        const std::string jobPid = dir + "/job.pid";
        restartWith({{"FURLOMATIC_PRINTER", "|echo $$ >'" + jobPid + "'; exec sleep 60"}});
        printAfterADismissedHorse();
        return jobStarted(jobPid);
    }

    void printAfterADismissedHorse() {
        toThePrintQuestion("sea biscuit", "SEA BISCUIT");
        session->type("y");
        session->press("Enter");
    }

    // The failure shown, the question asked again; "n" goes on, then the run
    // ends as usual.
    void declineAfterTheFailure(const std::string& message,
                                std::chrono::milliseconds within = 10s) {
        const std::string failed = atColumn(13, message + " -- the report was not finished.");
        awaitRows(
            *session,
            [&](const std::vector<std::string>& rows) { return rowWith(rows, failed) > 0; },
            "\"" + failed + "\"", within);
        const std::vector<std::string> rows = session->lines();
        EXPECT_EQ(row(rows, rowWith(rows, failed) + 2), atColumn(13, kPrintQuestion))
            << joined(rows);
        answer(kPrintQuestion, "n");
        answer(kAnotherRace, "n");
        expectExit(0);
        expectTerminalRestored(*session);
    }
};

TEST_F(Printers, MissingFolderIsNotMade) {
    restartWith({{"FURLOMATIC_PRINTER", dir + "/missing/paper.txt"}});
    printAfterADismissedHorse();
    declineAfterTheFailure("Device unavailable");
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
}

// The screen says what it always said; stderr says at the end, once a
// failure, where the report went and why, before the journal's own line.
TEST_F(Printers, EachFailedPrintIsToldOnStderrAtTheEnd) {
    const std::string missing = dir + "/missing/paper.txt";
    const std::string err = dir + "/stderr.txt";
    session.reset();
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>\"$1\"", furlomaticPath(), err},
        Options{.cols = 80, .rows = 25, .env = {{"FURLOMATIC_PRINTER", missing}}});
    printAfterADismissedHorse();
    waitFor("Device unavailable -- the report was not finished.");
    answer(kPrintQuestion, "y");
    awaitPrompt(*session, kPrintQuestion);
    breakAndLeave();

    const std::string note =
        "furlomatic: printing to " + missing + " failed: No such file or directory\n";
    const std::string said = readAll(err);
    EXPECT_EQ(said.substr(0, 2 * note.size()), note + note) << said;
    EXPECT_EQ(said.find(note, 2 * note.size()), std::string::npos) << said;
    EXPECT_NE(said.find("furlomatic: the card is kept", 2 * note.size()), std::string::npos)
        << said;
}

// lp on PATH with the setting unset: refused once as lp refuses with no
// queue, then taken with lp's own answer. stderr keeps the failure as it was
// and tells where the report went, with the request id as lp gave it.
TEST_F(Printers, TheSpoolersAnswerIsToldAtTheEndBesideTheFailure) {
    if (::access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/lp0";
    const std::string bin = dir + "/bin";
    std::filesystem::create_directories(bin);
    const std::string lp = bin + "/lp";
    std::ofstream(lp) << "#!/bin/sh\n/bin/cat > /dev/null\n"
                         "if [ ! -e '"
                      << dir
                      << "/refused' ]; then\n"
                         "  : > '"
                      << dir
                      << "/refused'\n"
                         "  echo 'lp: Error - No default destination.' >&2\n  exit 1\nfi\n"
                         "echo 'request id is PDF-5 (1 file(s))'\n";
    std::filesystem::permissions(lp, std::filesystem::perms::owner_all);
    const std::string err = dir + "/stderr.txt";
    session.reset();
    session = std::make_unique<TmuxSession>(
        std::vector<std::string>{"sh", "-c",
                                 "unset FURLOMATIC_PRINTER; PATH=\"$2:$PATH\" exec \"$0\" 2>\"$1\"",
                                 furlomaticPath(), err, bin},
        Options{.cols = 80, .rows = 25, .env = {}});
    printAfterADismissedHorse();
    waitFor("Device I/O error -- the report was not finished.");
    answer(kPrintQuestion, "y");
    answer(kAnotherRace, "n");
    expectExit(0);
    EXPECT_EQ(readAll(err), "furlomatic: printing to " + lp +
                                " failed: exit status 1\n"
                                "  lp: Error - No default destination.\n"
                                "furlomatic: a report went to " +
                                lp +
                                ": request id is PDF-5 (1 file(s))\n"
                                "furlomatic: no printer is set: set FURLOMATIC_PRINTER=FILE or "
                                "'|COMMAND', or give --printer DEST\n");
}

// The job's start, from the pid its shell wrote.
int jobStarted(const std::string& jobPid) {
    const auto until = Clock::now() + 5s;
    while (!std::filesystem::exists(jobPid) && Clock::now() < until)
        std::this_thread::sleep_for(20ms);
    int job = 0;
    std::ifstream(jobPid) >> job;
    return job;
}

// Ends a job the program left behind, so that a failing test leaves none either.
struct JobReaper {
    int pid = 0;
    ~JobReaper() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

// Waiting for a hanging job does not keep SIGTERM from ending the run, and the
// job goes with it.
TEST_F(Printers, SigtermWhileAJobHangsEndsTheRunAndTheJob) {
    const int job = printToAHangingJob();
    ASSERT_GT(job, 0);
    const JobReaper reaper{job};
    const int pid = session->pid();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    expectGone(pid);
    expectGone(job);
    expectExit(143);
    expectTerminalRestored(*session);
}

// A report is far smaller than a pipe, so the writes all go through; the job's
// end then finds the bytes still unread: a write that cannot finish, given up
// after the stall limit of 5 seconds, and the command is killed.
TEST_F(Printers, CommandThatNeverReadsTimesOutAndIsKilled) {
    const int job = printToAHangingJob();
    ASSERT_GT(job, 0);
    const JobReaper reaper{job};
    expectIdleForASecond(session->pid());  // waiting for the job is no busy loop
    declineAfterTheFailure("Device timeout", 15s);
    expectGone(job, 1s);
}

}  // namespace
}  // namespace furlo::e2e
