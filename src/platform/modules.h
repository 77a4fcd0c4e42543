// The program's optional parts, each a shared module of the package opened
// only by the runs that use it, and where they are found.
#pragma once

#include <filesystem>
#include <string>

namespace furlo {

// The folder of the modules for the program at `program`: `installed` (relative
// to the program's folder, e.g. ../lib/furlomatic) when that folder is named as
// the installed programs' one (`binFolder`, e.g. bin), else the program's own
// folder, as in a build folder.
std::filesystem::path moduleFolderOf(const std::filesystem::path& program,
                                     const std::filesystem::path& binFolder,
                                     const std::filesystem::path& installed);

// The same for this program (/proc/self/exe), with the layout it was built to install.
std::filesystem::path moduleFolder();

struct OpenedModule {
    void* entry = nullptr;  // the module's entry point; null when it could not be opened
    enum class Fault { None, Missing, WillNotLoad, NoEntry };
    Fault fault = Fault::None;
    std::string error;  // the loader's words when it will not load
};

// Opens the module at `path` (kept open to the end of the run: the libraries it
// brings may not be unloaded) and finds its entry point `entry`.
OpenedModule openModule(const std::filesystem::path& path, const char* entry);

}  // namespace furlo
