// What a kept card produced, taken out of the run: the results of each race
// completed, as CSV for spreadsheets and as JSON for programs. Both come from
// the race card as each results table showed it.
#pragma once

#include <string>
#include <vector>

#include "card/race_card.h"

namespace furlo {

struct CardResults {
    std::string file;                // as given, for JSON; its name heads each CSV row
    std::string track, date;         // code page 437, as the card holds them
    std::vector<RaceCard> races;     // each race completed, in order
};

// RFC 4180, UTF-8, LF line ends: a header, then a row per horse in the order
// of entry. A text cell a spreadsheet would read as a formula is written
// with a leading apostrophe.
std::string resultsCsv(const std::vector<CardResults>& cards);

// An array of cards, each with its races and each race with its horses;
// numbers as numbers.
std::string resultsJson(const std::vector<CardResults>& cards);

}  // namespace furlo
