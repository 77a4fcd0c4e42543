// The program assembled: one console, one race card, the session of the run's
// entries and the dialogue, on the terminal, clock and printer it is given.
// main, the benchmark, the fuzz targets and the tests all run it so.
#pragma once

#include <string_view>
#include <vector>

#include "card/race_card.h"
#include "console/console.h"
#include "journal/gates.h"
#include "journal/session.h"

namespace furlo {

class Journal;

class Program {
public:
    // `journal` (may be null) keeps the run's entries on disk.
    Program(Terminal& terminal, Clock& clock, PrinterPort& printer, Journal* journal = nullptr)
        : terminal_(terminal),
          printer_(printer),
          session_(journal),
          console_(terminal_, clock, printer_, &session_) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // What is resumed or played is given to the session before the run.
    Session& session() { return session_; }
    const Session& session() const { return session_; }

    // Answers are proposed to the user from `proposer` (none by default).
    void propose(Proposer* proposer) { console_.propose(proposer); }
    // The program's own notes on the note line, on by default; `printerNote`
    // follows a report the printer failed.
    void notes(bool on, std::string printerNote = {}) {
        console_.notes(on);
        console_.printerNote(std::move(printerNote));
    }

    // Runs the dialogue to its end: the status, and a line for stderr.
    ProgramEnd run(std::string_view titleNotice = {});

    // The race card at each results table of the run, in order.
    const std::vector<RaceCard>& completedRaces() const { return completed_; }

    const RaceCard& card() const { return card_; }
    const Console& console() const { return console_; }

private:
    TerminalGate terminal_;
    PrinterGate printer_;
    Session session_;
    Console console_;
    RaceCard card_;
    std::vector<RaceCard> completed_;
};

}  // namespace furlo
