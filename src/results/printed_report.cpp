/*
 * Offers a printed copy of the results and writes it to the printer target from banner to closing
 * line. The question and any trouble go to the screen, in a loop that ends once a whole report has
 * gone out or the user declines.
 */
#include "results/printed_report.h"

#include <string_view>

#include "console/console.h"
#include "console/printer_port.h"
#include "card/race_card.h"
#include "results/results_table.h"

namespace furlo {

namespace {

constexpr OutputTarget kPrinter = OutputTarget::Printer;
constexpr int kMargin = 15;  // after 14 blanks on every printed line
constexpr int kQuestionColumn = 13;

constexpr std::string_view kPrintQuestion =
    "Do you want to print a hard copy of these results (y/n)";
constexpr std::string_view kBanner = "*********  Furlomatic  ********";
constexpr std::string_view kClosing = "****************************************************";
constexpr std::string_view kNotFinished = " -- the report was not finished.";

// The labels carry their own padding to 11 characters ("Track:" and five blanks, "Date:" and six),
// so from margin 15 the values all start in column 26.
void printLabelled(Console& console, std::string_view label, std::string_view value) {
    console.moveToColumn(kPrinter, kMargin);
    console.printText(kPrinter, label);
    console.printText(kPrinter, value);
    console.endLine(kPrinter);
}

void printWholeReport(Console& console, const RaceCard& card) {
    console.endLine(kPrinter);
    console.moveToColumn(kPrinter, kMargin);
    console.printText(kPrinter, kBanner);
    console.endLine(kPrinter);
    console.endLine(kPrinter);

    printLabelled(console, "Track:     ", card.track);
    printLabelled(console, "Date:      ", card.date);
    console.moveToColumn(kPrinter, kMargin);
    console.printText(kPrinter, "Race No.:  ");
    console.printInteger(kPrinter, card.raceNumber);
    console.endLine(kPrinter);
    console.endLine(kPrinter);

    printResultsHeadings(console, kPrinter);
    console.endLine(kPrinter);
    for (const HorseEntry& row : card.horses()) printResultsLine(console, kPrinter, row);

    console.endLine(kPrinter);
    console.moveToColumn(kPrinter, kMargin);
    console.printText(kPrinter, kClosing);
    console.endLine(kPrinter);
    console.endLine(kPrinter);
    console.endLine(kPrinter);
    // Still inside the caller's try: a PrinterError raised as the job ends brings the question
    // back instead of passing for a finished copy.
    console.endPrintJob();
}

}  // namespace

// A failing printer costs the copy, not the race: the user may try again
// (from the first line) or go on without it.
void printReport(Console& console, const RaceCard& card) {
    for (;;) {
        console.moveToColumn(kQuestionColumn);
        // Asked with the letters for no, so true means declined.
        if (console.askYesNo(kPrintQuestion, 'N', 'n')) return;
        try {
            // Only PrinterError is caught below; a ProgramEnd thrown while printing passes through
            // to Program::run and ends the run.
            printWholeReport(console, card);
            return;
        } catch (const PrinterError& error) {
            console.endLine();
            console.moveToColumn(kQuestionColumn);
            console.printText(error.what());
            console.printText(kNotFinished);
            console.endLine();
            console.endLine();
        }
    }
}

}  // namespace furlo
