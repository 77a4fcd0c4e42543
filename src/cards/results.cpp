/*
 * Writes the horses of finished races as CSV or JSON, both driven by the one table of columns. A
 * ResultPlace points at a card, race and horse; each column's function takes its value from there,
 * and the column's kind decides how the value is written. CSV flattens everything to one row per
 * horse, repeating the card and race columns, while JSON nests horses in races in cards and writes
 * each level's columns once. Text is brought to UTF-8 before either format escapes it.
 */
#include "cards/results.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "console/cp437.h"
#include "console/utf8.h"
#include "journal/shell_word.h"
#include "dialogue/phrases.h"

namespace furlo {

namespace {

// Each helper fills one member of ResultValue and leaves the others empty; a column's kind must
// name the member its function fills, because the writers look at that one alone.
ResultValue text(std::string utf8) { return {std::move(utf8), 0, {}}; }
ResultValue number(long long n) { return {{}, n, {}}; }

// The order here is the order of the output. A function may use only the pointers of its own level
// and those above: resultsJson passes just the card for card columns, and the card and race for
// race columns.
constexpr ResultColumn kColumns[] = {
    {"card", ColumnKind::Text, ColumnLevel::Card, ColumnUse::Rows,
     [](const ResultPlace& p) {
         return text(asUtf8(std::filesystem::path(p.card->file).filename().string()));
     }},
    {"file", ColumnKind::Text, ColumnLevel::Card, ColumnUse::Tree,
     [](const ResultPlace& p) { return text(asUtf8(p.card->file)); }},
    {"track", ColumnKind::Text, ColumnLevel::Card, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return text(cp437ToUtf8(p.card->track)); }},
    {"date", ColumnKind::Text, ColumnLevel::Card, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return text(cp437ToUtf8(p.card->date)); }},
    {"race", ColumnKind::Number, ColumnLevel::Race, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.race->raceNumber); }},
    {"distance_code", ColumnKind::Number, ColumnLevel::Race, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.race->distance); }},
    {"distance", ColumnKind::Text, ColumnLevel::Race, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return text(std::string(distanceName(p.race->distance))); }},
    {"horse_number", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horseNumber); }},
    {"horse", ColumnKind::Text, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return text(cp437ToUtf8(p.horse->name)); }},
    {"ability_1", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horse->abilityPoints[0]); }},
    {"ability_2", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horse->abilityPoints[1]); }},
    {"early_speed", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horse->earlySpeedPoints); }},
    {"form_points", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horse->formPoints); }},
    {"form_rating", ColumnKind::Text, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return text(formRating(*p.horse)); }},
    {"rated_races", ColumnKind::Number, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) { return number(p.horse->ratedRaces); }},
    // Each rated race's points, best first (the card keeps them so).
    {"ability_points", ColumnKind::Points, ColumnLevel::Horse, ColumnUse::Everywhere,
     [](const ResultPlace& p) {
         const HorseEntry& row = *p.horse;
         // The clamp keeps a wrong count from reading past the array. The count also tells a race
         // that scored 0 from an unused slot, which ability_1 and ability_2 both show as 0.
         const auto rated = std::clamp<int>(row.ratedRaces, 0, kMaxRatedRaces);
         return ResultValue{{}, 0, {row.abilityPoints.begin(), row.abilityPoints.begin() + rated}};
     }},
};

