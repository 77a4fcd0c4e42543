// What a kept card produced, taken out of the run: the results of each race
// completed, as CSV for spreadsheets and as JSON for programs. Both come from
// the race card as each results table showed it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "card/race_card.h"

namespace furlo {

struct CardResults {
    std::string file;             // as given, for JSON; its name heads each CSV row
    std::string track, date;      // code page 437, as the card holds them
    std::vector<RaceCard> races;  // each race completed, in order
};

// The results' one schema: every column of every format (CSV, JSON, a
// workbook's sheet), in order, with how it is read from the card.
enum class ColumnKind {
    Text,    // UTF-8
    Number,  // a whole number
    Points,  // a list of whole numbers, one a rated race
};
// What a column describes: JSON nests them so.
enum class ColumnLevel { Card, Race, Horse };
// Where a column is written: a row a horse (CSV, a sheet), the tree of JSON, or both.
enum class ColumnUse { Everywhere, Rows, Tree };

// One horse of one race of one card; above the horse's level, `race` and
// `horse` may be null.
struct ResultPlace {
    const CardResults* card = nullptr;
    const RaceCard* race = nullptr;
    int horseNumber = 0;
    const HorseEntry* horse = nullptr;
};

struct ResultValue {
    std::string text;                  // ColumnKind::Text
    long long number = 0;              // ColumnKind::Number
    std::vector<std::int16_t> points;  // ColumnKind::Points
};

struct ResultColumn {
    std::string_view name;
    ColumnKind kind;
    ColumnLevel level;
    ColumnUse use;
    ResultValue (*value)(const ResultPlace& place);
    bool inRows() const { return use != ColumnUse::Tree; }
    bool inTree() const { return use != ColumnUse::Rows; }
};

std::span<const ResultColumn> resultColumns();

// Every horse of every race completed, in order: a row each.
std::vector<ResultPlace> horsePlaces(const std::vector<CardResults>& cards);

// A points list as one cell: the numbers with `separator` between them.
std::string joinedPoints(const std::vector<std::int16_t>& points, std::string_view separator);

// `bytes` as UTF-8: each byte that is not (a file's name may hold any) as
// U+FFFD.
std::string asUtf8(std::string_view bytes);
bool isUtf8(std::string_view bytes);

// RFC 4180, UTF-8, LF line ends: a header, then a row per horse in the order
// of entry. A text cell holding a control character (a file's name may) is
// written as the shell quotes it, $'a\tb'; one a spreadsheet would read as a
// formula (=, +, - or @ first, after blanks or not) with a leading apostrophe.
std::string resultsCsv(const std::vector<CardResults>& cards);

// An array of cards, each with its races and each race with its horses;
// numbers as numbers.
std::string resultsJson(const std::vector<CardResults>& cards);

}  // namespace furlo
