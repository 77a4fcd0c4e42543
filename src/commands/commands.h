// What each command of the program does, from its options to its status and
// what it says on stderr: the dialogue (new, --resume, --answers), --list,
// --results, --help and --version. Everything outside comes in the
// environment, so that every path is run in-process by the tests.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/environment.h"
#include "commands/options.h"

namespace furlo {

struct Outcome {
    int status = 0;
    // For stderr, once the terminal is given back, a line each.
    std::vector<std::string> lines;
};

// The whole program for its arguments (argv without the program's name).
Outcome runCommand(std::span<const std::string_view> args, Environment& env);

// Each command, for options that stand.
Outcome runDialogue(const Options& options, Environment& env);
Outcome listCards(Environment& env);
Outcome takeOutResults(const Options& options, Environment& env);

// What --help prints.
std::string_view usageText();

}  // namespace furlo
