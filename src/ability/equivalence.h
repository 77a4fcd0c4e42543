// Brings a sprint's final time to the six-furlong time it is worth.
#pragma once

#include <cstdint>
#include <span>

#include "ability/equivalence_tables.h"

namespace furlo {

// The table of a distance code; empty for a code that has none.
std::span<const EquivalenceRow> equivalenceTable(std::int16_t code);

// The equivalent of `time` (seconds and fifths) in the code's table, looked up
// once; a time the table does not hold, or a code without a table, comes back
// unchanged.
float equivalentSixFurlongTime(std::int16_t code, float time);

}  // namespace furlo
