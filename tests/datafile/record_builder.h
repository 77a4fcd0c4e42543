// Records written by the tests from the layout: 1,435 fields, all empty but
// those chosen, and files of them.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "datafile/pp_file.h"

namespace furlo::datafile::test {

// One past race as a test sets it; empty strings stay empty fields.
struct PastRaceSpec {
    std::string date;  // YYYYMMDD
    std::string track = "PEN";
    std::string distance;  // yards
    std::string surface = "D";
    std::string condition = "FT";
    std::string type = "C";
    std::string claimingPrice;
    std::string purse;
    // Position and lengths behind at the four calls, as the file writes them.
    std::vector<std::string> positions = {"", "", "", ""};
    std::vector<std::string> behind = {"", "", "", ""};
    std::vector<std::string> margins = {"", "", "", ""};
    std::vector<std::string> fractions = {"", "", "", "", "", "", ""};  // 2f to 8f
    std::string finalTime;
};

class RecordBuilder {
public:
    RecordBuilder();
    // Today's race and horse with plain values: PEN, 20250821, race 1, 6f dirt.
    static RecordBuilder horse(std::string name, int race = 1, int post = 1);

    RecordBuilder& set(int field, std::string value);
    RecordBuilder& past(int race, const PastRaceSpec& spec);  // race 0 is the newest past race

    // The record as a line of the file (no line end): text fields quoted.
    std::string line() const;
    // The fields as horseRecord gives them.
    HorseRecord record() const;

private:
    std::vector<std::string> fields_;
};

// Lines joined with `end` after each.
std::string fileOf(const std::vector<std::string>& lines, const std::string& end = "\n");
PpFile ppFileOf(const std::vector<RecordBuilder>& records);

}  // namespace furlo::datafile::test
