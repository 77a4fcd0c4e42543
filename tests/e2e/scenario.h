// What the whole-program scenarios share: the built furlomatic in a tmux
// session of 80 x 25 with its printer going to a temporary file, the texts it
// shows, and the steps most scenarios pass through on the way to what they test.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {

// Terminal colour numbers of the PC colours the program uses.
constexpr int kTermBlack = 0;
constexpr int kTermGreen = 2;           // PC 2
constexpr int kTermCyanBackground = 6;  // PC background 11 shows as 3, cyan
constexpr int kTermYellow = 11;         // PC 14
constexpr int kTermLightCyan = 14;      // PC 11
constexpr int kTermBrightWhite = 15;    // PC 15

std::string repeat(const std::string& piece, int n);
std::string readAll(const std::filesystem::path& path);
// The text as it stands on a row when it starts in `column` (1-based).
std::string atColumn(int column, const std::string& text);

// The notice on a terminal of cols x rows, too small for the program.
std::string tooSmallNotice(int cols, int rows);

inline const std::string kHeader1 = "╔" + repeat("═", 78) + "╗";
inline const std::string kHeader2 =
    "║" + repeat("░", 32) + "  Furlomatic  " + repeat("░", 32) + "║";
inline const std::string kHeader3 = "╚" + repeat("═", 78) + "╝";
inline const std::string kVersion2 =
    "║" + repeat("░", 32) + "  Version 1.4  " + repeat("░", 31) + "║";
inline const std::string kPressAnyKeyText = "Press any key when you are ready to continue...";
inline const std::string kHitAnyKey = "Hit any key to return to system";  // after *Break*

// The questions, as the program words them.
inline const std::string kTrackQuestion = "Track where today's race is being run?";
inline const std::string kDateQuestion = "Today's date?";
inline const std::string kRaceNumberQuestion = "Race number being handicapped?";
inline const std::string kRaceLengthQuestion = "Length of the race being Handicapped?";
inline const std::string kNameQuestion = "Name of Horse?";
inline const std::string kRatedDistanceQuestion =
    "Length of race for which Ability Speed is being computed?";
inline const std::string kFirstTimeQuestion = "Time after 4 furlongs (in seconds and fifths)?";
inline const std::string kAnotherRatedRace =
    "Do you want to rate another race for this horse (y/n)?";
// The last row of both early-speed questions.
inline const std::string kEarlySpeedCall =
    "call in at least half of the races shown in the past performances (y/n)?";
inline const std::string kAnotherHorse = "Do you want to rate another horse in today's race (y/n)?";
inline const std::string kPrintQuestion =
    "Do you want to print a hard copy of these results (y/n)?";
inline const std::string kAnotherRace =
    "Do you want to handicap another race on today's card (y/n)?";

// The six rows of the distance menu, each from column 20.
inline const std::vector<std::string> kDistanceMenu = {
    atColumn(20, "1>  4 1/2 furlongs        7>  1 mile"),
    atColumn(20, "2>  5 furlongs            8>  1 mile 70 yds."),
    atColumn(20, "3>  5 1/2 furlongs        9>  1 1/16 miles"),
    atColumn(20, "4>  6 furlongs           10>  1 1/8 miles"),
    atColumn(20, "5>  6 1/2 furlongs       11>  1 1/4 miles"),
    atColumn(20, "6>  7 furlongs           12>  1 1/2 miles"),
};
// Raced lately, dirt both times, every last-race test failed: dismissed.
inline const std::vector<std::string> kDismissingFormAnswers = {"y", "1", "1", "n", "n",
                                                                "n", "n", "n", "n", "n"};

// Rows 1-3 and 21-23 hold the strips; rows 4 and 20 are empty.
void expectFrame(const std::vector<std::string>& rows);
// Rows first, first + 1, ... hold `expected`, one text a row.
void expectRows(const std::vector<std::string>& rows, int first,
                const std::vector<std::string>& expected);

// Every wait here ends the test when it gives up (see WaitFailed).
class Scenario : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program again, with these settings added to its environment.
    void restartWith(const std::map<std::string, std::string>& env);

    void waitFor(const std::string& text,
                 std::source_location where = std::source_location::current());
    // Waits until the screen satisfies `done`; `what` names it in a failure.
    void waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                   const std::string& what,
                   std::source_location where = std::source_location::current());
    // Waits until row r reads exactly `text`.
    void waitForRow(int r, const std::string& text,
                    std::source_location where = std::source_location::current());
    // Waits until the prompt is asked at the cursor, then answers it. A prompt
    // still on the screen from before does not count.
    void answer(const std::string& prompt, const std::string& text,
                std::source_location where = std::source_location::current());
    // Types each answer followed by Enter, without waiting in between.
    void typeLines(const std::vector<std::string>& answers);
    // The program has ended, with this status.
    void expectExit(int status, std::source_location where = std::source_location::current());
    void throughTitle();
    void trackAndDate();
    // Race number and distance code.
    void raceStart(const std::string& number, const std::string& distance);
    // Waits for a key prompt, then presses a key.
    void pressAnyKey();
    // Names a horse and gives the dismissing answers, up to the verdict's key wait.
    void toTheDismissal(const std::string& name, const std::string& capitals);
    // A dismissed horse, on to the question whether another horse follows.
    void dismissedHorse(const std::string& name, const std::string& capitals);
    // Race 3 at six furlongs with one dismissed horse and no other: the
    // results table begins.
    void raceOfOneDismissedHorse(const std::string& name, const std::string& capitals);
    // Such a race, up to its print question.
    void toThePrintQuestion(const std::string& name, const std::string& capitals);
    // Names a horse and, once its introduction is up, types the form answers.
    void enterHorse(const std::string& name, const std::vector<std::string>& formAnswers);
    // One rated race: its distance code, then the two times and the two lengths.
    // Returns once the last answer is typed; the points follow after a pause.
    void rateRace(const std::string& code, const std::vector<std::string>& figures);

    std::string dir;
    std::filesystem::path paper;
    std::unique_ptr<TmuxSession> session;
};

}  // namespace furlo::e2e
