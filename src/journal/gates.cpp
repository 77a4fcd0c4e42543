/*
 * Passes terminal and printer calls on to the device behind while a gate is open and drops them
 * while it is closed, opening the printer no earlier than the first open or write let through.
 */
#include "journal/gates.h"

#include "console/program_end.h"

namespace furlo {

void TerminalGate::show(const Display& display) {
    if (open_) inner_.show(display);
}

std::optional<Key> TerminalGate::readKey(std::optional<Duration> deadline) {
    if (open_) return inner_.readKey(deadline);
    if (deadline) return std::nullopt;
    throw ProgramEnd{kExitEndOfInput, {}};
}

void TerminalGate::beep() {
    if (open_) inner_.beep();
}

void PrinterGate::openInner() {
    if (innerOpen_) return;
    inner_.open();
    innerOpen_ = true;
}

void PrinterGate::open() {
    if (open_) openInner();
}

void PrinterGate::write(std::string_view bytes) {
    if (!open_) return;
    openInner();
    inner_.write(bytes);
}

void PrinterGate::endJob() {
    if (open_ && innerOpen_) inner_.endJob();
}

void PrinterGate::close() noexcept {
    // Looks at innerOpen_ alone, so a port already opened is closed even behind a closed gate.
    if (innerOpen_) inner_.close();
    innerOpen_ = false;
}

}  // namespace furlo
