#include "console/prompt.h"

#include <algorithm>
#include <cmath>

#include "console/cp437.h"
#include "console/program_end.h"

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

// The answer being typed, drawn from where the prompt left the cursor. It may
// run over several rows and scroll the window; the cursor stays where the
// next character goes.
class LineEditor {
public:
    LineEditor(Screen& screen, std::string line)
        : screen_(screen),
          line_(std::move(line)),
          pos_(line_.size()),
          startRow_(screen.row),
          startCol_(screen.col),
          // A prompt that filled its row leaves the deferred wrap pending: the
          // first character of the answer goes to the next row, an empty answer
          // does not.
          wrapPending_(screen.col > Screen::kCols) {}

    const std::string& line() const { return line_; }

    void insert(std::string_view text) {
        line_.insert(pos_, text);
        pos_ += text.size();
        redraw();
    }
    // The character before the cursor; 0 at the start.
    char before() const { return pos_ == 0 ? '\0' : line_[pos_ - 1]; }
    bool fits(std::size_t more) const { return line_.size() + more <= kMaxAnswerLength; }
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
        screen_.lineEnd();
        return std::move(line_);
    }
    void redraw() {
        if (line_.empty() && drawn_ == 0 && wrapPending_) return;
        settleStart();
        screen_.row = startRow_;
        screen_.col = startCol_;
        const std::size_t cover = std::max(drawn_, line_.size());
        for (std::size_t i = 0; i < cover; ++i) {
            if (screen_.col > Screen::kCols && screen_.row >= screen_.bottom) --startRow_;
            screen_.put(i < line_.size() ? static_cast<unsigned char>(line_[i]) : ' ');
        }
        drawn_ = line_.size();
        if (pos_ < line_.size()) {
            placeCursorAt(pos_);
        } else if (!line_.empty()) {
            placeCursorAt(line_.size() - 1);
            ++screen_.col;  // may be the deferred-wrap state
        } else {
            screen_.row = startRow_;
            screen_.col = startCol_;
        }
    }

private:
    void settleStart() {
        if (!wrapPending_) return;
        screen_.row = startRow_;
        screen_.col = startCol_;
        screen_.lineEnd();
        startRow_ = screen_.row;
        startCol_ = 1;
        wrapPending_ = false;
    }
    // The cursor on offset `i` of the answer.
    void placeCursorAt(std::size_t i) {
        const long linear = static_cast<long>(startRow_ - 1) * Screen::kCols + (startCol_ - 1) +
                            static_cast<long>(i);
        screen_.row = static_cast<int>(linear / Screen::kCols) + 1;
        screen_.col = static_cast<int>(linear % Screen::kCols) + 1;
    }

    Screen& screen_;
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

std::string Question::text() const {
    if (screen == nullptr) return {};
    const Screen& s = *screen;
    if (kind == EntryKind::Key) {
        // A wait is named by its own line: the last text written.
        if (s.writtenRow >= s.top && s.writtenRow <= s.bottom) return trimmed(s.rowText(s.writtenRow));
        return {};
    }
    // A prompt's paragraph: its rows from the one after the last blank row
    // above it, or after the last answer, joined by single blanks.
    int first = s.row;
    while (first > s.top && first - 1 != s.answeredRow && !blankRow(s, first - 1)) --first;
    std::string text;
    for (int r = first; r <= s.row; ++r) {
        const std::string row = trimmed(s.rowText(r));
        if (row.empty()) continue;
        if (!text.empty()) text += ' ';
        text += row;
    }
    return text;
}

// Keyboard ----------------------------------------------------------------

Key Prompt::nextKey() {
    if (!typeAhead_.empty()) {
        const Key key = typeAhead_.front();
        typeAhead_.pop_front();
        return key;
    }
    show();
    return *terminal_.readKey(std::nullopt);
}

void Prompt::drainTerminal() {
    const Duration now = clock_.now();
    while (std::optional<Key> key = terminal_.readKey(now)) typeAhead_.push_back(*key);
}

void Prompt::discardTypeAhead() {
    typeAhead_.clear();
    drainTerminal();
    typeAhead_.clear();
}

void Prompt::escape() {
    if (entries_ == nullptr) return;
    entries_->takeBack();
    terminal_.beep();  // nothing to take back
}

// Questions ---------------------------------------------------------------

