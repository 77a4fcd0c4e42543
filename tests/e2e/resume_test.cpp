// --resume in the whole program: a run whose terminal went is taken up on the
// screen where it stood and finished with each report printed once; a journal
// in use by a running furlomatic is not taken; the title says when a card is
// kept, and every end but the farewell says on stderr how to take it up. And
// a journal that cannot be kept, or a run ended by a signal between answers.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/journal_support.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A run killed where the card stands at `at`, taken up again -----------------------

struct KillPoint {
    // Serves as the printed parameter and as the end of the test's name, so it must be unique
    // among the kill points and hold nothing but letters, digits and underscores.
    const char* name;
    // Picks an index in the card it is handed. Steps before that index are answered before the
    // kill, and the step at the index is on the screen, still unanswered.
    std::function<std::size_t(const std::vector<Step>&)> at;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failing parameter
// would be shown as raw bytes.
void PrintTo(const KillPoint& k, std::ostream* out) { *out << k.name; }

class Resume : public JournalRuns, public ::testing::WithParamInterface<KillPoint> {};

// Three passes over one card: play it up to the kill point and kill the session, resume and play
// the rest, then feed the finished journal back through --answers. The same paper text is the
// reference for all of them.
TEST_P(Resume, ARunWhoseTerminalWentIsTakenUpOnTheSameScreenAndFinished) {
    const std::vector<Step> card = twoRaceCard();
    const std::size_t at = GetParam().at(card);
    // A kill point that finds no fitting step can come back as card.size(), and card[at] below
    // would then read past the end.
    ASSERT_LT(at, card.size());

    std::unique_ptr<TmuxSession> lost = start({}, "lost.err");
    play(*lost, card, 0, at);
    awaitStep(*lost, card[at]);
    // Screen and paper are both recorded while the first run still stands at the question. They
    // are what the resumed run is measured against.
    const Shot before = capture(*lost);
    const std::string printedBefore = readAll(paper);
    // Read while the session is alive, because the process must still be identified after the
    // session has been killed.
    const int pid = lost->pid();
    lost->kill();
    // The journal is read and resumed after the process has gone, since a run that is still alive
    // would hold it as in use.
    expectGone(pid);
    const std::vector<fs::path> kept = journals();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(isUnfinishedName(kept[0].filename().string())) << kept[0];
    // The range is half open: with at = 5 the journal holds the answers of steps 0 to 4, and step
    // 5 was asked but not answered.
    EXPECT_EQ(journalAnswers(kept[0]), answersText(card, 0, at));

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "resumed.err");
    awaitShot(*s, before, "the screen where the run stood");
    expectSameShot(capture(*s), before);
    EXPECT_EQ(readAll(paper), printedBefore) << "the rebuild printed";
    // Starts at the very step that was pending at the kill, so a journal with one answer too many
    // or too few puts the dialogue out of step with the card.
    play(*s, card, at, card.size());
    expectExit(*s, 0);
    // Only the reports of the run taken up are its own.
    EXPECT_EQ(said("resumed.err"), reportsWentTo(occurrences(readAll(paper), kReportBanner) -
                                                     occurrences(printedBefore, kReportBanner),
                                                 paper.string()));

    // Each race's report once, in order.
    const std::string printed = readAll(paper);
    EXPECT_EQ(occurrences(printed, kReportBanner), 2u) << printed;
    // rfind with start position 0 can match at the very beginning or not at all, so this is a
    // "starts with" test: what was on paper before the kill is still there, unchanged, with the
    // rest after it.
    EXPECT_EQ(printed.rfind(printedBefore, 0), 0u) << printed;
    // The inner find gives the first banner and the outer one starts a character later, so this is
    // where the second report begins. A horse of the first race must stand before it, a horse of
    // the second race after it.
    const std::size_t second = printed.find(kReportBanner, printed.find(kReportBanner) + 1);
    EXPECT_LT(printed.find("SECRETARIAT"), second) << printed;
    EXPECT_GT(printed.find("WAR ADMIRAL"), second) << printed;

