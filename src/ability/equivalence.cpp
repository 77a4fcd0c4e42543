/*
 * Turns a sprint's final time into its six-furlong equivalent through an exact match in the table
 * its distance code selects, or hands the time back.
 */
#include "ability/equivalence.h"

namespace furlo {

std::span<const EquivalenceRow> equivalenceTable(std::int16_t code) {
    switch (code) {
    case 2: return kFiveFurlongs;
    case 3: return kFiveAndAHalfFurlongs;
    case 5: return kSixAndAHalfFurlongs;
    case 6: return kSevenFurlongs;
    default: return {};
    }
}

float equivalentSixFurlongTime(std::int16_t code, float time) {
    for (const EquivalenceRow& row : equivalenceTable(code))
        if (row.key == time) return row.equivalent;
    return time;
}

}  // namespace furlo
