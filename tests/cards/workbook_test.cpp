// The workbook of --results --xlsx, read back by readers no one here wrote:
// openpyxl (cell types and values, sheets, the frozen header, the charts),
// LibreOffice and Gnumeric (their own CSV of the sheet of every horse), against
// our CSV.
#include "cards/workbook.h"

#include <gtest/gtest.h>

#include "cards/card_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "journal/answers_file.h"
#include "program/playback.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;

using testing::lines;
using testing::formulaNamesRace;
using testing::operator+;
using testing::ratedHorse;

// A Big Win rated on two races: two points of its own.
std::vector<std::string> twoRaces(const std::string& name) {
    return {name, "y", "1", "1", "y",    "y",    "n", "",  "2", "45.3", "58.0",
            "1",  "1", "y", "9", "46.0", "70.1", "1", "2", "n", "y",    ""};
}

std::vector<std::string> dismissed(const std::string& name) {
    return {name, "y", "1", "1", "n", "n", "n", "n", "n", "n", "n", ""};
}

const std::vector<std::string> kNoMoreRaces = {"n", "n", "n"};

struct Card {
    std::string file;
    std::vector<std::string> answers;
};

std::vector<Card> cards() {
    // Race 5 twice: a rated horse, a Big Win on two races and a dismissed one;
    // then again with one horse.
    const std::vector<std::string> twice =
        std::vector<std::string>{"", "belmont park", "june 9", "5", "4"} +
        ratedHorse("sea biscuit", "4", "10") + std::vector<std::string>{"y"} +
        twoRaces("M\xC3\xBCller's joy") + std::vector<std::string>{"y"} + dismissed("solo") +
        std::vector<std::string>{"n", "y", "y", "5", "9"} + ratedHorse("whirlaway", "7", "3") +
        kNoMoreRaces;
    // A track, a date and a name a spreadsheet would take for numbers or a date.
    const std::vector<std::string> digits =
        std::vector<std::string>{"", "2026", "06/09/2026", "1", "6"} +
        ratedHorse("12345", "6", "5") + std::vector<std::string>{"y"} +
        ratedHorse("caf\xC3\xA9 royale", "6", "1") + kNoMoreRaces;
    const std::vector<std::string> formulas = formulaNamesRace() + kNoMoreRaces;
    // The same track and date again, in other capitals: a sheet name of its own.
    const std::vector<std::string> again =
        std::vector<std::string>{"", "Belmont Park", "JUNE 9", "2", "4"} +
        ratedHorse("seabiscuit", "4", "2") + kNoMoreRaces;
    const std::vector<std::string> empty = {"", "aqueduct", "may 2"};
    return {{"twice.txt", twice},
            {"digits.txt", digits},
            {"formulas.txt", formulas},
            {"again.txt", again},
            {"empty.txt", empty}};
}

std::vector<CardResults> played() {
    std::vector<CardResults> out;
    for (const Card& card : cards()) {
        const ParsedAnswers parsed = parseAnswers(lines(card.answers));
        EXPECT_EQ(parsed.badLine, 0) << card.file << ": " << parsed.problem;
        ReadAnswers read;
        read.lines = parsed.lines;
        read.questions = parsed.questions;
        const Playback p = playWithNoScreen(read, card.file);
        EXPECT_NE(p.end.status, kExitUsage) << card.file << ": " << p.end.reason;
        out.push_back({card.file, p.track, p.date, p.completedRaces});
    }
    return out;
}

// Outside CI a reader that is not installed skips the test; in CI it fails it.
bool inCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && ci[0] != '\0';
}

#define NEEDS(available, what)                                                       \
    do {                                                                             \
        if (!(available)) {                                                          \
            if (inCi()) FAIL() << what << " is not installed (.ci/run installs it)"; \
            GTEST_SKIP() << what << " is not installed";                             \
        }                                                                            \
    } while (0)

