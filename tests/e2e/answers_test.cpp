// Answers files in the whole program: played with no screen they print what
// the same card typed prints; one that ends mid-card names its line and the
// question; one played at a terminal goes on there, Escape reaching back into
// it; one that cannot be played is refused, line named, before anything runs.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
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

namespace fs = std::filesystem;

class AnswersFile : public JournalRuns {
protected:
    // A run's printer and state of its own.
    std::map<std::string, std::string> own(const std::string& name) const {
        return {{"FURLOMATIC_PRINTER", (dir / ("paper-" + name)).string()},
                {"XDG_STATE_HOME", (dir / ("state-" + name)).string()}};
    }
    std::string paperOf(const std::string& name) const { return readAll(dir / ("paper-" + name)); }

    // The card typed in tmux to its farewell; what it printed.
    std::string typed(const std::vector<Step>& card) {
        std::unique_ptr<TmuxSession> s = start({}, "typed.err", own("typed"));
        play(*s, card, 0, card.size());
        expectExit(*s, 0);
        return paperOf("typed");
    }

    Finished noScreen(const fs::path& file) {
        return runWithoutTerminal({"--answers", file.string()},
                                  {{"FURLOMATIC_PRINTER", "-"},
                                   {"XDG_STATE_HOME", (dir / "state-file").string()}});
    }
};

std::string withCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(AnswersFile, PlayedWithNoScreenPrintsWhatTheSameCardTypedPrints) {
    const std::vector<Step> card = twoRaceCard();
    const std::string printed = typed(card);
    ASSERT_EQ(occurrences(printed, kReportBanner), 2u) << printed;
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CR LF" : "LF");
        const std::string text = answersText(card);
        const Finished run = noScreen(writeFile("card.txt", crlf ? withCrLf(text) : text));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, reportsWentTo(2, "standard output"));
        EXPECT_EQ(run.out, printed);
    }
}

struct Cut {
    const char* where;
    std::size_t lines;     // of the card kept in the file
    std::string question;  // what the program asks next
    std::size_t reports;   // printed before the end
};

TEST_F(AnswersFile, AFileThatEndsMidCardNamesItsLineAndTheQuestion) {
    const std::vector<Step> card = twoRaceCard();
    const std::string whole = noScreen(writeFile("whole.txt", answersText(card))).out;
    const Cut cuts[] = {
        {"after the track", 2, kDateQuestion, 0},
        {"at a key wait", stepAsking(card, kRatedDistanceQuestion) - 1, kPressAnyKeyText, 0},
        {"at a question without words of its own",
         stepAsking(card, "Lengths behind leader at end of race"),
         "Lengths behind leader at end of race?", 0},
        {"at a question of two rows", stepAsking(card, "call (y/n)"),
         "Was SECRETARIAT ahead by more than 1 length at the first call (y/n)?", 0},
        {"after a printed report", printStep() + 1, kAnotherRace, 1},
        {"nothing at all", 0, kPressAnyKeyText, 0},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.where);
        const fs::path file = writeFile("part.txt", answersText(card, 0, c.lines));
        const Finished run = noScreen(file);
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(run.err, reportsWentTo(c.reports, "standard output") +
                               "furlomatic: " + file.string() + ":" + std::to_string(c.lines + 1) +
                               ": the answers end here; the program asks \"" + c.question + "\"\n");
        EXPECT_EQ(occurrences(run.out, kReportBanner), c.reports) << run.out;
        EXPECT_EQ(whole.rfind(run.out, 0), 0u) << "what was printed is how the card begins";
    }
}