    // Finished: renamed, and itself an answers file of the whole card.
    const std::string journal = finishedJournal(journals());
    // One journal carries the answers of both runs, the lost one's and the resumed one's, with no
    // break between them.
    EXPECT_EQ(journal, answersText(card));
    // With "-" as the printer the reports come out on standard output, where they can be compared
    // byte for byte with the paper of the interrupted card.
    const Finished replay =
        runWithoutTerminal({"--answers", journals().at(0).string()}, {{"FURLOMATIC_PRINTER", "-"}});
    EXPECT_EQ(replay.status, 0) << replay.err;
    EXPECT_EQ(replay.out, printed);
}

// The lambda at the end names the instances, so a failure reads as the kill point's name instead
// of a number.
INSTANTIATE_TEST_SUITE_P(
    Killed, Resume,
    ::testing::Values(KillPoint{"AtAQuestionAfterAPrintedReport",
                                [](const std::vector<Step>& card) {
                                    return stepAsking(card,
                                                      "Did WAR ADMIRAL win its last race (y/n)");
                                }},
                      KillPoint{"AtAKeyWait",
                                [](const std::vector<Step>& card) {
                                    // Goes to the question that ends the first race, then forward
                                    // to the first step that is a key wait. If none followed, i
                                    // would stop at card.size(), which the test's ASSERT_LT
                                    // refuses.
                                    std::size_t i = stepAsking(card, kAnotherRace);
                                    while (i < card.size() && !card[i].keyWait()) ++i;
                                    return i;
                                }},
                      KillPoint{"AtThePrintQuestionBeforeAnythingIsPrinted",
                                [](const std::vector<Step>&) { return printStep(); }}),
    [](const ::testing::TestParamInfo<KillPoint>& k) { return std::string(k.param.name); });

// A kill -9 while a report prints: the print answer stands only once the report
// is whole, so --resume asks the print question again ----------------------------

// A process whose parent is `pid`: the print command it started.
bool hasChild(int pid) {
    // Goes through the whole of /proc without sorting out the process folders first: an entry with
    // no readable stat inside it, or a process that ends during the scan, fails at getline and is
    // skipped.
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name stands in parentheses and may itself hold spaces or a ')', so fields
        // are counted from the last one. In "4242 (a) b) S 4100 ..." the text two characters after
        // the last ')' begins "S 4100", giving state S and parent 4100.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid) return true;
    }
    return false;
}

TEST_F(JournalRuns, AKillDuringAPrintIsTakenUpAtThePrintQuestion) {
    const std::vector<Step> card = oneRaceCard();
    const std::size_t at = printStep();
    const fs::path slow = dir / "slow.txt";
    // The command sleeps before cat reads anything, which leaves a window of about five seconds in
    // which the print is under way. Its output goes to a file of its own, so it can't be mistaken
    // for the report printed after resuming.
    std::unique_ptr<TmuxSession> s =
        start({"--printer", "|sleep 5; cat > '" + slow.string() + "'"}, "killed.err");
    play(*s, card, 0, at);
    awaitStep(*s, card[at]);
    const Shot before = capture(*s);
    // Gives the print answer without waiting for the next step, which can't come until the command
    // has ended.
    give(*s, card[at]);
    const int pid = s->pid();
    // The report has gone into the command, which holds it five seconds.
    const auto until = std::chrono::steady_clock::now() + 5s;
    // Polls because the command starts some time after the key is sent. The loop also ends at the
    // time limit, so the assertion after it looks once more.
    while (!hasChild(pid) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(hasChild(pid)) << "the print command never started";
    // A short margin after the command has appeared, far below its five seconds of sleep, so the
    // kill still falls inside the print.
    std::this_thread::sleep_for(300ms);
    // SIGKILL can't be caught, so the program has no chance to tidy its journal; what is found
    // afterwards is what it had written by then.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    expectGone(pid);
    const std::vector<fs::path> kept = journals();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(journalAnswers(kept[0]), answersText(card, 0, at)) << "the print answer was kept";

    // Started without --printer, so this time the report goes to the test's usual paper, where
    // exactly one banner is expected.
    std::unique_ptr<TmuxSession> resumed = start({"--resume"}, "resumed.err");
    awaitShot(*resumed, before, "the print question asked again");
    expectSameShot(capture(*resumed), before);
    play(*resumed, card, at, card.size());
    expectExit(*resumed, 0);
    EXPECT_EQ(occurrences(readAll(paper), kReportBanner), 1u) << "printed whole on resuming";
}

// Runs at once ----------------------------------------------------------------------

TEST_F(JournalRuns, AJournalInUseIsNotTakenUp) {
    // Three answers are in the journal and the fourth step is on the screen, so the run holds a
    // journal with something in it to take up.
    const std::vector<Step> card = shortCard("belmont");
    std::unique_ptr<TmuxSession> running = start({}, "running.err");
    play(*running, card, 0, 3);
    awaitStep(*running, card[3]);
    const Shot before = capture(*running);

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "resume.err");
    expectExit(*s, 2);
    EXPECT_EQ(said("resume.err"), "furlomatic: the unfinished card in " + folder.string() +
                                      " is in use by another furlomatic: " +
                                      journals().at(0).filename().string() + "\n");
    expectTerminalUntouched(*s);

    // The running one goes on, its journal whole.
    EXPECT_TRUE(running->alive());
    // Compares the screen with the one from before the refused --resume, then finishes the card:
    // the second program has disturbed neither the display nor the answers.
    expectSameShot(capture(*running), before);
    play(*running, card, 3, card.size());
    expectExit(*running, 0);
    EXPECT_EQ(finishedJournal(journals()), answersText(card));
}

