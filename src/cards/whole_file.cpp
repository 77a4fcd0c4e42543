/*
 * Builds an output in a scratch file and gives it its final name only by a rename, so that name
 * shows the old bytes or the new ones. makeWholeFile runs the steps in order: resolve finds the
 * file behind a link, openScratch makes the scratch beside it, the caller's filler writes to it by
 * path, and keep syncs and names it. makeThenRead fills the same kind of scratch but reads it back
 * into memory. Each step that can fail returns its reason, or an empty string for success.
 */
#include "cards/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace furlo {

namespace {

std::string why(int error) { return std::strerror(error); }

// The file being made: anonymous where the file system allows it, so that a
// kill leaves nothing at all; else a hidden name, removed unless it is kept.
struct Scratch {
    int fd = -1;
    // Empty for an anonymous file. openScratch sets it only after O_EXCL has made the name, so the
    // destructor cannot unlink a file that was there before.
    std::string named;
    bool kept = false;

    Scratch() = default;
    // A copy would close the same descriptor twice and unlink the same name.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        if (fd >= 0) ::close(fd);
        if (!named.empty() && !kept) ::unlink(named.c_str());
    }
    // The name others open it by.
    std::string path() const {
        // An anonymous file has no name, but its /proc entry opens it again for as long as fd
        // stays open.
        return named.empty() ? "/proc/self/fd/" + std::to_string(fd) : named;
    }
};

std::string folderOf(const std::string& file) {
    const std::filesystem::path parent = std::filesystem::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A name beside `file` that nothing holds yet, for `attempt`.
std::string hiddenName(const std::string& file, int attempt) {
    // For "out/r.csv", process 42 and attempt 0 this gives "out/.r.csv.furlomatic-42-0". It stays
    // in the same folder because a rename cannot cross file systems.
    const std::filesystem::path p(file);
    return (p.parent_path() / ("." + p.filename().string() + ".furlomatic-" +
                               std::to_string(::getpid()) + "-" + std::to_string(attempt)))
        .string();
}

mode_t umaskNow() {
    // The mask can be read only by setting one, so the old value is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

std::string openScratch(Scratch& s, const std::string& folder, const std::string& destination,
                        mode_t mode) {
    // O_EXCL is left out here: with O_TMPFILE it would forbid the linkat in keep.
    s.fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (s.fd >= 0) {
        if (::access(s.path().c_str(), W_OK) == 0) return {};
        ::close(s.fd);  // no /proc to open it again by
        s.fd = -1;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName(destination, attempt);
        s.fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
        if (s.fd >= 0) {
            s.named = name;
            return {};
        }
        // Only a name already in use is worth another attempt.
        if (errno != EEXIST) return why(errno);
    }
    return why(EEXIST);
}

// A link that the kernel's protected_symlinks rule would not follow: in a
// sticky folder that others may write to, made by neither the user nor the
// folder's owner. Anyone may plant such a link where the output goes.
bool plantedLink(const std::string& link, const struct stat& seen) {
    struct stat folder {};
    if (::stat(folderOf(link).c_str(), &folder) != 0) return false;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return shared && seen.st_uid != ::geteuid() && seen.st_uid != folder.st_uid;
}

// Where the output goes: the file a link names, so that the link stays.
std::string resolve(const std::string& destination, std::string& target, struct stat& old,
                    bool& exists) {
    target = destination;
    exists = false;
    struct stat seen {};
    // A missing destination is no failure: target stays as given and exists stays false.
    if (::lstat(destination.c_str(), &seen) != 0) return errno == ENOENT ? "" : why(errno);
    if (S_ISLNK(seen.st_mode)) {
        if (plantedLink(destination, seen))
            return "it is a link of another user's in a folder that others may write to";
        char resolved[PATH_MAX];
        if (::realpath(destination.c_str(), resolved) == nullptr) {
            if (errno != ENOENT) return why(errno);
            return "it is a link to nothing";
        }
        // The scratch and the rename now use the real file's folder, and seen is read again to
        // describe that file, not the link.
        target = resolved;
        if (::stat(target.c_str(), &seen) != 0) return why(errno);
    }
    // A rename over a device or a pipe would put a plain file in its place.
    if (!S_ISREG(seen.st_mode)) return "it is not a regular file";
    old = seen;
    exists = true;
    return {};
}

std::string keep(Scratch& s, const std::string& target) {
    // Synced before it is named, so that a crash cannot leave the new name on unwritten data.
    if (::fsync(s.fd) != 0) return why(errno);
    if (!s.named.empty()) {
        if (::rename(s.named.c_str(), target.c_str()) != 0) return why(errno);
        s.kept = true;
        return {};
    }
    // linkat cannot replace an existing name, so the file is linked under a hidden one and then
    // renamed over the target.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = hiddenName(target, attempt);
        if (::linkat(AT_FDCWD, s.path().c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return why(errno);
        }
        if (::rename(name.c_str(), target.c_str()) != 0) {
            // Saved because unlink may change errno.
            const int error = errno;
            ::unlink(name.c_str());
            return why(error);
        }
        return {};
    }
    return why(EEXIST);
}

std::string writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return why(errno);
        }
        // A write may take only part: of 10 bytes with 4 written, the next pass sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The filler holds a view, not a copy, so the bytes must outlive it.
FileFiller bytesFiller(std::string_view bytes) {
    return [bytes](const std::string& path) -> std::string {
        const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return why(errno);
        std::string error = writeAll(fd, bytes);
        // close can report a write that failed late; an earlier error is kept over it.
        if (::close(fd) != 0 && error.empty()) error = why(errno);
        return error;
    };
}

}  // namespace

std::string makeWholeFile(const std::string& destination, const FileFiller& fill) {
    std::string target;
    struct stat old {};
    bool exists = false;
    if (std::string error = resolve(destination, target, old, exists); !error.empty()) return error;
    Scratch s;
    // With a umask of 022 a new file gets 0644.
    const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~umaskNow());
    if (std::string error = openScratch(s, folderOf(target), target, mode); !error.empty())
        return error;
    // Made with the umask applied; an existing file's own bits are put back as they were.
    if (exists && ::fchmod(s.fd, mode) != 0) return why(errno);
    if (std::string error = fill(s.path()); !error.empty()) return error;
    return keep(s, target);
}

bool sameFile(const std::string& destination, const std::string& file) {
    struct stat out {};
    struct stat in {};
    if (::stat(destination.c_str(), &out) != 0) return false;
    const int got = file == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(file.c_str(), &in);
    // Device and inode together identify a file, whatever path led to it.
    return got == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

std::string writeWholeFile(const std::string& destination, std::string_view bytes) {
    return makeWholeFile(destination, bytesFiller(bytes));
}

std::string makeThenRead(const FileFiller& fill, std::string& bytes) {
    bytes.clear();
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    Scratch s;
    if (std::string error = openScratch(s, folder, folder + "/furlomatic-output", 0600);
        !error.empty())
        return error;
    if (std::string error = fill(s.path()); !error.empty()) return error;
    std::string made;
    char buffer[1 << 16];
    // pread takes its own offset, so reading starts at byte 0 wherever the descriptor stands.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(s.fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return why(errno);
        }
        if (n == 0) break;
        made.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    bytes = std::move(made);
    return {};
}

}  // namespace furlo
