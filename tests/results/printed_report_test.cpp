/*
 * Runs printReport against a recording printer and a scripted terminal, comparing the exact bytes
 * on paper and the rows of the dialogue on the screen. ReportRig supplies a finished one-horse
 * race; reportLines and bytesOf build the expected paper, whole or cut off after some lines. The
 * failure tests make one chosen printer call, or every open, fail, and then follow the message and
 * the repeated question to a retry or a refusal. The printer's state carries over between reports,
 * so several tests also count opens and jobs and print a little more afterwards to see that the
 * column was reset.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "card/race_card.h"
#include "results/printed_report.h"
#include "results/results_table.h"
#include "support/card_fixtures.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Text therefore begins in column 15, the column the tests move to when they print an extra "x"
// after a report.
const std::string kMargin = blanks(14);
const std::string kQuestion = "Do you want to print a hard copy of these results (y/n)? ";
const std::string kQuestionRow = blanks(12) + kQuestion;

std::string trimmed(std::string s) { return withoutTrailingBlanks(std::move(s)); }

// Lets a test act on the printer while the dialogue waits for a key.
class HookedTerminal : public ScriptedTerminal {
public:
    using ScriptedTerminal::ScriptedTerminal;
    // The hook runs before every key is read, when everything shown so far is already on the
    // screen. It can therefore look at the rows and change the printer before the dialogue goes
    // on. An empty hook is skipped.
    std::optional<Key> readKey(std::optional<Duration> deadline) override {
        if (beforeRead) beforeRead();
        return ScriptedTerminal::readKey(deadline);
    }
    std::function<void()> beforeRead;
};

// Members are built in the order they are declared, and each takes references to earlier ones: the
// terminal needs the clock, the console needs all three. Moving the console up would hand it
// objects that are not yet constructed.
struct ReportRig {
    VirtualClock clock;
    HookedTerminal terminal{clock};
    RecordingPrinter printer;
    Console console{terminal, clock, printer};
    RaceCard card;

    ReportRig() {
        console.setQuestionArea();
        card.track = "RIVERSIDE DOWNS";
        card.date = "6/14/88";
        card.raceNumber = 5;
        addHorse("MORNING GLORY", 17, 9, 6, 4, kQualified);
    }
    void addHorse(std::string name, std::int16_t best, std::int16_t second, std::int16_t early,
                  std::int16_t form, const char* code) {
        addFinishedRow(card, std::move(name), best, second, early, form, code);
    }
    // True when printReport returned (rather than running out of keys).
    bool run() {
        return runUntilEnd([&] { printReport(console, card); }) == -1;
    }
    std::string row(int r) const { return trimmed(console.screen().rowText(r)); }
};

// The report as it should reach the paper, line by line.
std::vector<std::string> reportLines(const std::vector<std::string>& head,
                                     const std::vector<std::string>& horseLines) {
    // With the usual three head lines and one horse this gives 3 + 3 + 5 + 1 + 4 = 16 lines. The
    // failure table and the call numbers given to failAt depend on that total, so a line added
    // here shifts them too.
    std::vector<std::string> lines = {"", kMargin + "*********  Furlomatic  ********", ""};
    lines.insert(lines.end(), head.begin(), head.end());
    lines.insert(lines.end(), {"", kMargin + "                     Ability   Early   Form    Form",
                               kMargin + "Horse                 Points   Speed  Points  Rating",
                               kMargin + std::string(52, '-'), ""});
    for (const std::string& line : horseLines) lines.push_back(kMargin + line);
    lines.insert(lines.end(), {"", kMargin + std::string(52, '*'), "", ""});
    return lines;
}

// A smaller count gives the paper as it looks when the printer fails after that many complete
// lines; the default, npos, takes them all.
std::string bytesOf(const std::vector<std::string>& lines, std::size_t count = std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < count; ++i) out += lines[i] + "\r\n";
    return out;
}

const std::vector<std::string> kStandardHead = {kMargin + "Track:     RIVERSIDE DOWNS",
                                                kMargin + "Date:      6/14/88",
                                                kMargin + "Race No.:   5 "};
const std::string kMorningGlory = "MORNING GLORY         17   9     6       4       Q";
// Globals of one source file are initialised from top to bottom, so this has to stay below
// kMargin, kStandardHead and kMorningGlory, which it reads while being built.
const std::string kStandardReport = bytesOf(reportLines(kStandardHead, {kMorningGlory}));

TEST(PrintedReport, OneHorseRaceIsSixteenLinesWithAFourteenBlankMargin) {
    ReportRig t;
    t.terminal.typeLine("y");
    ASSERT_TRUE(t.run());

    // The bytes are spelled out here without reportLines, so a mistake in that helper cannot
    // cancel itself out. The comparison with kStandardReport then ties the helper to this text.
    const std::string m = "              ";
    EXPECT_EQ(t.printer.bytes,
              "\r\n" + m +
                  "*********  Furlomatic  ********\r\n"
                  "\r\n" +
                  m + "Track:     RIVERSIDE DOWNS\r\n" + m + "Date:      6/14/88\r\n" + m +
                  "Race No.:   5 \r\n"
                  "\r\n" +
                  m + "                     Ability   Early   Form    Form\r\n" + m +
                  "Horse                 Points   Speed  Points  Rating\r\n" + m +
                  "----------------------------------------------------\r\n"
                  "\r\n" +
                  m +
                  "MORNING GLORY         17   9     6       4       Q\r\n"
                  "\r\n" +
                  m +
                  "****************************************************\r\n"
                  "\r\n"
                  "\r\n");
    EXPECT_EQ(t.printer.bytes, kStandardReport);  // the helper other tests lean on
    EXPECT_EQ(t.printer.opens, 1);
    EXPECT_EQ(t.printer.jobs, 1);
    EXPECT_TRUE(t.printer.isOpen);  // kept for later reports
    // The printer's line has ended: what is printed next starts at its column 1.
    t.console.moveToColumn(OutputTarget::Printer, 15);
    t.console.printText(OutputTarget::Printer, "x");
    t.console.endLine(OutputTarget::Printer);
    EXPECT_EQ(t.printer.bytes, kStandardReport + kMargin + "x\r\n");
}

TEST(PrintedReport, OnlyCapitalOrSmallNDeclines) {
    struct Case {
        std::string answer;
        bool prints;
    };
    // Blanks around the letter are ignored, but the answer must be that single letter: "no" and
    // "nn" print, and so does an empty answer. Printing is thus the default, and a refusal must
    // not even open the printer.
    const Case cases[] = {
        {"N", false}, {"n", false}, {"  n ", false}, {"no", true}, {"No", true},
        {"Y", true},  {"y", true},  {"", true},      {"nn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer '" + c.answer + "'");
        ReportRig t;
        t.terminal.typeLine(c.answer);
        ASSERT_TRUE(t.run());
        EXPECT_EQ(t.printer.bytes, c.prints ? kStandardReport : "");
        EXPECT_EQ(t.printer.jobs, c.prints ? 1 : 0);
        EXPECT_EQ(t.printer.opens, c.prints ? 1 : 0);
        // Nothing but the question and its answer on the screen.
        EXPECT_EQ(t.row(5), trimmed(kQuestionRow + c.answer));
        for (int r = 6; r <= 19; ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
        EXPECT_EQ(t.console.screen().row, 6);
        EXPECT_EQ(t.console.screen().col, 1);
    }
}

TEST(PrintedReport, RaceNumberInTheIntegerLayout) {
    struct Case {
        std::int16_t number;
        std::string line;
    };
    // A number is written with a place for its sign, its digits and one blank after it. So 5
    // becomes " 5 " and -3 becomes "-3 ", while 12 grows to the right and does not move the first
    // digit.
    const Case cases[] = {
        {5, "Race No.:   5 "},
        {-3, "Race No.:  -3 "},
        {0, "Race No.:   0 "},
        {12, "Race No.:   12 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ReportRig t;
        t.card.raceNumber = c.number;
        t.terminal.typeLine("y");
        ASSERT_TRUE(t.run());
        const std::vector<std::string> head = {kStandardHead[0], kStandardHead[1],
                                               kMargin + c.line};
        EXPECT_EQ(t.printer.bytes, bytesOf(reportLines(head, {kMorningGlory})));
    }
}

TEST(PrintedReport, TrackOrDateTooLongForTheLineStartsAtColumnOne) {
    // The margin and the label take 14 + 11 = 25 columns for both the track and the date. A text
    // of 55 ends exactly in column 80; one of 56 would reach 81 and is moved whole to the next
    // line, leaving the label and its blanks behind.
    const std::string fits(55, 'T');
    const std::string tooLong(56, 'U');
    struct Case {
        std::string track;
        std::string date;
        std::vector<std::string> head;
    };
    const Case cases[] = {
        // A line that reaches column 80 is ended there, so the report's own
        // line end leaves an empty line after it.
        {fits, "6/14/88", {kMargin + "Track:     " + fits, "", kStandardHead[1], kStandardHead[2]}},
        {tooLong,
         "6/14/88",
         {kMargin + "Track:     ", tooLong, kStandardHead[1], kStandardHead[2]}},
        {"RIVERSIDE DOWNS",
         fits,
         {kStandardHead[0], kMargin + "Date:      " + fits, "", kStandardHead[2]}},
        {"RIVERSIDE DOWNS",
         tooLong,
         {kStandardHead[0], kMargin + "Date:      ", tooLong, kStandardHead[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("track " + std::to_string(c.track.size()) + ", date " +
                     std::to_string(c.date.size()));
        ReportRig t;
        t.card.track = c.track;
        t.card.date = c.date;
        t.terminal.typeLine("y");
        ASSERT_TRUE(t.run());
        EXPECT_EQ(t.printer.bytes, bytesOf(reportLines(c.head, {kMorningGlory})));
    }
}

TEST(PrintedReport, TwoRacesFollowEachOtherOnTheSamePrinter) {
    ReportRig t;
    t.addHorse("A VERY LONG NAME INDEED", 0, 0, 0, 0, kNotQualified);
    t.addHorse("SHORT", 26, 3, 2, 2, kUndecided);
    t.terminal.typeLine("y");
    ASSERT_TRUE(t.run());

    // Filled by hand, without addFinishedRow, so horseCount has to be set for the row to be
    // printed. The points are left alone and come out as zeros.
    RaceCard second;
    second.track = t.card.track;
    second.date = t.card.date;
    second.raceNumber = 6;
    second.horseCount = 1;
    second.rows[0].name = "LONE";
    second.rows[0].formRating = kNotQualified;
    t.terminal.typeLine("y");  // the driver's question in between...
    t.terminal.typeLine("Y");  // ...and the print question of the second race
    t.console.moveToColumn(12);
    // Takes the first of the two queued lines. Without this call printReport would read that line
    // as its own answer and the "Y" would be left over.
    ASSERT_TRUE(t.console.askYesNo("another race", 'y', 'Y'));
    ASSERT_EQ(runUntilEnd([&] { printReport(t.console, second); }), -1);

    // The name is cut to 20 characters, "A VERY LONG NAME IND". The columns after it are aligned
    // on the right: 17, 26 and 0 all end in column 24, and Q, U and NQ all end in column 50,
    // counted from the margin.
    const std::string first =
        bytesOf(reportLines(kStandardHead,
                            {kMorningGlory, "A VERY LONG NAME IND   0   0     0       0      NQ",
                             "SHORT                 26   3     2       2       U"}));
    const std::string next =
        bytesOf(reportLines({kStandardHead[0], kStandardHead[1], kMargin + "Race No.:   6 "},
                            {"LONE                   0   0     0       0      NQ"}));
    EXPECT_EQ(t.printer.bytes, first + next);
    // The second report reuses the open printer, so there are two jobs but only one open.
    EXPECT_EQ(t.printer.opens, 1);
    EXPECT_EQ(t.printer.jobs, 2);
}

// One cause each; `failAt` counts the printer calls: the open, one write per
// line (16 for this race), the end of the job.
struct FailureCase {
    std::string message;
    int failAt;             // 0: every open fails until healed
    std::size_t linesSent;  // lines on paper before the failure
    // Counts successful opens only. A failed open leaves just the one made by the retry; a failure
    // after the open makes it 2, because the printer is given up and opened again.
    int opensAfterRetry;
};
// Call 1 is the open, calls 2 to 17 write the 16 lines and call 18 ends the job. A failure at call
// 7 thus comes after 5 lines, at 17 after 15, and at 18 with the whole report on paper but the job
// not finished.
const FailureCase kFailures[] = {
    {std::string(kDeviceUnavailable), 0, 0, 1},  {std::string(kDeviceTimeout), 1, 0, 1},
    {std::string(kOutOfPaper), 2, 0, 2},         {std::string(kDeviceFault), 7, 5, 2},
    {std::string(kPermissionDenied), 17, 15, 2}, {std::string(kDeviceIoError), 18, 16, 2},
};

// The two modes differ in how long they last: failOpens refuses every open until heal is called,
// while failAt is aimed at a single call by its number.
void arm(RecordingPrinter& printer, const FailureCase& c) {
    if (c.failAt == 0)
        printer.failOpens(c.message);
    else
        printer.failAt(c.failAt, c.message);
}

std::string failureRow(const FailureCase& c) {
    return blanks(12) + c.message + " -- the report was not finished.";
}

TEST(PrintedReportFailure, DecliningAfterAFailureGoesOnWithoutTheReport) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.message);
        ReportRig t;
        arm(t.printer, c);
        t.terminal.typeLine("y");
        t.terminal.typeLine("N");
        ASSERT_TRUE(t.run());

        // The message stands between two empty rows, so each failure moves the question down by
        // four: from row 5 to row 9 here.
        EXPECT_EQ(t.row(5), kQuestionRow + "y");
        EXPECT_EQ(t.row(6), "");
        EXPECT_EQ(t.row(7), failureRow(c));
        EXPECT_EQ(t.row(8), "");
        EXPECT_EQ(t.row(9), kQuestionRow + "N");
        for (int r = 10; r <= 19; ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
        EXPECT_EQ(t.console.screen().row, 10);
        EXPECT_EQ(t.console.screen().col, 1);

        const std::vector<std::string> lines = reportLines(kStandardHead, {kMorningGlory});
        // Lines sent before the failure stay on the paper, and even with all 16 there no job
        // counts as done.
        EXPECT_EQ(t.printer.bytes, bytesOf(lines, c.linesSent));
        EXPECT_EQ(t.printer.jobs, 0);
        EXPECT_FALSE(t.printer.isOpen);  // given up, to be opened afresh
        // The column is back at 1, nothing of the cut line pending: 14 blanks reach column 15.
        t.printer.heal();
        t.console.moveToColumn(OutputTarget::Printer, 15);
        t.console.printText(OutputTarget::Printer, "x");
        t.console.endLine(OutputTarget::Printer);
        EXPECT_EQ(t.printer.bytes, bytesOf(lines, c.linesSent) + kMargin + "x\r\n");
    }
}

TEST(PrintedReportFailure, RetryPrintsTheWholeReportFromItsFirstLine) {
    // Used up one per failure in step with kFailures, so it needs at least as many entries. None
    // is a lone n or N, and therefore each one, even "no", means another try.
    const std::string retryAnswers[] = {"y", "", "no", "Y", "yes", "x"};
    std::size_t i = 0;
    for (const FailureCase& c : kFailures) {
        const std::string& retry = retryAnswers[i++];
        SCOPED_TRACE(c.message + ", retry answered '" + retry + "'");
        ReportRig t;
        arm(t.printer, c);
        // The printer is mended while the user reads the message.
        t.terminal.beforeRead = [&] {
            // The row test holds the repair back until the message is shown. Healing on every read
            // would also do it at the first question and clear the failure before printing began.
            if (t.row(7) == failureRow(c)) t.printer.heal();
        };
        t.terminal.typeLine("y");
        t.terminal.typeLine(retry);
        ASSERT_TRUE(t.run());

        EXPECT_EQ(t.row(7), failureRow(c));
        EXPECT_EQ(t.row(9), trimmed(kQuestionRow + retry));
        for (int r = 10; r <= 19; ++r) EXPECT_EQ(t.row(r), "") << "row " << r;
        EXPECT_EQ(t.console.screen().row, 10);
        EXPECT_EQ(t.console.screen().col, 1);

        const std::vector<std::string> lines = reportLines(kStandardHead, {kMorningGlory});
        // The retry does not resume at the cut. With 5 lines sent before the failure, the paper
        // holds those 5 followed by all 16.
        EXPECT_EQ(t.printer.bytes, bytesOf(lines, c.linesSent) + kStandardReport);
        EXPECT_EQ(t.printer.jobs, 1);
        EXPECT_EQ(t.printer.opens, c.opensAfterRetry);
        EXPECT_TRUE(t.printer.isOpen);
    }
}

TEST(PrintedReportFailure, AskedAgainAfterEveryFailureUntilDeclined) {
    ReportRig t;
    // Nothing heals the printer in this test, so the empty answer leads to a second failure and
    // only the n ends the dialogue.
    t.printer.failOpens(std::string(kDeviceTimeout));
    t.terminal.typeLine("y");
    t.terminal.typeLine("");
    t.terminal.typeLine("n");
    ASSERT_TRUE(t.run());

    // Written out in full, so the wording of the message is checked and not only that the constant
    // is passed through.
    const std::string failed = blanks(12) + "Device timeout -- the report was not finished.";
    EXPECT_EQ(t.row(5), kQuestionRow + "y");
    EXPECT_EQ(t.row(7), failed);
    // The empty answer leaves the bare question here. The second round repeats the first four rows
    // lower, with its message on row 11 and its question on row 13.
    EXPECT_EQ(t.row(9), trimmed(kQuestionRow));
    EXPECT_EQ(t.row(10), "");
    EXPECT_EQ(t.row(11), failed);
    EXPECT_EQ(t.row(12), "");
    EXPECT_EQ(t.row(13), kQuestionRow + "n");
    EXPECT_EQ(t.console.screen().row, 14);
    EXPECT_EQ(t.printer.bytes, "");
    EXPECT_EQ(t.printer.opens, 0);
}

TEST(PrintedReportFailure, AFailureInTheNextRaceOpensThePrinterAfresh) {
    ReportRig t;
    t.terminal.typeLine("y");
    ASSERT_TRUE(t.run());
    ASSERT_EQ(t.printer.opens, 1);

    // Out of paper on the third line of the second report, then mended.
    t.printer.failAt(1 + 16 + 1 + 3, std::string(kOutOfPaper));
    // Puts the question back on row 5; otherwise it would follow the first dialogue and the
    // message would not be on row 7.
    t.console.clearQuestionArea();
    t.terminal.typeLine("y");
    t.terminal.typeLine("y");
    ASSERT_TRUE(t.run());

    const std::vector<std::string> lines = reportLines(kStandardHead, {kMorningGlory});
    // One whole report, the two lines that got through, then the second report from its first
    // line. The cut attempt adds no job, and the retry accounts for the second open.
    EXPECT_EQ(t.printer.bytes, kStandardReport + bytesOf(lines, 2) + kStandardReport);
    EXPECT_EQ(t.printer.opens, 2);
    EXPECT_EQ(t.printer.jobs, 2);
    EXPECT_EQ(t.row(7), blanks(12) + "Out of paper -- the report was not finished.");
}

// The table's pauses end at a key, and the key stays for the print question.
TEST(PrintedReport, KeyTypedDuringATablePauseBeginsTheAnswer) {
    using std::chrono::milliseconds;
    struct Case {
        milliseconds at;  // first pause ends near 2 s, the second near 4 s
        std::string typed;
        bool prints;
    };
    const Case cases[] = {
        {milliseconds(500), "n", false},
        {milliseconds(3000), "N", false},
        {milliseconds(1000), "", true},  // Enter alone: an empty answer prints
        {milliseconds(2500), "y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.count());
        ReportRig t;
        t.console.clearQuestionArea();
        // Enter typed in the pause is the complete answer, so nothing may follow it. A letter
        // still needs the Enter that typeLine("") adds.
        if (c.typed.empty()) {
            t.terminal.typeAt(c.at, Key::of(Key::Kind::Enter));
        } else {
            t.terminal.typeAt(c.at, Key::character(static_cast<unsigned char>(c.typed[0])));
            t.terminal.typeLine("");
        }
        // Both steps run in one call on the same console, so the key that cuts the pause short is
        // still waiting when the question is asked.
        ASSERT_EQ(runUntilEnd([&] {
                      showResultsTable(t.console, t.card);
                      printReport(t.console, t.card);
                  }),
                  -1);
        // One horse: the question stands on row 13, below the table's empty lines.
        EXPECT_EQ(t.row(13), trimmed(kQuestionRow + c.typed));
        EXPECT_EQ(t.printer.bytes, c.prints ? kStandardReport : "");
        EXPECT_EQ(t.console.screen().row, 14);
    }
}

}  // namespace
}  // namespace furlo::testing
