/*
 * Builds the list of steps that plays a whole handicapping card, as plain data that a player later
 * works through in order. cardOf asks the opening questions and then adds one race after another;
 * race adds fifteen horses, each with a path through the form interview and, unless it is
 * dismissed there, its rated races and early speed. One Cycle is handed down through all races, so
 * distances and answers go on from where the last horse left them. The order of steps has to
 * follow the program's dialogue exactly, since each step waits for its own text.
 */
#include "scripted_card.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Searched for on the screen as it stands, by the key pauses here and by the benchmark's title
// check, so it has to match the program's wording to the letter.
const char* const kPressAnyKey = "Press any key when you are ready to continue...";
const char* const kFarewell = "Thanks for using the Furlomatic (F.M.)";

// The answer is given without Enter, which the player adds. An empty answer is therefore a bare
// Enter, and an empty context is not checked.
void Script::ask(std::string expect, std::string answer, std::string context) {
    steps.push_back({Step::Kind::Prompt, std::move(expect), std::move(answer), std::move(context)});
}

// Unlike an answer to ask, these keys are sent exactly as given: where a question follows the
// pause, the "\r" has to be part of them.
void Script::intoPause(std::string expect, std::string keys) {
    steps.push_back({Step::Kind::IntoPause, std::move(expect), std::move(keys), {}});
}

// Every such pause shows the same line, so only the context can tell one from another.
void Script::keyPause(std::string context) {
    steps.push_back({Step::Kind::KeyPause, kPressAnyKey, {}, std::move(context)});
}