TEST_F(JournalRuns, TwoRunsAtOnceKeepAJournalEachAndResumeTakesTheOneNotInUse) {
    // Different track names make the two journals and screens distinguishable, so taking up the
    // wrong card would show.
    const std::vector<Step> older = shortCard("saratoga");
    const std::vector<Step> newer = shortCard("belmont");

    std::unique_ptr<TmuxSession> lost = start({}, "lost.err");
    play(*lost, older, 0, 3);
    awaitStep(*lost, older[3]);
    const Shot where = capture(*lost);
    const int pid = lost->pid();
    lost->kill();
    // Once this process is gone its journal is free. The run started next stays alive, so the
    // journal it makes is both the newer one and the one in use.
    expectGone(pid);

    // The newest journal is in use: --resume takes the older one.
    std::unique_ptr<TmuxSession> running = start({}, "running.err");
    play(*running, newer, 0, 3);
    awaitStep(*running, newer[3]);
    std::unique_ptr<TmuxSession> resumed = start({"--resume"}, "resumed.err");
    awaitShot(*resumed, where, "the older run's screen");
    expectSameShot(capture(*resumed), where);

    // Both go on together, answer for answer.
    for (std::size_t i = 3; i < older.size(); ++i) {
        // Alternating one step at a time keeps both journals growing while the other program is
        // live. Both calls use the same index, so the two cards must have the same number of
        // steps.
        play(*running, newer, i, i + 1);
        play(*resumed, older, i, i + 1);
    }
    expectExit(*running, 0);
    expectExit(*resumed, 0);
    const std::vector<fs::path> finished = journals();
    // Both entries are indexed below, hence ASSERT. The lost run's journal comes first although
    // its card was finished by the later process, because resuming goes on in the same file.
    ASSERT_EQ(finished.size(), 2u);
    // Names sort in the order the runs started.
    EXPECT_TRUE(isFinishedName(finished[0].filename().string())) << finished[0];
    EXPECT_TRUE(isFinishedName(finished[1].filename().string())) << finished[1];
    EXPECT_EQ(journalAnswers(finished[0]), answersText(older));
    EXPECT_EQ(journalAnswers(finished[1]), answersText(newer));
    EXPECT_EQ(said("running.err"), "");
    EXPECT_EQ(said("resumed.err"), "");
}

