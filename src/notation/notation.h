// Answers in the notation of the printed past performances: beaten lengths as
// fractions and short margins (3 1/2, 3½, nk), times with minutes (1:10.2).
// Each form is rewritten as the decimal it stands for and read as that decimal
// is read, so a form and its decimal give the same binary32 figure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/answers.h"

namespace furlo {

// A short margin as the charts write it, in lengths.
struct ShortMargin {
    std::string_view abbreviation;
    std::string_view word;
    std::string_view lengths;  // a decimal, read as if typed
};

inline constexpr ShortMargin kShortMargins[] = {
    {"ns", "nose", "0.05"},
    {"hd", "head", "0.1"},
    {"nk", "neck", "0.25"},
};

// The code page 437 fraction characters; the code page has no three quarters.
inline constexpr char kHalf = '\xAB';
inline constexpr char kQuarter = '\xAC';

// The decimal a lengths form stands for ("3 1/2" is "3.5", "nk" is "0.25"),
// or none when the line is no such form. Plain numbers are no form of it.
std::optional<std::string> lengthsDecimal(std::string_view line);

// The decimal in seconds and fifths a time with a colon stands for ("1:10.2"
// is "70.2", ":46.3" is "46.3", "1:36" is "96"), or none.
std::optional<std::string> timeDecimal(std::string_view line);

// A number as interpretNumber reads it, else a lengths form.
Answer<float> interpretLengths(std::string_view line);
// A number as interpretNumber reads it, else a time with a colon.
Answer<float> interpretTime(std::string_view line);

// What a time typed as `line` says that its figure does not: a fifths digit
// above 4 (70.7), hundredths (70.37), or why a time was refused (a colon
// time not in M:SS.F). Empty when nothing needs saying.
std::string timeNote(std::string_view line, const Answer<float>& answer);
// Why lengths typed as `line` were refused; empty when they were taken.
std::string lengthsNote(std::string_view line, const Answer<float>& answer);

}  // namespace furlo