namespace {

// Where the card is in its rounds of rated-race distances and early speed answers.
struct Cycle {
    // Counts rated races over the whole card, not per horse; its remainders choose the distance,
    // the times and the lengths.
    int distance = 0;
    int earlySpeed = 0;
};

// A prompt is matched against the end of the cursor's row, so the last words of a question are
// enough. These end more than one question, hence the "second-to-last" context beside them.
constexpr const char* kLastRaceYesNo = "last race (y/n)";

// Answers that leave a horse's form interview, one list per path through it.
// Each entry: prompt, answer, text that tells the question from its namesakes.
struct FormAnswer {
    const char* prompt;
    const char* answer;
    const char* context;
};

// Today on dirt, the last race on turf and failed there: the dirt race before
// it is then checked a second time, and that pass won or failed.
enum class Recheck { None, DirtRaceWon, DirtRaceFailed };

// The answers come first, then the recheck if there is one, then the verdict screen. A dismissed
// horse goes straight to the question about another horse, with no rated races or early speed.
struct FormPath {
    std::vector<FormAnswer> answers;
    const char* verdictScreen;  // a key pause with this text ends the interview, or null
    bool dismissed;
    Recheck recheck = Recheck::None;
};

// These are the ends of the questions as they stand on the cursor's row, not always the whole
// text. Some begin with a space because other words come before them on that row, and short ones
// such as "call (y/n)" would also match any longer question with the same ending.
const char* const q1 = "Has this horse raced within the past 28 days (y/n)";
const char* const q2 = "allowance horse (y/n)";
const char* const q3 = "per furlong or less) among them (y/n)";
const char* const q4 = "Is the surface for today's race (1) dirt or (2) turf";
const char* const q5 = "Was the surface for this horse's last race (1) dirt or (2) turf";
const char* const q6 = "Has this horse ever run on the turf before (y/n)";
const char* const q7 = "in those previous turf races (y/n)";
const char* const q8 = " win its last race (y/n)";
const char* const q9 = "Was the win by more than 3 lengths (y/n)";
const char* const q10 = "call (y/n)";
const char* const q11 = "behind the leader (y/n)";
const char* const q12 = " finish second in its last race (y/n)";
const char* const q13 = "two calls of its last race (y/n)";
const char* const q14 = "any two successive calls (y/n)";
const char* const q15 = "point in its last race (y/n)";
const char* const q16 = "40% from its last race (y/n)";
const char* const q18 = "race (y/n)";
const char* const q19 = "prior to its last turf race (y/n)";
const char* const q20 = "or more (y/n)";
const char* const q22 = "the race before that (y/n)";
const char* const q23 = "corresponding calls in the race before that (y/n)";

// The answers of a horse that fails every test on its last race. q11 stands here twice, told apart
// by "gain of 5" and "gain of 3", so its two entries cannot be swapped or merged.
std::vector<FormAnswer> failedLastRace() {
    return {{q8, "n", ""},  {q11, "n", "gain of 5"}, {q12, "n", ""},         {q13, "n", ""},
            {q14, "n", ""}, {q15, "n", ""},          {q11, "n", "gain of 3"}};
}

// There are twenty paths and their order matters: a race takes fifteen in a row from its starting
// index. Starting at 0 gives 0 to 14; starting at 15 gives 15 to 19 and then 0 to 9, so two races
// between them walk every path. Adding or removing a path shifts which horse gets which, and past
// thirty paths two races would no longer reach them all.
std::vector<FormPath> formPaths() {
    auto join = [](std::vector<FormAnswer> a, const std::vector<FormAnswer>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The first answer is today's surface and the second the last race's: 2 then 1 means turf
    // today after dirt.
    const std::vector<FormAnswer> dirtToTurf = {{q4, "2", ""}, {q5, "1", ""}};
    const std::vector<FormAnswer> dirt = {{q4, "1", ""}, {q5, "1", ""}};
    const std::vector<FormAnswer> turfToDirt = {{q4, "1", ""}, {q5, "2", ""}};
    const std::vector<FormAnswer> recent = {{q1, "y", ""}};
    // The spelling of an answer is part of its path. An empty answer to q2 leads on to q3, as "y"
    // does. Whole words are not read by their first letter: "no" to q1 goes on to the surface
    // questions as "y" does, and "yes" to q8 leads to q11 as "n" does. In the last path "x" brings
    // the surface question back after "Redo from start", while 3 and 7 are taken and the interview
    // goes on.
    return {
        {{{q1, "n", ""}, {q2, "N", ""}}, nullptr, false},
        {{{q1, "n", ""}, {q2, "", ""}, {q3, "y", ""}}, nullptr, false},
        {join({{q1, "n", ""}, {q2, "y", ""}, {q3, "n", ""}},
              join(dirt, {{q8, "y", ""}, {q9, "Y", ""}, {q10, "n", ""}})),
         "Big Win", false},
        {join(recent, join(dirtToTurf, {{q6, "n", ""}})), nullptr, false},
        {join(recent, join(dirtToTurf, {{q6, "y", ""}, {q7, "N", ""}})), nullptr, false},
        {join(recent, join(dirtToTurf, {{q6, "y", ""},
                                        {q7, "y", ""},
                                        {q8, "y", ""},
                                        {q9, "y", ""},
                                        {q10, "y", ""},
                                        {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join({{q1, "no", ""}}, join(dirt, {{q8, "Y", ""},
                                            {q9, "n", ""},
                                            {kLastRaceYesNo, "y", "second-to-last"},
                                            {q23, "y", ""}})),
         "Improving Horse", false},
        {join(recent, join(dirt, {{q8, "yes", ""},
                                  {q11, "y", "gain of 5"},
                                  {kLastRaceYesNo, "y", "second-to-last"},
                                  {q23, "yes", ""}})),
         nullptr, false},
        {join(recent,
              join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "y", ""}, {q20, "y", ""}})),
         "trying to dump it", true},
        {join(recent, join(dirt, {{q8, "n", ""},
                                  {q11, "n", "gain of 5"},
                                  {q12, "y", ""},
                                  {q20, "n", ""},
                                  {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, {{q8, "n", ""},
                                  {q11, "n", "gain of 5"},
                                  {q12, "n", ""},
                                  {q13, "y", ""},
                                  {q20, "n", ""},
                                  {kLastRaceYesNo, "y", "second-to-last"},
                                  {q22, "y", "WORSE"}})),
         "Declining Horse", true},
        {join(recent, join(dirt, {{q8, "n", ""},
                                  {q11, "n", "gain of 5"},
                                  {q12, "n", ""},
                                  {q13, "n", ""},
                                  {q14, "y", ""},
                                  {q20, "n", ""},
                                  {kLastRaceYesNo, "y", "second-to-last"},
                                  {q22, "n", "WORSE"},
                                  {q23, "y", "STRONGER"}})),
         "Improving Horse", false},
        {join(recent, join(dirt, {{q8, "n", ""},
                                  {q11, "n", "gain of 5"},
                                  {q12, "n", ""},
                                  {q13, "n", ""},
                                  {q14, "n", ""},
                                  {q15, "y", ""},
                                  {q16, "y", ""},
                                  {q20, "n", ""},
                                  {kLastRaceYesNo, "", "second-to-last"},
                                  {q22, "n", "WORSE"},
                                  {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, {{q8, "n", ""},
                                  {q11, "n", "gain of 5"},
                                  {q12, "n", ""},
                                  {q13, "n", ""},
                                  {q14, "n", ""},
                                  {q15, "y", ""},
                                  {q16, "n", ""},
                                  {q11, "y", "gain of 3"},
                                  {q18, "y", "dropping in class from its last"},
                                  {q20, "n", ""},
                                  {kLastRaceYesNo, "N", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, failedLastRace())), "just isn't qualified", true},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "y", ""}}))), nullptr, false,
         Recheck::DirtRaceWon},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "Y", ""}}))),
         "just isn't qualified", true, Recheck::DirtRaceFailed},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "n", ""}}))), nullptr, false},
        {join(recent, {{q4, "2", ""},
                       {q5, "2", ""},
                       {q8, "n", ""},
                       {q11, "n", "gain of 5"},
                       {q12, "n", ""},
                       {q13, "n", ""},
                       {q14, "n", ""},
                       {q15, "n", ""},
                       {q11, "y", "gain of 3"},
                       {q18, "n", "dropping in class from its last"}}),
         "just isn't qualified", true},
        {join(recent, {{q4, "x", ""},
                       {q4, "3", "Redo from start"},
                       {q5, "7", ""},
                       {q8, "y", ""},
                       {q9, "y", ""},
                       {q10, "N", ""}}),
         "Big Win", false},
    };
}

