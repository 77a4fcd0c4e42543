// Results taken out of kept cards, read back by independent CSV and JSON
// parsers (Python's) and compared with the race card each results table showed.
#include "cards/results.h"

#include <gtest/gtest.h>

#include "cards/card_text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "dialogue/phrases.h"
#include "journal/answers_file.h"
#include "program/playback.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;

using testing::lines;
using testing::formulaNamesRace;
using testing::operator+;
using testing::ratedHorse;

// One kept card to play: the text of its answers, and how many races its playback must complete. A
// race begun but not finished does not count, so a card added here needs its count worked out from
// its answers.
struct Card {
    std::string file;
    std::string text;
    std::size_t races;  // completed
};

std::vector<Card> cards() {
    // The opening answers shared by the cards written out here. formulaNamesRace() is used without
    // them.
    const std::vector<std::string> start = {"", "belmont park", "june 9"};
    // Race 5 twice: a rated horse, a Big Win on two races of two distances and
    // a dismissed one; then again with one horse.
    const std::vector<std::string> twice =
        start + std::vector<std::string>{"5", "4"} + ratedHorse("sea biscuit", "4", "10") +
        std::vector<std::string>{"y",    "M\xC3\xBCller's joy",
                                 "y",    "1",
                                 "1",    "y",
                                 "y",    "n",
                                 "",     "2",
                                 "45.3", "58.0",
                                 "1",    "1",
                                 "y",    "9",
                                 "46.0", "70.1",
                                 "1",    "2",
                                 "n",    "y",
                                 "",     "y",
                                 "solo", "y",
                                 "1",    "1",
                                 "n",    "n",
                                 "n",    "n",
                                 "n",    "n",
                                 "n",    "",
                                 "n",    "y",
                                 "y",    "5",
                                 "9"} +
        ratedHorse("whirlaway", "7", "3") + std::vector<std::string>{"n", "n", "n"};
    // The same three no's that end the card above, after its last horse.
    const std::vector<std::string> formulas =
        formulaNamesRace() + std::vector<std::string>{"n", "n", "n"};
    // A first race completed, the second cut in its first horse.
    const std::vector<std::string> cut =
        start + std::vector<std::string>{"1", "6"} + ratedHorse("alpha", "6", "5") +
        std::vector<std::string>{"n", "n", "y", "2", "4", "beta", "n"};
    // The order matters: later tests take results[0] for twice.txt, by its index. Both runs of
    // race 5 count, so twice.txt has 2, while cut.txt stops inside its second race and has 1.
    return {{"twice.txt", lines(twice), 2},
            {"formulas.txt", lines(formulas), 1},
            {"cut.txt", lines(cut), 1}};
}

// Takes each card through the same steps: its text is parsed into answers, the answers are played
// without a screen, and the completed races are kept under the card's file name. The results keep
// the order of cards().
std::vector<CardResults> played() {
    std::vector<CardResults> out;
    for (const Card& card : cards()) {
        const ParsedAnswers parsed = parseAnswers(card.text);
        // EXPECT and not ASSERT, here and below: a fatal assertion can only return from a function
        // that returns nothing, and this one returns the results.
        EXPECT_EQ(parsed.badLine, 0) << card.file << ": " << parsed.problem;
        ReadAnswers read;
        read.lines = parsed.lines;
        read.questions = parsed.questions;
        const Playback p = playWithNoScreen(read, card.file);
        // Just a usage error is ruled out, not every ending but success, since the answers of
        // cut.txt run out in the middle of a race.
        EXPECT_NE(p.end.status, kExitUsage) << p.end.reason;
        EXPECT_EQ(p.completedRaces.size(), card.races) << card.file;
        out.push_back({card.file, p.track, p.date, p.completedRaces});
    }
    return out;
}

