/*
 * Builds the notes as plain strings from the answer and the kind of question, touching neither
 * screen nor prompt. The advice about Escape is added only when it fits beside the main sentence,
 * so a note gives up the advice before its reason.
 */
#include "console/notes.h"

#include "console/screen.h"

namespace furlo {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::size_t kWidth = Screen::kCols;

}  // namespace

std::string withinNote(std::string text, std::string_view more) {
    if (text.size() + 1 + more.size() <= kWidth) {
        text += ' ';
        text += more;
    }
    return text;
}

std::string yesNoNote(std::string_view answer, char letter1, char letter2) {
    const char tested = lower(letter1);
    // Only the pairs the dialogue asks with have a meaning to name.
    if (lower(letter2) != tested || (tested != 'y' && tested != 'n')) return {};
    const bool testsYes = tested == 'y';
    const std::string_view matched = testsYes ? "yes" : "no";
    const std::string_view other = testsYes ? "no" : "yes";
    if (answer.empty())
        return withinNote("An empty answer counts as " + std::string(other) + " here.", kTakeBack);
    if (answer.size() == 1 && (answer[0] == letter1 || answer[0] == letter2)) return {};
    // Only a word starting with the tested letter is likely to be misread: with y tested, "yes"
    // gets a note and "nope" gets none.
    if (lower(answer[0]) != tested) return {};
    const std::string rule = " counts as " + std::string(other) + " here: only " +
                             std::string(1, tested) + " or " + std::string(1, upper(tested)) +
                             " is " + std::string(matched) + ".";
    std::string said = "\"" + std::string(answer) + "\"";
    // The rule takes 39 characters, the blank 1 and the advice 29, which leaves 11 for the quoted
    // answer. Nine letters in quotes just fit; a longer answer is replaced by "That answer", also
    // 11 long.
    if (said.size() + rule.size() + 1 + kTakeBack.size() > kWidth) said = "That answer";
    return withinNote(said + rule, kTakeBack);
}

std::string refusalNote(AnswerKind kind, AnswerError error, std::string_view line) {
    if (kind == AnswerKind::Text) {
        // Leading blanks are skipped, so a quoted text is recognised even when it is indented.
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos && line[first] == '"')
            return "Nothing may follow the closing double quote of a text.";
        return "A comma ends a text: type the text in double quotes, as \"SMITH, JR\".";
    }
    if (error == AnswerError::Overflow) {
        return kind == AnswerKind::Integer ? "Whole numbers here run from -32,768 to 32,767."
                                           : "The number is too large to be held.";
    }
    return kind == AnswerKind::Integer
               ? "Not a number: type the whole number in digits alone, as 6."
               : "Not a number: type digits alone, with a point for a fraction, as 46.3.";
}

}  // namespace furlo
