// The results as a spreadsheet workbook (Office Open XML): a sheet of every
// horse with typed cells, and a sheet per card with each race's results table
// and a chart of it.
#pragma once

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "cards/results.h"

namespace furlo {

// Writes the workbook of `cards` to the file at `path`, made at `made`. The
// reason it could not, or empty. The library is loaded only here, so that a
// run that writes no workbook does not pay for it.
std::string writeWorkbook(const std::vector<CardResults>& cards, const std::string& path,
                          std::time_t made);

// A card's sheet name from its track and date (UTF-8): none of []:*?/\, at
// most 31 characters, no apostrophe (dropped at either end, ’ within), and
// none of `taken` ignoring case, which it is added to (folded).
std::string sheetName(const std::string& track, const std::string& date,
                      std::set<std::string>& taken);

}  // namespace furlo
