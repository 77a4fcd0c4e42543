// The console: every operation through which the dialogue talks to the user
// and the printer. It keeps the screen model and the printer's column, and
// reaches the world only through its three seams.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "console/screen.h"
#include "console/clock.h"
#include "console/entries.h"
#include "console/key.h"
#include "console/printer_port.h"
#include "console/program_end.h"
#include "console/terminal.h"

namespace furlo {

enum class OutputTarget { Screen, Printer };

class Console {
public:
    // Without `entries` nothing is kept, fed or taken back.
    Console(Terminal& terminal, Clock& clock, PrinterPort& printer, Entries* entries = nullptr);

    // A fresh screen model for a rebuild of the run; the type-ahead and the
    // printer stay as they are.
    void restart();

    void clearScreen();
    void setQuestionArea();
    void clearQuestionArea();
    void releaseQuestionArea();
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
    // Avoids a string literal choosing the integer overload's neighbour by accident.
    void printFormatted(OutputTarget target, std::string_view pattern, const char* text) {
        printFormatted(target, pattern, std::string_view(text));
    }
    void printFormatted(std::string_view pattern, const char* text) {
        printFormatted(OutputTarget::Screen, pattern, std::string_view(text));
    }

    std::string askText(std::string_view prompt);
    std::int16_t askInteger(std::string_view prompt);
    // `read` is the notation the answer is read in; the plain number grammar
    // unless the question accepts more.
    float askNumber(std::string_view prompt, NumberReader read = interpretNumber);
    // True when the whole answer (blanks around it removed) is one of the two letters.
    bool askYesNo(std::string_view prompt, char letter1, char letter2);

    void waitForKey();
    void pause(int seconds);

    // Orderly ends; each unwinds to main as ProgramEnd.
    [[noreturn]] void endProgram();
    [[noreturn]] void stopWithError(std::string_view message);

    // Ends one printed report: what is pending goes out and a spooled job is
    // handed over. A printer failure anywhere throws PrinterError, and the
    // printer is given up so that the next printed line opens it afresh.
    void endPrintJob();

    const Screen& screen() const { return screen_; }
    int printerColumn() const { return printerColumn_; }

    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

private:
    int column(OutputTarget target) const;
    void printRaw(OutputTarget target, std::string_view bytes);
    void printItem(OutputTarget target, std::string_view item);
    void printerByte(unsigned char ch);
    void printerLineEnd();
    void flushPrinter();
    void abandonPrinter() noexcept;
    [[noreturn]] void printerFailed(const PrinterError& error);

    bool live() const { return entries_ == nullptr || entries_->feeding() == Feeding::Live; }
    void show();
    std::optional<Key> nextKey(std::optional<Duration> deadline);
    void drainTerminal();
    void discardTypeAhead();
    std::string readLine(std::string line, bool fed);
    std::string keyWaitQuestion() const;
    std::string promptAndRead(std::string_view prompt);
    void refuse(bool overflow);
    [[noreturn]] void breakProgram();
    [[noreturn]] void hitAnyKeyAndStop();

    Terminal& terminal_;
    Clock& clock_;
    PrinterPort& printer_;
    Entries* entries_;
    Screen screen_;
    std::deque<Key> typeAhead_;
    bool printerOpen_ = false;
    int printerColumn_ = 1;
    std::string printerBuffer_;
};

}  // namespace furlo
