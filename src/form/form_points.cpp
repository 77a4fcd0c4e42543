#include "form/form_points.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "flow/race_card.h"

namespace furlo {
namespace {

constexpr int kTextColumn = 10;
constexpr int kPointsColumn = 18;
constexpr int kNoteForeground = 2;  // green

constexpr std::int16_t kBigWinPoints = 4;
constexpr std::int16_t kImprovingPoints = 2;

void line(Console& console, std::string_view text) {
    console.moveToColumn(kTextColumn);
    console.printText(text);
    console.endLine();
}

void showFormPoints(Console& console, const std::string& name, std::int16_t points) {
    console.moveToColumn(kPointsColumn);
    console.printText("Form Points for " + name + " = ");
    console.printInteger(points);
    console.endLine();
}

void showBigWin(Console& console, RaceCard& card) {
    card.horse.formPoints = kBigWinPoints;
    console.endLine();
    console.endLine();
    line(console, "That kind of dominant victory is called a 'Big Win', and it");
    line(console, "indicates that the horse is in exceptionally good form.");
    console.endLine();
    console.endLine();
    showFormPoints(console, card.currentRow().name, card.horse.formPoints);
    keyPause(console);
    console.clearQuestionArea();
}

bool askStrongerPerformance(Console& console, const std::string& name) {
    console.clearQuestionArea();
    line(console, "Did " + name + " turn in a STRONGER performance in its last");
    console.moveToColumn(kTextColumn);
    console.printText("race than it did in the race before?  ");
    console.setColors(kNoteForeground, kDialogueBackground);
    console.printText("[Note:  If the horse");
    console.endLine();
    line(console, "was dropping in class in its last race, then a good showing");
    line(console, "against weaker competition is to be expected.  It should not");
    line(console, "get special credit, and you should answer this question 'n'].");
    console.setColors(kDialogueForeground, kDialogueBackground);
    console.endLine();
    line(console, "Specifically, did it run more than 1 length closer to the");
    line(console, "leader (and within 6 lengths of the leader) at at least three");
    line(console, "consecutive calls in its last race than it did at the");
    console.moveToColumn(kTextColumn);
    return console.askYesNo("corresponding calls in the race before that (y/n)", 'Y', 'y');
}

void showImprovingHorse(Console& console, RaceCard& card) {
    card.horse.formPoints = kImprovingPoints;
    console.clearQuestionArea();
    line(console, "Based upon the notable improvement shown in its last race");
    line(console, "compared to its previous outing, this horse is classified");
    line(console, "as an 'Improving Horse', and given bonus Form Points.");
    console.endLine();
    console.endLine();
    showFormPoints(console, card.currentRow().name, card.horse.formPoints);
    keyPause(console);
    console.clearQuestionArea();
}

}  // namespace

void awardFormPoints(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    InterviewMemory& memory = card.horse.memory;

    console.clearQuestionArea();
    if (memory.bigWin) {
        showBigWin(console, card);
        return;
    }
    // The interview may have asked already; an empty answer there tells nothing.
    if (memory.secondToLastRaceAnswer.empty()) {
        line(console, "Was " + name + "'s second-to-last race within 28 days of its");
        console.moveToColumn(kTextColumn);
        memory.secondToLastRaceAnswer = console.askText("last race (y/n)");
    }
    if (memory.secondToLastRaceAnswer == "N" || memory.secondToLastRaceAnswer == "n") {
        console.clearQuestionArea();
        return;
    }
    if (askStrongerPerformance(console, name)) showImprovingHorse(console, card);
}

}  // namespace furlo
