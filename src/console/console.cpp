#include "console/console.h"

#include <cmath>

#include "console/answers.h"
#include "console/fields.h"

namespace furlo {

namespace {

constexpr std::size_t kMaxAnswer = 255;
constexpr std::string_view kRedo = "Redo from start";
constexpr std::string_view kOverflow = "Overflow";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
constexpr std::string_view kIllegalCall = "Illegal function call";
// How long a stop shows its message before it listens for the key.
constexpr Duration kStopDelay = std::chrono::milliseconds(500);

}  // namespace

Console::Console(Terminal& terminal, Clock& clock, PrinterPort& printer, Entries* entries)
    : terminal_(terminal), clock_(clock), printer_(printer), entries_(entries) {}

void Console::restart() { screen_ = Screen{}; }

Console::~Console() {
    if (printerOpen_) printer_.close();
}

void Console::clearScreen() {
    screen_.clearRows(1, Screen::kRows);
    screen_.row = 1;
    screen_.col = 1;
}

void Console::setQuestionArea() {
    screen_.top = 5;
    screen_.bottom = 19;
    screen_.row = 5;
    screen_.col = 1;
}

void Console::clearQuestionArea() {
    screen_.clearRows(5, 19);
    screen_.row = 5;
    screen_.col = 1;
}

void Console::releaseQuestionArea() {
    screen_.top = 1;
    screen_.bottom = Screen::kRows;
    screen_.row = 1;
    screen_.col = 1;
}

void Console::setColors(int foreground, int background, int border) {
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 ||
        border > 15)
        stopWithError(kIllegalCall);
    int attr = (background % 8) * 16 + (foreground % 16);
    if (foreground >= 16) attr += 128;
    screen_.attr = static_cast<unsigned char>(attr);
}

void Console::moveCursor(int row, int column) {
    if (row < screen_.top || row > screen_.bottom || column < 1 || column > Screen::kCols)
        stopWithError(kIllegalCall);
    screen_.row = row;
    screen_.col = column;
}

void Console::printRaw(OutputTarget target, std::string_view bytes) {
    if (target == OutputTarget::Printer) {
        for (char c : bytes) printerByte(static_cast<unsigned char>(c));
        return;
    }
    screen_.write(bytes);
}

int Console::column(OutputTarget target) const {
    return target == OutputTarget::Printer ? printerColumn_ : screen_.col;
}

void Console::printItem(OutputTarget target, std::string_view item) {
    const int col = column(target);
    const int left = col > Screen::kCols ? 0 : Screen::kCols + 1 - col;
    if (col != 1 && item.size() > static_cast<std::size_t>(left)) endLine(target);
    printRaw(target, item);
}

void Console::moveToColumn(OutputTarget target, int column) {
    if (column < 1) column = 1;
    const int wanted = (column - 1) % Screen::kCols + 1;
    if (this->column(target) > wanted) endLine(target);
    static constexpr std::string_view kBlanks =
        "                                                                                ";
    if (const int col = this->column(target); col < wanted)
        printRaw(target, kBlanks.substr(0, static_cast<std::size_t>(wanted - col)));
}

void Console::printText(OutputTarget target, std::string_view text) { printItem(target, text); }

void Console::printInteger(OutputTarget target, std::int16_t value) {
    std::string item = value < 0 ? "" : " ";
    item += std::to_string(value);
    item += ' ';
    printItem(target, item);
}

void Console::endLine(OutputTarget target) {
    if (target == OutputTarget::Printer) {
        printerLineEnd();
        return;
    }
    screen_.lineEnd();
}

void Console::printFormatted(OutputTarget target, std::string_view pattern,
                             std::string_view text) {
    printRaw(target, formatText(pattern, text));
}

void Console::printFormatted(OutputTarget target, std::string_view pattern,
                             std::int16_t value) {
    printRaw(target, formatInteger(pattern, value));
}

// Printer -----------------------------------------------------------------

void Console::printerByte(unsigned char ch) {
    printerBuffer_.push_back(static_cast<char>(ch));
    ++printerColumn_;
    if (printerColumn_ > Screen::kCols) printerLineEnd();
}

void Console::printerLineEnd() {
    printerBuffer_ += "\r\n";
    printerColumn_ = 1;
    flushPrinter();
}

void Console::flushPrinter() {
    if (printerBuffer_.empty()) return;
    // A rebuild prints nothing: its reports were printed when they were asked for.
    if (entries_ != nullptr && entries_->feeding() == Feeding::Rebuilding) {
        printerBuffer_.clear();
        return;
    }
    try {
        if (!printerOpen_) {
            printer_.open();
            printerOpen_ = true;
        }
        printer_.write(printerBuffer_);
        printerBuffer_.clear();
    } catch (const PrinterError& error) {
        printerFailed(error);
    }
}

