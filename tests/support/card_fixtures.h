// Race cards and texts that several test folders build on.
#pragma once

#include <cstdint>
#include <string>

#include "card/race_card.h"

namespace furlo::testing {

// The distance menu as the user must see it, from column 20.
inline const char* const kMenuLines[] = {
    "1>  4 1/2 furlongs        7>  1 mile",       "2>  5 furlongs            8>  1 mile 70 yds.",
    "3>  5 1/2 furlongs        9>  1 1/16 miles", "4>  6 furlongs           10>  1 1/8 miles",
    "5>  6 1/2 furlongs       11>  1 1/4 miles",  "6>  7 furlongs           12>  1 1/2 miles",
};

// Appends a finished row to the card as the results read it.
inline void addFinishedRow(RaceCard& card, std::string name, std::int16_t best, std::int16_t second,
                           std::int16_t early, std::int16_t form, const char* code) {
    HorseEntry& row = card.rows[static_cast<std::size_t>(card.horseCount)];
    ++card.horseCount;
    row.name = std::move(name);
    row.abilityPoints[0] = best;
    row.abilityPoints[1] = second;
    row.earlySpeedPoints = early;
    row.formPoints = form;
    row.formRating = code;
}

}  // namespace furlo::testing
