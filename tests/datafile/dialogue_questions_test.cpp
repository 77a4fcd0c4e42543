// The proposer tells questions apart by their words: the questions that the
// program itself asks, as its journal names them, are told apart here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/questions.h"
#include "journal/answers_file.h"
#include "journal/journal.h"
#include "program/program.h"
#include "support/scripted.h"

namespace furlo::datafile {
namespace {

namespace fs = std::filesystem;

// Every line question of the dialogue, and the key waits between them.
struct Typed {
    const char* keys;
    Asked asked;
};

// Order matters here: row i holds both the keys for question i and the kind expected of it, so a
// row left out shifts every later comparison. A refused answer needs a further row for the
// question asked again, as "x" and then "1" do for the race number. A line answer ends in a
// newline, while a key wait takes a single space and is classed as Other.
const Typed kCard[] = {
    {" ", Asked::Other},  // the title
    {"pen\n", Asked::Track},
    {"aug 21\n", Asked::Date},
    {"x\n", Asked::RaceNumber},  // refused, and asked again
    {"1\n", Asked::RaceNumber},
    {"4\n", Asked::RaceDistance},
    {"a very long name of a horse\n", Asked::HorseName},
    {"y\n", Asked::Form1},
    {"1\n", Asked::Form4},
    {"2\n", Asked::Form5},
    {"n\n", Asked::Form8},
    {"n\n", Asked::Form11},
    {"n\n", Asked::Form12},
    {"n\n", Asked::Form13},
    {"n\n", Asked::Form14},
    {"y\n", Asked::Form15},
    {"n\n", Asked::Form16},
    {"y\n", Asked::Form17},
    {"n\n", Asked::Form18},
    {"y\n", Asked::Form19},
    {" ", Asked::Other},
    {"n\n", Asked::Form8},
    {"n\n", Asked::Form11},
    {"y\n", Asked::Form12},
    {"n\n", Asked::Form20},
    {"y\n", Asked::Form21},
    {"n\n", Asked::Form22},
    {"y\n", Asked::Form23},
    {" ", Asked::Other},
    {"12\n", Asked::RatedDistance},  // refused, and asked again
    {"8\n", Asked::RatedDistance},
    {"46.0\n", Asked::FirstTime},
    {"70.1\n", Asked::SecondTime},
    {"1\n", Asked::LengthsAt4},
    {"2\n", Asked::SecondLengths},
    {"y\n", Asked::AnotherRatedRace},
    {"11\n", Asked::RatedDistance},
    {"46.0\n", Asked::FirstTime},
    {"95.4\n", Asked::SecondTime},
    {"1\n", Asked::LengthsAt4},
    {"2\n", Asked::SecondLengths},
    {"y\n", Asked::AnotherRatedRace},
    {"2\n", Asked::RatedDistance},
    {"45.3\n", Asked::FirstTime},
    {"58.0\n", Asked::SecondTime},
    {"1\n", Asked::LengthsAt4},
    {"1\n", Asked::SecondLengths},
    {"n\n", Asked::AnotherRatedRace},
    {"n\n", Asked::EarlySpeedWithin2},
    {"y\n", Asked::EarlySpeedWithin5},
    {" ", Asked::Other},
    {"y\n", Asked::AnotherHorse},
    {"bravo\n", Asked::HorseName},
    {"n\n", Asked::Form1},
    {"y\n", Asked::Form2},
    {"n\n", Asked::Form3},
    {"2\n", Asked::Form4},
    {"1\n", Asked::Form5},
    {"y\n", Asked::Form6},
    {"y\n", Asked::Form7},
    {"y\n", Asked::Form8},
    {"y\n", Asked::Form9},
    {"n\n", Asked::Form10},
    {" ", Asked::Other},
    {"4\n", Asked::RatedDistance},
    {"46.0\n", Asked::FirstTime},
    {"70.1\n", Asked::SecondTime},
    {"0\n", Asked::LengthsAt4},
    {"10\n", Asked::SecondLengths},
    {"n\n", Asked::AnotherRatedRace},
    {"y\n", Asked::EarlySpeedWithin2},
    {" ", Asked::Other},
    {"n\n", Asked::AnotherHorse},
    {"n\n", Asked::Print},
    {"n\n", Asked::AnotherRace},
};

// Runs the program itself on a scripted terminal with a journal in a temporary directory, then
// reads the questions back from that journal and classifies them. The wording under test is
// therefore the program's own and not a copy kept here.
TEST(DialogueQuestions, EveryQuestionTheProgramAsksIsToldApart) {
    // The process id keeps test runs that overlap in time out of each other's directory.
    const fs::path dir =
        fs::temp_directory_path() / ("furlo-datafile-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left behind.
    fs::remove_all(dir);
    std::string keys;
    for (const Typed& typed : kCard) keys += typed.keys;
    furlo::testing::VirtualClock clock;
    furlo::testing::ScriptedTerminal terminal(clock);
    furlo::testing::RecordingPrinter printer;
    Journal journal(dir, std::chrono::system_clock::now());
    Program program(terminal, clock, printer, &journal);
    // All the keys are queued before run() starts, so only their order ties them to the questions.
    terminal.type(keys);
    EXPECT_EQ(program.run().status, kExitFarewell);
    const ReadAnswers read = readAnswersFile(journal.path().string());
    // The answers are in memory by now, so the directory can go before the assertion below, which
    // may leave the test early.
    fs::remove_all(dir);
    // Fatal on a mismatch, because the loop indexes kCard by question number and would read past
    // its end if there were more questions than rows.
    ASSERT_EQ(read.questions.size(), std::size(kCard));
    for (std::size_t i = 0; i < read.questions.size(); ++i) {
        SCOPED_TRACE(std::to_string(i + 1) + ": " + read.questions[i]);
        EXPECT_EQ(classify(read.questions[i]), kCard[i].asked);
    }
}

}  // namespace
}  // namespace furlo::datafile