void Console::endPrintJob() {
    flushPrinter();
    if (!printerOpen_) return;
    try {
        printer_.endJob();
    } catch (const PrinterError& error) {
        printerFailed(error);
    }
}

void Console::printerFailed(const PrinterError& error) {
    abandonPrinter();
    if (entries_ != nullptr) entries_->reportFailed(error.what());
    throw error;
}

void Console::abandonPrinter() noexcept {
    if (printerOpen_) printer_.close();
    printerOpen_ = false;
    printerColumn_ = 1;
    printerBuffer_.clear();
}

// Keyboard ----------------------------------------------------------------

void Console::show() {
    if (live()) terminal_.show(screen_);
}

std::optional<Key> Console::nextKey(std::optional<Duration> deadline) {
    if (!typeAhead_.empty()) {
        Key key = typeAhead_.front();
        typeAhead_.pop_front();
        return key;
    }
    show();
    return terminal_.readKey(deadline);
}

void Console::drainTerminal() {
    const Duration now = clock_.now();
    while (std::optional<Key> key = terminal_.readKey(now)) typeAhead_.push_back(*key);
}

void Console::discardTypeAhead() {
    typeAhead_.clear();
    drainTerminal();
    typeAhead_.clear();
}

// The text without the blanks around it.
static std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// Where offset `i` of the answer that starts at (row, col) lands.
static void answerPosition(int row, int col, std::size_t i, int& outRow, int& outCol) {
    const long linear = static_cast<long>(row - 1) * Screen::kCols + (col - 1) +
                        static_cast<long>(i);
    outRow = static_cast<int>(linear / Screen::kCols) + 1;
    outCol = static_cast<int>(linear % Screen::kCols) + 1;
}

// Reads the answer from the keyboard, starting from `line` as if typed; a
// `fed` line is taken as it stands, as if Enter followed.
std::string Console::readLine(std::string line, bool fed) {
    std::size_t pos = line.size();
    std::size_t drawn = 0;  // characters the previous drawing covered
    int startRow = screen_.row;
    int startCol = screen_.col;
    // A prompt that filled its row leaves the deferred wrap pending: the first
    // character of the answer goes to the next row, an empty answer does not.
    bool wrapPending = startCol > Screen::kCols;
    auto settleStart = [&] {
        if (!wrapPending) return;
        screen_.row = startRow;
        screen_.col = startCol;
        screen_.lineEnd();
        startRow = screen_.row;
        startCol = 1;
        wrapPending = false;
    };

    auto redraw = [&] {
        if (line.empty() && drawn == 0 && wrapPending) return;
        settleStart();
        screen_.row = startRow;
        screen_.col = startCol;
        const std::size_t cover = std::max(drawn, line.size());
        for (std::size_t i = 0; i < cover; ++i) {
            if (screen_.col > Screen::kCols && screen_.row >= screen_.bottom) --startRow;
            screen_.put(i < line.size() ? static_cast<unsigned char>(line[i]) : ' ');
        }
        drawn = line.size();
        if (pos < line.size()) {
            answerPosition(startRow, startCol, pos, screen_.row, screen_.col);
        } else if (!line.empty()) {
            answerPosition(startRow, startCol, line.size() - 1, screen_.row, screen_.col);
            ++screen_.col;  // may be the deferred-wrap state
        } else {
            screen_.row = startRow;
            screen_.col = startCol;
        }
    };

    if (!line.empty()) redraw();
    for (;;) {
        const Key key = fed ? Key::of(Key::Kind::Enter) : *nextKey(std::nullopt);
        switch (key.kind) {
        case Key::Kind::Char:
            if (line.size() >= kMaxAnswer) {
                terminal_.beep();
                break;
            }
            line.insert(pos, 1, static_cast<char>(key.ch));
            ++pos;
            redraw();
            break;
        case Key::Kind::Backspace:
            if (pos > 0) {
                line.erase(--pos, 1);
                redraw();
            }
            break;
        case Key::Kind::Delete:
            if (pos < line.size()) {
                line.erase(pos, 1);
                redraw();
            }
            break;
        case Key::Kind::Left:
            if (pos > 0) --pos;
            redraw();
            break;
        case Key::Kind::Right:
            if (pos < line.size()) ++pos;
            redraw();
            break;
        case Key::Kind::Home:
            pos = 0;
            redraw();
            break;
        case Key::Kind::End:
            pos = line.size();
            redraw();
            break;
        case Key::Kind::Enter:
            pos = line.size();
            redraw();
            screen_.lineEnd();
            if (!fed && entries_ != nullptr) entries_->entered(EntryKind::Line, line);
            return line;
        case Key::Kind::Break: breakProgram();
        case Key::Kind::Refused: terminal_.beep(); break;
        case Key::Kind::Escape:
            if (entries_ != nullptr && !entries_->takeBack()) terminal_.beep();
            break;
        case Key::Kind::Other: break;
        }
    }
}