TEST_F(AnswersFile, PlayedAtATerminalItGoesOnThereAndEscapeReachesBackIntoIt) {
    const std::vector<Step> card = twoRaceCard();
    const std::size_t cut = stepAsking(card, "Did WAR ADMIRAL win its last race (y/n)");

    // The card typed: its screens where the file will end, and at the file's
    // last answer, typed in but not yet given.
    std::unique_ptr<TmuxSession> s = start({}, "typed.err", own("typed"));
    play(*s, card, 0, cut - 1);
    awaitStep(*s, card[cut - 1]);
    s->type(card[cut - 1].answer);
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, card[cut - 1].prompt, "1"); },
        "the last surface typed");
    const Shot lastAnswer = capture(*s);
    s->press("Enter");
    awaitStep(*s, card[cut]);
    const Shot fileEnd = capture(*s);
    play(*s, card, cut, card.size());
    expectExit(*s, 0);
    const std::string printed = paperOf("typed");

    const fs::path file = writeFile("part.txt", answersText(card, 0, cut));
    s = start({"--answers", file.string()}, "file.err", own("file"));
    awaitShot(*s, fileEnd, "the question after the file's last answer");
    expectSameShot(capture(*s), fileEnd);
    const std::string firstReport =
        printed.substr(0, printed.rfind("\r\n" + std::string(14, ' ') + kReportBanner));
    EXPECT_EQ(occurrences(firstReport, kReportBanner), 1u) << printed;
    EXPECT_EQ(paperOf("file"), firstReport) << "the file's report, printed as it played";

    s->press("Escape");
    awaitShot(*s, lastAnswer, "the file's last answer taken back");
    expectSameShot(capture(*s), lastAnswer);
    s->press("Enter");
    play(*s, card, cut, card.size());
    expectExit(*s, 0);
    EXPECT_EQ(paperOf("file"), printed);
    EXPECT_EQ(said("file.err"), reportsWentTo(2, (dir / "paper-file").string()));
    // The journal of the run holds the file's answers and those typed after.
    EXPECT_EQ(finishedJournal(journalsIn(dir / "state-file")), answersText(card));
}

// Printed with no screen -----------------------------------------------------------

// A card of one race whose horse has an accented name, printed.
std::vector<Step> accentedCard() {
    std::vector<Step> card = shortCard("belmont");
    card[stepAsking(card, kNameQuestion)].answer = "m\u00fcller's joy";
    card[stepAsking(card, kPrintQuestion)].answer = "y";
    return card;
}