TEST_F(JournalRuns, NothingToResumeIsStatusTwoWithTheTerminalUntouched) {
    std::unique_ptr<TmuxSession> s = start({"--resume"}, "err");
    expectExit(*s, 2);
    EXPECT_EQ(said("err"),
              "furlomatic: there is no unfinished card to take up in " + folder.string() + "\n");
    expectTerminalUntouched(*s);
}

// The title's notice ----------------------------------------------------------------

struct NoticeCase {
    // Shown through SCOPED_TRACE, so a failure inside the loop says which case it belongs to.
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // in the journal folder
    bool holdOne;  // a running furlomatic holds a journal of its own
    bool shown;
};

TEST_F(JournalRuns, TheTitleSaysWhenAnUnfinishedCardIsKeptAndNotInUse) {
    // The two names differ in nothing but the "-finished" ending. As the files all get the same
    // answers, the name alone tells the cases apart, for "notes.txt" too.
    const std::string unfinished = "card-20260101T120000.000000Z.txt";
    const std::string finished = "card-20260101T120000.000000Z-finished.txt";
    const std::string answers = answersText(shortCard("belmont"), 0, 3);
    const NoticeCase cases[] = {
        {"no journal", {}, false, false},
        {"a finished journal", {{finished, answers}}, false, false},
        {"another file", {{"notes.txt", answers}}, false, false},
        {"a journal in use", {}, true, false},
        {"an unfinished journal", {{unfinished, answers}}, false, true},
        {"an unfinished journal beside a finished one",
         {{finished, answers}, {"card-20260102T120000.000000Z.txt", answers}},
         false,
         true},
    };
    // Centres the notice on an 80-column screen, counting columns from 1: a notice of 50
    // characters would start at (80 - 50) / 2 + 1 = 16. An odd remainder is rounded down, towards
    // the left.
    const int column = static_cast<int>(80 - kUnfinishedNotice.size()) / 2 + 1;
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder; a journal left by the case before would otherwise
        // decide whether the notice appears.
        fs::remove_all(state);
        fs::create_directories(folder);
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the program starts.
        for (const auto& [name, text] : c.files) std::ofstream(folder / name) << text;
        // Declared outside the if so that the holder, and with it the hold on its journal, lasts
        // until the title has been checked.
        std::unique_ptr<TmuxSession> holder;
        if (c.holdOne) {
            holder = start({}, "holder.err");
            play(*holder, shortCard("belmont"), 0, 2);
            awaitStep(*holder, shortCard("belmont")[2]);
            // Makes sure the holder really has a journal; without one, the missing notice would
            // prove nothing about journals in use.
            ASSERT_EQ(journals().size(), 1u);
        }

        std::unique_ptr<TmuxSession> s = start({}, "title.err");
        awaitStep(*s, keyWait());
        const std::vector<std::string> rows = s->lines();
        EXPECT_EQ(row(rows, 23), atColumn(18, kPressAnyKeyText));
        // When no notice is due the row must be empty, not merely free of this text.
        EXPECT_EQ(row(rows, 24), c.shown ? atColumn(column, kUnfinishedNotice) : "")
            << joined(rows);
        if (c.shown) {
            const auto grid = parseEscaped(s->escaped());
            for (std::size_t i = 0; i < kUnfinishedNotice.size(); ++i) {
                // The grid counts from 0 while rows and columns on the screen count from 1, so row
                // 24 is grid[23] and the notice's first cell is at column - 1.
                const PaneCell& cell = grid[23][static_cast<std::size_t>(column - 1) + i];
                EXPECT_EQ(cell.fg, 7) << "column " << column + static_cast<int>(i);
                EXPECT_EQ(cell.bg, kTermBlack) << "column " << column + static_cast<int>(i);
                EXPECT_FALSE(cell.bold) << "column " << column + static_cast<int>(i);
            }
        }
        // Looking is not taking: the files are as they were.
        for (const auto& [name, text] : c.files) EXPECT_EQ(readAll(folder / name), text) << name;
    }
}

// What the end says on stderr -------------------------------------------------------