// Debian's own Python, which python3-openpyxl is installed for.
constexpr const char* kPython = "/usr/bin/python3";

bool hasOpenpyxl() {
    return std::system((std::string(kPython) + " -c 'import openpyxl' 2>/dev/null").c_str()) == 0;
}
bool hasSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }
bool hasSsconvert() { return std::system("command -v ssconvert >/dev/null 2>&1") == 0; }

class Workbook : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/furlo-workbook-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The workbook and the CSV of `results`, side by side.
    void write(const std::vector<CardResults>& results) {
        ASSERT_EQ(writeWorkbook(results, book(), 1798115400), "");
        std::ofstream(csv(), std::ios::binary) << resultsCsv(results);
    }
    std::string book() const { return (dir / "cards.xlsx").string(); }
    std::string csv() const { return (dir / "cards.csv").string(); }

    std::string reader(const std::string& args) const {
        const std::string command =
            std::string(kPython) + " " + WORKBOOK_READER + " " + args + " 2>&1";
        std::string out;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) return "cannot run " + command;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int status = ::pclose(pipe);
        if (status != 0) out += "exit status " + std::to_string(status) + "\n";
        return out;
    }

    fs::path dir;
};

// Across the page, fitted to its width, its header on every page; no heading aligned
// otherwise than its column's values (no line saying so).
const std::string kPrinted =
    "printed landscape, fitted to 1 page wide and 0 high, rows $1:$1 on every page\n";

TEST_F(Workbook, TheSheetOfEveryHorseIsTheCsvWithTypedCells) {
    NEEDS(hasOpenpyxl(), "python3-openpyxl");
    const std::vector<CardResults> results = played();
    write(results);
    std::size_t horses = 0;
    for (const CardResults& card : results)
        for (const RaceCard& race : card.races) horses += static_cast<std::size_t>(race.horseCount);
    ASSERT_EQ(horses, 12u);
    // 14 columns and two of points (the Big Win's): A to P; no line names a
    // cell of another value or type, nor a column narrower than its text.
    EXPECT_EQ(reader("horses " + book() + " " + csv()),
              "header same\nheader bold True\nfrozen A2\nfilter A1:P13\nrows 12\n" + kPrinted);
}

TEST_F(Workbook, EachCardHasASheetWithAChartOfEachRace) {
    NEEDS(hasOpenpyxl(), "python3-openpyxl");
    const std::vector<CardResults> results = played();
    write(results);
    const std::string read = reader("sheets " + book());
    std::istringstream in(read);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);

    auto has = [&](const std::string& line) {
        return std::find(got.begin(), got.end(), line) != got.end();
    };
    EXPECT_TRUE(has("title Furlomatic results")) << read;
    EXPECT_TRUE(has("author Furlomatic " FURLOMATIC_VERSION)) << read;
    EXPECT_TRUE(has("created 2026-12-24T12:30:00")) << read;

    std::vector<std::string> sheets;
    for (const std::string& line : got)
        if (line.rfind("sheet ", 0) == 0) sheets.push_back(line.substr(6));
    EXPECT_EQ(sheets.size(), results.size() + 1) << read;
    EXPECT_EQ(sheets, (std::vector<std::string>{"Horses", "BELMONT PARK june 9", "2026 06-09-2026",
                                                "=CMD(\u2019 -C CALC\u2019) +1 day",
                                                "BELMONT PARK JUNE 9 (2)", "AQUEDUCT may 2"}))
        << read;

    // Every chart names the cells of its race's table, and holds their figures.
    const std::string twice = "'BELMONT PARK june 9'!";
    for (const char* line : {"  landscape, fitted to 1 page wide and 0 high",
                             "  heading A1 BELMONT PARK, june 9, race 5, 6 furlongs",
                             "  chart at row 1 col 8: barChart, col, Race 5, 6 furlongs",
                             "  heading A23 BELMONT PARK, june 9, race 5, 1 1/16 miles",
                             "  chart at row 23 col 8: barChart, col, Race 5, 1 1/16 miles",
                             "  heading A1 AQUEDUCT, may 2: no race of this card was completed",
                             "  chart at row 1 col 8: barChart, col, Race 2, 6 furlongs"}) {
        EXPECT_TRUE(has(line)) << line << "\n" << read;
    }
    const RaceCard& race5 = results[0].races[0];
    const char* columns = "BCDE";
    for (int f = 0; f < 4; ++f) {
        std::string cached = "[";
        for (int n = 1; n <= race5.horseCount; ++n) {
            const HorseEntry& h = race5.row(n);
            const int figure = f == 0   ? h.abilityPoints[0]
                               : f == 1 ? h.abilityPoints[1]
                               : f == 2 ? h.earlySpeedPoints
                                        : h.formPoints;
            cached += (n > 1 ? ", " : "") + std::to_string(figure);
        }
        const std::string c(1, columns[f]);
        const std::string series = "    series " + twice + "$" + c + "$2 cat " + twice +
                                   "$A$3:$A$5 val " + twice + "$" + c + "$3:$" + c + "$5 cached " +
                                   cached + "]";
        EXPECT_TRUE(has(series)) << series << "\n" << read;
    }
    // A chart for each race completed, none for the card without one.
    std::size_t charts = 0;
    for (const std::string& line : got) charts += line.rfind("  chart at", 0) == 0;
    EXPECT_EQ(charts, 5u) << read;
}