// Standard output may be a socket, which cannot be opened again by name
// (/dev/stdout): the reports go to descriptor 1 itself, in UTF-8 as a file
// gets them.
TEST_F(AnswersFile, ReportsReachAStandardOutputThatIsASocketInUtf8) {
    const fs::path file = writeFile("card.txt", answersText(accentedCard()));
    const Finished toFile = runWithoutTerminal({"--answers", file.string()}, own("file"));
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    const std::string printed = paperOf("file");
    EXPECT_NE(printed.find("M\u00fcLLER'S JOY"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x81'), std::string::npos) << "the code page's byte in a file";

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const Finished run = runWithoutTerminal({"--answers", file.string()},
                                            {{"FURLOMATIC_PRINTER", "-"},
                                             {"XDG_STATE_HOME", (dir / "state-socket").string()}},
                                            pair[1]);
    ::close(pair[1]);
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pair[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
    ::close(pair[0]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, reportsWentTo(1, "standard output"));
    EXPECT_EQ(got, printed);
}

// The failure is told with the system's reason before the line that ends the
// run; stdout gets nothing of the report.
TEST_F(AnswersFile, APrintThatFailsWithNoScreenSaysWhy) {
    const fs::path file = writeFile("card.txt", answersText(accentedCard()));
    const std::string missing = (dir / "missing" / "paper.txt").string();
    const Finished run =
        runWithoutTerminal({"--answers", file.string()}, {{"FURLOMATIC_PRINTER", missing}});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string note =
        "furlomatic: printing to " + missing + " failed: No such file or directory\n";
    EXPECT_EQ(run.err.rfind(note, 0), 0u) << run.err;
    EXPECT_EQ(occurrences(run.err, note), 1u) << run.err;
    EXPECT_NE(run.err.find("Device unavailable -- the report was not finished.\n", note.size()),
              std::string::npos)
        << run.err;
}

// Refused ---------------------------------------------------------------------------

struct BadName {
    const char* what;
    std::string name;     // typed as the horse's name, line 6 of the file
    std::string problem;  // part of what stderr says is wrong with it
};

TEST_F(AnswersFile, AFileThatCannotBePlayedIsRefusedWithItsLineBeforeAnythingRuns) {
    std::vector<Step> card = shortCard("belmont");
    card[stepAsking(card, kPrintQuestion)].answer = "y";
    const std::size_t name = stepAsking(card, kNameQuestion);
    ASSERT_EQ(name + 1, 6u);

    // The longest name that can be typed plays, and prints.
    card[name].answer = std::string(255, 'a');
    const Finished longest = noScreen(writeFile("longest.txt", answersText(card)));
    EXPECT_EQ(longest.status, 0) << longest.err;
    EXPECT_EQ(occurrences(longest.out, kReportBanner), 1u) << longest.out;

    const BadName cases[] = {
        {"bytes that are not UTF-8",
         "sea\xff"
         "biscuit",
         "0xFF is not UTF-8"},
        {"a character the PC cannot show", "sea \xe2\x82\xac", "U+20AC has no PC character"},
        {"a tab, and after it another question", "sea\tbiscuit",
         "this line answers \"biscuit\", but the program asks \"Name of Horse?\""},
        {"a NUL", std::string("sea\0biscuit", 11), "a control character (U+0000)"},
        {"a line over 255 characters", std::string(256, 'a'), "a line of 256 characters"},
    };
    for (const BadName& c : cases) {
        SCOPED_TRACE(c.what);
        card[name].answer = c.name;
        const fs::path file = writeFile("bad.txt", answersText(card));
        const std::string head = "furlomatic: " + file.string() + ":6: ";

        const Finished run = noScreen(file);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_EQ(occurrences(run.err, "\n"), 1u) << run.err;

        std::unique_ptr<TmuxSession> s = start({"--answers", file.string()}, "bad.err");
        expectExit(*s, 2);
        EXPECT_EQ(said("bad.err"), run.err);
        EXPECT_EQ(joined(s->lines()), joined(std::vector<std::string>(25)));
        EXPECT_EQ(s->format("#{alternate_on}"), "0");
        EXPECT_EQ(s->ttyModesAfter(), s->ttyModesBefore());
        EXPECT_FALSE(fs::exists(paper));
        EXPECT_TRUE(journals().empty());
    }
}

// A file in the notation of the past performances, one half in UTF-8, plays
// as the same card in decimals.
TEST_F(AnswersFile, AFileInTheNotationPrintsWhatTheSameCardInDecimalsPrints) {
    std::vector<Step> card = oneRaceCard();
    const std::size_t firstTime = stepAsking(card, kFirstTimeQuestion);
    const std::vector<std::string> decimals = {"45.3", "58.0", "0.5", "0.25"};
    const std::vector<std::string> notation = {":45.3", ":58.0", "½", "nk"};
    std::string printed[2];
    for (const bool inNotation : {false, true}) {
        SCOPED_TRACE(inNotation ? "notation" : "decimals");
        for (std::size_t i = 0; i < 4; ++i)
            card[firstTime + i].answer = (inNotation ? notation : decimals)[i];
        const Finished run = noScreen(writeFile("card.txt", answersText(card)));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, reportsWentTo(1, "standard output"));
        EXPECT_EQ(occurrences(run.out, kReportBanner), 1u) << run.out;
        printed[inNotation] = run.out;
    }
    EXPECT_EQ(printed[1], printed[0]);
}

TEST_F(AnswersFile, AMissingFileIsStatusTwo) {
    const fs::path missing = dir / "missing.txt";
    const std::string said = "furlomatic: " + missing.string() + ": No such file or directory\n";

    const Finished run = noScreen(missing);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, said);

    std::unique_ptr<TmuxSession> s = start({"--answers", missing.string()}, "missing.err");
    expectExit(*s, 2);
    EXPECT_EQ(this->said("missing.err"), said);
    EXPECT_EQ(joined(s->lines()), joined(std::vector<std::string>(25)));
    EXPECT_EQ(s->format("#{alternate_on}"), "0");
    EXPECT_EQ(s->ttyModesAfter(), s->ttyModesBefore());
    EXPECT_TRUE(journals().empty());
}

// A FIFO with no writer yet is waited for; Control-C there is an end of the
// program's own, not a death by SIGINT.
TEST_F(AnswersFile, ControlCWhileAFifoIsWaitedForEndsWithOneLineAndStatusOne) {
    const fs::path fifo = dir / "card.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::unique_ptr<TmuxSession> s = start({"--answers", fifo.string()}, "fifo.err");
    // A writer can open it without waiting once the program has it open.
    int writer = -1;
    const auto until = std::chrono::steady_clock::now() + kWaitLimit;
    while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(writer, 0) << "the program never opened the FIFO";
    // Control-C as the terminal sends it to the program (typed in the pane, it
    // would reach the pane's own shell as well, which SIGINT ends).
    ASSERT_EQ(::kill(s->pid(), SIGINT), 0);
    expectExit(*s, 1);
    ::close(writer);
    EXPECT_EQ(said("fifo.err"),
              "furlomatic: *Break* while waiting for the answers of " + fifo.string() + "\n");
    EXPECT_EQ(s->ttyModesAfter(), s->ttyModesBefore());
    EXPECT_TRUE(journals().empty());
}

}  // namespace
}  // namespace furlo::e2e
