/*
 * Decides which bonus a horse earns and shows it, taking the first branch that fits: a remembered
 * Big Win ends the stage at once, races too far apart end it without a bonus, and otherwise the
 * comparison question settles it. The interview's answers arrive through card.horse.memory, and a
 * bonus goes into card.horse.formPoints before it is printed. Paths without a bonus leave
 * formPoints as it was.
 */
#include "form/form_points.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "form/form_page.h"

namespace furlo {
namespace {

constexpr int kTextColumn = kFormTextColumn;
constexpr int kPointsColumn = 18;

constexpr std::int16_t kBigWinPoints = 4;
constexpr std::int16_t kImprovingPoints = 2;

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
    printFormLine(console, "That kind of dominant victory is called a 'Big Win', and it");
    printFormLine(console, "indicates that the horse is in exceptionally good form.");
    console.endLine();
    console.endLine();
    showFormPoints(console, card.currentRow().name, card.horse.formPoints);
    keyPause(console);
    console.clearQuestionArea();
}

// One question runs across several printing steps: the first line stops at "in its last",
// printComparisonNote supplies "race than it did in the race before?", and askYesNo ends it, so
// wording changed in one place must still join up with the others. True leads awardFormPoints to
// give the improvement bonus.
bool askStrongerPerformance(Console& console, const std::string& name) {
    console.clearQuestionArea();
    printFormLine(console, "Did " + name + " turn in a STRONGER performance in its last");
    printComparisonNote(console, "[Note:  If the horse",
                        {"was dropping in class in its last race, then a good showing",
                         "against weaker competition is to be expected.  It should not",
                         "get special credit, and you should answer this question 'n']."});
    console.endLine();
    printFormLine(console, "Specifically, did it run more than 1 length closer to the");
    printFormLine(console, "leader (and within 6 lengths of the leader) at at least three");
    printFormLine(console, "consecutive calls in its last race than it did at the");
    // The cursor is placed without printFormLine here, because that would end the line before the
    // prompt.
    console.moveToColumn(kTextColumn);
    return console.askYesNo("corresponding calls in the race before that (y/n)", 'Y', 'y');
}

void showImprovingHorse(Console& console, RaceCard& card) {
    card.horse.formPoints = kImprovingPoints;
    console.clearQuestionArea();
    printFormLine(console, "Based upon the notable improvement shown in its last race");
    printFormLine(console, "compared to its previous outing, this horse is classified");
    printFormLine(console, "as an 'Improving Horse', and given bonus Form Points.");
    console.endLine();
    console.endLine();
    showFormPoints(console, card.currentRow().name, card.horse.formPoints);
    keyPause(console);
    console.clearQuestionArea();
}

}  // namespace

void awardFormPoints(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    // A reference, so an answer asked for below is kept in the card and not in a copy.
    InterviewMemory& memory = card.horse.memory;

    console.clearQuestionArea();
    if (memory.bigWin) {
        showBigWin(console, card);
        return;
    }
    // The interview may have asked already; an empty answer there tells nothing.
    if (memory.secondToLastRaceAnswer.empty()) askSecondToLastRace(console, name, memory);
    // Without two races close together there is no fair comparison, so an "n" ends the stage here.
    if (secondToLastRaceWasApart(memory)) {
        console.clearQuestionArea();
        return;
    }
    if (askStrongerPerformance(console, name)) showImprovingHorse(console, card);
}

}  // namespace furlo
