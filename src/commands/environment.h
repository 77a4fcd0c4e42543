// What a command is run in, as a value: where the state folder is, what the
// standard streams are, the settings, the clocks, and the seams the dialogue
// runs on. main takes it from the process; tests make their own.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/clock.h"
#include "console/printer_port.h"
#include "console/program_end.h"
#include "console/terminal.h"
#include "journal/answers_file.h"
#include "platform/printer_devices.h"
#include "web/web_terminal.h"

namespace furlo {

struct Environment {
    // Where journals are kept ($XDG_STATE_HOME/furlomatic, ...); empty when
    // there is no home to keep them in.
    std::filesystem::path stateFolder;
    // How the user types the command that starts this program, for the hints
    // ("furlomatic", "build/furlomatic", "./dev run --"): see program_name.h.
    std::string program = "furlomatic";
    // FURLOMATIC_PRINTER; nothing when unset.
    std::optional<std::string> printer;
    // FURLOMATIC_NOTES: 0 turns the note line's own notes off.
    bool notes = true;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    // When the run starts: it names the run's journal.
    std::chrono::system_clock::time_point started{};
    // The clock of the run's waits.
    Clock* clock = nullptr;

    // Runs `dialogue` on the terminal of a run with a screen, made on
    // `clock`; `limits` learns what ends a wait (its signals) before the
    // printer is made. The terminal is given back as it was before this
    // returns or throws.
    using Dialogue = std::function<ProgramEnd(Terminal&)>;
    std::function<ProgramEnd(Clock& clock, PrinterLimits& limits, const Dialogue& dialogue)>
        onTerminal;
    // Runs `run` with the run's signals watched, lent as a web terminal takes
    // them; `limits` learns them too, before the printer is made.
    using WithSignals = std::function<void(const WebSignals& signals)>;
    std::function<void(PrinterLimits& limits, const WithSignals& run)> withSignals;
    // Hands a file to the desktop's browser; false where there is no desktop.
    std::function<bool(const std::filesystem::path& file)> openInBrowser;
    // A line on stderr at once, while the run goes on.
    std::function<void(std::string_view line)> sayNow;
    // $XDG_RUNTIME_DIR, where the file for the browser goes (else the state folder).
    std::filesystem::path runtimeFolder;
    // The printer that a setting names (nullptr: unset).
    std::function<std::unique_ptr<PrinterPort>(const char* setting, const PrinterLimits& limits)>
        openPrinter;
    // Reads an answers file ("-": standard input). Control-C, or a signal
    // that ends the run, while its lines are waited for (a FIFO with no
    // writer yet, a pipe) throws the end (ProgramEnd).
    std::function<ReadAnswers(const std::string& file)> readAnswers;
    // Writes text on standard output: 0 when all of it went out, else the
    // errno (-1 when the system named none).
    std::function<int(std::string_view text)> writeOut;
};

// The process's own: its environment variables, its standard streams, the
// curses terminal with the run's signal watch, the real printers; `argv0` is
// what the program was started by.
Environment processEnvironment(Clock& clock, std::string_view argv0 = "furlomatic");

}  // namespace furlo
