/*
 * Asks questions on the screen and turns keys into answers. A prompt is written first, because the
 * question's name is read back from the screen; then the entries seam either hands over a stored
 * answer or leaves the user to type one in a LineEditor. The raw line goes to the proposer, and
 * the ask methods interpret it, looping with a refusal until it is accepted. Keys come from the
 * type-ahead before the terminal. Escape and the program's ends leave by exception, so code after
 * a read runs only when an answer came.
 */
#include "console/prompt.h"

#include <algorithm>
#include <cmath>

#include "console/cp437.h"
#include "console/program_end.h"
#include "console/read_back.h"

namespace furlo {

namespace {

constexpr std::string_view kRedo = "Redo from start";
constexpr std::string_view kOverflow = "Overflow";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// How long a stop shows its message before it listens for the key.
constexpr Duration kStopDelay = std::chrono::milliseconds(500);

// The text without the blanks around it.
std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') + 1 - first));
}

// The answer being typed, drawn through the screen writer from where the
// prompt left the cursor. It may run over several rows and scroll the window;
// the cursor stays where the next character goes.
class LineEditor {
public:
    LineEditor(ScreenWriter& writer, std::string line, bool proposed = false)
        : writer_(writer),
          proposed_(proposed),
          line_(std::move(line)),
          pos_(line_.size()),
          startRow_(writer.row()),
          startCol_(writer.column()),
          // A prompt that filled its row leaves the deferred wrap pending: the
          // first character of the answer goes to the next row, an empty answer
          // does not.
          wrapPending_(writer.wrapPending()) {}

    const std::string& line() const { return line_; }
    // The proposal becomes ordinary typed text, to be edited.
    void adopt() { proposed_ = false; }

    void insert(std::string_view text) {
        if (proposed_) {
            // The first character typed replaces the whole proposal. With "46.3" proposed, typing
            // 5 leaves "5", not "46.35".
            line_.clear();
            pos_ = 0;
            proposed_ = false;
        }
        line_.insert(pos_, text);
        pos_ += text.size();
        redraw();
    }
    // The character before the cursor; 0 at the start (and before a proposal,
    // which the next character replaces).
    char before() const { return pos_ == 0 || proposed_ ? '\0' : line_[pos_ - 1]; }
    bool fits(std::size_t more) const {
        // A proposal counts as no characters, since insert clears it before adding the new text.
        return (proposed_ ? 0 : line_.size()) + more <= kMaxAnswerLength;
    }
    void backspace() {
        if (pos_ == 0) return;
        line_.erase(--pos_, 1);
        redraw();
    }
    void erase() {
        if (pos_ == line_.size()) return;
        line_.erase(pos_, 1);
        redraw();
    }
    void moveTo(std::size_t pos) {
        pos_ = std::min(pos, line_.size());
        redraw();
    }
    std::size_t position() const { return pos_; }
    // Enter: the whole answer stands on the screen and the cursor goes on to
    // the next row.
    std::string finish() {
        pos_ = line_.size();
        redraw();
        writer_.lineEnd();
        // The text is moved out, so the editor must not be used after this call.
        return std::move(line_);
    }
    void redraw() {
        // Nothing typed and nothing drawn: settling the start here would move an empty answer to
        // the next row.
        if (line_.empty() && drawn_ == 0 && wrapPending_) return;
        settleStart();
        writer_.moveCursor(startRow_, startCol_);
        // The longer of the old and new text is covered, so a shortened answer leaves nothing
        // behind: going from five characters to four writes a blank over the fifth.
        const std::size_t cover = std::max(drawn_, line_.size());
        // A true result from put means the window scrolled. The answer's first row went up with
        // it, so startRow_ follows; otherwise the cursor would be placed a row too low and the
        // next redraw would start there.
        for (std::size_t i = 0; i < cover; ++i)
            if (writer_.put(i < line_.size() ? static_cast<unsigned char>(line_[i]) : ' '))
                --startRow_;
        drawn_ = line_.size();
        if (pos_ < line_.size()) {
            writer_.moveCursorAlong(startRow_, startCol_, pos_);
        } else if (!line_.empty()) {
            writer_.moveCursorAlong(startRow_, startCol_, line_.size() - 1, true);
        } else {
            writer_.moveCursor(startRow_, startCol_);
        }
    }

private:
    void settleStart() {
        if (!wrapPending_) return;
        writer_.moveCursor(startRow_, startCol_);
        writer_.lineEnd();
        // The row is read back from the writer after the line end, not computed as startRow_ + 1,
        // because a line end on the bottom row can scroll instead of moving down.
        startRow_ = writer_.row();
        startCol_ = 1;
        wrapPending_ = false;
    }

