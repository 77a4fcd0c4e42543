// Interpretation of a typed answer line as text, integer or number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace furlo {

// The most characters an answer line holds, typed or read from a file.
inline constexpr std::size_t kMaxAnswerLength = 255;

enum class AnswerError { None, Unreadable, Overflow };

template <typename T>
struct Answer {
    T value{};
    AnswerError error = AnswerError::None;
    bool ok() const { return error == AnswerError::None; }
};

Answer<std::string> interpretText(std::string_view line);
Answer<std::int16_t> interpretInteger(std::string_view line);
Answer<float> interpretNumber(std::string_view line);

// Reads a number answer; a question may take a notation of its own.
using NumberReader = Answer<float> (*)(std::string_view line);
// What a notation says of a line it read (taken or refused) that the answer's
// figure alone does not tell: a note-line text, empty when nothing.
using AnswerNoter = std::string (*)(std::string_view line, const Answer<float>& answer);

}  // namespace furlo
