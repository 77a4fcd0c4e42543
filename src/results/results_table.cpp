/*
 * Prints one table of a race's horses, with three heading lines and then a line for each horse.
 * The two line printers take their target as an argument, so one layout serves both the screen and
 * the printed report. showResultsTable is for the screen alone and adds the clearing, blank lines
 * and pauses. A horse line is built from several prints in a row, so their order is the order of
 * the columns.
 */
#include "results/results_table.h"

#include <array>

#include "console/console.h"
#include "card/race_card.h"

namespace furlo {

namespace {

constexpr std::array<std::string_view, 3> kHeadings = {
    "                     Ability   Early   Form    Form",
    "Horse                 Points   Speed  Points  Rating",
    "----------------------------------------------------",
};

// The patterns are 20, 4, 4, 6, 14 and 2 characters wide, 50 under headings of 52. That puts the
// two ability numbers in 23-24 and 27-28, below "Points".
constexpr std::string_view kNameField = "\\                  \\";
constexpr std::string_view kAbilityField = "  ##";
constexpr std::string_view kEarlySpeedField = "     #";
constexpr std::string_view kFormPointsField = "       #      ";
constexpr std::string_view kFormRatingField = "\\\\";
// A name field of another width would shift the columns after it from under their headings.
static_assert(kNameField.size() == 20);

constexpr int kTableColumn = 15;

}  // namespace

void printResultsHeadings(Console& console, OutputTarget target) {
    for (std::string_view heading : kHeadings) {
        console.moveToColumn(target, kTableColumn);
        console.printText(target, heading);
        console.endLine(target);
    }
}

void printResultsLine(Console& console, OutputTarget target, const HorseEntry& row) {
    console.moveToColumn(target, kTableColumn);
    console.printFormatted(target, kNameField, std::string_view(row.name));
    console.printFormatted(target, kAbilityField, row.abilityPoints[0]);
    console.printFormatted(target, kAbilityField, row.abilityPoints[1]);
    console.printFormatted(target, kEarlySpeedField, row.earlySpeedPoints);
    console.printFormatted(target, kFormPointsField, row.formPoints);
    console.printFormatted(target, kFormRatingField, std::string_view(row.formRating));
    console.endLine(target);
}

void showResultsTable(Console& console, const RaceCard& card) {
    console.clearQuestionArea();
    printResultsHeadings(console, OutputTarget::Screen);
    console.endLine();
    console.pause(2);
    for (const HorseEntry& row : card.horses())
        printResultsLine(console, OutputTarget::Screen, row);
    console.endLine();
    console.endLine();
    console.endLine();
    console.pause(2);
}

}  // namespace furlo
