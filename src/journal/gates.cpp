#include "journal/gates.h"

#include "console/program_end.h"

namespace furlo {

void TerminalGate::show(const Screen& screen) {
    if (open_) inner_.show(screen);
}

std::optional<Key> TerminalGate::readKey(std::optional<Duration> deadline) {
    if (open_) return inner_.readKey(deadline);
    if (deadline) return std::nullopt;
    throw ProgramEnd{kExitEndOfInput, {}};
}

void TerminalGate::beep() {
    if (open_) inner_.beep();
}

void TerminalGate::waiting(Waiting what) {
    if (open_) inner_.waiting(what);
}

void TerminalGate::border(unsigned char colour) {
    if (open_) inner_.border(colour);
}

void TerminalGate::question(std::string_view line) {
    if (open_) inner_.question(line);
}

void TerminalGate::refusal(std::string_view message) {
    if (open_) inner_.refusal(message);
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
    if (innerOpen_) inner_.close();
    innerOpen_ = false;
}

}  // namespace furlo