// Has to come after the path's own answers and before its verdict: in the failed case the "just
// isn't qualified" pause appears only when this second pass is through.
void addRecheck(Script& script, Recheck recheck) {
    if (recheck == Recheck::None) return;
    script.keyPause("Let's check the form in that dirt race...");
    if (recheck == Recheck::DirtRaceWon) {
        script.ask(q8, "y");
        script.ask(q9, "n");
        script.ask(kLastRaceYesNo, "n", "second-to-last");
    } else {
        // The second pass asks the same questions as the first, so the same seven answers serve
        // again.
        for (const FormAnswer& a : failedLastRace()) script.ask(a.prompt, a.answer, a.context);
    }
}

// One row keeps together what depends on the distance: the code typed, the second time asked for
// and the words ending the second lengths question. Codes 2 to 6 ask at the end of the race, 7 to
// 10 after 6 furlongs and 11 after a mile; a row with the wrong pairing would leave the script
// waiting for a question that never comes.
struct RatedDistance {
    int code;
    const char* secondTime;  // the answer to the second time question
    const char* secondPrompt;
    const char* label;
};

const RatedDistance kRatedDistances[] = {
    {4, "70.1", "Time at end of race (in seconds and fifths)", "at end of race"},
    {2, "58.0", "Time at end of race (in seconds and fifths)", "at end of race"},
    {3, "63.2", "Time at end of race (in seconds and fifths)", "at end of race"},
    {5, "76.3", "Time at end of race (in seconds and fifths)", "at end of race"},
    {6, "81.4", "Time at end of race (in seconds and fifths)", "at end of race"},
    {7, "70.4", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {8, "71.2", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {9, "70.3", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {10, "72.0", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {11, "95.4", "Time after a mile (in seconds and fifths)", "after a mile"},
};

constexpr const char* kDistancePrompt = "Length of race for which Ability Speed is being computed";

// The rated races of one horse, `count` of them; a refused distance comes
// before some. The answer to the question about another rated race is typed
// into the pause before the points.
void rateRaces(Script& script, Cycle& cycle, int count) {
    for (int k = 0; k < count; ++k) {
        // Taken and advanced once per rated race, so the next horse carries on with the next row
        // and the table starts over after ten.
        const int i = cycle.distance++;
        const RatedDistance& d =
            kRatedDistances[static_cast<std::size_t>(i) % std::size(kRatedDistances)];
        // Every second race first tries a refused distance, too short and too long by turns. Race
        // 1 types 1, is refused, and types "2\r" into the pause; race 3 does the same with 12 and
        // then 5. Race 0 types 4 straight away. As the table has an even number of rows, it is
        // always the odd rows that get a refusal, and row 1 gets the long one when it comes round
        // as race 11.
        if (i % 4 == 1 || i % 4 == 3) {
            const bool tooShort = i % 4 == 1;
            script.ask(kDistancePrompt, tooShort ? "1" : "12");
            script.intoPause(tooShort ? "Don't use such a short race -- choose another..."
                                      : "Don't use such a long race -- choose another...",
                             std::to_string(d.code) + "\r");
        } else {
            script.ask(kDistancePrompt, std::to_string(d.code));
        }
        script.ask("Time after 4 furlongs (in seconds and fifths)", i % 3 == 0 ? "46.0" : "46.2");
        script.ask(d.secondPrompt, d.secondTime);
        // Runs from 0 to 8 lengths and starts over.
        script.ask("Lengths behind leader after 4 furlongs", std::to_string(i % 9));
        script.ask(d.label, i % 2 ? "2.5" : "10");
        // Answers the question behind the pause: with a count of 3 the keys are "y\r", "y\r" and
        // "n\r", and the last one leaves the rating loop.
        script.intoPause(" for that race =", k + 1 < count ? "y\r" : "n\r");
    }
}

// Without the questions there is only a plain key pause, and the cycle does not move on.
void earlySpeed(Script& script, Cycle& cycle, bool asked) {
    const char* const prompt =
        "call in at least half of the races shown in the past performances (y/n)";
    if (asked) {
        // Three turns: "y" settles it with one question; "n" brings the 5 lengths question,
        // answered "Y"; "yes" brings that question too, just as "n" does, and it is answered "n".
        // Both questions end in the same words, so the context tells which one is showing.
        switch (cycle.earlySpeed++ % 3) {
        case 0: script.ask(prompt, "y", "been within 2 lengths"); break;
        case 1:
            script.ask(prompt, "n", "been within 2 lengths");
            script.ask(prompt, "Y", "been within 5 lengths");
            break;
        default:
            script.ask(prompt, "yes", "been within 2 lengths");
            script.ask(prompt, "n", "been within 5 lengths");
            break;
        }
        script.keyPause("Early Speed Points for");
    } else {
        script.keyPause();
    }
}

// Thirty names, enough for two races of fifteen without a repeat; race wraps its index at 30, so
// the two must change together.
const char* const kHorseNames[] = {
    "gallant fox", "war admiral", "whirlaway",        "count fleet",     "assault",
    "citation",    "secretariat", "seattle slew",     "affirmed",        "omaha",
    "sir barton",  "man o war",   "native dancer",    "swaps",           "kelso",
    "buckpasser",  "dr fager",    "forego",           "spectacular bid", "john henry",
    "alydar",      "ruffian",     "nashua",           "round table",     "tom fool",
    "bold ruler",  "damascus",    "arts and letters", "majestic prince", "riva ridge",
};

// Changes only the letters a to z; spaces stay as they are.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Adds one race from its number to the question about the next one. firstPath and firstName shift
// the two lists, so that races differ in interviews and names.
void race(Script& script, Cycle& cycle, int raceNumber, int distance, bool earlySpeedAsked,
          bool print, bool another, std::size_t firstPath, int firstName) {
    const std::vector<FormPath> paths = formPaths();
    script.ask("Race number being handicapped", std::to_string(raceNumber));
    script.ask("Length of the race being Handicapped", std::to_string(distance));
    std::string lastName;
    for (int h = 0; h < 15; ++h) {
        const std::size_t p = (firstPath + static_cast<std::size_t>(h)) % paths.size();
        const std::string name = kHorseNames[(firstName + h) % 30];
        lastName = upper(name);
        // Typing and rubbing out, for the echo figures.
        const std::size_t rubbed = 20 + static_cast<std::size_t>(h % 10);
        // The x's are all rubbed out again, so the answer is the name alone. Horse 0 gets 20 of
        // each and horse 14 gets 24; each x is a timed echo, while the rub-outs are only waited
        // for.
        script.ask("Name of Horse", std::string(rubbed, 'x') + std::string(rubbed, '\x7f') + name);
        const FormPath& path = paths[p];
        for (const FormAnswer& a : path.answers) script.ask(a.prompt, a.answer, a.context);
        addRecheck(script, path.recheck);
        if (path.verdictScreen) script.keyPause(path.verdictScreen);
        if (!path.dismissed) {
            // One, two or three rated races by turns; a dismissed horse uses up its turn without
            // moving the cycle.
            rateRaces(script, cycle, 1 + h % 3);
            earlySpeed(script, cycle, earlySpeedAsked);
        }
        script.ask("Do you want to rate another horse in today's race (y/n)", h < 14 ? "y" : "n");
    }
    // Results: the first key ends the first pause, Enter the second one.
    script.intoPause("Horse                 Points   Speed  Points  Rating", print ? "y" : "n");
    // Expects the last horse's name in capitals though it was typed in small letters, and even if
    // that horse was dismissed, as the fifteenth of the first race is.
    script.intoPause(lastName, "\r");
    script.ask("Do you want to handicap another race on today's card (y/n)", another ? "y" : "n");
}

Script cardOf(int races) {
    Script script;
    // Shared by all races: the first one rates 22 races, its three dismissed horses having none,
    // so the second starts with the table's third row, code 3.
    Cycle cycle;
    script.ask("Track where today's race is being run", "belmont park");
    script.ask("Today's date", "June 9, 1973");
    // The date without quotes is refused, so the question comes back and is answered in quotes;
    // the context makes sure that the refusal was shown.
    script.ask("Today's date", "\"June 9, 1973\"", "Redo from start");
    for (int r = 0; r < races; ++r) {
        const bool first = r % 2 == 0;
        // Even races are number 5 with distance code 4, early speed questions and a "y" at the
        // results; odd ones are number 8 with code 9, no such questions and an "n". Only the last
        // race declines another, so with no races at all the script would stop after the date.
        race(script, cycle, first ? 5 : 8, first ? 4 : 9, first, first, r + 1 < races,
             first ? 0 : 15, first ? 0 : 15);
    }
    return script;
}

}  // namespace

// Two races are the fewest that go through all twenty form paths and all thirty names.
Script dayCard() { return cardOf(2); }

// Paths and names repeat every two races, while the rated distances run on through the whole card.
Script longCard(int races) { return cardOf(races); }

}  // namespace bench
