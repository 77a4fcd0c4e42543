/*
 * Works out the module folder from the running program's own path, and loads a module from an
 * absolute path, handing back one symbol's address or a Fault saying which step failed.
 */
#include "platform/modules.h"

#include <dlfcn.h>

#include <system_error>

namespace furlo {

std::filesystem::path moduleFolderOf(const std::filesystem::path& program,
                                     const std::filesystem::path& binFolder,
                                     const std::filesystem::path& installed) {
    const std::filesystem::path folder = program.parent_path();
    // Only the last folder name is compared, so any prefix works: /opt/x/bin with
    // ../lib/furlomatic gives /opt/x/lib/furlomatic, by text alone.
    if (folder.filename() == binFolder.filename()) return (folder / installed).lexically_normal();
    return folder;
}

std::filesystem::path moduleFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed read passes an empty path on rather than throwing.
    return moduleFolderOf(error ? std::filesystem::path() : program, FURLOMATIC_BIN_FOLDER,
                          FURLOMATIC_MODULES_FROM_BIN);
}

OpenedModule openModule(const std::filesystem::path& path, const char* entry) {
    OpenedModule out;
    // A name without a folder would be looked for along the library path.
    std::error_code error;
    if (path.is_relative() || !std::filesystem::exists(path, error)) {
        out.fault = OpenedModule::Fault::Missing;
        return out;
    }
    // RTLD_NOW makes an unresolved function fail here as WillNotLoad, not at its first call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // Reading dlerror clears it, so it is called once and kept.
        const char* said = ::dlerror();
        out.fault = OpenedModule::Fault::WillNotLoad;
        out.error = said != nullptr ? said : path.string();
        return out;
    }
    out.entry = ::dlsym(module, entry);
    if (out.entry == nullptr) out.fault = OpenedModule::Fault::NoEntry;
    return out;
}

}  // namespace furlo