    ScreenWriter& writer_;
    bool proposed_;
    // Must stay declared before pos_, which the constructor initialises from this string's size.
    std::string line_;
    std::size_t pos_;
    std::size_t drawn_ = 0;  // characters the previous drawing covered
    int startRow_;
    int startCol_;
    bool wrapPending_;
};

bool blankRow(const Screen& screen, int r) {
    for (int c = 1; c <= Screen::kCols; ++c)
        if (screen.at(r, c).ch != ' ') return false;
    return true;
}

}  // namespace

// Naming a question -----------------------------------------------------------

std::string Prompt::questionText(EntryKind kind) const {
    const Screen& s = writer_.screen();
    if (kind == EntryKind::Key) {
        // A wait is named by its own line: the last text written.
        const int written = writer_.writtenRow();
        // The last written row may lie outside the window, and then the wait has no name.
        if (written >= s.top && written <= s.bottom) return trimmed(s.rowText(written));
        return {};
    }
    // A prompt's paragraph: its rows from the one after the last blank row
    // above it, or after the last answer, joined by single blanks.
    const int answered = writer_.markedRow(answered_);
    // Climbs from the cursor's row until it meets the window's top, the row of the last answer or
    // a blank row. With the cursor on row 12 and the last answer on row 9, rows 10 to 12 make up
    // the name.
    int first = s.row;
    while (first > s.top && first - 1 != answered && !blankRow(s, first - 1)) --first;
    std::string text;
    for (int r = first; r <= s.row; ++r) {
        const std::string row = trimmed(s.rowText(r));
        if (row.empty()) continue;
        if (!text.empty()) text += ' ';
        text += row;
    }
    return text;
}

Question Prompt::question(EntryKind kind, std::string_view refusal) const {
    // The name is not stored but read from the screen when asked for, so it has to be taken before
    // the answer is drawn into the same rows. The Question holds a plain pointer to this Prompt
    // and a view of the refusal, and both must outlive it.
    const auto name = [](const void* prompt, EntryKind asked) {
        return static_cast<const Prompt*>(prompt)->questionText(asked);
    };
    return Question{kind, refusal, name, this};
}

std::string Prompt::proposerQuestion(const Question& asked) {
    if (proposer_ == nullptr) return {};
    std::string text = asked.text();
    // A question asked again with no text of its own falls back on the name kept from before; any
    // other question replaces that name.
    if (!asked.refusal.empty() && text.empty()) return lastQuestion_;
    lastQuestion_ = text;
    return text;
}

void Prompt::markAnswered() { answered_ = writer_.mark(writer_.row() - 1); }

void Prompt::asking(Waiting what, const Question& question) {
    display_.question = question.text();
    ++display_.asked;
    display_.waiting = what;
}

void Prompt::waitingWithNoQuestion(Waiting what) {
    if (entries_ != nullptr) entries_->waits();
    display_.waiting = what;
}

void Prompt::show(const Screen& screen) {
    display_.screen = screen;
    terminal_.show(display_);
    display_.beeps = 0;
    display_.refusals.clear();
}

void Prompt::beep() {
    ++display_.beeps;
    terminal_.beep();
}

