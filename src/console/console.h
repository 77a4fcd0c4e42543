// The console: every operation through which the dialogue talks to the user
// and the printer: it prints, asks and waits. Behind them stand three parts:
// the screen writer (window, cursor, colours), the line printer (the
// printer's column and jobs) and the prompt (line editor, questions, key
// waits, pauses, stops). The run's session sees only a fresh start, the
// showing of the screen (RunConsole) and the print jobs as they go (the
// entries seam). It reaches the world only through its seams; any answer may
// unwind as TakeBack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console/answers.h"
#include "console/clock.h"
#include "console/display.h"
#include "console/entries.h"
#include "console/line_printer.h"
#include "console/printer_port.h"
#include "console/program_end.h"
#include "console/prompt.h"
#include "console/screen.h"
#include "console/screen_writer.h"
#include "console/terminal.h"

namespace furlo {

enum class OutputTarget { Screen, Printer };

class Console final : public RunConsole {
public:
    // Without `entries` nothing is kept, fed or taken back.
    Console(Terminal& terminal, Clock& clock, PrinterPort& printer, Entries* entries = nullptr)
        : printer_(printer),
          prompt_(writer_, display_, terminal, clock, entries),
          entries_(entries) {}

    // A fresh screen model for a rebuild of the run; the type-ahead and the
    // printer stay as they are.
    void restart() override;

    void clearScreen() { writer_.clearScreen(); }
    void setQuestionArea() { writer_.setQuestionArea(); }
    void clearQuestionArea() { writer_.clearQuestionArea(); }
    void releaseQuestionArea() { writer_.releaseQuestionArea(); }
    void setColors(int foreground, int background, int border = 0);
    void moveCursor(int row, int column);

    void moveToColumn(int column) { moveToColumn(OutputTarget::Screen, column); }
    void moveToColumn(OutputTarget target, int column);
    void printText(std::string_view text) { printText(OutputTarget::Screen, text); }
    void printText(OutputTarget target, std::string_view text);
    void printInteger(std::int16_t value) { printInteger(OutputTarget::Screen, value); }
    void printInteger(OutputTarget target, std::int16_t value);
    void endLine() { endLine(OutputTarget::Screen); }
    void endLine(OutputTarget target);
    void printFormatted(std::string_view pattern, std::string_view text) {
        printFormatted(OutputTarget::Screen, pattern, text);
    }
    void printFormatted(std::string_view pattern, std::int16_t value) {
        printFormatted(OutputTarget::Screen, pattern, value);
    }
    void printFormatted(OutputTarget target, std::string_view pattern, std::string_view text);
    void printFormatted(OutputTarget target, std::string_view pattern, std::int16_t value);

    std::string askText(std::string_view prompt) { return prompt_.askText(prompt); }
    std::int16_t askInteger(std::string_view prompt) { return prompt_.askInteger(prompt); }
    // `read` is the notation the answer is read in; the plain number grammar
    // unless the question accepts more.
    // `noter`, if any, says what the notation makes of the line, on the note line.
    float askNumber(std::string_view prompt, NumberReader read = interpretNumber,
                    AnswerNoter noter = nullptr) {
        return prompt_.askNumber(prompt, read, noter);
    }
    // True when the whole answer (blanks around it removed) is one of the two letters.
    bool askYesNo(std::string_view prompt, char letter1, char letter2) {
        return prompt_.askYesNo(prompt, letter1, letter2);
    }

    void waitForKey() { prompt_.waitForKey(); }

    // The note line's notes on answers and questions, beside a proposer's:
    // on by default. They say what the dialogue leaves unsaid; they change
    // nothing an answer means, nor any row of the dialogue's screen.
    void notes(bool on) { prompt_.notes(on); }
    // A note about the question asked next.
    void hint(std::string_view text) { prompt_.hint(text); }
    // A note about the answer just given, shown at the next question.
    void noteAnswer(std::string_view text) { prompt_.noteAnswer(text); }
    // An answer read with askText and compared with two letters afterwards.
    void noteYesNo(std::string_view answer, char letter1, char letter2) {
        prompt_.noteYesNo(answer, letter1, letter2);
    }
    // Shown at the next question after a report the printer failed; empty: none.
    void printerNote(std::string text) { printerNote_ = std::move(text); }
    void pause(int seconds) { prompt_.pause(seconds); }

    // Orderly ends; each unwinds to main as ProgramEnd.
    [[noreturn]] void endProgram() { prompt_.endProgram(); }
    [[noreturn]] void stopWithError(std::string_view message) { prompt_.stopWithError(message); }

    // Ends one printed report. A printer failure anywhere throws PrinterError,
    // and the line the report answered does not stand.
    void endPrintJob();

    // Answers are proposed from now on (none: no more proposals).
    void propose(Proposer* proposer) { prompt_.propose(proposer); }

    // Shows the display on the terminal.
    void show() override { prompt_.show(); }
    const Screen& screen() const { return writer_.screen(); }

private:
    // Runs `write` on the target's line; a printer failure is told to the entries.
    template <typename Write>
    void on(OutputTarget target, Write&& write);
    // Runs a step of printing and tells the entries how the report's job goes.
    template <typename Step>
    void printing(Step&& step);

    ScreenWriter writer_;
    Display display_;
    LinePrinter printer_;
    Prompt prompt_;
    Entries* entries_;
    std::string printerNote_;
};

}  // namespace furlo
