// Answers files: the journal's own format, and what `--answers` plays. UTF-8
// text, one entry a line (LF or CR LF), the line being the answer exactly as
// typed; a key wait takes one line whatever it holds. Inside, answers are
// code page 437 bytes, as the console keeps them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/answers.h"

namespace furlo {

// Far beyond any card; a device that never ends is no answers file.
inline constexpr std::size_t kLongestAnswersFile = 64u << 20;

struct ParsedAnswers {
    std::vector<std::string> lines;  // code page 437
    // Where the file cannot be answers: its 1-based line and what is wrong;
    // line 0 when it is fine.
    int badLine = 0;
    std::string problem;
};

ParsedAnswers parseAnswers(std::string_view text);

// One entry as a line of the file, line end included.
std::string answersLine(std::string_view answer);

struct ReadAnswers {
    std::vector<std::string> lines;
    // For stderr after "furlomatic: ", naming the file; empty when it was read.
    std::string error;
};

// Reads and checks a whole file.
ReadAnswers readAnswersFile(const std::string& path);

}  // namespace furlo