std::string Console::promptAndRead(std::string_view prompt) {
    printRaw(OutputTarget::Screen, prompt);
    printRaw(OutputTarget::Screen, "? ");
    if (entries_ == nullptr) return readLine({}, false);
    if (std::optional<std::string> fed = entries_->next(EntryKind::Line))
        return readLine(std::move(*fed), true);
    entries_->asking(trimmed(screen_.rowText(screen_.row)));
    return readLine(entries_->retyped(), false);
}

void Console::refuse(bool overflow) {
    if (overflow) printRaw(OutputTarget::Screen, kOverflow);
    screen_.lineEnd();
    printRaw(OutputTarget::Screen, kRedo);
    screen_.lineEnd();
}

std::string Console::askText(std::string_view prompt) {
    for (;;) {
        Answer<std::string> answer = interpretText(promptAndRead(prompt));
        if (answer.ok()) return std::move(answer.value);
        refuse(false);
    }
}

std::int16_t Console::askInteger(std::string_view prompt) {
    for (;;) {
        const Answer<std::int16_t> answer = interpretInteger(promptAndRead(prompt));
        if (answer.ok()) return answer.value;
        refuse(answer.error == AnswerError::Overflow);
    }
}

float Console::askNumber(std::string_view prompt, NumberReader read) {
    for (;;) {
        const Answer<float> answer = read(promptAndRead(prompt));
        if (answer.ok()) return answer.value;
        refuse(answer.error == AnswerError::Overflow);
    }
}

bool Console::askYesNo(std::string_view prompt, char letter1, char letter2) {
    const std::string answer = askText(prompt);
    return answer.size() == 1 && (answer[0] == letter1 || answer[0] == letter2);
}

// The text of a key wait, for a message about it: the last line written in
// the text window.
std::string Console::keyWaitQuestion() const {
    for (int r = screen_.bottom; r >= screen_.top; --r)
        if (std::string text = trimmed(screen_.rowText(r)); !text.empty()) return text;
    return {};
}

void Console::waitForKey() {
    if (entries_ != nullptr) {
        if (entries_->next(EntryKind::Key)) return;
        entries_->asking(keyWaitQuestion());
    }
    for (;;) {
        const Key key = *nextKey(std::nullopt);
        if (key.kind == Key::Kind::Break) breakProgram();
        if (key.kind == Key::Kind::Escape && entries_ != nullptr) {
            if (!entries_->takeBack()) terminal_.beep();
            continue;
        }
        if (entries_ != nullptr) entries_->entered(EntryKind::Key, {});
        return;
    }
}

void Console::pause(int seconds) {
    if (!live()) return;
    const long ticks = 18L * seconds + std::lround(seconds / 5.0);
    show();
    // Keys typed before the pause wait their turn; they do not end it.
    drainTerminal();
    const Duration deadline =
        clock_.now() + std::chrono::duration_cast<Duration>(Ticks(ticks));
    if (std::optional<Key> key = terminal_.readKey(deadline)) {
        if (key->kind == Key::Kind::Break) breakProgram();
        typeAhead_.push_back(*key);
    }
}

// Ends --------------------------------------------------------------------

void Console::endProgram() {
    // Shown even when the run ended while it was fed.
    terminal_.show(screen_);
    throw ProgramEnd{0, {}};
}

void Console::hitAnyKeyAndStop() {
    screen_.lineEnd();
    printRaw(OutputTarget::Screen, kHitAnyKey);
    // A stop is shown and waits for its key even in a run being fed.
    terminal_.show(screen_);
    const Duration until = clock_.now() + kStopDelay;
    while (terminal_.readKey(until)) {
    }
    discardTypeAhead();
    try {
        (void)nextKey(std::nullopt);
    } catch (const ProgramEnd& end) {
        // Input that ends here ends the run as the stop does.
        if (end.status != kExitEndOfInput) throw;
    }
    screen_.lineEnd();
    terminal_.show(screen_);
    throw ProgramEnd{kExitStop, {}};
}

void Console::stopWithError(std::string_view message) {
    screen_.lineEnd();
    printRaw(OutputTarget::Screen, message);
    screen_.lineEnd();
    hitAnyKeyAndStop();
}

void Console::breakProgram() {
    discardTypeAhead();
    printRaw(OutputTarget::Screen, "*Break*");
    hitAnyKeyAndStop();
}

}  // namespace furlo
