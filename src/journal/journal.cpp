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

bool lockedElsewhere(int fd, int how) {
    while (::flock(fd, how | LOCK_NB) != 0) {
        if (errno != EINTR) return true;
    }
    return false;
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

bool isFinishedJournalName(std::string_view name) {
    return name.substr(0, kPrefix.size()) == kPrefix && endsWith(name, kSuffix) &&
           endsWith(name.substr(0, name.size() - kSuffix.size()), kFinished);
}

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
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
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
    (void)lockedElsewhere(fd_, LOCK_EX);
    return true;
}

bool Journal::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(path_.string(), n < 0 ? errno : EIO);
            // Leave whole lines only, so that what is kept can still be taken up.
            (void)::ftruncate(fd_, ends_.empty() ? 0 : ends_.back());
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Journal::append(std::string_view answer, std::string_view question) {
    if (!failure_.empty()) return;
    if (fd_ < 0 && !make()) return;
    if (!writeAll(answersLine(answer, question))) return;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    ends_.push_back(end);
}

void Journal::truncate(std::size_t entries) {
    if (!failure_.empty() || fd_ < 0 || entries >= ends_.size()) return;
    ends_.resize(entries);
    if (::ftruncate(fd_, ends_.empty() ? 0 : ends_.back()) != 0) fail(path_.string(), errno);
}

void Journal::finish() {
    if (fd_ < 0 || !failure_.empty()) return;
    std::string name = path_.filename().string();
    name.insert(name.size() - kSuffix.size(), kFinished);
    const std::filesystem::path finished = path_.parent_path() / name;
    if (::rename(path_.c_str(), finished.c_str()) != 0) {
        fail(path_.string(), errno);
        return;
    }
    path_ = finished;
}

std::unique_ptr<Journal> Journal::takeUp(const std::filesystem::path& path,
                                         std::vector<std::string>& entries, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    if (lockedElsewhere(fd, LOCK_EX)) {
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
        if (!journal->writeAll("\n")) {
            error = journal->failure_;
            return nullptr;
        }
        journal->ends_.push_back(static_cast<off_t>(bytes.size() + 1));
    }
    entries = std::move(parsed.lines);
    return journal;
}

std::optional<std::filesystem::path> newestUnheldJournal(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (isUnfinishedJournalName(name) && entry.is_regular_file(ec) && entry.file_size(ec) > 0)
            candidates.push_back(entry.path());
    }
    std::sort(candidates.begin(), candidates.end());
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const int fd = ::open(it->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        const bool held = lockedElsewhere(fd, LOCK_SH);
        ::close(fd);
        if (!held) return *it;
    }
    return std::nullopt;
}

}  // namespace furlo
