// furlomatic: the handicapping dialogue on the terminal. What each command
// does is commands/'s; here the process hands over its arguments and its
// environment, and says the command's lines once the terminal is given back.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/environment.h"
#include "platform/signals.h"
#include "platform/steady_clock.h"

int main(int argc, char** argv) {
    furlo::setRunSignals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    furlo::SteadyClock clock;
    furlo::Environment env = furlo::processEnvironment(clock, argc > 0 ? argv[0] : "");
    const furlo::Outcome outcome = furlo::runCommand(args, env);
    for (const std::string& line : outcome.lines) {
        // A line in one write, so that lines of other programs do not cut into it.
        const std::string text = line + '\n';
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
    return outcome.status;
}
