#include "journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "journal/answers_file.h"

namespace furlo {

namespace {

constexpr std::string_view kPrefix = "card-";
constexpr std::string_view kSuffix = ".txt";
constexpr std::string_view kFinished = "-finished";

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Each missing folder of `path` made private to the user, as state folders are.
int makeFolders(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& piece : path) {
        partial /= piece;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return 0;
}

// Without waiting: false when another open file holds a lock that forbids it.
bool takeLockIfFree(int fd, int how) {
    while (::flock(fd, how | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// `path` itself, only when it is a regular file of the user's: a link named
// like a journal must not lead the journal into a file it points to. No
// blocking on a pipe or a device, which are refused once opened. -1, with why
// it is not taken up in `why`.
int openOwnFile(const std::filesystem::path& path, int flags, struct stat& st, std::string& why) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        why = error == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                  ? "not taken up: it is a symbolic link"
                  : std::strerror(error);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not taken up: it is not a regular file";
    } else if (st.st_uid != ::geteuid()) {
        why = "not taken up: it belongs to another user";
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

// Fails rather than replace a file already under the new name.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without it: a hard link refuses a taken name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

std::filesystem::path journalFolder(const char* stateHome, const char* home) {
    if (stateHome != nullptr && stateHome[0] == '/')
        return std::filesystem::path(stateHome) / "furlomatic";
    if (home == nullptr || home[0] == '\0') return {};
    return std::filesystem::path(home) / ".local" / "state" / "furlomatic";
}

std::string journalName(std::chrono::system_clock::time_point started) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(started.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[64];
    // UTC, so that the names sort in the order the runs started, summer time or not.
    std::snprintf(text, sizeof text, "%.*s%04d%02d%02dT%02d%02d%02d.%06ldZ%.*s",
                  static_cast<int>(kPrefix.size()), kPrefix.data(), utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(micros % 1'000'000), static_cast<int>(kSuffix.size()),
                  kSuffix.data());
    return text;
}

bool isUnfinishedJournalName(std::string_view name) {
    return name.substr(0, kPrefix.size()) == kPrefix && endsWith(name, kSuffix) &&
           !endsWith(name.substr(0, name.size() - kSuffix.size()), kFinished);
}

namespace {

// The name without a final ".txt"; a name that is only ".txt" has no other part.
std::string_view stem(std::string_view name) {
    return name.size() > kSuffix.size() && endsWith(name, kSuffix)
               ? name.substr(0, name.size() - kSuffix.size())
               : name;
}

}  // namespace

std::string finishedName(std::string_view name) {
    const std::string_view front = stem(name);
    return std::string(front) + std::string(kFinished) + std::string(name.substr(front.size()));
}

bool isMarkedFinished(std::string_view name) { return endsWith(stem(name), kFinished); }

Journal::Journal(std::filesystem::path folder, std::chrono::system_clock::time_point started)
    : folder_(std::move(folder)), name_(journalName(started)) {
    if (folder_.empty()) failure_ = "there is no home folder to keep them in";
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

void Journal::fail(const std::string& what, int error) {
    if (failure_.empty()) failure_ = what + ": " + std::strerror(error);
}

bool Journal::make() {
    if (const int err = makeFolders(folder_); err != 0) {
        fail(folder_.string(), err);
        return false;
    }
    const std::string stem = name_.substr(0, name_.size() - kSuffix.size());
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string name =
            attempt == 1 ? name_ : stem + "-" + std::to_string(attempt) + std::string(kSuffix);
        path_ = folder_ / name;
        fd_ = ::open(path_.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
        if (fd_ >= 0) break;
        if (errno != EEXIST) {
            fail(path_.string(), errno);
            return false;
        }
    }
    if (fd_ < 0) {
        fail(path_.string(), EEXIST);
        return false;
    }
    // New and empty: no search locks it, so nothing else can hold it yet.
    (void)takeLockIfFree(fd_, LOCK_EX);
    return true;
}

bool Journal::isFile(const struct stat& st) const {
    struct stat own {};
    return fd_ >= 0 && ::fstat(fd_, &own) == 0 && own.st_dev == st.st_dev &&
           own.st_ino == st.st_ino;
}

bool Journal::writeAll(std::string_view bytes, off_t whole) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(path_.string(), n < 0 ? errno : EIO);
            // Leave whole lines only, so that what is kept can still be taken up.
            if (::ftruncate(fd_, whole) != 0) wholeLines_ = false;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Journal::append(std::string_view answer, std::string_view question) {
    if (!failure_.empty()) return;
    if (fd_ < 0 && !make()) return;
    const std::string line = answersLine(answer, question);
    const off_t before = ends_.empty() ? 0 : ends_.back();
    if (!writeAll(line, before)) return;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        // The line is whole, but with the file's end unknown no later write
        // could be cut back to whole lines: none is made.
        fail(path_.string(), errno);
        ends_.push_back(before + static_cast<off_t>(line.size()));
        return;
    }
    ends_.push_back(end);
}

void Journal::truncate(std::size_t entries) {
    if (!failure_.empty() || fd_ < 0 || entries >= ends_.size()) return;
    if (::ftruncate(fd_, entries == 0 ? 0 : ends_[entries - 1]) != 0) {
        fail(path_.string(), errno);
        return;
    }
    ends_.resize(entries);
}

void Journal::finish() {
    if (fd_ < 0 || !failure_.empty()) return;
    const std::filesystem::path finished =
        path_.parent_path() / finishedName(path_.filename().string());
    if (const int error = renameNoReplace(path_, finished); error != 0) {
        finishFailure_ = finished.string() + ": " + std::strerror(error);
        return;
    }
    path_ = finished;
}

std::unique_ptr<Journal> Journal::takeUp(const std::filesystem::path& path,
                                         std::vector<std::string>& entries, std::string& error,
                                         std::vector<std::string>* questions) {
    struct stat st {};
    std::string why;
    const int fd = openOwnFile(path, O_RDWR | O_APPEND, st, why);
    if (fd < 0) {
        error = path.string() + ": " + why;
        return nullptr;
    }
    if (!takeLockIfFree(fd, LOCK_EX)) {
        ::close(fd);
        error = path.string() + ": in use by another furlomatic";
        return nullptr;
    }
    std::string bytes;
    char buffer[65536];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, at)) > 0 && bytes.size() <= kLongestAnswersFile) {
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    if (bytes.size() > kLongestAnswersFile) {
        error = path.string() + ": too large to be answers";
        ::close(fd);
        return nullptr;
    }
    if (n < 0) {
        error = path.string() + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ParsedAnswers parsed = parseAnswers(bytes);
    if (parsed.badLine != 0) {
        ::close(fd);
        error = path.string() + ":" + std::to_string(parsed.badLine) + ": " + parsed.problem;
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal());
    journal->folder_ = path.parent_path();
    journal->path_ = path;
    journal->fd_ = fd;
    // Where each line ends, from the bytes as they stand.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] == '\n') journal->ends_.push_back(static_cast<off_t>(i + 1));
    if (!bytes.empty() && bytes.back() != '\n') {
        // The last line as written is the user's: a failure leaves it as it was.
        if (!journal->writeAll("\n", static_cast<off_t>(bytes.size()))) {
            error = journal->failure_;
            return nullptr;
        }
        journal->ends_.push_back(static_cast<off_t>(bytes.size() + 1));
    }
    entries = std::move(parsed.lines);
    if (questions != nullptr) *questions = std::move(parsed.questions);
    return journal;
}

std::vector<UnfinishedJournal> unfinishedJournals(const std::filesystem::path& folder,
                                                  const Journal* own) {
    std::error_code ec;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (isUnfinishedJournalName(entry.path().filename().string()))
            names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<UnfinishedJournal> found;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        struct stat st {};
        std::string why;
        const int fd = openOwnFile(*it, O_RDONLY, st, why);
        if (fd < 0) continue;
        // A run makes its file empty, then locks it: nothing to look at before that.
        if (st.st_size > 0) {
            const bool held = !(own != nullptr && own->isFile(st)) && !takeLockIfFree(fd, LOCK_SH);
            found.push_back({*it, held});
        }
        ::close(fd);
    }
    return found;
}

std::optional<std::filesystem::path> newestUnheldJournal(const std::filesystem::path& folder,
                                                         const Journal* own) {
    for (UnfinishedJournal& journal : unfinishedJournals(folder, own))
        if (!journal.held) return std::move(journal.path);
    return std::nullopt;
}

namespace {

std::string resumeCommand(const Journal& journal, const std::filesystem::path& folder) {
    struct stat st {};
    if (!folder.empty()) {
        const std::optional<std::filesystem::path> bare = newestUnheldJournal(folder, &journal);
        if (bare && ::stat(bare->c_str(), &st) == 0 && journal.isFile(st))
            return "furlomatic --resume";
    }
    return "furlomatic --resume " + journal.path().string();
}

}  // namespace

std::string journalEndNotice(const Journal& journal, bool farewell,
                             const std::filesystem::path& folder) {
    const std::size_t kept = journal.entriesOnDisk();
    std::string notice;
    if (!journal.failure().empty()) {
        if (!journal.wholeLines())
            return "furlomatic: the answers were not kept whole: " + journal.failure() + "\n";
        if (kept == 0) return "furlomatic: the answers were not kept: " + journal.failure() + "\n";
        notice = "furlomatic: only the first " +
                 (kept == 1 ? std::string("answer was") : std::to_string(kept) + " answers were") +
                 " kept: " + journal.failure() + "\n";
    } else if (!journal.finishFailure().empty()) {
        return "furlomatic: the card is kept, unfinished, under its name (" +
               journal.path().string() + "): it could not be marked finished: " +
               journal.finishFailure() + "\n";
    } else if (farewell || kept == 0) {
        return {};
    }
    return notice + "furlomatic: the card is kept: " + resumeCommand(journal, folder) +
           " takes it up again.\n";
}

}  // namespace furlo
