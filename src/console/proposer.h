// The proposer seam: answers proposed to the user from outside the dialogue
// (a past-performance data file), typed in the answer's place for the user to
// take with Enter or type over. None by default.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"

namespace furlo {

// A proposal for one question: the answer to stand typed in, if any, and a
// one-line note within 80 columns saying where it came from or why there is
// none (code page 437).
struct Proposal {
    std::optional<std::string> answer;
    std::string note;
};

class Proposer {
public:
    virtual ~Proposer() = default;
    // `question` is the whole prompt paragraph of a line question, as the
    // journal names it.
    virtual Proposal propose(std::string_view question) = 0;
    // The answer entered to the question last proposed for.
    virtual void answered(std::string_view question, std::string_view answer) = 0;
    // The run is rebuilt from its first answer: every question and answer is
    // heard again.
    virtual void restart() = 0;
    virtual std::vector<TableRow> sideTable() const = 0;
};

}  // namespace furlo
