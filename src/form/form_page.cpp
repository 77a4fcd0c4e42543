/*
 * Lays out dialogue text at a shared column and keeps one answer for later. askSecondToLastRace
 * stores the reply as text in the InterviewMemory it is given, and secondToLastRaceWasApart judges
 * that stored text, so the question has to be asked before the test means anything.
 */
#include "form/form_page.h"

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"

namespace furlo {

namespace {
constexpr int kNoteForeground = pc::Green;
}

void printFormLine(Console& console, std::string_view text) {
    console.moveToColumn(kFormTextColumn);
    console.printText(text);
    console.endLine();
}

void askSecondToLastRace(Console& console, const std::string& name, InterviewMemory& memory) {
    printFormLine(console, "Was " + name + "'s second-to-last race within 28 days of its");
    console.moveToColumn(kFormTextColumn);
    memory.secondToLastRaceAnswer = console.askText("last race (y/n)");
    console.noteYesNo(memory.secondToLastRaceAnswer, 'N', 'n');
}

// Exactly "N" or "n" counts; "no", "y" and an empty, unasked answer all give false.
bool secondToLastRaceWasApart(const InterviewMemory& memory) {
    return memory.secondToLastRaceAnswer == "N" || memory.secondToLastRaceAnswer == "n";
}

void printComparisonNote(Console& console, std::string_view noteStart,
                         std::initializer_list<std::string_view> rest) {
    console.moveToColumn(kFormTextColumn);
    console.printText("race than it did in the race before?  ");
    console.setColors(kNoteForeground, kDialogueBackground);
    console.printText(noteStart);
    console.endLine();
    for (std::string_view text : rest) printFormLine(console, text);
    console.setColors(kDialogueForeground, kDialogueBackground);
}

}  // namespace furlo
