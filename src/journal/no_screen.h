// What a run played from an answers file with no screen is played on: a
// terminal that shows nothing and whose keyboard has already ended, and, for
// a run that prints nothing either, a printer that takes everything and a
// clock that never moves, since nothing there waits.
#pragma once

#include "console/clock.h"
#include "console/printer_port.h"
#include "console/program_end.h"
#include "console/terminal.h"

namespace furlo {

class NoScreen final : public Terminal {
public:
    void show(const Display&) override {}
    std::optional<Key> readKey(std::optional<Duration>) override {
        throw ProgramEnd{kExitEndOfInput, {}};
    }
    void beep() override {}
};

class StoppedClock final : public Clock {
public:
    Duration now() override { return {}; }
};

class NoPrinter final : public PrinterPort {
public:
    void open() override {}
    void write(std::string_view) override {}
    void endJob() override {}
    void close() noexcept override {}
};

}  // namespace furlo