// Notes -------------------------------------------------------------------

void Prompt::hint(std::string_view text) {
    if (notesOn_) hint_ = text;
}

void Prompt::noteAnswer(std::string_view text) {
    if (notesOn_ && answerNote_.empty()) answerNote_ = text;
}

void Prompt::notePrintFailed(std::string_view text) {
    if (notesOn_ && !text.empty()) answerNote_ = text;
}

void Prompt::noteYesNo(std::string_view answer, char letter1, char letter2) {
    if (notesOn_) noteAnswer(yesNoNote(answer, letter1, letter2));
}

void Prompt::noteRefusal(AnswerKind kind, AnswerError error, std::string_view line) {
    if (notesOn_) refusalNote_ = refusalNote(kind, error, line);
}

void Prompt::showNote(std::string_view proposerNote) {
    afterKey_.reset();
    const bool laterIsOwn = proposerNote.empty();
    std::string later = laterIsOwn ? hint_ : std::string(proposerNote);
    ownShown_.clear();
    // A refusal's note comes first and any hint is then dropped unseen. It is not cleared below
    // with the others, because it has to stand again if the next answer is refused too; the ask
    // methods clear it once an answer is accepted.
    if (!refusalNote_.empty()) {
        ownShown_ = refusalNote_;
    } else if (!answerNote_.empty()) {
        ownShown_ = answerNote_;
        // Two notes share one line in turn: the one about the last answer shows now, and the later
        // one waits for the next key. Whose note is waiting is remembered, because only the
        // program's own are removed when the answer is taken.
        if (!later.empty()) {
            afterKey_ = std::move(later);
            afterKeyIsOwn_ = laterIsOwn;
        }
    } else if (laterIsOwn) {
        ownShown_ = later;
    }
    // Where the later note was moved away above, ownShown_ is not empty, so the moved-from string
    // is not the one shown.
    writer_.note(ownShown_.empty() ? later : ownShown_);
    answerNote_.clear();
    hint_.clear();
}

void Prompt::noteAfterKey() {
    if (!afterKey_) return;
    writer_.note(*afterKey_);
    ownShown_ = afterKeyIsOwn_ ? *afterKey_ : std::string();
    afterKey_.reset();
}

void Prompt::answerTaken() {
    afterKey_.reset();
    // The note line is compared with what fits in one row of our own text. If another note stands
    // there by now, it is left alone.
    const std::string_view own = std::string_view(ownShown_).substr(0, Screen::kCols);
    if (!own.empty() && writer_.note() == own) writer_.note({});
    ownShown_.clear();
}

void Prompt::passNotes() {
    answerNote_.clear();
    hint_.clear();
    afterKey_.reset();
}

void Prompt::forgetNotes() {
    passNotes();
    refusalNote_.clear();
}

// Keyboard ----------------------------------------------------------------

Key Prompt::nextKey() {
    // Queued keys are taken without showing the display, so it is brought up to date only when the
    // terminal has to be waited for.
    if (!typeAhead_.empty()) {
        const Key key = typeAhead_.front();
        typeAhead_.pop_front();
        return key;
    }
    show();
    // With no deadline the read is expected to give a key or throw, and the dereference relies on
    // that.
    return *terminal_.readKey(std::nullopt);
}

