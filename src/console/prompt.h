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
#include "console/notes.h"
#include "console/proposer.h"
#include "console/screen_writer.h"
#include "console/terminal.h"

namespace furlo {

class Prompt {
public:
    // `display` is the console's: the prompt keeps what is waited for, the
    // question, the beeps and refusals in it, and shows it.
    Prompt(ScreenWriter& writer, Display& display, Terminal& terminal, Clock& clock,
           Entries* entries)
        : writer_(writer),
          display_(display),
          terminal_(terminal),
          clock_(clock),
          entries_(entries) {}

    // A fresh screen: no answer stands on it.
    void restart() {
        answered_ = 0;
        lastQuestion_.clear();
        forgetNotes();
        if (proposer_ != nullptr) proposer_->restart();
    }
    // Proposes answers from now on; none by default.
    void propose(Proposer* proposer) { proposer_ = proposer; }

    std::string askText(std::string_view prompt);
    std::int16_t askInteger(std::string_view prompt);
    float askNumber(std::string_view prompt, NumberReader read, AnswerNoter noter = nullptr);
    bool askYesNo(std::string_view prompt, char letter1, char letter2);

    // The program's own notes on answers and questions (on by default); the
    // proposer's notes stand either way.
    void notes(bool on) { notesOn_ = on; }
    // A note about the question asked next (a line or a key wait).
    void hint(std::string_view text);
    // A note about the answer just given, for the next question; the first
    // one given stands.
    void noteAnswer(std::string_view text);
    // A note about a report the printer failed: it takes the place of any
    // about the answer that asked for it, which the failure takes back.
    void notePrintFailed(std::string_view text);
    // The answer given to a question testing the two letters, when it will
    // not count as it most likely was meant.
    void noteYesNo(std::string_view answer, char letter1, char letter2);

    void waitForKey();
    void pause(int seconds);
    // Shows the display, the screen model as it stands in it; the beeps and
    // refusals in it are then past.
    void show() { show(writer_.screen()); }

    [[noreturn]] void endProgram();
    [[noreturn]] void stopWithError(std::string_view message);

private:
    // `refusal`: why the answer before was refused, when this asks again.
    std::string promptAndRead(std::string_view prompt, std::string_view refusal);
    // `proposed`: an answer standing in the answer's place, not yet typed.
    std::string readLine(std::string typed, std::optional<std::string> proposed = {});
    // The question a proposer hears: a question asked again after a refusal
    // keeps the name it was first asked by.
    std::string proposerQuestion(const Question& asked);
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
    // Shows the display with this screen in it: the model, or a read-back's view.
    void show(const Screen& screen);
    // The note the question shows: the refusal's, else the one about the answer
    // before (the proposer's, else the hint, waiting for the next key), else
    // the proposer's, else the hint. Those it uses are spent.
    void showNote(std::string_view proposerNote);
    // A key came: a note waiting for it replaces the one shown.
    void noteAfterKey();
    // The answer is taken: a note of the program's own about it, or about its
    // question, has said its piece and goes (a proposer's stays as it was).
    void answerTaken();
    // The answer comes without asking: what was noted for the question is spent.
    void passNotes();
    void forgetNotes();
    // The note of an answer refused, standing until an answer is taken.
    void noteRefusal(AnswerKind kind, AnswerError error, std::string_view line);
    void beep();
    Key nextKey();
    // Page Up or Page Down at a line question: the question area's earlier
    // lines until a key returns to the screen as it stands; that key is put
    // back first in the type-ahead, to be taken as usual (Page Down at the
    // bottom only returns). Nothing typed, kept or entered changes.
    void readBack(Key key);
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
    Proposer* proposer_ = nullptr;
    std::string lastQuestion_;
    // The answer being read was typed by the user, not handed back: only its
    // refusal is said.
    bool typed_ = true;
    bool notesOn_ = true;
    std::string answerNote_;   // about the answer just given
    std::string refusalNote_;  // why the answer was refused
    std::string hint_;         // about the question asked next
    std::optional<std::string> afterKey_;
    bool afterKeyIsOwn_ = false;
    std::string ownShown_;  // the program's own note standing, if it is
};

}  // namespace furlo
