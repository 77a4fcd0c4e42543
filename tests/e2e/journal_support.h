// What the tests of take-back, --resume and answers files share: cards as
// steps (a question and its answer), the same card as an answers file, runs
// of the program that keep their journals in a folder of the test's own, and
// screens captured whole (rows, cursor and colours) to be compared.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {

// One answer of a card: the question asked at the cursor (empty for a
// "Press any key" wait) and what is typed there, Enter after a line. `shows`,
// when set, is a text the screen must hold too, for a question whose words
// alone are also those of another.
struct Step {
    std::string prompt;
    std::string answer;
    std::string shows = {};
    bool keyWait() const { return prompt.empty(); }
};

Step keyWait();

// One race: a Big Win rated on one race, with early speed; printed, no other race.
std::vector<Step> oneRaceCard();
// The position of the print question in oneRaceCard().
std::size_t printStep();
// oneRaceCard's race printed, then a second race of one dismissed horse, printed.
std::vector<Step> twoRaceCard();

// A race of one dismissed horse at `track`, not printed, no other race.
std::vector<Step> shortCard(const std::string& track);
// The position of the first step asking `prompt`.
std::size_t stepAsking(const std::vector<Step>& steps, const std::string& prompt);

// Steps [from, to) as an answers file: a line an answer, a key wait an empty line.
std::string answersText(const std::vector<Step>& steps, std::size_t from = 0,
                        std::size_t to = static_cast<std::size_t>(-1));

// A key wait is being waited at: its text shown and the cursor where the wait puts it.
bool keyWaitAtCursor(const Pane& pane);
// The question is being asked with `typed` standing after it, the cursor at its end.
bool typedAtCursor(const Pane& pane, const std::string& prompt, const std::string& typed);

// Waits until the step's question is asked (or its key waited for).
void awaitStep(TmuxSession& s, const Step& step,
               std::source_location where = std::source_location::current());
// Types the step's answer.
void give(TmuxSession& s, const Step& step);
// Steps [from, to), each once it is asked.
void play(TmuxSession& s, const std::vector<Step>& steps, std::size_t from, std::size_t to,
          std::source_location where = std::source_location::current());

// The whole screen at one moment it stands still.
struct Shot {
    Pane pane;
    std::string escaped;
};
Shot capture(TmuxSession& s);
// Waits until the rows and the cursor are those of `shot`.
void awaitShot(TmuxSession& s, const Shot& shot, const std::string& what,
               std::source_location where = std::source_location::current());
// Rows, cursor and the colour of every cell the same.
void expectSameShot(const Shot& got, const Shot& want);

// Runs of the program with their journals in `state`, printing to `paper`,
// their standard error in files of the test's folder.
class JournalRuns : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // furlomatic with `args` in a tmux session; its stderr goes to `errName`
    // in the test's folder. `env` adds to or overrides the printer and the state.
    // `launcher`, a command that execs the rest of its arguments, runs it.
    std::unique_ptr<TmuxSession> start(const std::vector<std::string>& args,
                                       const std::string& errName,
                                       const std::map<std::string, std::string>& env = {},
                                       const std::vector<std::string>& launcher = {});
    std::string said(const std::string& errName) const;

    struct Finished {
        int status = -1;
        std::string out, err;
    };
    // furlomatic with no terminal at all: stdin from /dev/null, stdout and
    // stderr kept; the printer and the state as for start(). With `stdoutFd`,
    // standard output is that descriptor instead, and `out` stays empty.
    Finished runWithoutTerminal(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {},
                                int stdoutFd = -1);

    // The journals in a state folder (the test's own unless given), by name.
    std::vector<std::filesystem::path> journals() const;
    std::vector<std::filesystem::path> journalsIn(const std::filesystem::path& stateHome) const;
    // A file in the test's folder holding `text`.
    std::filesystem::path writeFile(const std::string& name, const std::string& text) const;

    std::filesystem::path dir, state, folder, paper;
};

// The terminal shows nothing of the program: rows blank, no alternate screen,
// the modes as they were.
void expectTerminalUntouched(TmuxSession& s);

// A journal's answers: its lines with the questions they name cut off.
std::string journalAnswers(const std::filesystem::path& journal);
// The single journal of a state folder, which must be finished; its answers.
std::string finishedJournal(const std::vector<std::filesystem::path>& journals);
bool isFinishedName(const std::string& name);
bool isUnfinishedName(const std::string& name);

inline const std::string kKeptLine =
    "furlomatic: the card is kept: furlomatic --resume takes it up again.\n";
inline const std::string kUnfinishedNotice =
    "An unfinished card is kept: furlomatic --resume takes it up again.";
inline const std::string kReportBanner = "*********  Furlomatic  ********";

// How many times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

}  // namespace furlo::e2e