std::string Prompt::readLine(std::string typed) {
    LineEditor editor(writer_.screen(), std::move(typed));
    if (!editor.line().empty()) editor.redraw();
    for (;;) {
        const Key key = nextKey();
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
                terminal_.beep();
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
            std::string line = editor.finish();
            if (entries_ != nullptr) entries_->entered(line);
            return line;
        }
        case Key::Kind::Break: breakProgram();
        case Key::Kind::Refused: terminal_.beep(); break;
        case Key::Kind::Escape: escape(); break;
        case Key::Kind::Other: break;
        }
    }
}

std::string Prompt::promptAndRead(std::string_view prompt, std::string_view refusal) {
    writer_.write(prompt);
    writer_.write("? ");
    std::string line;
    if (entries_ == nullptr) {
        line = readLine({});
    } else if (Reply reply = entries_->next(Question{EntryKind::Line, &writer_.screen(), refusal});
               reply.given) {
        line = LineEditor(writer_.screen(), std::move(*reply.given)).finish();
    } else {
        line = readLine(std::move(reply.typed));
    }
    markAnswered();
    return line;
}

void Prompt::markAnswered() {
    Screen& screen = writer_.screen();
    screen.answeredRow = screen.row - 1;
}

std::string_view Prompt::refuse(AnswerError error) {
    const bool overflow = error == AnswerError::Overflow;
    if (overflow) writer_.write(kOverflow);
    writer_.lineEnd();
    writer_.write(kRedo);
    writer_.lineEnd();
    // The question asked again begins after the refusal.
    markAnswered();
    return overflow ? kOverflow : kRedo;
}

std::string Prompt::askText(std::string_view prompt) {
    for (std::string_view refusal;;) {
        Answer<std::string> answer = interpretText(promptAndRead(prompt, refusal));
        if (answer.ok()) return std::move(answer.value);
        refusal = refuse(answer.error);
    }
}

std::int16_t Prompt::askInteger(std::string_view prompt) {
    for (std::string_view refusal;;) {
        const Answer<std::int16_t> answer = interpretInteger(promptAndRead(prompt, refusal));
        if (answer.ok()) return answer.value;
        refusal = refuse(answer.error);
    }
}

float Prompt::askNumber(std::string_view prompt, NumberReader read) {
    for (std::string_view refusal;;) {
        const Answer<float> answer = read(promptAndRead(prompt, refusal));
        if (answer.ok()) return answer.value;
        refusal = refuse(answer.error);
    }
}

bool Prompt::askYesNo(std::string_view prompt, char letter1, char letter2) {
    const std::string answer = askText(prompt);
    return answer.size() == 1 && (answer[0] == letter1 || answer[0] == letter2);
}

void Prompt::waitForKey() {
    if (entries_ != nullptr && entries_->next(Question{EntryKind::Key, &writer_.screen(), {}}).given)
        return;
    for (;;) {
        const Key key = nextKey();
        if (key.kind == Key::Kind::Break) breakProgram();
        if (key.kind == Key::Kind::Escape && entries_ != nullptr) {
            escape();
            continue;
        }
        if (entries_ != nullptr) entries_->entered({});
        return;
    }
}

void Prompt::pause(int seconds) {
    const long ticks = 18L * seconds + std::lround(seconds / 5.0);
    show();
    // Keys typed before the pause wait their turn; they do not end it.
    drainTerminal();
    const Duration deadline = clock_.now() + std::chrono::duration_cast<Duration>(Ticks(ticks));
    if (std::optional<Key> key = terminal_.readKey(deadline)) {
        if (key->kind == Key::Kind::Break) breakProgram();
        typeAhead_.push_back(*key);
    }
}

// Ends --------------------------------------------------------------------

void Prompt::endProgram() {
    show();
    throw ProgramEnd{kExitFarewell, {}};
}

void Prompt::hitAnyKeyAndStop() {
    writer_.lineEnd();
    writer_.write(kHitAnyKey);
    show();
    try {
        const Duration until = clock_.now() + kStopDelay;
        while (terminal_.readKey(until)) {
        }
        discardTypeAhead();
        (void)nextKey();
    } catch (const ProgramEnd& end) {
        // Input that ends here ends the run as the stop does.
        if (end.status != kExitEndOfInput) throw;
    }
    writer_.lineEnd();
    show();
    throw ProgramEnd{kExitStop, {}};
}

void Prompt::stopWithError(std::string_view message) {
    writer_.lineEnd();
    writer_.write(message);
    writer_.lineEnd();
    hitAnyKeyAndStop();
}

void Prompt::breakProgram() {
    discardTypeAhead();
    writer_.write("*Break*");
    hitAnyKeyAndStop();
}

}  // namespace furlo
