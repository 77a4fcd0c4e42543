/*
 * Recognises a question by a telling phrase in its wording. The text is first brought to single
 * blanks, then searched for the phrases of a fixed table in order, and the first one found
 * decides. Both propose and answered of the proposer depend on the result, so a prompt whose
 * wording changes without its phrase here turns into Other and gets neither a proposal nor a
 * change of state.
 */
#include "datafile/questions.h"

#include <array>
#include <string>
#include <utility>

namespace furlo::datafile {

// The search is exact, capitals included. Horse names appear in prompts in capitals, so a name
// cannot be mistaken for the mostly small-letter phrases.
Asked classify(std::string_view question) {
    // Rows of a paragraph are joined by one blank, but a name or a fit may
    // leave more: the words are compared with single blanks.
    std::string text;
    for (const char c : question) {
        // Leading blanks go and runs of blanks shrink to one: "Time  after 4 furlongs" still
        // matches its phrase. A phrase in the table must itself hold single blanks only.
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    // Most telling first: question 20's words hold question 18's.
    static constexpr std::array<std::pair<std::string_view, Asked>, 40> kWords = {{
        {"Track where today's race is being run", Asked::Track},
        {"Today's date", Asked::Date},
        {"Race number being handicapped", Asked::RaceNumber},
        {"Length of the race being Handicapped", Asked::RaceDistance},
        {"Name of Horse", Asked::HorseName},
        {"raced within the past 28 days", Asked::Form1},
        {"allowance horse (y/n)", Asked::Form2},
        {"per furlong or less) among them", Asked::Form3},
        {"surface for today's race", Asked::Form4},
        {"surface for this horse's last race", Asked::Form5},
        {"ever run on the turf before", Asked::Form6},
        {"in those previous turf races", Asked::Form7},
        {" win its last race (y/n)", Asked::Form8},
        {"Was the win by more than 3 lengths", Asked::Form9},
        {"ahead by more than 1 length at the first call", Asked::Form10},
        {"make a gain of 5", Asked::Form11},
        {" finish second in its last race", Asked::Form12},
        {"at any two calls of its last race", Asked::Form13},
        {"any two successive calls", Asked::Form14},
        {"at any point in its last race", Asked::Form15},
        {"at least 20% but less than 40%", Asked::Form16},
        {"make a gain of 3", Asked::Form17},
        {"from its last race by 40% or more", Asked::Form20},
        {"dropping in class from its last race (y/n)", Asked::Form18},
        {"prior to its last turf race", Asked::Form19},
        {"second-to-last race within 28 days of its last race", Asked::Form21},
        {"as far or farther behind the leader", Asked::Form22},
        {"run more than 1 length closer to the leader", Asked::Form23},
        {"Length of race for which Ability Speed is being computed", Asked::RatedDistance},
        {"Time after 4 furlongs", Asked::FirstTime},
        {"Time at end of race", Asked::SecondTime},
        {"Time after 6 furlongs", Asked::SecondTime},
        {"Time after a mile", Asked::SecondTime},
        {"Lengths behind leader after 4 furlongs", Asked::LengthsAt4},
        {"Lengths behind leader", Asked::SecondLengths},
        {"rate another race for this horse", Asked::AnotherRatedRace},
        {"within 2 lengths of the lead at the first call", Asked::EarlySpeedWithin2},
        {"within 5 lengths of the lead at the first call", Asked::EarlySpeedWithin5},
        {"rate another horse in today's race", Asked::AnotherHorse},
        {"handicap another race on today's card", Asked::AnotherRace},
    }};
    // Order matters where one phrase contains another: "Lengths behind leader after 4 furlongs"
    // has to stand before "Lengths behind leader". The array's size must equal its rows, because a
    // spare row would hold empty words, which are found in any text, and would return Other before
    // the test for Print.
    for (const auto& [words, asked] : kWords)
        if (text.find(words) != std::string::npos) return asked;
    if (text.find("print a hard copy of these results") != std::string::npos) return Asked::Print;
    return Asked::Other;
}

}  // namespace furlo::datafile