TEST_F(Workbook, LibreOfficeReadsTheSheetOfEveryHorseAsOurCsvDecoded) {
    NEEDS(hasOpenpyxl(), "python3-openpyxl");
    NEEDS(hasSoffice(), "LibreOffice Calc (soffice)");
    write(played());
    const fs::path out = dir / "libreoffice";
    fs::create_directory(out);
    // The accents, the formula-like names and the dates as texts, nothing evaluated.
    EXPECT_EQ(reader("libreoffice " + book() + " " + csv() + " " + out.string()),
              "rows 12\nsame\n");
}

// Gnumeric opens the workbook without a word of repair, and its own CSV of the
// sheet of every horse is ours decoded.
TEST_F(Workbook, GnumericReadsTheSheetOfEveryHorseAsOurCsvDecodedAndSaysNothing) {
    NEEDS(hasSsconvert(), "Gnumeric (ssconvert)");
    write(played());
    EXPECT_EQ(reader("gnumeric " + book() + " " + csv() + " " + dir.string()), "rows 12\nsame\n");
}

TEST_F(Workbook, NoRaceCompletedGivesTheHeaderAndASheetThatSaysSo) {
    NEEDS(hasOpenpyxl(), "python3-openpyxl");
    write({{"empty.txt", "AQUEDUCT", "may 2", {}}});
    EXPECT_EQ(reader("horses " + book() + " " + csv()),
              "header same\nheader bold True\nfrozen A2\nfilter A1:N1\nrows 0\n" + kPrinted);
    const std::string read = reader("sheets " + book());
    EXPECT_NE(read.find("sheet Horses\nsheet AQUEDUCT may 2\n"), std::string::npos) << read;
    EXPECT_NE(read.find("heading A1 AQUEDUCT, may 2: no race of this card was completed"),
              std::string::npos)
        << read;
}

