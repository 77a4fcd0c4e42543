// The optional first line of a card begun from a past-performance data file:
// an empty answer (no answer can be one: every line question's answer comes
// after the title's key) whose question names the file, its size and its
// digest, so that a resumed card proposes from the same bytes or says why not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace furlo {

inline constexpr std::string_view kPastPerformancesQuestion = "past performances: ";

struct PastPerformancesRef {
    std::string path;  // absolute
    std::uint64_t size = 0;
    std::uint64_t digest = 0;  // FNV-1a, 64 bits
    bool operator==(const PastPerformancesRef&) const = default;
};

// The whole line, its end included: "\tpast performances: PATH SIZE DIGEST\n",
// the path in the hints' shell quoting, the digest in 16 hex digits.
std::string pastPerformancesLine(const PastPerformancesRef& ref);
// What a header line's question (UTF-8, the prefix included) names; nothing
// when it is not one.
std::optional<PastPerformancesRef> readPastPerformances(std::string_view question);

// One word as the shell reads it, back from what shellWord wrote: plain
// characters, '...' (with '\'' inside), and $'...' with its escapes. Nothing
// when `text` is not exactly one such word.
std::optional<std::string> unquotedShellWord(std::string_view text);

}  // namespace furlo
