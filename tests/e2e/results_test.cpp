// The end of a race in the whole program: the results table on the screen, the
// report on paper, printers that fail, and keys typed while the table pauses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

const std::string kHeading1 = "                     Ability   Early   Form    Form";
const std::string kHeading2 = "Horse                 Points   Speed  Points  Rating";
const std::string kHeading3 = repeat("-", 52);

struct ResultRow {
    std::string name;
    int best, second, earlySpeed, formPoints;
    std::string formRating;
};

std::string rightAligned(int value, std::size_t width) {
    std::string digits = std::to_string(value);
    return std::string(width > digits.size() ? width - digits.size() : 0, ' ') + digits;
}

// Columns 15 to 64 of a horse's line, the same on the screen and on paper.
std::string resultLine(const ResultRow& r) {
    std::string name = r.name.substr(0, 20);
    name.resize(20, ' ');
    return name + "  " + rightAligned(r.best, 2) + "  " + rightAligned(r.second, 2) + "     " +
           rightAligned(r.earlySpeed, 1) + "       " + rightAligned(r.formPoints, 1) + "      " +
           r.formRating;
}

// Rows 5 onwards of the question area once the table is up and the print
// question asked (unanswered).
std::vector<std::string> resultsScreen(const std::vector<ResultRow>& horses) {
    std::vector<std::string> rows = {atColumn(15, kHeading1), atColumn(15, kHeading2),
                                     atColumn(15, kHeading3), ""};
    for (const ResultRow& horse : horses) rows.push_back(atColumn(15, resultLine(horse)));
    rows.insert(rows.end(), {"", "", "", atColumn(13, kPrintQuestion)});
    return rows;
}

std::string printedReport(int raceNumber, const std::vector<ResultRow>& horses) {
    const std::string margin(14, ' ');
    const std::string end = "\r\n";
    const std::string number =
        (raceNumber < 0 ? "-" : " ") + std::to_string(std::abs(raceNumber)) + " ";
    std::string paper = end + margin + "*********  Furlomatic  ********" + end + end;
    paper += margin + "Track:     BELMONT" + end;
    paper += margin + "Date:      June 1st" + end;
    paper += margin + "Race No.:  " + number + end + end;
    for (const std::string& heading : {kHeading1, kHeading2, kHeading3})
        paper += margin + heading + end;
    paper += end;
    for (const ResultRow& horse : horses) paper += margin + resultLine(horse) + end;
    paper += end + margin + repeat("*", 52) + end + end + end;
    return paper;
}

class Results : public Scenario {
protected:
    // Answers the next prompt once the points of the rated race are on their
    // way: the answer's first key ends the pause and is kept for the prompt.
    void afterPoints(const std::string& next) {
        waitFor("for that race =");
        session->type(next);
        session->press("Enter");
    }

    // A dismissed horse and the end of the race, up to the print question.
    void oneDismissedHorseToThePrintQuestion() {
        toThePrintQuestion("gallant fox", "GALLANT FOX");
        waitForRow(13, atColumn(13, kPrintQuestion));
    }
};

const ResultRow kGallantFox{"GALLANT FOX", 0, 0, 0, 0, "NQ"};

