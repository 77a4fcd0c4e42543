// Answers files: the journal's own format, and what `--answers` plays. UTF-8
// text, one entry a line (LF or CR LF): the answer exactly as typed, then
// optionally a tab and the question it answers, as the program names it; a
// key wait takes one line whatever its answer holds. Inside, answers are
// code page 437 bytes, as the console keeps them; questions stay UTF-8.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/answers.h"

namespace furlo {

// Far beyond any card; a device that never ends is no answers file.
inline constexpr std::size_t kLongestAnswersFile = 64u << 20;

struct ParsedAnswers {
    std::vector<std::string> lines;      // code page 437
    std::vector<std::string> questions;  // a line's question; empty where none is written
    // A first line that names a past-performance data file (card_header.h): its
    // question (UTF-8), and 1; it is no entry, and not among the lines.
    std::string header;
    int headerLines = 0;
    // Where the file cannot be answers: its 1-based line and what is wrong;
    // line 0 when it is fine.
    int badLine = 0;
    std::string problem;
};

ParsedAnswers parseAnswers(std::string_view text);

// One entry as a line of the file, line end included; `question` (code page
// 437) is left out when empty.
std::string answersLine(std::string_view answer, std::string_view question = {});

struct ReadAnswers {
    std::vector<std::string> lines;
    std::vector<std::string> questions;
    // For stderr after "furlomatic: ", naming the file; empty when it was read.
    std::string error;
    // The wait for its lines was cut short (the run is to end); nothing was read.
    bool stopped = false;
    std::string header{};  // as in ParsedAnswers
    int headerLines = 0;
};

// A question or an answer as a message quotes it (UTF-8): in double quotes,
// cut after this many characters, whole ones, with "…".
inline constexpr std::size_t kLongestQuote = 255;
std::string inQuotes(std::string_view utf8);

// The name standard input goes by in messages.
inline constexpr std::string_view kStandardInput = "standard input";

// Waits until `fd` has bytes to read or has ended; false when the wait was
// cut short and reading is to stop.
using WaitForInput = std::function<bool(int fd)>;

// The rest of the file open at `fd` (not closed), read and checked as answers:
// at most kLongestAnswersFile bytes, the errors naming `path`, "PATH: ..." for
// the system's and a file too long, "PATH:LINE: ..." for a line that cannot be
// answers. What is not a regular file is waited for with `wait` (as below).
// `bytes`, when given, receives the bytes read.
ReadAnswers readAnswers(int fd, const std::string& path, const WaitForInput& wait = {},
                        std::string* bytes = nullptr);

// Reads and checks a whole file; "-" reads standard input. A terminal and a
// folder are refused. What is not a regular file (a pipe, a FIFO) is waited
// for with `wait`, without which the wait cannot be cut short.
ReadAnswers readAnswersFile(const std::string& path, const WaitForInput& wait = {});

}  // namespace furlo
