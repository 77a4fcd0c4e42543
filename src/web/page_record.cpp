/*
 * Lets one run at a time hold a record file, and lets a later run learn the holder's address from
 * it. The lock on the open descriptor, not the file's presence, tells whether a run is alive, so a
 * file left by a crash blocks nobody. A run calls claim first, then write on the record it got;
 * destroying the record removes the file and drops the lock. The opener functions are separate and
 * manage a small HTML file, named by port, that leads a browser to the page.
 */
#include "web/page_record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

namespace furlo {

namespace {

// Reads errno, so it has to run before a close or another call that could change it.
std::string why(const std::filesystem::path& path) {
    return "furlomatic: " + path.string() + ": " + std::strerror(errno);
}

// Ours alone: a plain file of this user's, never a link.
bool ours(int fd) {
    // Asks the open descriptor and not the path, so the file that is checked is the one that gets
    // used. Links are turned down earlier, by O_NOFOLLOW at the open.
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool sameFile(int fd, const std::filesystem::path& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Stops at about 4096 bytes, as a record is one short line. A read error just ends the text, and
// addressIn then judges what there is.
std::string contents(int fd) {
    std::string text;
    char buffer[512];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0 && text.size() < 4096) {
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

// The address a record holds: its one line, as write left it.
std::optional<PageAddress> addressIn(const std::string& text) {
    // The closing newline shows that the line was written to its end; without it the record counts
    // as not ready.
    if (text.size() < 2 || text.back() != '\n' || !text.starts_with("http://")) return std::nullopt;
    PageAddress address{text.substr(0, text.size() - 1)};
    const std::size_t slash = address.url.find('/', 7);
    const std::size_t colon = address.url.rfind(':', slash);
    if (slash == std::string::npos || colon == std::string::npos || colon < 7) return std::nullopt;
    unsigned long port = 0;
    const char* digits = address.url.c_str() + colon + 1;
    const auto [end, error] = std::from_chars(digits, address.url.c_str() + slash, port);
    if (error != std::errc() || end != address.url.c_str() + slash || port == 0 || port > 65535)
        return std::nullopt;
    address.port = static_cast<unsigned short>(port);
    return address;
}

}  // namespace

PageRecord::~PageRecord() {
    // Removed while still locked: the next run finds no stale address.
    ::unlink(path_.c_str());
    ::close(fd_);
}

bool PageRecord::write(const PageAddress& address) {
    // Between the truncation and the write another run may read an empty file; it takes that as
    // not ready and tries again.
    const std::string line = address.url + "\n";
    return ::ftruncate(fd_, 0) == 0 &&
           ::pwrite(fd_, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
}

PageRecord::Claim PageRecord::claim(const std::filesystem::path& folder) {
    Claim claim;
    const std::filesystem::path path = folder / kName;
    // Fifty tries with 100 ms between them wait about five seconds for a holder to write its
    // address.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Opened without O_TRUNC, because until the lock is ours the file may hold the address of
        // a running page.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            claim.error = why(path);
            return claim;
        }
        if (!ours(fd)) {
            ::close(fd);
            claim.error = "furlomatic: " + path.string() +
                          " is not a file of this user's: remove it to run --web";
            return claim;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The one that ran before may have removed it meanwhile.
            if (!sameFile(fd, path)) {
                ::close(fd);
                // A lock on a removed file guards nothing, since the next run would create and
                // lock a new one under the same name. Hence another try.
                continue;
            }
            // Clears an address left by a run that ended without its destructor.
            if (::ftruncate(fd, 0) != 0) {
                claim.error = why(path);
                ::close(fd);
                return claim;
            }
            // The constructor is private, so make_unique cannot be used. From here the record owns
            // the descriptor and closes it.
            claim.record.reset(new PageRecord(fd, path));
            return claim;
        }
        const int error = errno;
        if (error != EWOULDBLOCK) {
            errno = error;
            claim.error = why(path);
            ::close(fd);
            return claim;
        }
        // The lock is advisory, so the holder's record can be read without having it.
        const std::string text = contents(fd);
        ::close(fd);
        if (std::optional<PageAddress> running = addressIn(text)) {
            claim.running = std::move(running);
            return claim;
        }
        // Still being written by a run that has just begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    claim.error = "furlomatic: another furlomatic --web holds " + path.string() +
                  " but has not said where its page is";
    return claim;
}

std::filesystem::path openerPath(const std::filesystem::path& folder, unsigned short port) {
    return folder / ("furlomatic-" + std::to_string(port) + ".html");
}

std::optional<std::filesystem::path> writeOpener(const std::filesystem::path& folder,
                                                 unsigned short port, const std::string& url,
                                                 std::string& error) {
    const std::filesystem::path path = openerPath(folder, port);
    // Made anew, so that neither a link nor another's file is written through.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = why(path);
        return std::nullopt;
    }
    // O_EXCL makes the open fail if something has taken the name again since the unlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = why(path);
        return std::nullopt;
    }
    // The refresh after 0 seconds leads on at once; the link is there for a browser that does not
    // follow it.
    const std::string page =
        "<!doctype html>\n<meta charset=\"utf-8\">\n<title>Furlomatic</title>\n"
        "<meta http-equiv=\"refresh\" content=\"0; url=" +
        url +
        "\">\n"
        "<a href=\"" +
        url + "\">Furlomatic</a>\n";
    const bool written = ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    ::close(fd);
    // A page written only in part is an error too, and is not left behind.
    if (!written) {
        error = why(path);
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return path;
}

void removeOpener(const std::filesystem::path& folder, unsigned short port) {
    const std::filesystem::path path = openerPath(folder, port);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ::unlink(path.c_str());
}

}  // namespace furlo
