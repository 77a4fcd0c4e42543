// furlomatic: the handicapping dialogue on the terminal. Options answer
// without touching the terminal; the dialogue needs one on both standard streams.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/curses_terminal.h"
#include "platform/printer_devices.h"
#include "platform/signals.h"
#include "console/program_end.h"
#include "flow/driver.h"
#include "card/race_card.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: furlomatic [--help | --version]\n"
    "\n"
    "Handicaps horse races at the terminal. You answer the program's questions\n"
    "about each horse from its printed past performances: a fixed interview on\n"
    "current form, the Ability Points of the past races you choose to rate, and\n"
    "its Early Speed Points. At the end of each race the horses are listed in a\n"
    "results table, which can be printed.\n"
    "\n"
    "Every question is answered by typing a line and pressing Enter. Yes/no\n"
    "questions count only the one letter they test (y/Y or n/N); anything else,\n"
    "an empty line included, takes the other branch. Times are typed in seconds\n"
    "and fifths: 46.3 is 46 3/5 seconds. Control-C stops the program.\n"
    "\n"
    "Printing goes where FURLOMATIC_PRINTER says:\n"
    "  FURLOMATIC_PRINTER=$HOME/races.txt     append to a file (or write a device)\n"
    "  FURLOMATIC_PRINTER='|lp -d NAME'        run a command for each report\n"
    "  unset                                   /dev/lp0 when present, else lp\n"
    "\n"
    "Options:\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n";

// Text for stdout; a stdout that cannot take it (full, closed) is a failure
// said on stderr, not a silent success.
int writeOut(std::string_view text, std::string_view what) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (std::fflush(stdout) == 0 && written) return 0;
    const int error = errno;
    std::cerr << "furlomatic: cannot write the " << what << ": "
              << (error != 0 ? std::strerror(error) : "output error") << '\n';
    return furlo::kExitStop;
}

int runDialogue() {
    int status = 0;
    std::string message;
    try {
        furlo::SignalWatch signals;
        furlo::SteadyClock clock;
        furlo::CursesTerminal terminal(clock, signals);
        // A print job that hangs must not keep a signal from ending the run.
        furlo::PrinterLimits limits;
        limits.interrupted = [&signals] { signals.checkEnds(); };
        std::unique_ptr<furlo::PrinterPort> printer =
            furlo::makePrinterPort(std::getenv("FURLOMATIC_PRINTER"), limits);
        furlo::Console console(terminal, clock, *printer);
        furlo::RaceCard card;
        furlo::runFurlomatic(console, card);
    } catch (const furlo::ProgramEnd& end) {
        // Caught once the terminal is restored, so that the reason is readable.
        status = end.status;
        message = end.reason;
    } catch (const std::exception& failure) {
        status = furlo::kExitInternal;
        message = std::string("furlomatic: ") + failure.what();
    }
    if (!message.empty()) std::cerr << message << '\n';
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view first = argv[1];
        const bool known = first == "--help" || first == "--version";
        if (known && argc == 2) {
            if (first == "--help") return writeOut(kUsage, "usage");
            return writeOut("Furlomatic 1.4\n", "version");
        }
        std::cerr << "furlomatic: unknown argument '" << argv[known ? 2 : 1]
                  << "' (try furlomatic --help)\n";
        return furlo::kExitUsage;
    }
    if (!furlo::standardStreamsAreTerminals()) {
        std::cerr << "Furlomatic needs an interactive terminal: standard input and output "
                     "must both be one.\n";
        return furlo::kExitUsage;
    }
    return runDialogue();
}
