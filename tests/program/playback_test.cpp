// A file is checked by playing it with no screen before anything of it is
// shown, printed or taken up: each line that names its question must answer
// the question the program asks there.
#include "program/playback.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "journal/answers_file.h"
#include "journal/journal.h"
#include "program/program.h"
#include "support/scripted.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;

// A card typed at the scripted terminal with a journal; the journal read back.
ReadAnswers typedCard(const std::string& keys, std::string_view titleNotice = {}) {
    const fs::path dir =
        fs::temp_directory_path() / ("furlo-playback-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    testing::VirtualClock clock;
    testing::ScriptedTerminal terminal(clock);
    testing::RecordingPrinter printer;
    Journal journal(dir, std::chrono::system_clock::now());
    Program program(terminal, clock, printer, &journal);
    terminal.type(keys);
    EXPECT_EQ(program.run(titleNotice).status, kExitFarewell);
    ReadAnswers read = readAnswersFile(journal.path().string());
    fs::remove_all(dir);
    return read;
}

// Two races: the first of three horses, two rated on two races each and
// printed; the second of one horse, dismissed, not printed.
const std::string kCard =
    " saratoga\n\"aug 1, 1990\"\n3\n4\nh0\nn\nN\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn"
    "\ny\n y\nh1\ny\n2\n1\nn\n4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n y\nh2\nno\n"
    "1\n1\nY\nn\ny\ny\n 4\n46.0\n70.1\n0\n10\ny\n2\n46.0\n58.0\n1\n2.5\nn\ny\n n\ny\ny\n8\n9\nsolo"
    "\ny\n1\n1\nn\nn\nn\nn\nn\nn\nn\n n\nn\nn\n";

TEST(Playback, AFileAsTheProgramKeptItPlaysToItsFarewell) {
    const ReadAnswers card = typedCard(kCard);
    ASSERT_EQ(card.error, "");
    const Playback played = playWithNoScreen(card, "card.txt");
    EXPECT_EQ(played.end.status, kExitFarewell) << played.end.reason;
    {
        // Every line of the file was played, none left after the farewell.
        testing::VirtualClock clock;
        testing::ScriptedTerminal terminal(clock);
        testing::RecordingPrinter printer;
        Program program(terminal, clock, printer);
        program.session().play(card.lines, "card.txt", true, card.questions);
        EXPECT_EQ(program.run().status, kExitFarewell);
        EXPECT_EQ(program.session().entries().size(), card.lines.size());
        EXPECT_EQ(program.session().firstUnplayedLine(), 0);
    }
    ASSERT_EQ(played.completedRaces.size(), 2u);
    EXPECT_EQ(played.completedRaces[0].raceNumber, 3);
    EXPECT_EQ(played.completedRaces[0].horseCount, 3);
    EXPECT_EQ(played.completedRaces[1].raceNumber, 8);
    EXPECT_EQ(played.completedRaces[1].horseCount, 1);
    EXPECT_TRUE(played.refusals.empty());
}

// What the title says under its key prompt depends on the state folder, not
// on the card: the title's wait is named by its own line all the same.
TEST(Playback, AJournalKeptUnderTheTitlesNoticePlaysWithoutIt) {
    const ReadAnswers card = typedCard(kCard, unfinishedCardNotice("furlomatic --resume"));
    ASSERT_FALSE(card.questions.empty());
    EXPECT_EQ(card.questions[0], "Press any key when you are ready to continue...");
    EXPECT_EQ(playWithNoScreen(card, "card.txt").end.status, kExitFarewell);
}

TEST(Playback, ALineOutOfStepStopsTheFileNamingBothQuestions) {
    const ReadAnswers card = typedCard(kCard);
    ASSERT_EQ(card.questions[6], "Has this horse raced within the past 28 days (y/n)?");
    {
        SCOPED_TRACE("a line deleted");
        ReadAnswers cut = card;
        cut.lines.erase(cut.lines.begin() + 6);
        cut.questions.erase(cut.questions.begin() + 6);
        const Playback played = playWithNoScreen(cut, "card.txt");
        EXPECT_EQ(played.end.status, kExitUsage);
        EXPECT_EQ(played.end.reason, "furlomatic: card.txt:7: this line answers \"" +
                                         card.questions[7] + "\", but the program asks \"" +
                                         card.questions[6] + "\"");
    }
    {
        SCOPED_TRACE("an answer edited into another branch");
        ReadAnswers edited = card;
        edited.lines[6] = "y";  // raced lately: the surface questions follow, not the layoff's
        const Playback played = playWithNoScreen(edited, "card.txt");
        EXPECT_EQ(played.end.status, kExitUsage);
        EXPECT_EQ(played.end.reason.rfind("furlomatic: card.txt:8: this line answers \"" +
                                              card.questions[7] + "\", but the program asks \"",
                                          0),
                  0u)
            << played.end.reason;
        EXPECT_TRUE(played.completedRaces.empty());
    }
}

TEST(Playback, AJournalOfAnEarlierVersionHasNoQuestionsAndPlaysAsBefore) {
    ReadAnswers old = typedCard(kCard);
    for (std::string& question : old.questions) question.clear();
    const Playback played = playWithNoScreen(old, "old.txt");
    EXPECT_EQ(played.end.status, kExitFarewell);
    EXPECT_EQ(played.completedRaces.size(), 2u);
    old.questions.clear();  // a file read without a question on any line
    EXPECT_EQ(playWithNoScreen(old, "old.txt").end.status, kExitFarewell);
}

TEST(Playback, ALineTheDialogueRefusesIsNamedAndPlayGoesOn) {
    ReadAnswers card = typedCard(kCard);
    // Before the race number (line 4): a word, then a number too large.
    card.lines.insert(card.lines.begin() + 3, {"five", "99999"});
    card.questions.insert(card.questions.begin() + 3, 2, "");
    const Playback played = playWithNoScreen(card, "card.txt");
    EXPECT_EQ(played.end.status, kExitFarewell) << played.end.reason;
    EXPECT_EQ(played.refusals,
              (std::vector<std::string>{
                  "card.txt:4: \"five\" was refused (Redo from start) and asked again",
                  "card.txt:5: \"99999\" was refused (Overflow) and asked again"}));
}

}  // namespace
}  // namespace furlo
