// The words of the program's own notes on the answers it takes and refuses,
// for the note line: each within 80 columns (code page 437), empty when the
// answer needs no word.
#pragma once

#include <string>
#include <string_view>

#include "console/answers.h"

namespace furlo {

// Said after an answer taken that a reader may not expect.
inline constexpr std::string_view kTakeBack = "Escape takes the answer back.";

// An answer to a question testing `letter1`/`letter2` that will not count as
// it most likely was meant: a word that begins with the tested letter, or
// nothing at all.
std::string yesNoNote(std::string_view answer, char letter1, char letter2);

enum class AnswerKind { Text, Integer, Number };

// Why `line` was refused as an answer of that kind.
std::string refusalNote(AnswerKind kind, AnswerError error, std::string_view line);

// `text` followed by `more` when both fit in a note, else `text` alone.
std::string withinNote(std::string text, std::string_view more);

}  // namespace furlo
