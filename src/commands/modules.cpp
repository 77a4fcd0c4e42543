/*
 * Opens an optional module from a folder and calls its entry point for the module's table, or
 * words the stderr line that says why the option cannot run.
 */
#include "commands/modules.h"

#include <bit>
#include <string_view>

#include "platform/modules.h"

namespace furlo {

namespace {

// `option`'s module `file` in `folder`; `needs` names the Debian packages of
// the libraries it is linked with, for the line said when it will not load.
template <class Module>
Loaded<Module> load(const std::filesystem::path& folder, const char* file, const char* entry,
                    std::string_view option, std::string_view needs) {
    const std::filesystem::path path = folder / file;
    const OpenedModule opened = openModule(path, entry);
    Loaded<Module> out;
    if (opened.entry != nullptr) {
        using Entry = const Module* (*)();
        // The entry must be a function that takes no arguments and returns a `const Module*`: the
        // cast checks only that the sizes agree, so `entry` and `Module` have to be changed
        // together.
        out.module = std::bit_cast<Entry>(opened.entry)();
        return out;
    }
    // Every fault's line starts with the option the user typed, and the case adds the reason:
    // `--xlsx` with a library absent ends in "(it needs the Debian package libxlsxwriter4)".
    out.error = "furlomatic: " + std::string(option);
    switch (opened.fault) {
    case OpenedModule::Fault::None: break;
    case OpenedModule::Fault::Missing:
        out.error += " needs the module " + path.string() +
                     ", which is missing (the Debian package furlomatic installs it; a build "
                     "makes it beside the program)";
        break;
    case OpenedModule::Fault::WillNotLoad:
        out.error += " cannot load its module: " + opened.error;
        if (!needs.empty())
            out.error += " (it needs the Debian package " + std::string(needs) + ")";
        break;
    case OpenedModule::Fault::NoEntry:
        out.error += " cannot load its module: " + path.string() + " has no entry point " + entry;
        break;
    }
    return out;
}

}  // namespace

Loaded<WorkbookModule> workbookModule(const std::filesystem::path& folder) {
    return load<WorkbookModule>(folder, kWorkbookModuleFile, kWorkbookModuleEntry, "--xlsx",
                                "libxlsxwriter4");
}

Loaded<WebModule> webModule(const std::filesystem::path& folder) {
    // With no package named, a load failure gives the loader's own words alone.
    return load<WebModule>(folder, kWebModuleFile, kWebModuleEntry, "--web", "");
}

}  // namespace furlo
