// Kept cards taken out of the run on the real binary: the list, the results
// as CSV and JSON, answers from standard input, and --printer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/journal_support.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

// The tests here need a finished card made by the program itself. Each calls keptCard first, which
// plays a whole card at a terminal, and then reads that journal back through the command line
// options.
class KeptCards : public JournalRuns {
protected:
    // oneRaceCard typed at the terminal to its farewell; its journal.
    std::filesystem::path keptCard() {
        std::unique_ptr<TmuxSession> s = start({}, "card.err");
        play(*s, oneRaceCard(), 0, oneRaceCard().size());
        // The exit is awaited before the folder is read, so the journal is looked up under the
        // name it has once the run is over.
        expectExit(*s, 0);
        const std::vector<std::filesystem::path> kept = journals();
        // An empty path stands for no journal or more than one. It is not a finished name, so the
        // first test stops at its ASSERT_TRUE.
        return kept.size() == 1 ? kept[0] : std::filesystem::path();
    }
};

TEST_F(KeptCards, ACardTypedAtTheTerminalIsListedAndItsResultsTakenOut) {
    const std::filesystem::path card = keptCard();
    ASSERT_TRUE(isFinishedName(card.filename().string())) << card;

    const Finished list = runWithoutTerminal({"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    // rfind with position 0 can match only at the very start, so this asks whether the list begins
    // with its heading.
    EXPECT_EQ(list.out.rfind("  STARTED", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("finished    BELMONT  June 1st  5           1       "),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find(card.string() + "\n"), std::string::npos) << list.out;

    // With no file, the newest kept card: a Big Win rated on one race.
    const Finished csv = runWithoutTerminal({"--results"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    // The whole output is compared, so a column added, dropped or moved in either the heading or
    // the row fails here.
    EXPECT_EQ(csv.out,
              "card,track,date,race,distance_code,distance,horse_number,horse,ability_1,ability_2,"
              "early_speed,form_points,form_rating,rated_races,ability_points\n" +
                  card.filename().string() +
                  ",BELMONT,June 1st,5,4,6 furlongs,1,SECRETARIAT,16,0,6,4,Q,1,16\n");

    const Finished json = runWithoutTerminal({"--results", "--json", card.string()});
    EXPECT_EQ(json.status, 0) << json.err;
    // Even a single card comes inside an array, and its file is given by full path, where the CSV
    // has the file name alone.
    EXPECT_EQ(json.out.rfind("[\n  {\"file\": \"" + card.string() + "\", \"track\": \"BELMONT\"",
                             0),
              0u)
        << json.out;
    EXPECT_NE(json.out.find("\"horse\": \"SECRETARIAT\""), std::string::npos) << json.out;
}

// The newest kept card is the newest file of the user's: a link named like a
// newer journal is passed over.
// The workbook is binary: refused at the terminal; through a pipe or --output, a whole zip.
TEST_F(KeptCards, TheWorkbookIsRefusedAtATerminalAndWrittenWholeElsewhere) {
    const std::filesystem::path card = keptCard();
    // In the tmux session standard output is a terminal, which is what brings the refusal; the
    // same arguments through runWithoutTerminal succeed below.
    std::unique_ptr<TmuxSession> s = start({"--results", "--xlsx", card.string()}, "xlsx.err");
    expectExit(*s, 2);
    EXPECT_EQ(said("xlsx.err"),
              "furlomatic: the workbook is binary: redirect it, for instance > cards.xlsx\n");
    expectTerminalUntouched(*s);

    // A zip whose parts name the workbook and its two sheets.
    const auto isWorkbook = [](const std::string& bytes) {
        return bytes.rfind("PK\x03\x04", 0) == 0 &&
               bytes.find("xl/workbook.xml") != std::string::npos &&
               bytes.find("xl/worksheets/sheet2.xml") != std::string::npos &&
               bytes.find("xl/charts/chart1.xml") != std::string::npos;
    };
    const Finished piped = runWithoutTerminal({"--results", "--xlsx", card.string()});
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(isWorkbook(piped.out)) << piped.out.size() << " bytes";

    const std::filesystem::path book = dir / "cards.xlsx";
    const Finished written =
        runWithoutTerminal({"--results", "--xlsx", "-o", book.string(), card.string()});
    EXPECT_EQ(written.status, 0) << written.err;
    // With -o the workbook goes to the file alone; any of it on standard output as well would fail
    // here.
    EXPECT_EQ(written.out, "");
    EXPECT_TRUE(isWorkbook(readAll(book)));

    // --output takes CSV and JSON too, as standard output would have them.
    const Finished csv = runWithoutTerminal({"--results", card.string()});
    // The file already has text in it, so the comparison below also proves that the old content is
    // replaced and not added to.
    const std::filesystem::path out = writeFile("cards.csv", "the old results\n");
    const Finished csvWritten =
        runWithoutTerminal({"--results", "--output=" + out.string(), card.string()});
    EXPECT_EQ(csvWritten.status, 0) << csvWritten.err;
    EXPECT_EQ(readAll(out), csv.out);

    // A file that cannot be made is said, status 1, and nothing is left.
    const std::filesystem::path nowhere = dir / "no" / "cards.xlsx";
    const Finished failed =
        runWithoutTerminal({"--results", "--xlsx", "-o", nowhere.string(), card.string()});
    // A failed write ends with 1, unlike the refusal at the terminal above, which ends with 2.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "furlomatic: cannot write the workbook to " + nowhere.string() +
                              ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST_F(KeptCards, ResultsWithNoFileTakeTheNewestCardOfTheUsersOwn) {
    const std::filesystem::path card = keptCard();
    const std::filesystem::path notes = writeFile("notes.txt", "shopping\n");
    // The year 2999 puts the link's name after that of any real journal, and its target is not a
    // card. If the link were taken, the results could not name the kept card.
    std::filesystem::create_symlink(notes, card.parent_path() / "card-29991231T000000.000000Z.txt");
    const Finished csv = runWithoutTerminal({"--results"});
    EXPECT_EQ(csv.status, 0) << csv.err;
    EXPECT_NE(csv.out.find(card.filename().string() + ",BELMONT,"), std::string::npos) << csv.out;
}

TEST_F(KeptCards, ALineOutOfStepRefusesTheFileBeforeAnythingIsPrinted) {
    const std::filesystem::path card = keptCard();
    std::string text = readAll(card);
    // The cut starts after the end of the "Name of Horse" line and runs through the end of the "28
    // days" line. With those line ends at a and b, the b - a characters from a + 1 go, the second
    // line end included, so the remaining lines stay whole.
    text.erase(text.find('\n', text.find("Name of Horse")) + 1,
               text.find('\n', text.find("28 days")) - text.find('\n', text.find("Name of Horse")));
    const std::filesystem::path cut = writeFile("cut.txt", text);
    // Taking results and replaying answers must refuse the cut file alike. "--printer -" would
    // send a report to standard output, so the empty output shows that nothing was printed before
    // the mismatch was found.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--results", cut.string()},
          std::vector<std::string>{"--answers", cut.string(), "--printer", "-"}}) {
        SCOPED_TRACE(args.front());
        const Finished run = runWithoutTerminal(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The line about the surface has moved up to number 7, where the answer about the 28 days
        // stood, so the message can name both the question the line answers and the one being
        // asked.
        EXPECT_EQ(run.err,
                  "furlomatic: " + cut.string() +
                      ":7: this line answers \"Is the surface for today's race (1) dirt or "
                      "(2) turf?\", but the program asks \"Has this horse raced within the "
                      "past 28 days (y/n)?\"\n");
    }
}

TEST_F(KeptCards, AnswersFromStandardInputArePlayedWithNoScreenOnly) {
    const std::filesystem::path card = keptCard();
    const std::filesystem::path out = dir / "report.txt";
    std::unique_ptr<TmuxSession> s =
        start({"--answers", "-", "--printer", "-"}, "stdin.err", {},
              {"sh", "-c", "exec \"$@\" < '" + card.string() + "' > '" + out.string() + "'", "sh"});
    expectExit(*s, 0);
    // The notice goes to standard error, so it does not mix with the report in the redirected
    // output.
    EXPECT_EQ(said("stdin.err"), reportsWentTo(1, "standard output"));
    EXPECT_EQ(occurrences(readAll(out), kReportBanner), 1u) << readAll(out);

    // At the terminal, standard input is the keyboard.
    std::unique_ptr<TmuxSession> t = start({"--answers", "-"}, "tty.err");
    expectExit(*t, 2);
    EXPECT_NE(said("tty.err").find("furlomatic: --answers - reads the answers from standard input"),
              std::string::npos)
        << said("tty.err");
    expectTerminalUntouched(*t);
}

TEST_F(KeptCards, PrinterTakesThePlaceOfTheSetting) {
    const std::filesystem::path card = keptCard();
    const std::filesystem::path other = dir / "other.txt";
    const Finished run =
        runWithoutTerminal({"--answers", card.string(), "--printer", other.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(occurrences(readAll(other), kReportBanner), 1u);
    // keptCard has already printed one report to paper. The count staying at 1 shows that
    // --printer sent the second report to the other file instead of to both.
    EXPECT_EQ(occurrences(readAll(paper), kReportBanner), 1u)
        << "only the card typed printed there";
}

}  // namespace
}  // namespace furlo::e2e