struct EndCase {
    const char* what;
    std::size_t answered;  // steps of the card given before the end
    // What brings the run to its end once the answers are given. It does nothing for the farewell,
    // where the card's last step has already ended the program.
    std::function<void(TmuxSession&)> end;
    int status;
    // The whole of stderr, not a part of it. Whether it is empty also tells the test if a card
    // should be left to take up.
    std::string said;
};

// Control-C, then keys until the stop takes one.
void breakRun(TmuxSession& s) {
    s.press("C-c");
    awaitText(s, kHitAnyKey);
    // Repeats the key because a single one might come before the stop is ready for it. Typing ends
    // as soon as the program exits, and after 50 tries of 200 ms, about ten seconds, it gives up
    // and leaves the failure to the caller's exit check.
    for (int i = 0; i < 50 && !s.waitForExit(200ms); ++i) s.type("q");
}

// The signal is captured by value because the lambda is called after this function has returned.
// ASSERT_EQ leaves just the lambda, which has to return void for that.
std::function<void(TmuxSession&)> signalling(int signal) {
    return [signal](TmuxSession& s) { ASSERT_EQ(::kill(s.pid(), signal), 0); };
}

TEST_F(JournalRuns, EveryEndButTheFarewellSaysHowToTakeTheCardUpAgain) {
    const std::vector<Step> card = shortCard("belmont");
    // A run ended by a signal exits with 128 plus its number, as shells report it: SIGTERM is 15
    // and gives 143, SIGQUIT is 3 and gives 131.
    const EndCase cases[] = {
        {"Control-C", 3, breakRun, 1, kKeptLine},
        {"SIGTERM", 3, signalling(SIGTERM), 143, "furlomatic: terminated\n" + kKeptLine},
        {"SIGQUIT", 3, signalling(SIGQUIT), 131, "furlomatic: quit\n" + kKeptLine},
        {"Control-C at the title, before any answer", 0, breakRun, 1, ""},
        {"the farewell", card.size(), [](TmuxSession&) {}, 0, ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(state);
        std::unique_ptr<TmuxSession> s = start({}, "end.err");
        play(*s, card, 0, c.answered);
        // After the farewell no step is left to wait for, and card[card.size()] would be out of
        // bounds.
        if (c.answered < card.size()) awaitStep(*s, card[c.answered]);
        c.end(*s);
        expectExit(*s, c.status);
        EXPECT_EQ(said("end.err"), c.said);
        // What the line promises holds: the card is there to take up, or not.
        const Finished resume = runWithoutTerminal({"--resume"});
        // Both sides are booleans: the complaint about a missing card must be absent exactly when
        // the ended run said something on stderr.
        EXPECT_EQ(resume.err.find("there is no unfinished card") == std::string::npos,
                  !c.said.empty())
            << resume.err;
    }
}

TEST_F(JournalRuns, NoJournalWritesNothingYetEscapeStillTakesBack) {
    const std::vector<Step> card = shortCard("belmont");
    std::unique_ptr<TmuxSession> s = start({"--no-journal"}, "err");
    play(*s, card, 0, 3);
    awaitStep(*s, card[3]);
    s->press("Escape");
    awaitRows(
        *s,
        [&](const std::vector<std::string>&) {
            // Step 2 was the last one answered, so Escape must bring its prompt back with the old
            // answer typed and the cursor behind it. The cursor is part of the check, which is why
            // the pane is read here and the rows passed in are ignored.
            return typedAtCursor(s->pane(), card[2].prompt, card[2].answer);
        },
        "the date taken back");
    ASSERT_EQ(::kill(s->pid(), SIGTERM), 0);
    expectExit(*s, 143);
    // Just the signal's own line, without the one about a kept card, since nothing was written
    // that could be taken up.
    EXPECT_EQ(said("err"), "furlomatic: terminated\n");
    EXPECT_TRUE(journals().empty());
}

TEST_F(JournalRuns, NoJournalOnAResumedCardHoldsItButWritesNothing) {
    const std::vector<Step> card = shortCard("belmont");
    const std::size_t distance = stepAsking(card, kRaceLengthQuestion);
    // Cut just before the race length question, so the resumed run must rebuild that much and then
    // stand at this step.
    const fs::path kept = writeFile("kept.txt", answersText(card, 0, distance));
    std::unique_ptr<TmuxSession> s = start({"--resume", kept.string(), "--no-journal"}, "err");
    awaitStep(*s, card[distance]);
    // Held while it runs: no other run takes it up.
    const Finished other = runWithoutTerminal({"--resume", kept.string()});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("in use by another furlomatic"), std::string::npos) << other.err;
    // The card is played to its end, yet the file still has its first answers alone and is still
    // found under its own name.
    play(*s, card, distance, card.size());
    expectExit(*s, 0);
    EXPECT_EQ(journalAnswers(kept), answersText(card, 0, distance));
}

