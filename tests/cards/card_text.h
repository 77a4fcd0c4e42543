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

}  // namespace furlo::testing
