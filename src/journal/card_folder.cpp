/*
 * Vets the state folder and its files, and sorts out which kept cards exist and which can be
 * resumed. scanCardFolder first checks the folder, then classifies entries by name and lstat,
 * orders them newest first, looks for locks on the unfinished ones, and finally picks the card to
 * resume. Files may vanish between these steps, so a missing one is dropped and not reported.
 * openOwnFile does the checks on an open descriptor, so that they apply to the file actually used.
 */
#include "journal/card_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "journal/journal.h"

namespace furlo {

namespace {

struct Found {
    FolderCard card;
    struct stat st {};
};

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int openOwnFile(const std::filesystem::path& path, int flags, struct stat& st, std::string& why,
                int* error) {
    // O_NOFOLLOW refuses a link in the last part of the path, and O_NONBLOCK keeps a FIFO without
    // a writer from hanging the open.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error != nullptr) *error = err;
        // ELOOP can also come from links in the folders above, so lstat confirms that the path
        // itself is a link before the message says so.
        struct stat link {};
        why = err == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)
                  ? "not taken up: it is a symbolic link"
                  : std::strerror(err);
        return -1;
    }
    // Zero together with a result of -1 means the file did open but was turned down;
    // scanCardFolder reads that as not the user's.
    if (error != nullptr) *error = 0;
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

bool takeRunLock(int fd) {
    // Start and length stay zero, which locks the whole file however far it grows.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Asks whether a write lock could be placed: the kernel sets l_type to F_UNLCK if so, and
// otherwise describes the lock in the way. A failed query counts as not held.
bool heldByARun(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

KeptFile readKeptCard(const std::filesystem::path& path) {
    KeptFile kept;
    struct stat st {};
    std::string why;
    int error = 0;
    const int fd = openOwnFile(path, O_RDONLY, st, why, &error);
    if (fd < 0) {
        kept.gone = error == ENOENT;
        kept.answers.error = path.string() + ": " + why;
        return kept;
    }
    kept.answers = readAnswers(fd, path.string());
    ::close(fd);
    return kept;
}

// lstat looks at the path itself and stat at what it leads to. The checks use the target; the
// link's own status serves to choose the wording. A link that leads nowhere gives ENOENT from stat
// and so counts as a missing folder.
std::string stateFolderRefusal(const std::filesystem::path& folder) {
    struct stat link {};
    struct stat st {};
    if (::lstat(folder.c_str(), &link) != 0)
        return errno == ENOENT ? "" : folder.string() + ": " + std::strerror(errno);
    if (::stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? "" : folder.string() + ": " + std::strerror(errno);
    const std::string refused = folder.string() + ": not used: ";
    if (!S_ISDIR(st.st_mode)) return folder.string() + ": " + std::strerror(ENOTDIR);
    if (st.st_uid != ::geteuid())
        return refused + (S_ISLNK(link.st_mode) ? "it is a link to a folder of another user's"
                                                : "it belongs to another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refused + "others than you may write to it (chmod go-w " + folder.string() +
               " lets it be used)";
    return {};
}

std::string makeStateFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& piece : folder) {
        partial /= piece;
        // Builds the path a piece at a time: for "a/b" it makes "a", then "a/b". A piece that
        // exists is left with its mode, and the check at the end decides whether the folder will
        // do.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return folder.string() + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder.string() + ": " + std::strerror(ENOTDIR);
    return stateFolderRefusal(folder);
}

// Points into `cards`, so it is good only while that vector is unchanged.
const FolderCard* CardFolder::resumeCard() const {
    return resumeTakes ? &cards[*resumeTakes] : nullptr;
}

bool CardFolder::resumeFindsACard() const {
    return resumeTakes && cards[*resumeTakes].state != CardState::Unreadable;
}

const FolderCard* CardFolder::newestOwn() const {
    // Relies on the newest-first order: the first match is the newest.
    for (const FolderCard& card : cards)
        if (card.state != CardState::NotYours) return &card;
    return nullptr;
}

std::vector<std::filesystem::path> CardFolder::inUse() const {
    std::vector<std::filesystem::path> held;
    for (const FolderCard& card : cards)
        if (card.state == CardState::InUse && !card.empty) held.push_back(card.path);
    return held;
}

CardFolder scanCardFolder(const std::filesystem::path& folder, ScanOptions options) {
    CardFolder scan;
    if (folder.empty()) return scan;
    scan.refusal = stateFolderRefusal(folder);
    if (!scan.refusal.empty()) return scan;
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) return scan;
    std::vector<Found> found;
    for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
        const std::string name = entries->path().filename().string();
        const std::optional<JournalName> named = parseJournalName(name);
        if (!named) continue;
        const bool finished = named->finished;
        Found f;
        f.card.path = entries->path();
        f.card.finished = finished;
        f.card.state = finished ? CardState::Finished : CardState::Unfinished;
        // lstat and not stat, so a symbolic link fails the regular-file test below even if it
        // leads to a file of the user's.
        if (::lstat(f.card.path.c_str(), &f.st) != 0) {
            if (errno == ENOENT) continue;  // gone since the folder was read
            f.card.state = CardState::Unreadable;
            f.card.problem = f.card.path.string() + ": " + std::strerror(errno);
        } else if (!S_ISREG(f.st.st_mode) || f.st.st_uid != ::geteuid()) {
            f.card.state = CardState::NotYours;
            f.card.problem = "not a file of yours: it is not taken up";
        }
        f.card.empty =
            (f.card.state == CardState::Finished || f.card.state == CardState::Unfinished) &&
            f.st.st_size == 0;
        found.push_back(std::move(f));
    }
    if (ec) {
        scan.refusal = folder.string() + ": " + ec.message();
        return scan;
    }
    // The directory gives its entries in no useful order; the choice of card below and newestOwn
    // both depend on this one.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return newerCardName(a.card.path.filename().native(), b.card.path.filename().native());
    });

    struct stat own {};
    const bool haveOwn = options.own != nullptr && options.own->fileStatus(own);
    for (auto it = found.begin(); it != found.end();) {
        FolderCard& card = it->card;
        if (card.state == CardState::Unfinished) {
            // Opened, not read: a run's lock can be looked at without taking it.
            struct stat st {};
            std::string why;
            int error = 0;
            const int fd = openOwnFile(card.path, O_RDONLY, st, why, &error);
            if (fd < 0 && error == ENOENT) {
                it = found.erase(it);
                continue;
            }
            if (fd < 0) {
                // The path passed lstat earlier, so a link or a refused file here means it was
                // replaced in between; other errors leave it unreadable.
                const bool notYours = error == ELOOP || error == 0;
                card.state = notYours ? CardState::NotYours : CardState::Unreadable;
                card.problem = notYours ? "not a file of yours: it is not taken up"
                                        : card.path.string() + ": " + why;
            } else {
                // The asking run's lock belongs to another open file description, so heldByARun
                // would report it as held even within the same process. Comparing file identity
                // first avoids that.
                if (!(haveOwn && sameFile(st, own)) && heldByARun(fd))
                    card.state = CardState::InUse;
                // Taken again from the open file, since a run may have written to it after the
                // first look.
                card.empty = st.st_size == 0;
                ::close(fd);
            }
        }
        ++it;
    }

    // The newest card no run holds, with something in it; one that cannot be
    // read stops the search, so that --resume names it rather than pass over it.
    for (std::size_t i = 0; i < found.size() && !scan.resumeTakes;) {
        FolderCard& card = found[i].card;
        // With a finished card at 0, one in use at 1 and a free one at 2, the index moves on to 2
        // and stops there.
        if (card.finished || card.empty || card.state == CardState::InUse ||
            card.state == CardState::NotYours) {
            ++i;
            continue;
        }
        bool gone = false;
        // Resuming needs to write as well as read, and AT_EACCESS tests the effective user, the
        // same one the ownership checks use.
        if (card.state == CardState::Unfinished &&
            ::faccessat(AT_FDCWD, card.path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
            gone = errno == ENOENT;
            card.state = CardState::Unreadable;
            card.problem = card.path.string() + ": " + std::strerror(errno);
        }
        if (card.state == CardState::Unfinished && options.readResumeCard) {
            const KeptFile kept = readKeptCard(card.path);
            gone = kept.gone;
            if (!kept.answers.error.empty()) {
                card.state = CardState::Unreadable;
                card.problem = kept.answers.error;
            }
        }
        if (gone) {
            // The next card slides into place `i`, so the index must not advance.
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // Ends the loop. No card is erased after this and the order is kept below, so the index
        // fits scan.cards too.
        scan.resumeTakes = i;
    }
    for (Found& f : found) scan.cards.push_back(std::move(f.card));
    return scan;
}

}  // namespace furlo