// Printed, three races a page: a page break before the 4th and the 7th of seven.
TEST_F(Workbook, ACardSheetBreaksItsPagesBetweenRacesNeverInAChart) {
    NEEDS(hasOpenpyxl(), "python3-openpyxl");
    RaceCard race;
    race.distance = 4;
    race.horseCount = kMaxHorses;
    for (int n = 1; n <= kMaxHorses; ++n) race.row(n).name = "HORSE " + std::to_string(n);
    CardResults card{"seven.txt", "AQUEDUCT", "may 2", {}};
    for (std::int16_t r = 1; r <= 7; ++r) {
        race.raceNumber = r;
        card.races.push_back(race);
    }
    write({card});
    const std::string read = reader("sheets " + book());
    // 15 horses: a heading, a header and 15 rows beside a chart of 20 rows, and 2 between.
    EXPECT_NE(read.find("  page breaks before rows [67, 133]\n"), std::string::npos) << read;
    EXPECT_NE(read.find("  heading A67 AQUEDUCT, may 2, race 4, 6 furlongs\n"), std::string::npos)
        << read;
    EXPECT_NE(read.find("  heading A133 AQUEDUCT, may 2, race 7, 6 furlongs\n"), std::string::npos)
        << read;
}

// The library's words and the system's error, which it does not say but errno keeps.
TEST_F(Workbook, ADestinationThatCannotBeMadeIsSaid) {
    const std::string error =
        writeWorkbook(played(), (dir / "no" / "such" / "cards.xlsx").string(), 0);
    EXPECT_EQ(error, "Error creating output xlsx file. Usually a permissions error. (" +
                         std::string(std::strerror(ENOENT)) + ")");
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(SheetName, KeepsTheRulesOfSheetNames) {
    struct Case {
        std::string track, date, want;
    };
    const std::vector<Case> cases = {
        {"BELMONT PARK", "June 9", "BELMONT PARK June 9"},
        {"A[B]:C*D?E/F\\G", "1", "A-B--C-D-E-F-G 1"},
        // 31 characters at most, counted in characters, not bytes.
        {"SARATOGA SPRINGS RACE COURSE", "August 1st", "SARATOGA SPRINGS RACE COURSE Au"},
        {"\xC3\x89"
         "COLE \xC3\x89"
         "QUESTRE DE LA R\xC3\x89GION",
         "2 ao\xC3\xBBt",
         "\xC3\x89"
         "COLE \xC3\x89"
         "QUESTRE DE LA R\xC3\x89GION 2 a"},
        // No apostrophe at either end, nor a blank.
        {"'QUOTED", "day'", "QUOTED day"},
        // Within, the typographic one, which every reader's references take.
        {"O'BRIEN'S", "'june 9", "O\u2019BRIEN\u2019S \u2019june 9"},
        {"", "", "Card"},
        {"''", "", "Card"},
        // Names a spreadsheet keeps for itself.
        {"horses", "", "horses (2)"},
        {"HISTORY", "", "HISTORY (2)"},
    };
    for (const Case& c : cases) {
        std::set<std::string> taken = {"HORSES", "HISTORY"};
        EXPECT_EQ(sheetName(c.track, c.date, taken), c.want) << c.track << " " << c.date;
    }
}

TEST(SheetName, IsUniqueIgnoringCaseAndStaysShortWithItsNumber) {
    std::set<std::string> taken = {"HORSES", "HISTORY"};
    EXPECT_EQ(sheetName("CAF\xC3\x89", "may 2", taken), "CAF\xC3\x89 may 2");
    EXPECT_EQ(sheetName("caf\xC3\xA9", "MAY 2", taken), "caf\xC3\xA9 MAY 2 (2)");
    EXPECT_EQ(sheetName("Caf\xC3\xA9", "May 2", taken), "Caf\xC3\xA9 May 2 (3)");
    const std::string longName = "SARATOGA SPRINGS RACE COURSE", date = "August 1st";
    EXPECT_EQ(sheetName(longName, date, taken), "SARATOGA SPRINGS RACE COURSE Au");
    EXPECT_EQ(sheetName(longName, date, taken), "SARATOGA SPRINGS RACE COURS (2)");
    for (int n = 3; n <= 12; ++n) {
        const std::string name = sheetName(longName, date, taken);
        EXPECT_LE(name.size(), 31u) << name;
        EXPECT_NE(name.find("(" + std::to_string(n) + ")"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace furlo
