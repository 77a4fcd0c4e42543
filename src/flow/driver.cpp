/*
 * Drives a session from the title screen to the farewell as two nested loops, races outside and
 * horses inside. The one RaceCard passes through every stage and holds what each leaves for the
 * next. startUp fills in track and date once, startRace resets the card for a race, and
 * handicapHorse takes a single horse through form, ability and early speed. The order of the
 * resets matters, since later stages read what earlier ones stored.
 */
#include "flow/driver.h"

#include <string>

#include "ability/ability_scale.h"
#include "ability/rated_races.h"
#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "flow/screens.h"
#include "form/form_interview.h"
#include "results/early_speed.h"
#include "results/printed_report.h"
#include "results/results_table.h"

namespace furlo {

namespace {

void startUp(Console& console, RaceCard& card, std::string_view titleNotice) {
    console.clearScreen();
    resetForRun(card);
    showTitleScreen(console, titleNotice);
    console.clearScreen();
    drawHeaderStrip(console);
    drawVersionStrip(console);
    // The strips are drawn before this call, as they lie outside the question area; the area stays
    // in force until showFarewell releases it.
    console.setQuestionArea();
    console.setColors(kDialogueForeground, kDialogueBackground);
    console.clearQuestionArea();

    console.moveToColumn(20);
    card.track = toUpper(console.askText("Track where today's race is being run"));
    console.endLine();
    console.moveToColumn(30);
    card.date = console.askText("Today's date");
    console.endLine();
}

void startRace(Console& console, RaceCard& card) {
    resetForNewRace(card);
    console.clearQuestionArea();
    console.moveToColumn(24);
    card.raceNumber = console.askInteger("Race number being handicapped");
    console.endLine();
    console.endLine();
    printDistanceMenu(console);
    console.endLine();
    console.endLine();
    console.moveToColumn(22);
    card.distance = console.askInteger("Length of the race being Handicapped");
}

// One horse from its name to its stored row. The caller has checked that the
// race has room for it.
void handicapHorse(Console& console, RaceCard& card) {
    console.clearQuestionArea();
    console.moveToColumn(25);
    const std::string name = toUpper(console.askText("Name of Horse"));
    startHorse(card, name);

    console.clearQuestionArea();
    console.moveToColumn(10);
    console.printText("The first step is to determine whether ");
    console.printText(name);
    console.printText(" is");
    console.endLine();
    console.moveToColumn(10);
    console.printText("currently in good form or not.");
    console.endLine();
    console.endLine();

    // The interview has already stored a dismissed horse's row, so ability and early speed are
    // skipped for it.
    if (runFormInterview(console, card) == FormOutcome::Dismissed) return;
    rateAbility(console, card);
    console.clearQuestionArea();
    orderAbilityPoints(card);
    scoreEarlySpeed(console, card);
}

// True when the user wants another horse and the race has room for it.
bool anotherHorse(Console& console, RaceCard& card) {
    console.clearQuestionArea();
    console.moveToColumn(10);
    if (!console.askYesNo("Do you want to rate another horse in today's race (y/n)", 'y', 'Y'))
        return false;
    // Asked only after a yes, so a user who is finished never sees the notice. This is the check
    // handicapHorse relies on, and on a full card beforeNextHorse is not run.
    if (raceIsFull(card)) {
        console.endLine();
        console.moveToColumn(10);
        console.printText("The race card is full: a race can hold no more than 15 horses.");
        console.endLine();
        keyPause(console);
        return false;
    }
    beforeNextHorse(card);
    return true;
}

bool endRace(Console& console, RaceCard& card, const ResultsShown& resultsShown) {
    showResultsTable(console, card);
    // Calling an empty std::function throws, and the default argument is an empty one, hence the
    // test.
    if (resultsShown) resultsShown(card);
    printReport(console, card);
    console.endLine();
    console.moveToColumn(12);
    return console.askYesNo("Do you want to handicap another race on today's card (y/n)", 'y', 'Y');
}

}  // namespace

void runFurlomatic(Console& console, RaceCard& card, std::string_view titleNotice,
                   const ResultsShown& resultsShown) {
    startUp(console, card, titleNotice);
    for (;;) {
        startRace(console, card);
        // The question comes after the horse, so a race has at least one.
        do {
            handicapHorse(console, card);
        } while (anotherHorse(console, card));
        if (!endRace(console, card, resultsShown)) break;
        // Runs only between races, before startRace resets the card for the next one.
        anotherRace(card);
    }
    showFarewell(console);
    // Control must not come back from here, because the function is declared noreturn; the
    // ProgramEnd exception carries the exit.
    console.endProgram();
}

}  // namespace furlo
