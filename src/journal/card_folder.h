// The card folder's rules in one place: which files of the state folder are
// kept cards, what each one is (finished, unfinished, in use, unreadable, not
// the user's), and which one a bare --resume takes up. The list, --resume,
// --results and the title's notice all ask scanCardFolder, so they never
// disagree. It decides by names and file status, and reads a file only where
// it must: the one card a bare --resume would take up.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/answers_file.h"

namespace furlo {

class Journal;

enum class CardState { Finished, Unfinished, InUse, Unreadable, NotYours };

struct FolderCard {
    std::filesystem::path path;
    CardState state = CardState::Unfinished;
    bool finished = false;  // its name says so
    bool empty = false;     // it holds nothing: no card to take up
    // Unreadable: why, naming the file; NotYours: why it is not taken up.
    std::string problem;
};

struct CardFolder {
    // Why the folder cannot be used, for stderr after "furlomatic: "; empty
    // when it can (a folder that does not exist holds no cards).
    std::string refusal;
    std::vector<FolderCard> cards;  // newest first
    // The card a bare --resume takes up (it may be one it cannot read, which
    // it then names); none when there is nothing free to take up.
    std::optional<std::size_t> resumeTakes;

    const FolderCard* resumeCard() const;
    // A bare --resume would take up a card it can read: what the title tells.
    bool resumeFindsACard() const;
    // The newest card of the user's own, whatever its state: --results' default.
    const FolderCard* newestOwn() const;
    // The unfinished cards a running furlomatic holds, not empty, newest first.
    std::vector<std::filesystem::path> inUse() const;
};

struct ScanOptions {
    // The journal of the run asking: its own file counts as free, since the
    // run is about to let go of it.
    const Journal* own = nullptr;
    // Read the card a bare --resume would take up, to tell whether it can be
    // (false where the caller reads it next anyway).
    bool readResumeCard = true;
};

CardFolder scanCardFolder(const std::filesystem::path& folder, ScanOptions options = {});

// Why `folder` must not hold journals, as OpenSSH treats its own folder: a
// folder (or a link to one) that is another user's, or that others than the
// user may write to. Empty when it may, or does not exist.
std::string stateFolderRefusal(const std::filesystem::path& folder);

// The one way the state folder is made and vetted, for journals and --web's
// files alike: each missing folder made private to the user; why it cannot
// be used (said after "furlomatic: "), or empty.
std::string makeStateFolder(const std::filesystem::path& folder);

// `path` itself, opened only when it is a regular file of the user's (no
// link followed, no blocking on a pipe or a device). -1 when not, with why in
// `why` ("not taken up: it is a symbolic link", or the system's error), and
// the system's error in `error`.
int openOwnFile(const std::filesystem::path& path, int flags, struct stat& st, std::string& why,
                int* error = nullptr);

// The lock a run holds on its journal, taken without waiting on a file open
// for writing; false when another run holds it. Open file description locks:
// they can be looked at without being taken.
bool takeRunLock(int fd);
// Whether another open file holds the run's lock on `fd`'s file; nothing is taken.
bool heldByARun(int fd);

struct KeptFile {
    ReadAnswers answers;  // error set when it cannot be read
    bool gone = false;    // it was removed before it could be read
};

// A card of the folder read as answers, only when it is a regular file of
// the user's.
KeptFile readKeptCard(const std::filesystem::path& path);

}  // namespace furlo
