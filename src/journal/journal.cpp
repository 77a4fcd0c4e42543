/*
 * Keeps a run's answers in a file that grows line by line, with a copy of each line and its end
 * offset in memory. Before a further append, a truncation or the finishing rename, stillItsFile
 * compares the file with what was last noted; on a mismatch writeAnew replays the copy into a new
 * file. noteFile has to follow the journal's own writes, or the next check would take them for
 * another program's. The first failure is kept in failure_ and stops later writes. takeUp rebuilds
 * the same state from an existing file, and the functions at the end word the outcome for the
 * user.
 */
#include "journal/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "journal/answers_file.h"
#include "journal/card_folder.h"
#include "journal/shell_word.h"

namespace furlo {

namespace {

// Fails rather than replace a file already under the new name.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The flag makes the test for a taken name and the rename one step, so no file can appear
    // under the new name between the two.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors say that the flag or the call is not supported. Any other, such as EEXIST
    // for a taken name, is the answer itself.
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

Journal::Journal(std::filesystem::path folder, std::chrono::system_clock::time_point started)
    : folder_(std::move(folder)), name_(journalNameAt(started)) {
    // With the failure set from the start, append returns before make could create a file relative
    // to the working directory.
    if (folder_.empty()) failure_ = "there is no home folder to keep them in";
}

Journal::~Journal() {
    if (fd_ >= 0) ::close(fd_);
}

void Journal::fail(const std::string& what, int error) {
    // Keeps the first reason, since later ones may be mere consequences of it.
    if (failure_.empty()) failure_ = what + ": " + std::strerror(error);
}

bool Journal::make(int first) {
    if (std::string refused = makeStateFolder(folder_); !refused.empty()) {
        if (failure_.empty()) failure_ = std::move(refused);
        return false;
    }
    // Only a taken name moves on to the next number; any other error ends the search, as another
    // number would not cure it.
    for (int attempt = first; attempt < first + 99; ++attempt) {
        name_.number = static_cast<unsigned>(attempt);
        path_ = folder_ / fileName(name_);
        // O_EXCL lets a single program win a name when two try it at once, and the mode keeps the
        // answers readable by their owner alone.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC,
                     0600);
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
    // New and empty: nothing else can hold it yet.
    (void)takeRunLock(fd_);
    // The file was made here, so discard may remove it, even if the journal was first taken up
    // from a file it may not remove.
    removable_ = true;
    return noteFile();
}

bool Journal::isFile(const struct stat& st) const {
    struct stat own {};
    return fileStatus(own) && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
}

bool Journal::fileStatus(struct stat& st) const { return fd_ >= 0 && ::fstat(fd_, &st) == 0; }

bool Journal::noteFile() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(path_.string(), errno);
        return false;
    }
    written_ = st.st_mtim;
    return true;
}