// The fields of each horse, one line a horse, from the race cards themselves.
std::string fromTheCards(const std::vector<CardResults>& results) {
    // Built straight from the HorseEntry fields, without resultColumns(), so that a mistake in the
    // table of columns cannot hide in both sides of a comparison.
    std::string out;
    for (const CardResults& card : results) {
        for (const RaceCard& race : card.races) {
            // Horses are numbered from 1, and row(n) takes that number, not an index from 0.
            for (int n = 1; n <= race.horseCount; ++n) {
                const HorseEntry& row = race.row(n);
                std::string points;
                // As many points as races rated, with a blank between: points 4 and 7 of two rated
                // races give "4 7", and a horse with none gives an empty last field. The two
                // ability fields below are written whatever the count.
                for (int j = 0; j < row.ratedRaces; ++j)
                    points += (j ? " " : "") +
                              std::to_string(row.abilityPoints[static_cast<std::size_t>(j)]);
                // A copy, so that the race card stays as it is. One leading blank goes: " Q"
                // becomes "Q".
                std::string rating = row.formRating;
                if (!rating.empty() && rating[0] == ' ') rating.erase(0, 1);
                // Track, date and horse are held in code page 437 and turned into UTF-8 here, as
                // the outputs have them. The fifteen fields stand in the order of the CSV's
                // columns, which the Python scripts follow when they print.
                out += card.file + "|" + cp437ToUtf8(card.track) + "|" + cp437ToUtf8(card.date) +
                       "|" + std::to_string(race.raceNumber) + "|" + std::to_string(race.distance) +
                       "|" + std::string(distanceName(race.distance)) + "|" + std::to_string(n) +
                       "|" + cp437ToUtf8(row.name) + "|" + std::to_string(row.abilityPoints[0]) +
                       "|" + std::to_string(row.abilityPoints[1]) + "|" +
                       std::to_string(row.earlySpeedPoints) + "|" + std::to_string(row.formPoints) +
                       "|" + rating + "|" + std::to_string(row.ratedRaces) + "|" + points + "\n";
            }
        }
    }
    return out;
}

// Runs Python on `text` (a file of its own); its standard output.
std::string python(const std::string& script, const std::string& text) {
    // The process number keeps test programs running at the same time from sharing the file.
    // Within one process the calls follow one another, and each removes its file at the end.
    const fs::path file =
        fs::temp_directory_path() / ("furlo-results-" + std::to_string(::getpid()));
    // The unnamed stream closes at the end of this statement, so the whole text is on disk before
    // Python opens it. Binary keeps the line ends as they were made.
    std::ofstream(file, std::ios::binary) << text;
    // The script stands between the shell's single quotes, so it must hold none itself; the
    // scripts below use double quotes throughout.
    const std::string command = "python3 -c '" + script + "' " + file.string();
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        // A script that fails, by a decoding error or its own assert, ends with a status other
        // than 0, and that fails the test here even if the text printed so far looks right.
        EXPECT_EQ(::pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run python3";
    }
    fs::remove(file);
    return out;
}

TEST(Results, CsvReadByACsvParserIsTheRaceCards) {
    const std::vector<CardResults> results = played();
    const std::string csv = resultsCsv(results);
    // Looked for in the raw text, because Python's reader takes CR LF as a row's end too and would
    // not show the difference.
    EXPECT_EQ(csv.find('\r'), std::string::npos) << "LF line ends";
    const std::string read = python(
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
        "print(\",\".join(rows[0]))\n"
        "for r in rows[1:]: print(\"|\".join(r))\n",
        csv);
    // The race cards hold the names as typed, so the apostrophes the CSV adds have to be put into
    // the expected text.
    std::string want = fromTheCards(results);
    // What a spreadsheet would take for a formula starts with an apostrophe.
    for (const char* formula : {"=CMD", "+1 day", "=SUM", "@HOME", "-MINUS"}) {
        // With the bar before it, the name is matched just where a field starts: "|=CMD" becomes
        // "|'=CMD", and the same characters inside a field stay.
        const std::string plain = std::string("|") + formula;
        for (std::size_t at = want.find(plain); at != std::string::npos;
             at = want.find(plain, at + 2))
            want.insert(at + 1, "'");
    }
    EXPECT_EQ(read,
              "card,track,date,race,distance_code,distance,horse_number,horse,ability_1,ability_2,"
              "early_speed,form_points,form_rating,rated_races,ability_points\n" +
                  want);
}

