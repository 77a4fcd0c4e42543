/*
 * Plays scripted interviews against a PpProposer built on a small file of four horses. A step puts
 * a question to propose(), compares the answer proposed and, where given, its note, and then tells
 * answered() what was entered. The entered answer may differ from the proposal, and later
 * proposals follow what was entered, so the order of the steps matters. One long script is played
 * straight through and again after a restart. Shorter tests cover a full card, the side table of
 * past races and the sorting of questions by their words.
 */
#include "datafile/pp_proposer.h"

#include <gtest/gtest.h>

#include "datafile/questions.h"
#include "datafile/record_builder.h"

namespace furlo::datafile {
namespace {

using test::PastRaceSpec;
using test::RecordBuilder;

// Stands for no proposal at all, which is not the same as proposing an empty answer.
const std::optional<std::string> kNone;

// Fills in what the past races here have in common. positions and behind hold four calls each, the
// last being the finish; margins, fractions and the final time are left for the caller to set
// where a test needs them.
PastRaceSpec pastRace(std::string date, std::string yards, std::string surface,
                      std::vector<std::string> positions, std::vector<std::string> behind) {
    PastRaceSpec race;
    race.date = std::move(date);
    race.distance = std::move(yards);
    race.surface = std::move(surface);
    race.positions = std::move(positions);
    race.behind = std::move(behind);
    race.claimingPrice = "10000";
    return race;
}

// Race 1 of three horses, race 2 of one.
PpFile smallFile() {
    // ALPHA's newest race is on turf and the one before it on dirt, 14 days earlier. That pair is
    // what brings the interview to its second pass, where the questions about the last race are
    // answered from the dirt race.
    RecordBuilder alpha = RecordBuilder::horse("ALPHA", 1, 1);
    alpha.set(field::kDaysSinceLast, "21");
    // By the words of the questions, this race gains 1.75 lengths (5 to 3.25) and one horse (5th
    // to 4th) between the first two calls, 2.75 in all, so a gain of 3 is expected to be "n". It
    // is never more than 6 lengths behind, and its largest change between calls is 2, so staying
    // in contention is "y".
    PastRaceSpec pp1 =
        pastRace("20250731", "1830", "T", {"5", "4", "4", "5"}, {"5", "3.25", "4", "6"});
    // Times are in hundredths here but proposed in seconds and fifths. 47.08 is nearest to 47 and
    // no fifths, so "47.0"; 71.90 lies halfway between four and five fifths, goes up, and carries
    // to "72.0".
    pp1.fractions = {"23.00", "", "47.08", "", "71.90", "", "97.00"};
    pp1.finalTime = "101.55";
    PastRaceSpec pp2 = pastRace("20250717", "1320", "D", {"3", "2", "1", "1"}, {"2", "1", "", ""});
    // Where the horse leads, behind is left empty and the margin holds its lead instead: the
    // finish, 1st by 4, gives "won by 4", and 0 lengths behind at the end of the race.
    pp2.margins = {"", "", "1", "4"};
    pp2.fractions = {"22.40", "", "45.10", "", "", "", ""};
    pp2.finalTime = "71.10";
    // 1760 yards is a mile. The script reaches this race by typing code 7, ahead of the newer race
    // of code 4.
    PastRaceSpec pp3 =
        pastRace("20250620", "1760", "D", {"2", "2", "2", "2"}, {"1", "1", "1", "1"});
    pp3.fractions = {"23.20", "", "46.90", "", "71.00", "", ""};
    pp3.finalTime = "96.80";
    alpha.past(0, pp1).past(1, pp2).past(2, pp3);
    RecordBuilder bravo = RecordBuilder::horse("BRAVO", 1, 2);
    // The script never enters BRAVO while race 1 is being handicapped, so BRAVO goes on being the
    // next name proposed there.
    bravo.set(field::kDaysSinceLast, "40")
        .past(0, pastRace("20250712", "1320", "D", {"6", "6", "6", "6"}, {"9", "9", "9", "9"}));
    // CHARLIE has no past races. The question about the last 28 days can still be answered "n",
    // but a distance to rate cannot be proposed.
    RecordBuilder charlie = RecordBuilder::horse("CHARLIE", 1, 3);
    RecordBuilder delta = RecordBuilder::horse("DELTA", 2, 1);
    // At 220 yards to the furlong, 1650 yards is 7.5 furlongs, a distance without a code, so the
    // length of race 2 gets no proposal.
    delta.set(field::kDistance, "1650");
    return test::ppFileOf({alpha, bravo, charlie, delta});
}

// One question as the screen names it, the proposal it should get, and the
// answer then entered.
struct Step {
    std::string question;
    std::optional<std::string> proposed;
    std::string entered;
    std::string note = {};  // checked where given
};

// Proposes first and answers afterwards, as in a real run, and hands on the entered text and not
// the proposed one. The proposer is taken by reference and keeps its state, so a test can play a
// script in several pieces.
void play(PpProposer& proposer, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n) + ": " + step.question);
        const Proposal proposal = proposer.propose(step.question);
        // The note is printed on a mismatch because it tells what the proposal was based on.
        EXPECT_EQ(proposal.answer, step.proposed) << proposal.note;
        // Checked for every step, also for those that leave their own note unchecked.
        EXPECT_LE(proposal.note.size(), 80u);
        if (!step.note.empty()) {
            EXPECT_EQ(proposal.note, step.note);
        }
        proposer.answered(step.question, step.entered);
    }
}