bool Journal::writeAll(std::string_view bytes, off_t whole) {
    // write may take fewer bytes than asked, so the rest is offered again. A result of zero counts
    // as an input/output error, which keeps the loop from spinning.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is recorded before the cut below, which may change errno. `whole` is
            // where the last complete line ends: with 20 bytes of whole lines and 5 bytes of the
            // next one written, the file goes back to 20.
            fail(path_.string(), n < 0 ? errno : EIO);
            // Leave whole lines only, so that what is kept can still be taken up.
            if (::ftruncate(fd_, whole) != 0) wholeLines_ = false;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool Journal::stillItsFile() {
    struct stat own {};
    struct stat named {};
    if (::fstat(fd_, &own) != 0) {
        fail(path_.string(), errno);
        return false;
    }
    bool removed = false;
    // lstat does not follow links, so a symbolic link put under the name counts as a replacement
    // even if it leads to the same file.
    if (::lstat(path_.c_str(), &named) != 0) {
        // Only a missing name proves a removal. Other errors say nothing of what the name now
        // holds, so they are failures.
        if (errno != ENOENT) {
            fail(path_.string(), errno);
            return false;
        }
        removed = true;
    } else if (named.st_dev == own.st_dev && named.st_ino == own.st_ino &&
               own.st_size == (ends_.empty() ? 0 : ends_.back()) &&
               own.st_mtim.tv_sec == written_.tv_sec && own.st_mtim.tv_nsec == written_.tv_nsec) {
        return true;
    }
    // A file rewritten in place keeps its inode but not its size or modification time, so it ends
    // up here too, with `removed` false.
    return writeAnew(removed);
}

// Moves the card to a new file: the state of the old one is set aside, make opens the next free
// number (card-X-2.txt goes on as card-X-3.txt), and the saved lines are written again. A header
// is among those lines, so append does not write it a second time.
bool Journal::writeAnew(bool removed) {
    const std::filesystem::path was = path_;
    const int old = fd_;
    fd_ = -1;
    const std::vector<std::string> lines = std::move(lines_);
    lines_.clear();
    ends_.clear();
    // A number past the lost name's, so that it sorts as the newer.
    const bool made = make(static_cast<int>(name_.number) + 1);
    // The file that was the card's is left as it is: another program's now.
    ::close(old);
    if (!made) return false;
    lost_.push_back({was, removed});
    // Each end is recorded as soon as its line is written, so a failure midway leaves lines_ and
    // ends_ describing just what the new file holds.
    for (const std::string& line : lines) {
        const off_t before = ends_.empty() ? 0 : ends_.back();
        if (!writeAll(line, before)) return false;
        lines_.push_back(line);
        ends_.push_back(before + static_cast<off_t>(line.size()));
    }
    return noteFile();
}

void Journal::append(std::string_view answer, std::string_view question) {
    if (!failure_.empty()) return;
    // The check may have switched fd_ and path_ to a new file and still succeed; what follows then
    // goes there.
    if (fd_ < 0 ? !make() : !stillItsFile()) return;
    // The header takes a place in ends_ and lines_ like any line, and headerLines_ tells it from
    // the entries. As truncate keeps it, this happens once for a file.
    if (ends_.empty() && !header_.empty()) {
        if (!writeAll(header_, 0)) return;
        ends_.push_back(static_cast<off_t>(header_.size()));
        lines_.push_back(header_);
        headerLines_ = 1;
    }
    std::string line = answersLine(answer, question);
    // A new line begins where the last one ends: after a header of 40 bytes and an entry of 12,
    // ends_ holds 40 and 52, and a failed write is cut back to 52.
    const off_t before = ends_.empty() ? 0 : ends_.back();
    if (!writeAll(line, before)) return;
    ends_.push_back(before + static_cast<off_t>(line.size()));
    lines_.push_back(std::move(line));
    // With the file unknown no later write could be checked: none is made.
    (void)noteFile();
}

void Journal::truncate(std::size_t entries) {
    // From here on `entries` counts lines, not entries: with a header, keeping 2 entries means
    // keeping 3 lines, and the cut falls at ends_[2].
    entries += headerLines_;
    if (!failure_.empty() || fd_ < 0 || entries >= ends_.size()) return;
    // Comes before the cut, so that another program's file is not shortened. If the card is
    // written anew here, it is written whole and then cut like the old one.
    if (!stillItsFile()) return;
    if (::ftruncate(fd_, entries == 0 ? 0 : ends_[entries - 1]) != 0) {
        fail(path_.string(), errno);
        return;
    }
    ends_.resize(entries);
    lines_.resize(entries);
    (void)noteFile();
}

void Journal::finish() {
    if (fd_ < 0 || !failure_.empty()) return;
    // Never the name of a file it did not write.
    if (!stillItsFile()) return;
    const std::filesystem::path finished =
        path_.parent_path() / finishedName(path_.filename().string());
    // A failed rename goes to finishFailure_, not failure_: the answers are all on disk and only
    // the mark is missing.
    if (const int error = renameNoReplace(path_, finished); error != 0) {
        finishFailure_ = finished.string() + ": " + std::strerror(error);
        return;
    }
    // Later checks and notices go by path_, so it has to follow the rename.
    path_ = finished;
}

void Journal::discard() {
    if (fd_ < 0 || !removable_) return;
    // Compares the files directly instead of calling stillItsFile, which would write the card anew
    // when its name is lost.
    struct stat own {};
    struct stat named {};
    if (::fstat(fd_, &own) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
        named.st_dev != own.st_dev || named.st_ino != own.st_ino)
        return;
    if (::unlink(path_.c_str()) != 0) return;
    discarded_ = true;
    ends_.clear();
    lines_.clear();
    // Has to fall together with ends_, since entriesOnDisk subtracts one from the other without a
    // sign.
    headerLines_ = 0;
}

std::unique_ptr<Journal> Journal::takeUp(const std::filesystem::path& path,
                                         std::vector<std::string>& entries, std::string& error,
                                         const Acceptance& accept,
                                         const std::filesystem::path& stateFolder) {
    struct stat st {};
    std::string why;
    const int fd = openOwnFile(path, O_RDWR | O_APPEND, st, why);
    if (fd < 0) {
        error = path.string() + ": " + why;
        return nullptr;
    }
    // The lock comes before the reading, so that another run holding it cannot add lines after
    // they were read.
    if (!takeRunLock(fd)) {
        ::close(fd);
        error = path.string() + ": in use by another furlomatic";
        return nullptr;
    }
    std::string bytes;
    ReadAnswers parsed = readAnswers(fd, path.string(), {}, &bytes);
    if (!parsed.error.empty()) {
        error = std::move(parsed.error);
        ::close(fd);
        return nullptr;
    }
    // Before anything is written: a refused file stays as it was.
    if (accept && !accept(parsed.lines, parsed.questions, parsed.headerLines)) {
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal());
    journal->folder_ = stateFolder.empty() ? path.parent_path() : stateFolder;
    journal->path_ = path;
    // From here the journal owns the descriptor and its destructor closes it; the earlier exits
    // close it by hand.
    journal->fd_ = fd;
    // A card's own start: "card-X-2.txt" goes on as "card-X-3.txt".
    const std::optional<JournalName> named = parseJournalName(path.filename().string());
    // A file under a finished or foreign name is not to be removed by discard, and should it be
    // lost, the new name starts from the present time.
    journal->removable_ = named && !named->finished;
    journal->name_ = journal->removable_ ? *named : journalNameAt(std::chrono::system_clock::now());
    // Each line as it stands, and where it ends.
    for (std::size_t from = 0; from < bytes.size();) {
        // Without a newline find gives npos, which min turns into the last byte: "a\nbc" gives
        // ends at 2 and 4.
        const std::size_t end = std::min(bytes.find('\n', from), bytes.size() - 1) + 1;
        journal->lines_.push_back(bytes.substr(from, end - from));
        journal->ends_.push_back(static_cast<off_t>(end));
        from = end;
    }
    // The next entry would otherwise run on into the unfinished last line. For "a\nbc" the ends go
    // from 2 and 4 to 2 and 5.
    if (!bytes.empty() && bytes.back() != '\n') {
        // The last line as written is the user's: a failure leaves it as it was.
        journal->ends_.pop_back();
        if (!journal->writeAll("\n", static_cast<off_t>(bytes.size()))) {
            error = journal->failure_;
            return nullptr;
        }
        journal->lines_.back() += '\n';
        journal->ends_.push_back(static_cast<off_t>(bytes.size() + 1));
    }
    if (!journal->noteFile()) {
        error = journal->failure_;
        return nullptr;
    }
    journal->headerLines_ = static_cast<std::size_t>(parsed.headerLines);
    journal->takenUpHeader_ = std::move(parsed.header);
    entries = std::move(parsed.lines);
    return journal;
}

namespace {

std::string resumeCommand(const Journal& journal, const std::filesystem::path& folder,
                          std::string_view resume) {
    struct stat st {};
    if (!folder.empty()) {
        const CardFolder scan = scanCardFolder(folder, {.own = &journal, .readResumeCard = false});
        const FolderCard* bare = scan.resumeCard();
        // The short command is enough only if it would pick this very file. Identity is judged by
        // device and inode, as one file can be reached by differently spelled paths.
        if (bare != nullptr && ::stat(bare->path.c_str(), &st) == 0 && journal.isFile(st))
            return std::string(resume);
    }
    return std::string(resume) + ' ' + shellWord(journal.path().native());
}

}  // namespace

std::string unfinishedCardNotice(std::string_view resume) {
    // The fixed words leave room for a command of 33 bytes in the full sentence and 58 in the
    // short one. Past that, the last 55 bytes are kept, from their first slash on if they have
    // one.
    constexpr std::size_t kWidth = 80;
    std::string notice =
        "An unfinished card is kept: " + std::string(resume) + " takes it up again.";
    if (notice.size() <= kWidth) return notice;
    const std::string_view kShort = "Unfinished card kept: ";
    if (kShort.size() + resume.size() <= kWidth) return std::string(kShort) + std::string(resume);
    // A path too long for the row keeps its end, the part that tells the build apart.
    const std::string_view kCut = "...";
    std::string_view tail = resume.substr(resume.size() - (kWidth - kShort.size() - kCut.size()));
    if (const std::size_t slash = tail.find('/'); slash != std::string_view::npos)
        tail.remove_prefix(slash);
    return std::string(kShort) + std::string(kCut) + std::string(tail);
}

std::string journalEndNotice(const Journal& journal, bool farewell,
                             const std::filesystem::path& folder, std::string_view resume) {
    const std::size_t kept = journal.entriesOnDisk();
    std::string notice;
    for (const Journal::Lost& lost : journal.lost())
        notice += "furlomatic: " + lost.name.string() +
                  (lost.removed ? " was removed" : " was replaced") +
                  " while the card ran; the card is kept as " + journal.path().string() + "\n";
    if (!journal.failure().empty()) {
        // The file may then end in part of a line, so neither a count of answers nor a command to
        // resume is given.
        if (!journal.wholeLines())
            return notice + "furlomatic: the answers were not kept whole: " + journal.failure() +
                   "\n";
        if (kept == 0)
            return notice + "furlomatic: the answers were not kept: " + journal.failure() + "\n";
        // Does not return: the answers before the failure can still be taken up, so the command
        // follows at the end.
        notice += "furlomatic: only the first " +
                  (kept == 1 ? std::string("answer was") : std::to_string(kept) + " answers were") +
                  " kept: " + journal.failure() + "\n";
    } else if (!journal.finishFailure().empty()) {
        return notice + "furlomatic: the card is kept, unfinished, under its name (" +
               journal.path().string() +
               "): it could not be marked finished: " + journal.finishFailure() + "\n";
    } else if (farewell || kept == 0 || journal.discarded()) {
        return notice;
    }
    return notice + "furlomatic: the card is kept: " + resumeCommand(journal, folder, resume) +
           " takes it up again.\n";
}

}  // namespace furlo
