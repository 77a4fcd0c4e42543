#include "cards/results.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "console/cp437.h"
#include "dialogue/phrases.h"

namespace furlo {

namespace {

constexpr std::string_view kCsvHeader =
    "card,track,date,race,distance_code,distance,horse_number,horse,ability_1,ability_2,"
    "early_speed,form_points,form_rating,rated_races,ability_points\n";

// The rating as the table shows it, without its padding blank.
std::string formRating(const HorseEntry& row) {
    const std::size_t first = row.formRating.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : row.formRating.substr(first);
}

// Each rated race's points, best first (the card keeps them so).
std::vector<std::int16_t> ratedPoints(const HorseEntry& row) {
    const std::size_t rated = static_cast<std::size_t>(std::clamp<int>(row.ratedRaces, 0, kMaxRatedRaces));
    return {row.abilityPoints.begin(), row.abilityPoints.begin() + static_cast<long>(rated)};
}

std::string csvText(std::string_view utf8) {
    std::string cell(utf8);
    // A spreadsheet would take these for a formula.
    if (!cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos)
        cell.insert(cell.begin(), '\'');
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

template <typename Row>
void forEachHorse(const RaceCard& race, Row&& row) {
    const int horses = std::clamp<int>(race.horseCount, 0, kMaxHorses);
    for (int n = 1; n <= horses; ++n) row(n, race.row(n));
}

}  // namespace

std::string resultsCsv(const std::vector<CardResults>& cards) {
    std::string out(kCsvHeader);
    for (const CardResults& card : cards) {
        const std::string name = std::filesystem::path(card.file).filename().string();
        for (const RaceCard& race : card.races) {
            const std::string head = csvText(name) + ',' + csvText(cp437ToUtf8(card.track)) + ',' +
                                     csvText(cp437ToUtf8(card.date)) + ',' +
                                     std::to_string(race.raceNumber) + ',' +
                                     std::to_string(race.distance) + ',' +
                                     csvText(distanceName(race.distance)) + ',';
            forEachHorse(race, [&](int n, const HorseEntry& row) {
                std::string points;
                for (const std::int16_t p : ratedPoints(row))
                    points += (points.empty() ? "" : " ") + std::to_string(p);
                out += head + std::to_string(n) + ',' + csvText(cp437ToUtf8(row.name)) + ',' +
                       std::to_string(row.abilityPoints[0]) + ',' +
                       std::to_string(row.abilityPoints[1]) + ',' +
                       std::to_string(row.earlySpeedPoints) + ',' + std::to_string(row.formPoints) +
                       ',' + csvText(formRating(row)) + ',' + std::to_string(row.ratedRaces) + ',' +
                       points + '\n';
            });
        }
    }
    return out;
}

std::string resultsJson(const std::vector<CardResults>& cards) {
    std::string out = "[";
    for (std::size_t c = 0; c < cards.size(); ++c) {
        const CardResults& card = cards[c];
        out += c == 0 ? "\n" : ",\n";
        out += "  {\"file\": " + jsonText(card.file) + ", \"track\": " +
               jsonText(cp437ToUtf8(card.track)) + ", \"date\": " +
               jsonText(cp437ToUtf8(card.date)) + ", \"races\": [";
        for (std::size_t r = 0; r < card.races.size(); ++r) {
            const RaceCard& race = card.races[r];
            out += r == 0 ? "\n" : ",\n";
            out += "    {\"race\": " + std::to_string(race.raceNumber) +
                   ", \"distance_code\": " + std::to_string(race.distance) +
                   ", \"distance\": " + jsonText(distanceName(race.distance)) + ", \"horses\": [";
            bool first = true;
            forEachHorse(race, [&](int n, const HorseEntry& row) {
                out += first ? "\n" : ",\n";
                first = false;
                std::string points;
                for (const std::int16_t p : ratedPoints(row))
                    points += (points.empty() ? "" : ", ") + std::to_string(p);
                out += "      {\"horse_number\": " + std::to_string(n) +
                       ", \"horse\": " + jsonText(cp437ToUtf8(row.name)) +
                       ", \"ability_1\": " + std::to_string(row.abilityPoints[0]) +
                       ", \"ability_2\": " + std::to_string(row.abilityPoints[1]) +
                       ", \"early_speed\": " + std::to_string(row.earlySpeedPoints) +
                       ", \"form_points\": " + std::to_string(row.formPoints) +
                       ", \"form_rating\": " + jsonText(formRating(row)) +
                       ", \"rated_races\": " + std::to_string(row.ratedRaces) +
                       ", \"ability_points\": [" + points + "]}";
            });
            out += first ? "]}" : "\n    ]}";
        }
        out += card.races.empty() ? "]}" : "\n  ]}";
    }
    return out + (cards.empty() ? "]\n" : "\n]\n");
}

}  // namespace furlo
