/*
 * Works out what a user can type to start this same program again. A development script wins, then
 * the plain name, then the name it was started by, then its real path. A bare name is given only
 * if a search of PATH ends at the running file itself.
 */
#include "commands/program_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

#include "journal/shell_word.h"

namespace furlo {

namespace {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    // Both numbers are compared, since an inode number is unique only within its device.
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> fileId(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// The file a shell runs for `name` typed alone: the first executable one on PATH.
std::optional<FileId> foundOnPath(const char* path, std::string_view name) {
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate =
            std::string(dir.empty() ? "." : dir) + '/' + std::string(name);
        // A directory can pass the X_OK test too; `fileId` refuses it and the search goes on.
        if (::access(candidate.c_str(), X_OK) == 0)
            if (const std::optional<FileId> id = fileId(candidate)) return id;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace

std::string programCommand(const ProgramStart& start) {
    if (start.devScript != nullptr && *start.devScript != '\0')
        return shellWord(start.devScript) + " run --";
    const std::optional<FileId> self = fileId(start.self.string());
    const auto isSelf = [&](std::string_view name) {
        // Without the test of `self`, two empty ids would compare equal, and a name found nowhere
        // would pass for this program.
        return self && foundOnPath(start.path, name) == self;
    };
    if (isSelf("furlomatic")) return "furlomatic";
    if (start.argv0.find('/') != std::string_view::npos) return shellWord(start.argv0);
    // Run by a name of its own (a link on PATH), or with a made-up argv[0].
    if (!start.argv0.empty() && isSelf(start.argv0)) return shellWord(start.argv0);
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(start.self, error);
    return shellWord(error ? std::string("furlomatic") : real.string());
}

}  // namespace furlo
