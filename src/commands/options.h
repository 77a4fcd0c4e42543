// The command line: what the user asked the program to do.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "web/access.h"

namespace furlo {

struct Options {
    enum class Action { Dialogue, Help, Version, List, Results };
    Action action = Action::Dialogue;
    bool resume = false;
    std::string resumeFile;  // empty: the newest unfinished run
    bool answers = false;
    std::string answersFile;  // "-": standard input
    bool noJournal = false;
    bool printerGiven = false;
    std::string printer;  // as FURLOMATIC_PRINTER, which it overrides
    bool json = false;
    bool xlsx = false;
    std::string output;                    // --output FILE; empty: standard output
    std::vector<std::string> resultFiles;  // empty: the newest kept card; "-": standard input
    bool web = false;
    WebAddress webAddress;  // loopback, a free port, unless given
    bool noOpen = false;    // --web leaves the browser alone
    bool noNotes = false;   // the note line shows only a data file's notes
    std::string ppFile;     // --pp: the past-performance data file; empty: none
};

struct ParsedOptions {
    Options options;
    std::string error;  // a line for stderr; empty when the options stand
};

// `--help` and `--version` answer whatever else is given, the first of them
// that comes; otherwise the first fault is the error. After `--` every
// argument is a file (of --results, or --resume's journal), whatever it starts with.
// `program` is how the hints name the program (see program_name.h).
ParsedOptions parseOptions(std::span<const std::string_view> args,
                           std::string_view program = "furlomatic");

}  // namespace furlo