const std::string kTrack = "Track where today's race is being run?";
const std::string kDate = "Today's date?";
const std::string kRaceNumber = "Race number being handicapped?";
const std::string kRaceLength = "Length of the race being Handicapped?";
const std::string kName = "Name of Horse?";
const std::string kRaced = "Has this horse raced within the past 28 days (y/n)?";
// The horse's name is part of this question's wording, so the constant fits only the step in which
// CHARLIE is the horse in progress.
const std::string kStakes = "Is CHARLIE a stakes horse or a high-priced allowance horse (y/n)?";
const std::string kToday = "Is the surface for today's race (1) dirt or (2) turf?";
const std::string kLast = "Was the surface for this horse's last race (1) dirt or (2) turf?";
const std::string kRatedLength = "Length of race for which Ability Speed is being computed?";
const std::string kTime4 = "Time after 4 furlongs (in seconds and fifths)?";
const std::string kLengths4 = "Lengths behind leader after 4 furlongs?";
const std::string kRateAnother = "Do you want to rate another race for this horse (y/n)?";
const std::string kAnotherHorse = "Do you want to rate another horse in today's race (y/n)?";
const std::string kAnotherRace = "Do you want to handicap another race on today's card (y/n)?";
const std::string kPrint = "Do you want to print a hard copy of these results (y/n)?";

// Puts a horse's name into a question. The blanks around the name belong to the two pieces.
std::string q(const char* before, const std::string& name, const char* after) {
    return before + name + after;
}

