/*
 * Questions the user about one horse's form and decides whether it goes on to the ability rating
 * or is dismissed. A layoff and a move from dirt to turf are dealt with first; then askLastRace
 * sorts the last race into one of four results, and that result picks the closing steps. Answers
 * that later steps need are kept in the card's horse, as its status and its interview memory.
 * Every dismissal goes through dismiss, which stores the horse before returning, so the caller has
 * nothing left to do for it.
 */
#include "form/form_interview.h"

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dialogue/phrases.h"
#include "card/race_card.h"
#include "form/form_page.h"
#include "form/form_points.h"

namespace furlo {
namespace {

constexpr int kTextColumn = kFormTextColumn;

// True when the whole answer is one of the two letters.
bool ask(Console& console, std::string_view prompt, char letter1, char letter2) {
    console.moveToColumn(kTextColumn);
    return console.askYesNo(prompt, letter1, letter2);
}

// askYes and askNo are each true only for their own letter, so replacing one by the negation of
// the other changes where an answer that is neither letter leads.
bool askYes(Console& console, std::string_view prompt) { return ask(console, prompt, 'Y', 'y'); }
bool askNo(Console& console, std::string_view prompt) { return ask(console, prompt, 'N', 'n'); }

// Text and the prompt that finishes its line.
bool askYesAfter(Console& console, std::string_view text, std::string_view prompt) {
    console.moveToColumn(kTextColumn);
    console.printText(text);
    return console.askYesNo(prompt, 'Y', 'y');
}

// For horses that go on to the ability rating with a status alone: the paths ending here do not
// call awardFormPoints.
FormOutcome rateWith(RaceCard& card, const char* status) {
    card.horse.status = status;
    return FormOutcome::RateAbility;
}

FormOutcome dismiss(Console& console, RaceCard& card) {
    // Callers print the reason first; the pause then keeps it on the screen until a key is
    // pressed.
    storeDismissedHorse(card);
    keyPause(console);
    return FormOutcome::Dismissed;
}

// A horse back from a layoff; empty when the interview goes on to the surfaces.
std::optional<FormOutcome> askLayoff(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    console.clearQuestionArea();
    console.endLine();
    printFormLine(console, "Horses that haven't raced for more than four weeks cannot");
    printFormLine(console, "be safely assumed to be in good form.  However, a stakes");
    printFormLine(console, "horse or a high-priced allowance horse may sometimes be");
    printFormLine(console, "the exception to this rule.");
    console.endLine();
    printFormLine(console, "Is " + name + " a stakes horse or a high-priced");
    // An 'n' ends the interview: the horse is rated as undecided and no question about surfaces or
    // its last race follows.
    if (askNo(console, "allowance horse (y/n)")) {
        console.clearQuestionArea();
        return rateWith(card, kUndecided);
    }
    console.endLine();
    printFormLine(console, "Has this horse had four recent workouts, reasonably evenly");
    printFormLine(console, "spaced, with at least one that was fairly fast (12 seconds");
    // Lacking the workouts does not dismiss the horse. The empty result sends it on to the surface
    // and last-race questions, while a horse that has them is qualified at once.
    if (askNo(console, "per furlong or less) among them (y/n)")) return std::nullopt;
    console.clearQuestionArea();
    return rateWith(card, kQualified);
}

// A horse on turf today after a dirt race must have shown form on turf before.
bool turfRecordFails(Console& console) {
    console.endLine();
    // A horse new to turf fails straight away, since it has no turf races for the next question to
    // ask about.
    if (askNo(console, "Has this horse ever run on the turf before (y/n)")) return true;
    console.endLine();
    printFormLine(console, "Did this horse show good form (20% wins, or 33% wins + places)");
    return askNo(console, "in those previous turf races (y/n)");
}

// The result decides the next step: Won and GainedFive go straight to the form points, Qualified
// must first pass the class drop and decline checks, and Failed leads to a dirt race or to
// dismissal.
enum class LastRace { Won, GainedFive, Qualified, Failed };

// Puts the tests in a fixed order and stops at the first one met. The order matters: a win or a
// gain of 5 has to be found before the weaker tests, because those return Qualified and bring
// further checks. Each success sets the status to kQualified, while Failed leaves the status as it
// was.
LastRace askLastRace(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    HorseInProgress& horse = card.horse;

    console.clearQuestionArea();
    if (askYesAfter(console, "Did " + name, " win its last race (y/n)")) {
        horse.status = kQualified;
        console.endLine();
        if (askYes(console, "Was the win by more than 3 lengths (y/n)")) {
            console.endLine();
            printFormLine(console, "Was " + name + " ahead by more than 1 length at the first");
            // Needs both answers: a win by more than 3 lengths, and an 'n' to having led by more
            // than 1 length at the first call.
            if (askNo(console, "call (y/n)")) horse.memory.bigWin = true;
        }
        return LastRace::Won;
    }

    console.clearQuestionArea();
    printFormLine(console, "Did " + name + ", in its last race, make a gain of 5 (horses");
    printFormLine(console, "passed, or lengths gained on the leader, or a combination of");
    printFormLine(console, "the two) at the end of which it was less than 6 lengths");
    if (askYes(console, "behind the leader (y/n)")) {
        horse.status = kQualified;
        return LastRace::GainedFive;
    }

    console.clearQuestionArea();
    if (askYesAfter(console, "Did " + name, " finish second in its last race (y/n)")) {
        horse.status = kQualified;
        return LastRace::Qualified;
    }

    console.clearQuestionArea();
    printFormLine(console, "Was " + name + " less than 3 lengths behind the leader at any");
    if (askYes(console, "two calls of its last race (y/n)")) {
        horse.status = kQualified;
        return LastRace::Qualified;
    }

    console.clearQuestionArea();
    printFormLine(console, "Did " + name + ", in its last race, keep within 6 lengths");
    printFormLine(console, "of the leader at all times (and thus stay in contention)");
    printFormLine(console, "while never gaining or losing more than 2 lengths between");
    if (askYes(console, "any two successive calls (y/n)")) {
        horse.status = kQualified;
        return LastRace::Qualified;
    }

    console.clearQuestionArea();
    printFormLine(console, "Was " + name + " less than 3 lengths behind the leader at any");
    // Being close at one point is not enough by itself; it needs the class drop as well. An answer
    // of no to either half moves on to the gain of 3.
    if (askYes(console, "point in its last race (y/n)")) {
        console.endLine();
        printFormLine(console, "Is " + name + " dropping in class by at least 20% but less than");
        if (askYes(console, "40% from its last race (y/n)")) {
            horse.status = kQualified;
            return LastRace::Qualified;
        }
    }

    console.clearQuestionArea();
    printFormLine(console, "Did " + name + ", in its last race, make a gain of 3 (horses");
    printFormLine(console, "passed, or lengths gained on the leader, or a combination of");
    printFormLine(console, "the two) at the end of which it was less than 6 lengths");
    if (askYes(console, "behind the leader (y/n)")) {
        console.endLine();
        printFormLine(console, "Is " + name + " dropping in class from its last");
        // Any drop in class counts here, even a steep one, because checkClassDropAndDecline goes
        // on to ask about 40% or more.
        if (askYes(console, "race (y/n)")) {
            horse.status = kQualified;
            return LastRace::Qualified;
        }
    }
    return LastRace::Failed;
}

FormOutcome dismissNotQualified(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    console.clearQuestionArea();
    printFormLine(console, "It appears that " + name + " just isn't qualified on form, and");
    printFormLine(console, "therefore should be dismissed from further consideration.");
    return dismiss(console, card);
}

// A horse qualified by a close finish may still be dumped by its trainer or
// be on the way down.
FormOutcome checkClassDropAndDecline(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    InterviewMemory& memory = card.horse.memory;

    console.clearQuestionArea();
    printFormLine(console, "Is " + name + " dropping in class from its last race by 40%");
    if (askYes(console, "or more (y/n)")) {
        console.endLine();
        printFormLine(console, name + " is dropping too much in class, indicating");
        printFormLine(console, "that its trainer is trying to dump it.  Therefore it must");
        printFormLine(console, "be considered Not Qualified on form.");
        return dismiss(console, card);
    }

    console.clearQuestionArea();
    askSecondToLastRace(console, name, memory);
    // A second-to-last race that counts as apart is not compared with the last one. The horse
    // keeps the status askLastRace gave it and goes on without the awardFormPoints call below.
    if (secondToLastRaceWasApart(memory)) {
        console.clearQuestionArea();
        return FormOutcome::RateAbility;
    }

    console.clearQuestionArea();
    printFormLine(console, "Did " + name + " turn in a WORSE performance in its last");
    printComparisonNote(console, "[Note: If the horse",
                        {"moved up in class for its last race, a poor showing against",
                         "stronger competition can be excused, and you should answer",
                         "this question 'n']."});
    console.endLine();
    printFormLine(console, "Specifically, was this horse as far or farther behind the");
    printFormLine(console, "leader at the first call of its last race than it was at the");
    printFormLine(console, "first call in the race before that, AND did it also finish");
    printFormLine(console, "its last race more than one length farther behind than in");
    // Both halves must hold. A horse 4 lengths behind at the first call in both races, which then
    // finished 6 behind after 3 the time before, is declining; finishing 4 behind after 3 is just
    // one length more and does not count.
    if (askYes(console, "the race before that (y/n)")) {
        console.clearQuestionArea();
        console.endLine();
        printFormLine(console, name + " is a 'Declining Horse', headed downhill, and");
        printFormLine(console, "thus is Not Qualified on form.  Therefore it should");
        printFormLine(console, "be eliminated from further consideration.");
        return dismiss(console, card);
    }
    awardFormPoints(console, card);
    return FormOutcome::RateAbility;
}

}  // namespace

FormOutcome runFormInterview(Console& console, RaceCard& card) {
    const std::string& name = card.currentRow().name;
    InterviewMemory& memory = card.horse.memory;

    // The screen is not cleared first, so this question stands under the introduction that
    // handicapHorse has printed.
    if (askNo(console, "Has this horse raced within the past 28 days (y/n)")) {
        // Only a decided outcome returns; an empty one falls through to the surface questions, as
        // for a horse that raced recently.
        if (const std::optional<FormOutcome> outcome = askLayoff(console, card)) return *outcome;
    }
    console.clearQuestionArea();

    console.moveToColumn(kTextColumn);
    memory.todaysSurface =
        console.askInteger("Is the surface for today's race (1) dirt or (2) turf");
    console.endLine();
    console.moveToColumn(kTextColumn);
    memory.lastRaceSurface =
        console.askInteger("Was the surface for this horse's last race (1) dirt or (2) turf");
    // The turf questions are put only when both surfaces match, since && stops at the first false
    // test.
    if (memory.todaysSurface == 2 && memory.lastRaceSurface == 1 && turfRecordFails(console)) {
        console.clearQuestionArea();
        return rateWith(card, kUndecided);
    }

    // Runs at most twice: once for the last race and, if that fails on turf with dirt today, once
    // more with the same questions about an earlier dirt race.
    for (;;) {
        switch (askLastRace(console, card)) {
        case LastRace::Won:
        case LastRace::GainedFive: awardFormPoints(console, card); return FormOutcome::RateAbility;
        case LastRace::Qualified: return checkClassDropAndDecline(console, card);
        // Leaves only the switch, not the loop; the code below then decides between a second pass
        // and dismissal.
        case LastRace::Failed: break;
        }

        console.clearQuestionArea();
        // Dirt today after a turf race: a recent dirt race may still show the form.
        if (memory.todaysSurface != 1 || memory.lastRaceSurface != 2) break;
        // The flag marks the second pass. When the dirt race fails too, it is cleared and the loop
        // ends, so the user is not asked for yet another race.
        if (memory.dirtRaceRecheck) {
            memory.dirtRaceRecheck = false;
            break;
        }
        printFormLine(console, "Did " + name + " have a race on dirt within 28 days");
        // Without a recent dirt race to judge by, the horse is rated as undecided and not
        // dismissed.
        if (!askYes(console, "prior to its last turf race (y/n)"))
            return rateWith(card, kUndecided);
        // Set before the loop repeats, as it is what ends the second pass. If the dirt race
        // qualifies the horse, this function returns with the flag still set.
        memory.dirtRaceRecheck = true;
        console.endLine();
        printFormLine(console, "Let's check the form in that dirt race...");
        keyPause(console);
        console.clearQuestionArea();
    }
    // Reached when the last race fails and no dirt race is to be looked at, or when that dirt race
    // has failed as well.
    return dismissNotQualified(console, card);
}

}  // namespace furlo