// A SIGHUP whose stderr is still there (a file, here) says how to take the card up.
TEST_F(JournalRuns, AHangupWithStderrStillThereSaysHowToTakeTheCardUpAgain) {
    const std::vector<Step> card = shortCard("belmont");
    std::unique_ptr<TmuxSession> s = start({}, "err");
    play(*s, card, 0, 3);
    awaitStep(*s, card[3]);
    // SIGHUP is 1, hence the status 129. The signal goes straight to the process and the terminal
    // stays, unlike a killed session.
    ASSERT_EQ(::kill(s->pid(), SIGHUP), 0);
    expectExit(*s, 129);
    EXPECT_EQ(said("err"), "furlomatic: hangup\n" + kKeptLine);
}

TEST_F(JournalRuns, AJournalTakenUpByItsPathIsNamedInTheLine) {
    const std::vector<Step> card = shortCard("belmont");
    const std::size_t distance = stepAsking(card, kRaceLengthQuestion);
    const fs::path elsewhere = writeFile("elsewhere.txt", answersText(card, 0, distance));
    std::unique_ptr<TmuxSession> s = start({"--resume", elsewhere.string()}, "err");
    awaitStep(*s, card[distance]);
    // Nothing has been typed in this run yet, so the answered race number on the screen can come
    // only from the file.
    EXPECT_EQ(row(s->lines(), 5), atColumn(24, kRaceNumberQuestion + " 3"));
    // Two more answers before the signal, to show further down that they are added to the file
    // named on the command line and that no second journal appears in the folder.
    play(*s, card, distance, distance + 2);
    awaitStep(*s, card[distance + 2]);
    ASSERT_EQ(::kill(s->pid(), SIGTERM), 0);
    expectExit(*s, 143);
    EXPECT_EQ(said("err"),
              "furlomatic: terminated\nfurlomatic: the card is kept: furlomatic "
              "--resume " +
                  elsewhere.string() + " takes it up again.\n");
    EXPECT_EQ(journalAnswers(elsewhere), answersText(card, 0, distance + 2));
    EXPECT_TRUE(journals().empty());
}

// A journal that cannot be kept -----------------------------------------------------

TEST_F(JournalRuns, AJournalFolderThatIsAFileCostsTheJournalNotTheDialogue) {
    std::vector<Step> card = shortCard("belmont");
    // The print question is answered with "y" so that the run has a report to print: losing the
    // journal must not cost that.
    card[stepAsking(card, kPrintQuestion)].answer = "y";
    // Creates the parent alone, leaving the folder's own name free for the plain file written
    // next.
    fs::create_directories(state);
    std::ofstream(folder) << "not a folder\n";

    std::unique_ptr<TmuxSession> s = start({}, "err");
    play(*s, card, 0, card.size());
    expectExit(*s, 0);
    // The order counts: first where the report went, then the reason the answers were lost. The
    // program still exits with 0.
    EXPECT_EQ(said("err"), reportsWentTo(1, paper.string()) +
                               "furlomatic: the answers were not kept: " + folder.string() +
                               ": Not a directory\n");
    EXPECT_EQ(occurrences(readAll(paper), kReportBanner), 1u);
    EXPECT_EQ(readAll(folder), "not a folder\n");
}

