// The gates the session switches while a run is rebuilt or played: what
// reaches the real terminal and the real printer. The console never asks
// which; it talks to the gates as to the seams they stand in front of.
#pragma once

#include "console/printer_port.h"
#include "console/terminal.h"

namespace furlo {

// Closed: no display is shown and nothing beeped, and no wait waits. A wait
// with no deadline has nobody to answer it, and ends as the input does.
class TerminalGate final : public Terminal {
public:
    explicit TerminalGate(Terminal& inner) : inner_(inner) {}
    void pass(bool open) { open_ = open; }

    void show(const Display& display) override;
    std::optional<Key> readKey(std::optional<Duration> deadline) override;
    void beep() override;

private:
    Terminal& inner_;
    bool open_ = true;
};

// Closed: nothing is printed and no job reaches the port. The port behind it
// is opened only when something is to pass.
class PrinterGate final : public PrinterPort {
public:
    explicit PrinterGate(PrinterPort& inner) : inner_(inner) {}
    void pass(bool open) { open_ = open; }

    void open() override;
    void write(std::string_view bytes) override;
    void endJob() override;
    void close() noexcept override;

private:
    void openInner();

    PrinterPort& inner_;
    bool open_ = true;
    bool innerOpen_ = false;
};

}  // namespace furlo
