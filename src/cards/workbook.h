// The results as a spreadsheet workbook (Office Open XML): a sheet of every
// horse with typed cells, and a sheet per card with each race's results table
// and a chart of it. Written by a module of its own (xlsx.so), which the
// program opens only for --xlsx: its library and what that brings are loaded
// by no other run.
#pragma once

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "cards/results.h"

namespace furlo {

// What the workbook's module offers the program.
class WorkbookModule {
public:
    // Writes the workbook of `cards` to the file at `path`, made at `made`. The
    // reason it could not, or empty.
    virtual std::string write(const std::vector<CardResults>& cards, const std::string& path,
                              std::time_t made) const = 0;

protected:
    ~WorkbookModule() = default;
};

inline constexpr const char* kWorkbookModuleFile = "xlsx.so";
inline constexpr const char* kWorkbookModuleEntry = "furlo_workbook_module";

// The module's entry point: its one instance, which lives as long as the module.
extern "C" [[gnu::visibility("default")]] const WorkbookModule* furlo_workbook_module();

// What the module's write does, for its own tests.
std::string writeWorkbook(const std::vector<CardResults>& cards, const std::string& path,
                          std::time_t made);

// A card's sheet name from its track and date (UTF-8): none of []:*?/\, at
// most 31 characters, no apostrophe (dropped at either end, ’ within), and
// none of `taken` ignoring case, which it is added to (folded).
std::string sheetName(const std::string& track, const std::string& date,
                      std::set<std::string>& taken);

}  // namespace furlo