void Prompt::readBack(Key key) {
    const Screen& screen = writer_.screen();
    const int bottom = readBackBottom(screen);
    // `first` is the top of the view, and `bottom` stands for the live screen. If bottom were 30
    // and kQuestionRows 20, Page Up would go to 10 and then 1, Page Down to 21, and the next Page
    // Down to 41, which is past the bottom and returns.
    int first = bottom;
    for (;;) {
        if (key.kind == Key::Kind::PageUp) {
            if (first == 1) {
                beep();  // nothing earlier
                // When there is nothing earlier at all, the read-back ends at once; otherwise the
                // earliest view is shown again after the beep.
                if (first == bottom) return;
            } else {
                first = std::max(1, first - Screen::kQuestionRows);
            }
        } else if (key.kind == Key::Kind::PageDown) {
            first += Screen::kQuestionRows;
            if (first >= bottom) return;
        } else {
            // Put at the front, ahead of keys typed later, so the order of typing is kept.
            typeAhead_.push_front(key);
            return;
        }
        // Keys already queued steer the read-back without drawing the views between them.
        if (!typeAhead_.empty()) {
            key = typeAhead_.front();
            typeAhead_.pop_front();
            continue;
        }
        show(readBackView(screen, first));
        key = *terminal_.readKey(std::nullopt);
    }
}

void Prompt::drainTerminal() {
    // The deadline is the present moment, so the loop takes the keys already waiting and stops at
    // the first read that finds none.
    const Duration now = clock_.now();
    while (std::optional<Key> key = terminal_.readKey(now)) typeAhead_.push_back(*key);
}

void Prompt::discardTypeAhead() {
    typeAhead_.clear();
    // Clearing the queue alone would leave keys still held by the terminal, so these are pulled
    // into it and dropped by the second clear.
    drainTerminal();
    typeAhead_.clear();
}

void Prompt::escape() {
    if (entries_ == nullptr) return;
    // The throw passes through readLine and promptAndRead, so the abandoned line is neither
    // reported to the entries or the proposer nor marked as answered.
    if (entries_->takeBack()) throw TakeBack{};
    beep();  // nothing to take back
}

// Questions ---------------------------------------------------------------

std::string Prompt::readLine(std::string typed, std::optional<std::string> proposed) {
    // An answer taken back stands as typed; a proposal only where nothing is.
    const bool proposing = typed.empty() && proposed && !proposed->empty();
    LineEditor editor(writer_, proposing ? std::move(*proposed) : std::move(typed), proposing);
    if (!editor.line().empty()) editor.redraw();
    for (;;) {
        const Key key = nextKey();
        // Looking back is not the next key: the key that ends it is.
        if (key.kind != Key::Kind::PageUp && key.kind != Key::Kind::PageDown) noteAfterKey();
        // An editing key first turns a proposal into typed text. Without this, a Backspace would
        // shorten the proposal, but the next character would still wipe out the rest.
        switch (key.kind) {
        case Key::Kind::Backspace:
        case Key::Kind::Delete:
        case Key::Kind::Left:
        case Key::Kind::Right:
        case Key::Kind::Home:
        case Key::Kind::End: editor.adopt(); break;
        default: break;
        }
        switch (key.kind) {
        case Key::Kind::Char:
        case Key::Kind::Fraction: {
            const std::string text = key.kind == Key::Kind::Char
                                         ? std::string(1, static_cast<char>(key.ch))
                                         : fractionTyped(key, editor.before());
            // A fraction goes in whole or not at all: a part of it would change its figure.
            if (editor.fits(text.size())) {
                editor.insert(text);
            } else {
                beep();
            }
            break;
        }
        case Key::Kind::Backspace: editor.backspace(); break;
        case Key::Kind::Delete: editor.erase(); break;
        case Key::Kind::Left:
            editor.moveTo(editor.position() == 0 ? 0 : editor.position() - 1);
            break;
        case Key::Kind::Right: editor.moveTo(editor.position() + 1); break;
        case Key::Kind::Home: editor.moveTo(0); break;
        case Key::Kind::End: editor.moveTo(editor.line().size()); break;
        case Key::Kind::Enter: {
            answerTaken();
            std::string line = editor.finish();
            // Only lines finished at the keyboard are reported here; an answer handed over by the
            // entries does not pass through readLine.
            if (entries_ != nullptr) entries_->entered(line);
            return line;
        }
        // Does not return, so control cannot fall into the next case.
        case Key::Kind::Break: breakProgram();
        case Key::Kind::Refused: beep(); break;
        // Returns after a beep when there is nothing to take back, and the line being typed stays
        // as it was.
        case Key::Kind::Escape: escape(); break;
        case Key::Kind::PageUp:
        case Key::Kind::PageDown: readBack(key); break;
        case Key::Kind::Other: break;
        }
    }
}