// The questions about ALPHA, in order, with some answers that depart from the proposals. In the
// rated races, code 8 takes PP1; 1 is refused, so 4 is proposed again; 7 takes PP3 out of turn;
// and 3.5 is read as 4 and takes PP2. The lengths after 4 furlongs come from the first call in PP1
// (5) but from the second in PP2 (1). PP2 and PP3 were within 2 lengths at the first call, which
// is 2 of 3 and so at least half.
std::vector<Step> alphaInterview() {
    const std::string a = "ALPHA";
    return {
        {kRaced, "y", "y", "21 days since the last race"},
        {kToday, "1", "1"},
        {kLast, "2", "2", "PP1 Jul 31 PEN 1m70y T: surface T (turf)"},
        {q("Did ", a, " win its last race (y/n)?"), "n", "n",
         "PP1 Jul 31 PEN 1m70y T: finish 5th by 6"},
        {q("Did ", a,
           ", in its last race, make a gain of 5 (horses passed, or lengths gained on "
           "the leader, or a combination of the two) at the end of which it was less "
           "than 6 lengths behind the leader (y/n)?"),
         "n", "n"},
        {q("Did ", a, " finish second in its last race (y/n)?"), "n", "n"},
        {q("Was ", a,
           " less than 3 lengths behind the leader at any two calls of its last race (y/n)?"),
         "n", "n"},
        {q("Did ", a,
           ", in its last race, keep within 6 lengths of the leader at all times (and "
           "thus stay in contention) while never gaining or losing more than 2 lengths "
           "between any two successive calls (y/n)?"),
         "y", "n"},  // typed over
        {q("Was ", a,
           " less than 3 lengths behind the leader at any point in its last race (y/n)?"),
         "n", "n"},
        {q("Did ", a,
           ", in its last race, make a gain of 3 (horses passed, or lengths gained on "
           "the leader, or a combination of the two) at the end of which it was less "
           "than 6 lengths behind the leader (y/n)?"),
         "n", "n"},
        {q("Did ", a, " have a race on dirt within 28 days prior to its last turf race (y/n)?"),
         "y", "y", "PP2 Jul 17 PEN 6f D: dirt, 14 days before PP1"},
        // The second pass reads PP2 for the last race.
        {q("Did ", a, " win its last race (y/n)?"), "y", "y", "PP2 Jul 17 PEN 6f D: won by 4"},
        {"Was the win by more than 3 lengths (y/n)?", "y", "y"},
        {q("Was ", a, " ahead by more than 1 length at the first call (y/n)?"), "n", "n",
         "PP2 Jul 17 PEN 6f D: 1st call 3rd by 2"},
        // Rated races: PP1 first, then a code typed takes PP3.
        {kRatedLength, "8", "8", "PP1 Jul 31 PEN 1m70y T (code 8)"},
        {kTime4, "47.0", "47.0",
         "PP1 Jul 31 PEN 1m70y T: leader at 4f 47.08 = 47.0 (nearest fifth)"},
        {"Time after 6 furlongs (in seconds and fifths)?", "72.0", "72.0"},
        {kLengths4, "5", "5", "PP1 Jul 31 PEN 1m70y T: 1st call 5th by 5"},
        {"Lengths behind leader after 6 furlongs?", "3.25", "3.25"},
        {kRateAnother, "y", "y"},
        {kRatedLength, "4", "1"},  // refused by the dialogue and asked again
        {kRatedLength, "4", "7"},
        {kTime4, "47.0", "47.0"},  // 46.90: five fifths carried
        {"Time after 6 furlongs (in seconds and fifths)?", "71.0", "71.0"},
        {kRateAnother, "y", "y"},
        {kRatedLength, "4", "3.5"},  // read as 4, the even neighbour
        {kTime4, "45.1", "45.1"},
        {"Time at end of race (in seconds and fifths)?", "71.1", "71.1"},
        {kLengths4, "1", "1"},
        {"Lengths behind leader at end of race?", "0", "0"},
        {kRateAnother, "n", "n", "the three newest races with a code from 2 to 11 are rated"},
        {q("Has ", a,
           " been within 2 lengths of the lead at the first call in at least half of "
           "the races shown in the past performances (y/n)?"),
         "y", "y", "within 2 at the 1st call in 2 of 3 past races"},
    };
}