TEST(Results, JsonReadByAJsonParserIsTheRaceCards) {
    const std::vector<CardResults> results = played();
    // The script checks the types as well as the values: "type(...) is int" refuses a number
    // written as a string or with a fraction, which the printed text alone might not show.
    const std::string read = python(
        "import json, sys\n"
        "for c in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
        "  for r in c[\"races\"]:\n"
        "    for h in r[\"horses\"]:\n"
        "      assert all(type(h[k]) is int for k in (\"horse_number\", \"ability_1\", "
        "\"ability_2\", "
        "\"early_speed\", \"form_points\", \"rated_races\"))\n"
        "      print(\"|\".join(str(x) for x in [c[\"file\"], c[\"track\"], c[\"date\"], "
        "r[\"race\"], "
        "r[\"distance_code\"], r[\"distance\"], h[\"horse_number\"], h[\"horse\"], "
        "h[\"ability_1\"], "
        "h[\"ability_2\"], h[\"early_speed\"], h[\"form_points\"], h[\"form_rating\"], "
        "h[\"rated_races\"], \" \".join(str(p) for p in h[\"ability_points\"])]))\n",
        resultsJson(results));
    // Compared with no apostrophes added: in JSON a name such as =CMD stays as it is.
    EXPECT_EQ(read, fromTheCards(results));
}

// One table makes every format: the columns of a row a horse and the fields
// of JSON's tree, each at its level, as the formats above are read back.
TEST(Results, OneTableOfColumnsNamesEveryFormatsFields) {
    std::vector<std::string> rows, cards, races, horses;
    for (const ResultColumn& column : resultColumns()) {
        // Rows are tested before the tree, because one column may be in both. "card" is in the
        // rows alone and "file" in the tree alone, while "track" is in each.
        if (column.inRows()) rows.emplace_back(column.name);
        if (!column.inTree()) continue;
        (column.level == ColumnLevel::Card   ? cards
         : column.level == ColumnLevel::Race ? races
                                             : horses)
            .emplace_back(column.name);
    }
    using Names = std::vector<std::string>;
    // The parentheses around Names{...} keep the macro from taking the commas inside for its own.
    EXPECT_EQ(rows, (Names{"card", "track", "date", "race", "distance_code", "distance",
                           "horse_number", "horse", "ability_1", "ability_2", "early_speed",
                           "form_points", "form_rating", "rated_races", "ability_points"}));
    EXPECT_EQ(cards, (Names{"file", "track", "date"}));
    EXPECT_EQ(races, (Names{"race", "distance_code", "distance"}));
    EXPECT_EQ(horses, (Names{"horse_number", "horse", "ability_1", "ability_2", "early_speed",
                             "form_points", "form_rating", "rated_races", "ability_points"}));

    // Read from one horse, each column gives its cell of the CSV.
    const std::vector<CardResults> results = played();
    const std::vector<ResultPlace> places = horsePlaces(results);
    // Fatal, since front() of an empty vector is undefined.
    ASSERT_FALSE(places.empty());
    const ResultPlace& first = places.front();
    // The addresses are compared: a place points into `results` and holds no copy, so `results`
    // must outlive the places.
    EXPECT_EQ(first.horse, &results[0].races[0].row(1));
    std::string row;
    for (const ResultColumn& column : resultColumns()) {
        if (!column.inRows()) continue;
        const ResultValue value = column.value(first);
        // Joined with plain commas and no quoting, which is enough as long as no cell of this
        // first horse needs quotes or an apostrophe.
        row += (row.empty() ? "" : ",") + (column.kind == ColumnKind::Text ? value.text
                                           : column.kind == ColumnKind::Number
                                               ? std::to_string(value.number)
                                               : joinedPoints(value.points, " "));
    }
    const std::string csv = resultsCsv(results);
    // The one character more than the row takes in the line end, so a CSV row with further cells
    // after these would differ.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1, row.size() + 1), row + "\n");
    std::string fromTheCard = fromTheCards(results);
    fromTheCard.resize(fromTheCard.find('\n'));
    std::replace(fromTheCard.begin(), fromTheCard.end(), '|', ',');
    EXPECT_EQ(row, fromTheCard) << "the first horse as its race card holds it";
}