TEST_F(Results, WholeCardOnTheScreenAndOnPaper) {
    trackAndDate();
    raceStart("5", "4");
    dismissedHorse("sea biscuit", "SEA BISCUIT");
    session->type("y");
    session->press("Enter");

    // A Big Win rated on three races, best not first; within 2 lengths early.
    enterHorse("secretariat", {"y", "1", "1", "y", "y", "n"});
    waitFor("That kind of dominant victory");
    pressAnyKey();
    rateRace("2", {"45.3", "58.0", "1", "1"});  // 16
    afterPoints("y");
    rateRace("4", {"46.0", "70.1", "2", "0"});  // 21
    afterPoints("y");
    rateRace("7", {"46.2", "70.4", "5", "2.5"});  // 19
    afterPoints("n");
    answer(kEarlySpeedCall, "y");
    waitFor("Early Speed Points for SECRETARIAT = 6");
    pressAnyKey();
    answer(kAnotherHorse, "y");

    // A layoff horse (" U") rated once, within 5 lengths early.
    enterHorse("citation", {"n", "n"});
    rateRace("4", {"46.0", "70.1", "10", "10"});  // 17
    afterPoints("n");
    waitFor(kEarlySpeedCall);
    typeLines({"n", "y"});
    waitFor("Early Speed Points for CITATION = 3");
    pressAnyKey();
    answer(kAnotherHorse, "n");

    const std::vector<ResultRow> first = {{"SEA BISCUIT", 0, 0, 0, 0, "NQ"},
                                          {"SECRETARIAT", 21, 19, 6, 4, " Q"},
                                          {"CITATION", 17, 0, 3, 0, " U"}};
    std::vector<std::string> screen = resultsScreen(first);
    waitForRow(4 + static_cast<int>(screen.size()), screen.back());
    screen.resize(15, "");
    expectRows(session->lines(), 5, screen);
    expectFrame(session->lines());
    answer(kPrintQuestion, "y");
    waitForRow(17, atColumn(12, kAnotherRace));
    EXPECT_EQ(row(session->lines(), 15), atColumn(13, kPrintQuestion + " y"));
    session->type("y");
    session->press("Enter");

    // Over a mile: no early-speed questions. An Improving Horse, and a name cut to 20.
    raceStart("12", "9");
    enterHorse("war admiral", {"y", "1", "1", "y", "n", "y", "y"});
    waitFor("as an 'Improving Horse', and given bonus Form Points.");
    EXPECT_EQ(row(session->lines(), 10), atColumn(18, "Form Points for WAR ADMIRAL =  2"));
    pressAnyKey();
    rateRace("11", {"47.0", "97.2", "1", "0"});  // 13
    afterPoints("n");
    waitFor(kPressAnyKeyText);
    {
        std::vector<std::string> alone(15, "");
        alone[0] = atColumn(18, kPressAnyKeyText);
        expectRows(session->lines(), 5, alone);
    }
    pressAnyKey();
    answer(kAnotherHorse, "y");
    dismissedHorse("northern dancer of kentucky", "NORTHERN DANCER OF KENTUCKY");
    session->type("n");
    session->press("Enter");

    const std::vector<ResultRow> second = {{"WAR ADMIRAL", 13, 0, 0, 2, " Q"},
                                           {"NORTHERN DANCER OF KENTUCKY", 0, 0, 0, 0, "NQ"}};
    screen = resultsScreen(second);
    waitForRow(4 + static_cast<int>(screen.size()), screen.back());
    screen.resize(15, "");
    expectRows(session->lines(), 5, screen);
    answer(kPrintQuestion, "");
    answer(kAnotherRace, "n");
    expectExit(0);

    // Both reports on the same paper, one after the other.
    EXPECT_EQ(readAll(paper), printedReport(5, first) + printedReport(12, second));
}

// A destination that fails, made in the test's folder; nothing when this
// system offers no sound one.
struct FailingPrinter {
    const char* name;
    std::function<std::optional<std::string>(const std::string& dir)> destination;
    const char* message;
};

void PrintTo(const FailingPrinter& printer, std::ostream* out) { *out << printer.name; }

// A path that the program's process cannot open for writing. A read-only
// file keeps out anyone but root; root needs one the system itself refuses.
std::optional<std::string> unwritablePath(const std::string& dir) {
    const std::string readOnly = dir + "/read-only.txt";
    if (!std::filesystem::exists(readOnly)) {
        const int fd = ::open(readOnly.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
        if (fd >= 0) ::close(fd);
    }
    for (const std::string& path :
         {readOnly, std::string("/sys/kernel/notes"), std::string("/proc/version")}) {
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS) return path;
    }
    return std::nullopt;
}

class PrinterFailure : public Results, public ::testing::WithParamInterface<FailingPrinter> {};

TEST_P(PrinterFailure, CostsTheCopyNotTheRace) {
    const std::optional<std::string> destination = GetParam().destination(dir);
    if (!destination) GTEST_SKIP() << "no destination here that refuses to be written";
    restartWith({{"FURLOMATIC_PRINTER", *destination}});
    oneDismissedHorseToThePrintQuestion();
    session->type("y");
    session->press("Enter");

    const std::string failed =
        atColumn(13, std::string(GetParam().message) + " -- the report was not finished.");
    waitForRow(15, failed);
    // The question again, two rows down; "N" goes on without a copy.
    waitForRow(17, atColumn(13, kPrintQuestion));
    session->type("N");
    session->press("Enter");
    waitForRow(19, atColumn(12, kAnotherRace));

    std::vector<std::string> screen = resultsScreen({kGallantFox});
    screen.back() += " y";
    screen.insert(screen.end(), {"", failed, "", atColumn(13, kPrintQuestion + " N"), "",
                                 atColumn(12, kAnotherRace)});
    const std::vector<std::string> rows = session->lines();
    expectRows(rows, 5, screen);
    expectFrame(rows);
}

INSTANTIATE_TEST_SUITE_P(
    Failing, PrinterFailure,
    ::testing::Values(FailingPrinter{"PathInAMissingFolder",
                                     [](const std::string& dir) -> std::optional<std::string> {
                                         return dir + "/missing/paper.txt";
                                     },
                                     "Device unavailable"},
                      FailingPrinter{"CommandThatExitsAtOnce",
                                     [](const std::string&) -> std::optional<std::string> {
                                         return "|exit 3";
                                     },
                                     "Device I/O error"},
                      FailingPrinter{"CommandThatReadsAllThenFails",
                                     [](const std::string&) -> std::optional<std::string> {
                                         return "|cat >/dev/null; exit 3";
                                     },
                                     "Device I/O error"},
                      FailingPrinter{"UnwritableFile", unwritablePath, "Permission denied"}),
    [](const ::testing::TestParamInfo<FailingPrinter>& printer) { return printer.param.name; });