std::string csvText(std::string_view utf8) {
    // A control character is shown as the shell quotes it; a tab or a carriage
    // return that starts a cell is so covered too: the cell then starts with "$'".
    std::string cell =
        hasShellEscapes(utf8) ? shellWord(utf8, ShellEscapes::Named) : std::string(utf8);
    // A spreadsheet would take these for a formula, blanks before them or not.
    const std::size_t first = cell.find_first_not_of(' ');
    // The apostrophe goes before any leading blanks, so "  -5" becomes "'  -5".
    if (first != std::string::npos &&
        std::string_view("=+-@").find(cell[first]) != std::string_view::npos)
        cell.insert(cell.begin(), '\'');
    // Quoting comes last so that it covers what the earlier steps added. The text =1+2,"x" first
    // gains its apostrophe, then, for its comma and quotes, becomes "'=1+2,""x""".
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string jsonText(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // Where char is signed, a byte of a multi-byte character would be negative and pass for a
        // control character; as unsigned it is 0x80 or more and is copied unchanged. The text must
        // therefore be UTF-8 already.
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string csvCell(const ResultColumn& column, const ResultPlace& place) {
    const ResultValue value = column.value(place);
    switch (column.kind) {
    case ColumnKind::Text: return csvText(value.text);
    case ColumnKind::Number: return std::to_string(value.number);
    // Blanks between the points keep the list in one CSV cell with no need of quotes.
    case ColumnKind::Points: return joinedPoints(value.points, " ");
    }
    return {};
}

std::string jsonValue(const ResultColumn& column, const ResultPlace& place) {
    const ResultValue value = column.value(place);
    switch (column.kind) {
    case ColumnKind::Text: return jsonText(value.text);
    case ColumnKind::Number: return std::to_string(value.number);
    // A horse with no rated race gives an empty array, [].
    case ColumnKind::Points: return "[" + joinedPoints(value.points, ", ") + "]";
    }
    return {};
}

// The JSON fields of one level, each followed by ", ".
std::string jsonFields(ColumnLevel level, const ResultPlace& place) {
    // The trailing ", " lets a card or race append its nested array directly; a horse has nothing
    // to follow, so resultsJson cuts it off there.
    std::string out;
    for (const ResultColumn& column : kColumns)
        if (column.level == level && column.inTree())
            out += jsonText(column.name) + ": " + jsonValue(column, place) + ", ";
    return out;
}

}  // namespace

std::span<const ResultColumn> resultColumns() { return kColumns; }

std::string asUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t from = i;
        if (decodeUtf8(bytes, i)) {
            // After a successful decode i stands past the character, so its bytes are copied as
            // they were.
            out.append(bytes.substr(from, i - from));
        } else {
            out += "\uFFFD";
            // Only one byte is given up per replacement mark, so decoding resumes at the very next
            // byte and valid text after a bad byte is kept.
            ++i;
        }
    }
    return out;
}

bool isUtf8(std::string_view bytes) {
    // Empty input counts as UTF-8, as the loop never runs.
    for (std::size_t i = 0; i < bytes.size();)
        if (!decodeUtf8(bytes, i)) return false;
    return true;
}

std::vector<ResultPlace> horsePlaces(const std::vector<CardResults>& cards) {
    // The places hold pointers into `cards`, which must outlive them and not be changed meanwhile.
    std::vector<ResultPlace> places;
    for (const CardResults& card : cards)
        for (const RaceCard& race : card.races) {
            // Horses are numbered from 1 afresh in each race.
            int n = 0;
            for (const HorseEntry& row : race.horses()) places.push_back({&card, &race, ++n, &row});
        }
    return places;
}

std::string joinedPoints(const std::vector<std::int16_t>& points, std::string_view separator) {
    std::string out;
    for (const std::int16_t p : points) {
        if (!out.empty()) out += separator;
        out += std::to_string(p);
    }
    return out;
}

std::string resultsCsv(const std::vector<CardResults>& cards) {
    std::string out;
    // The header is written even when there are no cards; a race without horses adds no row.
    for (const ResultColumn& column : kColumns)
        if (column.inRows()) out += (out.empty() ? "" : ",") + std::string(column.name);
    out += '\n';
    for (const ResultPlace& place : horsePlaces(cards)) {
        bool first = true;
        for (const ResultColumn& column : kColumns) {
            // The same test as for the header, so each cell falls under its own name.
            if (!column.inRows()) continue;
            if (!first) out += ',';
            first = false;
            out += csvCell(column, place);
        }
        out += '\n';
    }
    return out;
}

// Unlike the CSV, this keeps cards without races and races without horses, with an empty array in
// each. Separators are written before an element, not after it, so none is left hanging at the
// end.
std::string resultsJson(const std::vector<CardResults>& cards) {
    std::string out = "[";
    for (std::size_t c = 0; c < cards.size(); ++c) {
        const CardResults& card = cards[c];
        out += c == 0 ? "\n" : ",\n";
        out += "  {" + jsonFields(ColumnLevel::Card, {&card}) + "\"races\": [";
        for (std::size_t r = 0; r < card.races.size(); ++r) {
            const RaceCard& race = card.races[r];
            out += r == 0 ? "\n" : ",\n";
            out += "    {" + jsonFields(ColumnLevel::Race, {&card, &race}) + "\"horses\": [";
            int n = 0;
            for (const HorseEntry& row : race.horses()) {
                // The increment both picks the separator and sets the horse's number, which the
                // next line passes on.
                out += ++n == 1 ? "\n" : ",\n";
                std::string fields = jsonFields(ColumnLevel::Horse, {&card, &race, n, &row});
                fields.resize(fields.size() - 2);  // the last ", "
                out += "      {" + fields + "}";
            }
            // With no horses the bracket closes on the same line, giving "horses": []}; otherwise
            // it goes on a line of its own.
            out += n == 0 ? "]}" : "\n    ]}";
        }
        out += card.races.empty() ? "]}" : "\n  ]}";
    }
    // No cards at all gives [] and a line end.
    return out + (cards.empty() ? "]\n" : "\n]\n");
}

}  // namespace furlo
