// How the user types the command that starts this program, for the hints the
// program gives ("furlomatic --resume", "build/furlomatic --resume",
// "./dev run -- --resume"): decided once, from what the process was started
// with, and handed on as a value.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace furlo {

struct ProgramStart {
    // FURLOMATIC_DEV: the path of the dev script as its user called it, when
    // the script started the program; null otherwise.
    const char* devScript = nullptr;
    // argv[0]: the path the program was run by, or its name as PATH found it.
    std::string_view argv0;
    // PATH; null when unset.
    const char* path = nullptr;
    // This program's own file (/proc/self/exe), to tell it from another of the same name.
    std::filesystem::path self;
};

// `furlomatic` when the furlomatic that PATH finds is this very file; the path
// it was run by otherwise; `DEV run --` when dev started it. A word that the
// shell would split or expand is quoted.
std::string programCommand(const ProgramStart& start);

}  // namespace furlo