TEST_F(JournalRuns, AReadOnlyJournalFolderCostsTheJournalNotTheDialogue) {
    std::vector<Step> card = shortCard("belmont");
    card[stepAsking(card, kPrintQuestion)].answer = "y";
    fs::create_directories(folder);
    // Permissions do not bind root: as root the program runs as the user nobody, whose
    // folder and paper these are.
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        as = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        // The user nobody must be able to pass through the test's folder to reach what is inside,
        // but gets no right to write in it.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        // Creates the paper beforehand, since nobody can't add a file to this folder. Append mode
        // leaves existing text alone.
        std::ofstream(paper, std::ios::app).close();
        for (const fs::path& p : {state, folder, paper})
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
    }
    // 0500 lets the owner list and enter the folder but not create a file in it. It comes after
    // the chown so that it binds the user the program runs as.
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);

    std::unique_ptr<TmuxSession> s = start({}, "err", {}, as);
    play(*s, card, 0, card.size());
    expectExit(*s, 0);
    const std::string err = said("err");
    const std::string went = reportsWentTo(1, paper.string());
    // The line about the report must come first. What follows it is cut off and checked alone, by
    // its beginning and its end, because the journal's file name in the middle depends on when the
    // run started.
    ASSERT_EQ(err.rfind(went, 0), 0u) << err;
    const std::string lost = err.substr(went.size());
    EXPECT_EQ(lost.rfind("furlomatic: the answers were not kept: " + folder.string() + "/", 0), 0u)
        << err;
    EXPECT_TRUE(lost.ends_with(": Permission denied\n")) << err;
    EXPECT_EQ(occurrences(lost, "\n"), 1u) << err;
    EXPECT_EQ(occurrences(readAll(paper), kReportBanner), 1u);
    EXPECT_TRUE(journals().empty());
    ::chmod(folder.c_str(), 0700);
}

// Signals between answers -----------------------------------------------------------

struct SignalCase {
    const char* name;
    int signal;
    // 128 plus the signal's number, for example 128 + 1 = 129 for SIGHUP.
    int status;
    std::size_t at;  // the step of oneRaceCard() asked when the signal comes
};

TEST_F(JournalRuns, ASignalBetweenAnswersLosesNoneOfThem) {
    const std::vector<Step> card = oneRaceCard();
    // Just after a key wait, and in the middle of a rated race.
    const SignalCase cases[] = {
        {"SIGTERM", SIGTERM, 143, stepAsking(card, kRatedDistanceQuestion)},
        {"SIGHUP", SIGHUP, 129, stepAsking(card, "Lengths behind leader after 4 furlongs")},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(state);
        std::unique_ptr<TmuxSession> s = start({}, "signal.err");
        play(*s, card, 0, c.at);
        awaitStep(*s, card[c.at]);
        // Taken just before the signal and used as the reference for the resumed screen, as is the
        // journal's half-open range of answers up to c.at.
        const Shot before = capture(*s);
        ASSERT_EQ(::kill(s->pid(), c.signal), 0);
        expectExit(*s, c.status);
        const std::vector<fs::path> kept = journals();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(journalAnswers(kept[0]), answersText(card, 0, c.at));

        std::unique_ptr<TmuxSession> resumed = start({"--resume"}, "resumed.err");
        awaitShot(*resumed, before, "the screen where the signal came");
        expectSameShot(capture(*resumed), before);

        // Escape takes back the last line answered before the signal, past any key wait.
        std::size_t last = c.at - 1;
        while (card[last].keyWait()) --last;
        resumed->press("Escape");
        awaitPane(
            *resumed,
            [&](const Pane& p) {
                // The prompt and its old answer must be back at the cursor. When the step also
                // names a text that the screen shows, some row has to hold it; a step with none
                // passes on the first condition alone.
                return typedAtCursor(p, card[last].prompt, card[last].answer) &&
                       (card[last].shows.empty() || rowWith(p.rows, card[last].shows) > 0);
            },
            "\"" + card[last].prompt + "\" taken back");
    }
}

}  // namespace
}  // namespace furlo::e2e
