// The prompt: the line editor and the questions asked with it, "Redo from
// start" and "Overflow", key waits, pauses, and the stops that wait for a
// last key; and the naming of a question, as the journal keeps it. It keeps
// the type-ahead; every answer goes through the entries seam, which may hand
// one back instead of asking. Escape leaves it as TakeBack.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "console/clock.h"
#include "console/display.h"
#include "console/entries.h"
#include "console/key.h"
#include "console/screen_writer.h"
#include "console/terminal.h"

namespace furlo {

class Prompt {
public:
    // `display` is the console's: the prompt keeps what is waited for, the
    // question, the beeps and refusals in it, and shows it.
    Prompt(ScreenWriter& writer, Display& display, Terminal& terminal, Clock& clock,
           Entries* entries)
        : writer_(writer), display_(display), terminal_(terminal), clock_(clock),
          entries_(entries) {}

    // A fresh screen: no answer stands on it.
    void restart() { answered_ = 0; }

    std::string askText(std::string_view prompt);
    std::int16_t askInteger(std::string_view prompt);
    float askNumber(std::string_view prompt, NumberReader read);
    bool askYesNo(std::string_view prompt, char letter1, char letter2);

    void waitForKey();
    void pause(int seconds);
    // Shows the display, the screen model as it stands in it; the beeps and
    // refusals in it are then past.
    void show();

    [[noreturn]] void endProgram();
    [[noreturn]] void stopWithError(std::string_view message);

private:
    // `refusal`: why the answer before was refused, when this asks again.
    std::string promptAndRead(std::string_view prompt, std::string_view refusal);
    std::string readLine(std::string typed);
    // Says so on the screen; what it said, for the question asked again.
    std::string_view refuse(AnswerError error);
    // The cursor has just gone on from the row an answer (or a refusal) ended on.
    void markAnswered();
    // The question being asked, as the journal names it: a prompt's whole
    // paragraph, or the line a key wait was announced with.
    std::string questionText(EntryKind kind) const;
    Question question(EntryKind kind, std::string_view refusal) const;
    // The user is asked: the display says what is awaited and of which question.
    void asking(Waiting what, const Question& question);
    // A wait with no question: the last answer stands, the display says so.
    void waitingWithNoQuestion(Waiting what);
    void beep();
    Key nextKey();
    void drainTerminal();
    void discardTypeAhead();
    // Escape at a question: the one way out of the prompt when an answer is
    // taken back; a beep when there is none.
    void escape();
    [[noreturn]] void breakProgram();
    [[noreturn]] void hitAnyKeyAndStop();

    ScreenWriter& writer_;
    Display& display_;
    Terminal& terminal_;
    Clock& clock_;
    Entries* entries_;
    std::deque<Key> typeAhead_;
    unsigned answered_ = 0;  // a mark on the row the last answer ended on
    // The answer being read was typed by the user, not handed back: only its
    // refusal is said.
    bool typed_ = true;
};

}  // namespace furlo