std::string Prompt::promptAndRead(std::string_view prompt, std::string_view refusal) {
    writer_.write(prompt);
    writer_.write("? ");
    // Made after the prompt is written, since the name is read from the screen.
    const Question asked = question(EntryKind::Line, refusal);
    const std::string named = proposerQuestion(asked);
    // The user is asked: a proposal, if any, stands typed in, its note below.
    const auto ask = [&](std::string typed, bool takenBack) {
        Proposal proposal;
        if (proposer_ != nullptr) {
            proposal = proposer_->propose(named);
            display_.side = proposer_->sideTable();
        }
        showNote(proposal.note);
        asking(Waiting::Line, asked);
        // The answer taken back stands in the line instead, even when it was empty; the proposer's
        // note and side table are still shown.
        if (takenBack) proposal.answer.reset();
        return readLine(std::move(typed), std::move(proposal.answer));
    };
    std::string line;
    typed_ = true;
    if (entries_ == nullptr) {
        line = ask({}, false);
    } else if (Reply reply = entries_->next(asked); reply.given) {
        passNotes();
        typed_ = false;
        // An answer handed over is drawn and ended by the same editor as a typed one, so the
        // screen gets the same rows and the question names read from it later agree.
        line = LineEditor(writer_, std::move(*reply.given)).finish();
    } else {
        line = ask(std::move(reply.typed), reply.takenBack);
    }
    // The proposer hears the raw line before it is interpreted, so it also hears lines that are
    // then refused.
    if (proposer_ != nullptr) proposer_->answered(named, line);
    markAnswered();
    return line;
}

std::string_view Prompt::refuse(AnswerError error) {
    const bool overflow = error == AnswerError::Overflow;
    if (overflow) {
        writer_.write(kOverflow);
        // Only the refusal of a typed answer is added to the display's list; one handed over by
        // the entries still gets its words on the screen.
        if (typed_) display_.refusals.emplace_back(kOverflow);
    }
    writer_.lineEnd();
    writer_.write(kRedo);
    if (typed_) display_.refusals.emplace_back(kRedo);
    writer_.lineEnd();
    // The question asked again begins after the refusal.
    markAnswered();
    // The view points at a constant, so the ask loops can keep it until the question has been
    // asked again.
    return overflow ? kOverflow : kRedo;
}

std::string Prompt::askText(std::string_view prompt) {
    for (std::string_view refusal;;) {
        const std::string line = promptAndRead(prompt, refusal);
        Answer<std::string> answer = interpretText(line);
        if (answer.ok()) {
            refusalNote_.clear();
            return std::move(answer.value);
        }
        noteRefusal(AnswerKind::Text, answer.error, line);
        refusal = refuse(answer.error);
    }
}

std::int16_t Prompt::askInteger(std::string_view prompt) {
    for (std::string_view refusal;;) {
        const std::string line = promptAndRead(prompt, refusal);
        const Answer<std::int16_t> answer = interpretInteger(line);
        if (answer.ok()) {
            refusalNote_.clear();
            return answer.value;
        }
        noteRefusal(AnswerKind::Integer, answer.error, line);
        refusal = refuse(answer.error);
    }
}

float Prompt::askNumber(std::string_view prompt, NumberReader read, AnswerNoter noter) {
    for (std::string_view refusal;;) {
        const std::string line = promptAndRead(prompt, refusal);
        const Answer<float> answer = read(line);
        // The noter sees accepted and refused lines alike. Its words go to the next question when
        // the answer is accepted, and take the place of the standard refusal note when it is not.
        const std::string said = noter != nullptr && notesOn_ ? noter(line, answer) : "";
        if (answer.ok()) {
            refusalNote_.clear();
            noteAnswer(said);
            return answer.value;
        }
        if (said.empty()) {
            noteRefusal(AnswerKind::Number, answer.error, line);
        } else {
            refusalNote_ = said;
        }
        refusal = refuse(answer.error);
    }
}

