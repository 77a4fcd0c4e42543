// What the whole-program scenarios share: the built furlomatic in a tmux
// session of 80 x 25 with its printer going to a temporary file, and the
// steps most scenarios pass through on the way to what they test.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/tmux_harness.h"

namespace furlo::e2e {

// Terminal colour numbers of the PC colours the program uses.
constexpr int kTermBlack = 0;
constexpr int kTermGreen = 2;           // PC 2
constexpr int kTermCyanBackground = 6;  // PC background 11 shows as 3, cyan
constexpr int kTermYellow = 11;         // PC 14
constexpr int kTermLightCyan = 14;      // PC 11
constexpr int kTermBrightWhite = 15;    // PC 15

extern const std::string kHeader1;
extern const std::string kHeader2;
extern const std::string kHeader3;
extern const std::string kVersion2;
extern const std::string kPressAnyKeyText;

// Rows numbered for a failure message.
std::string joined(const std::vector<std::string>& rows);
// Row r (1-based), or empty past the pane's end.
std::string row(const std::vector<std::string>& rows, int r);
std::string repeat(const std::string& piece, int n);
std::string readAll(const std::filesystem::path& path);
// The text as it stands on a row when it starts in `column` (1-based).
std::string atColumn(int column, const std::string& text);
// Rows 1-3 and 21-23 hold the strips; rows 4 and 20 are empty.
void expectFrame(const std::vector<std::string>& rows);
// Rows first, first + 1, ... hold `expected`, one text a row.
void expectRows(const std::vector<std::string>& rows, int first,
                const std::vector<std::string>& expected);

// CPU time the process has used, in clock ticks; nothing once it is gone.
std::optional<long> cpuTicks(int pid);
// A process that waits must not spin: a busy loop would use the whole second
// (100 ticks). A loose bound, not a speed.
void expectIdleForASecond(int pid);
// The program gave the terminal back as it found it, cursor shown.
void expectTerminalRestored(TmuxSession& s);

class Scenario : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program again, with these settings added to its environment.
    void restartWith(const std::map<std::string, std::string>& env);

    void waitFor(const std::string& text);
    // Waits until the screen satisfies `done`; `what` names it in a failure.
    void waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                   const std::string& what);
    // Waits until row r reads exactly `text`.
    void waitForRow(int r, const std::string& text);
    // Waits for the prompt, then answers it.
    void answer(const std::string& prompt, const std::string& text);
    // Types each answer followed by Enter, without waiting in between.
    void typeLines(const std::vector<std::string>& answers);
    void throughTitle();
    void trackAndDate();
    // Race number and distance code.
    void raceStart(const std::string& number, const std::string& distance);
    // Waits for a key prompt, then presses a key.
    void pressAnyKey();
    // Raced lately, dirt both times, every last-race test failed: dismissed.
    void dismissedHorse(const std::string& name, const std::string& capitals);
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