// Whatever a file's name holds, the CSV and the JSON are valid UTF-8 that
// strict decoders read; a control character in a cell is seen, as the shell
// quotes it, and no cell is a formula, blanks before it or not.
TEST(Results, AnyFileNameGivesValidOutputWithEveryCharacterVisible) {
    std::vector<CardResults> results = played();
    ASSERT_GE(results.size(), 2u);
    results[0].file = "/tmp/caf\xE9 \xFF.txt";  // Latin-1, and a byte no encoding has
    // A tab before the equals sign, then quotes, a line end, an escape and a backslash: one name
    // that tries each rule of quoting at once.
    results[1].file = "\t=cmd|' -C calc'!A0\r\n\x1B[31m\\.txt";
    // Blanks alone before the formula, with no control character, so this cell must get the
    // apostrophe and not the shell's quoting.
    results[1].track = "  =1+1";
    const std::string csv = resultsCsv(results);
    const std::string read = python(
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\", "
        "errors=\"strict\")))\n"
        "for r in rows[1:]: print(r[0] + \"|\" + r[1])\n",
        csv);
    EXPECT_NE(read.find("caf\uFFFD \uFFFD.txt|BELMONT PARK\n"), std::string::npos) << read;
    // The name with control characters is written whole in the shell's $'...' form, its quotes and
    // backslash escaped, and so starts with a dollar sign. The track keeps its two blanks behind
    // the added apostrophe.
    EXPECT_NE(read.find("\n$'\\t=cmd|\\' -C calc\\'!A0\\r\\n\\E[31m\\\\.txt'|'  =1+1\n"),
              std::string::npos)
        << read;
    const std::string json = python(
        "import json, sys\n"
        "for c in json.load(open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\")):\n"
        "  print(repr(c[\"file\"]))\n",
        resultsJson(results));
    EXPECT_EQ(json.substr(0, json.find('\n')), "'/tmp/caf\uFFFD \uFFFD.txt'");
    // JSON gives the control characters back as they were; it is Python's repr that shows them as
    // escapes, in double quotes because the name holds single ones.
    EXPECT_NE(json.find("\n\"\\t=cmd|' -C calc'!A0\\r\\n\\x1b[31m\\\\.txt\"\n"), std::string::npos)
        << json;
}

TEST(Results, TextTurnsUtf8ByteForByte) {
    const struct {
        std::string bytes, want;
    } cases[] = {
        {"plain.txt", "plain.txt"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"caf\xE9", "caf\uFFFD"},
        {"\xC3", "\uFFFD"},                      // a character cut short
        {"\xC0\xAF", "\uFFFD\uFFFD"},            // an overlong form
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate
    };
    // Each byte that cannot be read becomes a mark of its own, so the three bytes of the surrogate
    // give three. isUtf8 must be true exactly where asUtf8 changes nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(asUtf8(c.bytes), c.want) << c.bytes;
        EXPECT_EQ(isUtf8(c.bytes), c.bytes == c.want) << c.bytes;
    }
}

TEST(Results, AFileWithNoRaceCompletedGivesTheHeaderAlone) {
    EXPECT_EQ(resultsCsv({{"empty.txt", "T", "D", {}}}),
              "card,track,date,race,distance_code,distance,horse_number,horse,ability_1,ability_2,"
              "early_speed,form_points,form_rating,rated_races,ability_points\n");
    const std::string json = python("import json, sys\nprint(json.load(open(sys.argv[1])))\n",
                                    resultsJson({{"empty.txt", "T", "D", {}}}));
    // Unlike the CSV, which has no row for it, the JSON still names the card, with an empty list
    // of races.
    EXPECT_EQ(json, "[{'file': 'empty.txt', 'track': 'T', 'date': 'D', 'races': []}]\n");
    EXPECT_EQ(python("import json, sys\nprint(json.load(open(sys.argv[1])))\n", resultsJson({})),
              "[]\n");
}

}  // namespace
}  // namespace furlo
