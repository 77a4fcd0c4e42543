/*
 * Carries out the dialogue's output by handing one generic line operation to either the screen
 * writer or the line printer. Printer steps go through a single wrapper that tells the entries
 * when a job begins, fails or is cut short, so the answer behind a report stands only once the
 * report is out. Arguments out of range end the run before the screen changes.
 */
#include "console/console.h"

#include <optional>
#include <string>

#include "console/fields.h"
#include "console/layout.h"

namespace furlo {

namespace {

constexpr std::string_view kIllegalCall = "Illegal function call";

}  // namespace

template <typename Step>
void Console::printing(Step&& step) {
    // Sampled before the step, since the step itself may open the job: a report of many lines is
    // reported begun once. A first step that fails throws before that, so the entries then hear
    // only that the report was not finished.
    const bool idle = !printer_.inJob();
    std::optional<std::string> failure;
    try {
        step();
    } catch (const PrinterError& error) {
        failure = error.what();
    } catch (const ProgramEnd&) {
        // The run ends while the report prints: it was not finished.
        if (entries_ != nullptr) entries_->reportNotFinished({});
        throw;
    }
    if (failure) {
        prompt_.notePrintFailed(printerNote_);
        // Told outside the handler: with no screen the failure ends the run.
        if (entries_ != nullptr) entries_->reportNotFinished(*failure);
        throw PrinterError(*failure);
    }
    if (idle && printer_.inJob() && entries_ != nullptr) entries_->reportBegun();
}

template <typename Write>
void Console::on(OutputTarget target, Write&& write) {
    // `write` is a generic lambda compiled for both targets, so the screen writer and the printer
    // must offer the same line operations.
    if (target == OutputTarget::Screen) {
        write(writer_);
    } else {
        printing([&] { write(printer_); });
    }
}

void Console::setColors(int foreground, int background, int border) {
    // stopWithError does not return, so no attribute is ever built from a colour out of range.
    if (foreground < 0 || foreground > 31 || background < 0 || background > 15 || border < 0 ||
        border > 15)
        stopWithError(kIllegalCall);
    writer_.setAttribute(attributeFor(foreground, background));
    display_.border = static_cast<unsigned char>(border);
}

void Console::restart() {
    writer_.reset();
    prompt_.restart();
    // What the run's first pass began with; the questions go on being counted.
    const unsigned asked = display_.asked;
    display_ = Display{};
    display_.asked = asked;
}

void Console::moveCursor(int row, int column) {
    // The row must lie in the current window, not merely on the screen; columns count from 1.
    if (!writer_.inWindow(row) || column < 1 || column > Screen::kCols) stopWithError(kIllegalCall);
    writer_.moveCursor(row, column);
}

void Console::moveToColumn(OutputTarget target, int column) {
    on(target, [column](auto& line) { layout::moveToColumn(line, column); });
}

void Console::printText(OutputTarget target, std::string_view text) {
    on(target, [text](auto& line) { layout::printItem(line, text); });
}

void Console::printInteger(OutputTarget target, std::int16_t value) {
    on(target, [value](auto& line) { layout::printItem(line, layout::integerItem(value)); });
}

void Console::endLine(OutputTarget target) {
    on(target, [](auto& line) { line.lineEnd(); });
}

void Console::printFormatted(OutputTarget target, std::string_view pattern, std::string_view text) {
    on(target, [&](auto& line) { line.write(formatText(pattern, text)); });
}

void Console::printFormatted(OutputTarget target, std::string_view pattern, std::int16_t value) {
    on(target, [&](auto& line) { line.write(formatInteger(pattern, value)); });
}

void Console::endPrintJob() {
    // A failing endJob throws out of here, so the report counts as ended only when its job closed
    // without error.
    printing([this] { printer_.endJob(); });
    if (entries_ != nullptr) entries_->reportEnded();
}

}  // namespace furlo