// Joins the opening questions, ALPHA's interview and the rest of the run into one list, so that
// two tests can play the very same steps.
std::vector<Step> wholeRun() {
    std::vector<Step> steps = {
        {kTrack, "PEN", "PEN", "the file's track: PEN"},
        {kDate, "August 21 2025", "August 21 2025"},
        {kRaceNumber, "1", "1"},
        {kRaceLength, "4", "4", "race 1: 1320 yards = 6f"},
        {kName, "ALPHA", "ALPHA", "race 1: horse 1 of 3 in post order, post 1"},
    };
    for (const Step& step : alphaInterview()) steps.push_back(step);
    // Goes through the entries that the file cannot match: a horse without past races, a name that
    // is not in the race, an empty name, and a race that is not in the file. The unknown names use
    // up no horse, so BRAVO is still proposed after them. The byte \xAB is the one-half sign in
    // code page 437, and its literal is split because the f after it would be read as a hex digit.
    const std::vector<Step> rest = {
        {kAnotherHorse, "y", "y", "2 horses of race 1 not yet entered"},
        // A name typed in other case and blanks takes that horse.
        {kName, "BRAVO", " \"charlie\""},
        {kRaced, "n", "n", "no past race in the file"},
        {kStakes, kNone, "n"},
        {kRatedLength, kNone, "4", "no past race in the file: your judgement"},
        {kTime4, kNone, "46.0",
         "no past race of code 4 left to rate: no proposals for this rated race"},
        {kRateAnother, "n", "n"},
        {kAnotherHorse, "y", "y", "1 horses of race 1 not yet entered"},
        // A name not of the race has no proposals.
        {kName, "BRAVO", "ZULU"},
        {kRaced, kNone, "y", "ZULU is not a horse of race 1 in the file: no proposals for it"},
        {kAnotherHorse, "y", "y"},
        {kName, "BRAVO", ""},
        {kRaced, kNone, "y",
         "an empty name is not a horse of race 1 in the file: no proposals for it"},
        {kAnotherHorse, "y", "n"},
        {kPrint, kNone, "n", "your judgement: the file has nothing to say of it"},
        {kAnotherRace, "y", "y", "race 2 is not yet handicapped"},
        // A race number not in the file.
        {kRaceNumber, "2", "7"},
        {kRaceLength, kNone, "4", "race 7 is not in the file: no proposals for it"},
        {kName, kNone, "BRAVO"},
        {kRaced, kNone, "y"},
        {kAnotherRace, "y", "y"},
        {kRaceNumber, "2", "2"},
        {kRaceLength, kNone, "6",
         "race 2: 1650 yards = 7\xAB"
         "f, which has no code: your judgement"},
        {kName, "DELTA", "DELTA"},
        {kAnotherHorse, "n", "n"},
        {kAnotherRace, "n", "n", "every race of the file is handicapped"},
    };
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

TEST(PpProposer, FollowsAWholeRunThroughItsQuestionsAndAnswers) {
    PpProposer proposer(smallFile());
    play(proposer, wholeRun());
}

TEST(PpProposer, ARestartHearsTheRunAgainAndProposesTheSame) {
    PpProposer proposer(smallFile());
    const std::vector<Step> steps = wholeRun();
    // Thirty steps are the five opening ones and 25 of ALPHA's, which stops with PP1 and PP3 rated
    // and PP2 still to come. The restart thus finds a horse half done.
    play(proposer, std::vector<Step>(steps.begin(), steps.begin() + 30));
    // Has to forget the entered horses and the rated races. If ALPHA still counted as entered, the
    // script's first name step would be offered another horse.
    proposer.restart();
    play(proposer, steps);
}

// The race has 16 horses, so one is still to be entered after the 15th, and yet the expected
// proposal turns to "n": the full card decides and not the horses left over.
TEST(PpProposer, AnotherHorseIsNoOnceTheCardIsFull) {
    std::vector<RecordBuilder> horses;
    for (int post = 1; post <= 16; ++post)
        horses.push_back(RecordBuilder::horse("HORSE " + std::to_string(post), 3, post));
    PpProposer proposer(test::ppFileOf(horses));
    // The race comes first, because the names proposed next are those of the race entered.
    play(proposer, {{kRaceNumber, "3", "3"}});
    for (int post = 1; post <= 15; ++post) {
        // play() numbers its steps anew on each call, so the post position is what tells the
        // rounds apart in a failure.
        SCOPED_TRACE(post);
        const std::string name = "HORSE " + std::to_string(post);
        play(proposer, {{kName, name, name}});
        play(proposer, {{kAnotherHorse, post < 15 ? "y" : "n", "y"}});
    }
}

TEST(PpProposer, TheSideTableShowsThePastRacesAndMarksWhatIsProposed) {
    PpProposer proposer(smallFile());
    EXPECT_TRUE(proposer.sideTable().empty()) << "no horse in progress";
    play(proposer, {{kRaceNumber, "1", "1"}, {kName, "ALPHA", "ALPHA"}});
    // Entering code 8 picks PP1 as the race being rated, which the table then shows as current.
    play(proposer, {{kRatedLength, "8", "8"}});
    // Called for its effect only: the question is left unanswered, so the table marks what is on
    // offer for it.
    proposer.propose(kTime4);
    const std::vector<TableRow> rows = proposer.sideTable();
    // Fatal on a mismatch, since the checks below index the rows directly.
    ASSERT_EQ(rows.size(), 5u);  // the horse, the headings, three past races
    EXPECT_EQ(rows[0].text.substr(0, 5), "ALPHA");
    EXPECT_NE(rows[1].text.find("1st call"), std::string::npos);
    EXPECT_NE(rows[1].text.find("4f"), std::string::npos);
    EXPECT_EQ(rows[1].text.find("3f"), std::string::npos) << "no race of the horse has a 3f time";
    // Turns a row's marked spans, which are offsets and lengths within its text, into the strings
    // they cover, so that a failure shows words and not numbers.
    const auto markedText = [&](const TableRow& row) {
        std::vector<std::string> texts;
        for (const TableSpan& span : row.marked)
            texts.push_back(row.text.substr(static_cast<std::size_t>(span.first),
                                            static_cast<std::size_t>(span.length)));
        return texts;
    };
    EXPECT_TRUE(rows[2].current);
    EXPECT_FALSE(rows[3].current);
    // The marked text shows the file's time beside the proposed one in fifths.
    EXPECT_EQ(markedText(rows[2]), std::vector<std::string>{"47.08=47.0"});
    EXPECT_TRUE(rows[3].marked.empty());
    EXPECT_NE(rows[2].text.find("Jul 31 25 PEN 1m70y"), std::string::npos) << rows[2].text;
    // A call is shown as position/lengths behind, so 5th by 5 reads 5/5. A leader gets a plus sign
    // and its margin, as in 1/+4.
    EXPECT_NE(rows[2].text.find("5/5"), std::string::npos) << rows[2].text;
    EXPECT_NE(rows[3].text.find("1/+4"), std::string::npos)
        << "the leader's margin: " << rows[3].text;
    // The lengths proposed next are the first call's, marked with its position.
    proposer.propose(kLengths4);
    // The table is fetched again, because the rows taken earlier do not follow a new proposal. Two
    // separate spans are expected, one for the position and one for the lengths.
    EXPECT_EQ(markedText(proposer.sideTable()[2]), (std::vector<std::string>{"5", "5"}));
}

// The wordings are picked for being close to one another: questions on a drop in class that differ
// only in their last words, a prompt with "Redo from start" before it, extra blanks, and a horse
// whose name holds the words of the print question. A wait for a key matches none of the questions
// and has to come out as Other.
TEST(PpProposer, QuestionsAreToldApartByTheirWords) {
    const struct {
        std::string question;
        Asked asked;
    } cases[] = {
        {kTrack, Asked::Track},
        {kRaceLength, Asked::RaceDistance},
        {"Redo from start Race number being handicapped?", Asked::RaceNumber},
        {"Has this horse had four recent workouts, reasonably evenly spaced, with at least one "
         "that was fairly fast (12 seconds per furlong or less) among them (y/n)?",
         Asked::Form3},
        {"Did this horse show good form (20% wins, or 33% wins + places) in those previous turf "
         "races (y/n)?",
         Asked::Form7},
        {"Has this horse ever run on the turf before (y/n)?", Asked::Form6},
        {"Is A VERY LONG NAME dropping in class by at least 20% but less than 40% from its last "
         "race (y/n)?",
         Asked::Form16},
        {"Is X dropping in class from its last race (y/n)?", Asked::Form18},
        {"Is X dropping in class from its last race by 40% or more (y/n)?", Asked::Form20},
        {"Was X's second-to-last race within 28 days of its last race (y/n)?", Asked::Form21},
        {"Specifically, was this horse as far or farther behind the leader at the first call of "
         "its last race than it was at the first call in the race before that, AND did it also "
         "finish its last race more than one length farther behind than in the race before that "
         "(y/n)?",
         Asked::Form22},
        {"Specifically, did it run more than 1 length closer to the leader (and within 6 lengths "
         "of the leader) at at least three consecutive calls in its last race than it did at the "
         "corresponding calls in the race before that (y/n)?",
         Asked::Form23},
        {"Was   X ahead by more than 1 length at the first call (y/n)?", Asked::Form10},
        {"Time after a mile (in seconds and fifths)?", Asked::SecondTime},
        {"Lengths behind leader after a mile?", Asked::SecondLengths},
        {"Has X been within 5 lengths of the lead at the first call in at least half of the "
         "races shown in the past performances (y/n)?",
         Asked::EarlySpeedWithin5},
        {kPrint, Asked::Print},
        {"Did PRINT A HARD COPY win its last race (y/n)?", Asked::Form8},
        {"Press any key when you are ready to continue...", Asked::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        EXPECT_EQ(classify(c.question), c.asked);
    }
}

}  // namespace
}  // namespace furlo::datafile