bool Prompt::askYesNo(std::string_view prompt, char letter1, char letter2) {
    const std::string answer = askText(prompt);
    noteYesNo(answer, letter1, letter2);
    // Only a single exact letter counts: with Y and y tested, "yes" and an empty answer both give
    // false, and noteYesNo has already prepared the words that say so.
    return answer.size() == 1 && (answer[0] == letter1 || answer[0] == letter2);
}

void Prompt::waitForKey() {
    const Question asked = question(EntryKind::Key, {});
    if (entries_ != nullptr && entries_->next(asked).given) {
        passNotes();
        return;
    }
    showNote({});
    asking(Waiting::Key, asked);
    for (;;) {
        const Key key = nextKey();
        if (key.kind == Key::Kind::Break) breakProgram();
        // Without entries there is nothing to take back, so Escape ends the wait like other keys.
        // With them, a failed take-back beeps and the wait goes on.
        if (key.kind == Key::Kind::Escape && entries_ != nullptr) {
            escape();
            continue;
        }
        answerTaken();
        if (entries_ != nullptr) entries_->entered({});
        return;
    }
}

void Prompt::pause(int seconds) {
    // Eighteen ticks a second plus one for every five seconds, rounded: 5 seconds give 90 + 1 = 91
    // ticks, 3 give 54 + 1 = 55, and 2 give 36 + 0 = 36.
    const long ticks = 18L * seconds + std::lround(seconds / 5.0);
    waitingWithNoQuestion(Waiting::None);
    show();
    // Keys typed before the pause wait their turn; they do not end it.
    drainTerminal();
    const Duration deadline = clock_.now() + std::chrono::duration_cast<Duration>(Ticks(ticks));
    // A key pressed during the pause cuts it short and is kept for the next question, unless it is
    // Break, which stops the program.
    if (std::optional<Key> key = terminal_.readKey(deadline)) {
        if (key->kind == Key::Kind::Break) breakProgram();
        typeAhead_.push_back(*key);
    }
}

// Ends --------------------------------------------------------------------

void Prompt::endProgram() {
    waitingWithNoQuestion(Waiting::None);
    show();
    throw ProgramEnd{kExitFarewell, {}};
}

void Prompt::hitAnyKeyAndStop() {
    writer_.lineEnd();
    writer_.write(kHitAnyKey);
    waitingWithNoQuestion(Waiting::Key);
    show();
    try {
        // Keys arriving in this time are read and dropped, so one already on its way does not
        // dismiss the message before it can be seen.
        const Duration until = clock_.now() + kStopDelay;
        while (terminal_.readKey(until)) {
        }
        // Also drops keys queued before the stop, so the wait needs a fresh one. Break is taken
        // here as just another key and does not start a second stop.
        discardTypeAhead();
        (void)nextKey();
    } catch (const ProgramEnd& end) {
        // Input that ends here ends the run as the stop does.
        if (end.status != kExitEndOfInput) throw;
    }
    writer_.lineEnd();
    display_.waiting = Waiting::None;
    show();
    throw ProgramEnd{kExitStop, {}};
}

void Prompt::stopWithError(std::string_view message) {
    writer_.note({});
    writer_.lineEnd();
    writer_.write(message);
    writer_.lineEnd();
    hitAnyKeyAndStop();
}

void Prompt::breakProgram() {
    // Keys typed ahead were meant for questions that will no longer be asked.
    discardTypeAhead();
    writer_.note({});
    // The line is left open because hitAnyKeyAndStop begins with a line end.
    writer_.write("*Break*");
    hitAnyKeyAndStop();
}

}  // namespace furlo
