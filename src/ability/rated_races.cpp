/*
 * Asks about a horse's past races one at a time and passes each race's figures to the ability
 * scale. Each turn takes a slot on the card, repeats the distance question until the answer can be
 * rated, then collects two times and two lengths, which ratedRaceFigures turns into decimal
 * seconds and lengths per two furlongs. The slot comes first because scoreRatedRace works on the
 * card's current one. Notes and hints go to the console and leave the answers as they are.
 */
#include "ability/rated_races.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "ability/equivalence.h"
#include "console/console.h"
#include "console/notes.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "notation/notation.h"

namespace furlo {

namespace {

constexpr int kMenuQuestionColumn = 10;
constexpr int kColumn = 15;

constexpr std::int16_t kMileAndAQuarter = 11;

constexpr std::string_view kAtEndOfRace = "Time at end of race (in seconds and fifths)";
constexpr std::string_view kAfterSixFurlongs = "Time after 6 furlongs (in seconds and fifths)";
constexpr std::string_view kAfterAMile = "Time after a mile (in seconds and fifths)";

// Code 11 is measured from 4 furlongs to a mile, four furlongs instead of two, so its split and
// gain are halved to stay per two furlongs.
bool isHalved(std::int16_t code) { return code == kMileAndAQuarter; }

// Codes up to 6 are timed to the finish and 7 to 10 at six furlongs; after refusalFor only 11 is
// left for the mile. secondCallLabel and hintSecondTime divide the codes at the same places, so a
// change here belongs there too.
std::string_view secondTimePrompt(std::int16_t code) {
    if (code <= 6) return kAtEndOfRace;
    if (code <= 10) return kAfterSixFurlongs;
    return kAfterAMile;
}

std::string_view secondCallLabel(std::int16_t code) {
    if (code <= 6) return "at end of race";
    if (code <= 10) return "after 6 furlongs";
    return "after a mile";
}

// Why a distance cannot be rated, or empty when it can.
std::string_view refusalFor(std::int16_t code) {
    if (code == 1) return "Don't use such a short race -- choose another...";
    if (code == 12) return "Don't use such a long race -- choose another...";
    if (code < 1 || code > 12) return "That distance is not on the menu -- choose another...";
    return {};
}

std::int16_t askRatedDistance(Console& console) {
    for (;;) {
        console.clearQuestionArea();
        printDistanceMenu(console);
        console.endLine();
        console.endLine();
        console.moveToColumn(kMenuQuestionColumn);
        const std::int16_t code =
            console.askInteger("Length of race for which Ability Speed is being computed");
        const std::string_view refusal = refusalFor(code);
        if (refusal.empty()) return code;
        console.endLine();
        console.moveToColumn(kColumn);
        console.printText(refusal);
        console.endLine();
        // Keeps the refusal on the screen for a while, since the next pass starts by clearing the
        // area.
        console.pause(2);
    }
}

// Notes for the note line on what the prompts leave unsaid; they change no figure.

constexpr std::string_view kLeaderIsZero =
    "A horse that led at this call is 0 lengths behind the leader.";

// A time as the user most likely typed it.
std::string timeText(float t) {
    char text[32];
    // %g keeps six significant digits, so 46.3f, which widens to about 46.299999, prints as 46.3
    // again.
    std::snprintf(text, sizeof text, "%g", double(t));
    std::string typed = text;
    // Text of digits and a minus sign alone is a whole number and gains its fifths digit: 46
    // becomes 46.0.
    if (typed.find_first_not_of("-0123456789") == std::string::npos) typed += ".0";
    return typed;
}

void noteFourFurlongTime(Console& console, float t) {
    if (t >= 40.0f && t <= 60.0f) return;
    console.noteAnswer(withinNote(timeText(t) + " at 4 furlongs is outside 40 to 60 seconds.",
                                  kTakeBack));
}

// A race of a mile or more is measured to a call, not to its finish.
void hintSecondTime(Console& console, std::int16_t code) {
    if (code <= 6) return;
    console.hint(code <= 10 ? "The leader's time after 6 furlongs, not the race's final time."
                            : "The leader's time after a mile, not the race's final time.");
}

void noteSecondTime(Console& console, float timeAtFour, float secondTime) {
    // Both times are compared as typed, before any equivalence table is applied; equal times get
    // the note too.
    if (secondTime > timeAtFour) return;
    console.noteAnswer(withinNote(timeText(secondTime) + " is not later than the first time, " +
                                      timeText(timeAtFour) + ".",
                                  kTakeBack));
}

RatedRace enterRatedRace(Console& console, std::int16_t code) {
    console.clearQuestionArea();
    console.moveToColumn(kColumn);
    const float timeAtFour =
        console.askNumber("Time after 4 furlongs (in seconds and fifths)", interpretTime, timeNote);
    noteFourFurlongTime(console, timeAtFour);
    console.moveToColumn(kColumn);
    hintSecondTime(console, code);
    const float secondTime = console.askNumber(secondTimePrompt(code), interpretTime, timeNote);
    noteSecondTime(console, timeAtFour, secondTime);
    console.endLine();
    console.moveToColumn(kColumn);
    console.hint(kLeaderIsZero);
    const float behindAtFour =
        console.askNumber("Lengths behind leader after 4 furlongs", interpretLengths, lengthsNote);
    console.moveToColumn(kColumn);
    console.printText("Lengths behind leader ");
    console.printText(secondCallLabel(code));
    console.hint(kLeaderIsZero);
    // The prompt is empty because the question was already printed above in two pieces.
    const float behindAtSecondCall = console.askNumber("", interpretLengths, lengthsNote);
    return ratedRaceFigures(code, timeAtFour, secondTime, behindAtFour, behindAtSecondCall);
}

void refuseSixteenthRace(Console& console) {
    console.endLine();
    console.moveToColumn(kColumn);
    console.printText("This horse has 15 rated races, the most the race card holds.");
    console.endLine();
    console.pause(2);
}

}  // namespace

float toDecimalSeconds(float t) {
    // An infinite time has no fraction; the steps below would make inf - inf of it.
    if (std::isinf(t)) return t;
    // The digit after the point counts fifths, so doubling the fraction gives tenths: 70.3 splits
    // into 70 and 0.3, and 70 + 0.6 is 70.6.
    const float whole = std::floor(t);
    const float fifths = toBinary32(double(t) - double(whole));
    const float tenths = toBinary32(double(2.0f) * double(fifths));
    return toBinary32(double(whole) + double(tenths));
}

float lengthsGained(float behindAtFour, float behindAtSecondCall) {
    // No gain means the plain difference, zero or negative: 2 lengths behind, then 5, gives -3.
    if (behindAtSecondCall >= behindAtFour)
        return toBinary32(double(behindAtFour) - double(behindAtSecondCall));
    constexpr float kLimit = 8.0f;
    // Both distances are capped before subtracting, so ground made up beyond 8 lengths earns
    // nothing: 12 then 6 counts as 8 - 6 = 2, and 12 then 9 as 8 - 8 = 0.
    return toBinary32(double(std::min(behindAtFour, kLimit)) -
                      double(std::min(behindAtSecondCall, kLimit)));
}

RatedRace ratedRaceFigures(std::int16_t code, float timeAtFour, float secondTime,
                           float behindAtFour, float behindAtSecondCall) {
    // This must precede toDecimalSeconds, because the tables are keyed in seconds and fifths and
    // match exactly.
    secondTime = equivalentSixFurlongTime(code, secondTime);
    RatedRace race;
    race.leadersFourFurlongTime = toDecimalSeconds(timeAtFour);
    // With code 2 and times 46.1 and 58.1, the table turns 58.1 into 70.3; in decimal seconds that
    // is 70.6 - 46.2, a split of 24.4.
    race.leadersSplit =
        toBinary32(double(toDecimalSeconds(secondTime)) - double(race.leadersFourFurlongTime));
    race.lengthsBehindAtFour = behindAtFour;
    race.lengthsGained = lengthsGained(behindAtFour, behindAtSecondCall);
    if (isHalved(code)) {
        race.leadersSplit = toBinary32(double(race.leadersSplit) / double(2.0f));
        race.lengthsGained = toBinary32(double(race.lengthsGained) / double(2.0f));
    }
    return race;
}

void rateAbility(Console& console, RaceCard& card) {
    for (;;) {
        // Tested before every race, the first included, so a horse with a full set of slots is
        // refused before any question is asked.
        if (takeRatedRaceSlot(card) == 0) {
            refuseSixteenthRace(console);
            return;
        }
        const std::int16_t code = askRatedDistance(console);
        scoreRatedRace(console, card, enterRatedRace(console, code));
        console.moveToColumn(kColumn);
        if (!console.askYesNo("Do you want to rate another race for this horse (y/n)", 'y', 'Y'))
            return;
    }
}

}  // namespace furlo
