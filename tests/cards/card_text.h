// Cards for the tests of kept cards: answers as lines of a file.
#pragma once

#include <string>
#include <vector>

namespace furlo::testing {

inline std::string lines(const std::vector<std::string>& answers) {
    std::string text;
    for (const std::string& a : answers) text += a + "\n";
    return text;
}

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A horse rated on one race of `distance`, undecided, with early speed.
inline std::vector<std::string> ratedHorse(const std::string& name, const std::string& distance,
                                           const std::string& behind) {
    return {name, "n", "N", distance, "46.0", "70.1", "0", behind, "n", "y", ""};
}

// A race whose horses' names a spreadsheet would take for formulas, one with a comma, one
// with a quote; the answers after its last horse are the caller's.
inline std::vector<std::string> formulaNamesRace() {
    return std::vector<std::string>{"", "=cmd(' /C calc')", "+1 day", "3", "2"} +
           ratedHorse("=SUM(A1:A9)", "4", "10") + std::vector<std::string>{"y"} +
           ratedHorse("@home", "4", "2") + std::vector<std::string>{"y"} +
           ratedHorse("\"Smith, Jr\"", "4", "1") + std::vector<std::string>{"y"} +
           ratedHorse("O\"Neil", "4", "6") + std::vector<std::string>{"y"} +
           ratedHorse("-minus", "4", "4");
}

}  // namespace furlo::testing