TEST_F(Results, TriedAgainOnceThePrinterIsThereTheReportIsPrintedWhole) {
    const std::filesystem::path folder = std::filesystem::path(dir) / "later";
    restartWith({{"FURLOMATIC_PRINTER", (folder / "paper.txt").string()}});
    oneDismissedHorseToThePrintQuestion();
    session->type("y");
    session->press("Enter");
    waitForRow(17, atColumn(13, kPrintQuestion));

    std::filesystem::create_directory(folder);
    session->type("y");
    session->press("Enter");
    waitForRow(19, atColumn(12, kAnotherRace));
    EXPECT_EQ(readAll(folder / "paper.txt"), printedReport(3, {kGallantFox}));
}

// Rows 5-8 are the headings and the empty line; the first horse line is row 9.
bool duringFirstPause(const std::vector<std::string>& rows) {
    return row(rows, 5) == atColumn(15, kHeading1) && row(rows, 7) == atColumn(15, kHeading3) &&
           row(rows, 9).empty();
}

bool duringSecondPause(const std::vector<std::string>& rows) {
    return row(rows, 9) == atColumn(15, resultLine(kGallantFox)) && row(rows, 13).empty();
}

TEST_F(Results, AKeyTypedWhileTheTablePausesBeginsTheAnswerToThePrintQuestion) {
    trackAndDate();
    struct Pause {
        const char* which;
        const char* race;
        bool (*during)(const std::vector<std::string>&);
        const char* key;
    };
    const Pause pauses[] = {{"first pause", "3", duringFirstPause, "n"},
                            {"second pause", "4", duringSecondPause, "N"}};
    for (const Pause& pause : pauses) {
        SCOPED_TRACE(pause.which);
        raceStart(pause.race, "4");
        dismissedHorse("gallant fox", "GALLANT FOX");
        session->type("n");
        session->press("Enter");
        waitUntil(pause.during, pause.which);
        session->type(pause.key);
        // The key waits in the answer; only Enter ends it, and it declines the copy.
        waitForRow(13, atColumn(13, kPrintQuestion + " " + pause.key));
        session->press("Enter");
        waitForRow(15, atColumn(12, kAnotherRace));
        session->type(&pause == &pauses[0] ? "y" : "n");
        session->press("Enter");
    }
    awaitExit(*session);
    EXPECT_FALSE(std::filesystem::exists(paper));
}

TEST_F(Results, AFourteenHorseTableScrolledOutOfTheQuestionAreaIsReadBackWithPageUp) {
    trackAndDate();
    raceStart("3", "4");
    std::vector<ResultRow> horses;
    for (int i = 1; i <= 14; ++i) {
        const std::string name = "horse " + std::to_string(i);
        const std::string capitals = "HORSE " + std::to_string(i);
        dismissedHorse(name, capitals);
        answer(kAnotherHorse, i < 14 ? "y" : "n");
        horses.push_back({capitals, 0, 0, 0, 0, "NQ"});
    }
    awaitPrompt(*session, kPrintQuestion);
    // The table's 22 rows in a question area of 15: headings and first horses gone.
    const std::vector<std::string> all = resultsScreen(horses);
    ASSERT_EQ(all.size(), 22U);
    const std::vector<std::string> live(all.end() - 15, all.end());
    expectRows(session->lines(), 5, live);

    session->press("PageUp");
    waitForRow(25, "Looking back: lines 1-15 of 22. Page Down goes forward, another key returns.");
    std::vector<std::string> rows = session->lines();
    expectRows(rows, 5, std::vector<std::string>(all.begin(), all.begin() + 15));
    expectFrame(rows);
    EXPECT_EQ(session->cursor().first, 25);

    // Page Down at the last screenful returns; Page Up again, then a letter
    // returns and is the answer's first character.
    session->press("PageDown");
    waitForRow(25, "");
    expectRows(session->lines(), 5, live);
    session->press("PageUp");
    waitForRow(5, atColumn(15, kHeading1));
    session->type("n");
    waitForRow(19, atColumn(13, kPrintQuestion + " n"));
    expectRows(session->lines(), 5, std::vector<std::string>(live.begin(), live.end() - 1));
    EXPECT_EQ(row(session->lines(), 25), "");
    session->press("Enter");
    awaitPrompt(*session, kAnotherRace);
    session->type("n");
    session->press("Enter");
    awaitExit(*session);
    EXPECT_FALSE(std::filesystem::exists(paper));
}

}  // namespace
}  // namespace furlo::e2e
