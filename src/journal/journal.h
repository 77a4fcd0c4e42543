// The journal of a run on disk: one file a run in the state folder, one line
// an entry (the answers file format), made at the first entry, held with a
// lock while the run goes on, and marked finished in its name at the farewell.
// A journal never stops the dialogue: its first failure is kept for the end,
// and it writes nothing after it. Only regular files of the user's are taken
// up or written, never through a symbolic link. At every write it checks that
// its name still names the file it holds, as it left it: a file replaced,
// removed or rewritten meanwhile is left alone, and the card is written anew,
// whole, under a name of its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

#include "journal/journal_name.h"

namespace furlo {

// What the title screen says while such a run waits to be taken up, naming
// `resume`, the command that takes it up ("furlomatic --resume"); within the
// screen's 80 columns, however long the program's path.
std::string unfinishedCardNotice(std::string_view resume);

// $XDG_STATE_HOME/furlomatic, or ~/.local/state/furlomatic when that is unset
// or not absolute. Empty when there is no home to put it in.
std::filesystem::path journalFolder(const char* stateHome, const char* home);

class Journal {
public:
    // A new run's journal in `folder`; nothing is made before the first entry.
    Journal(std::filesystem::path folder, std::chrono::system_clock::time_point started);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // A line the file begins with, before its first entry (a card's header,
    // card_header.h), for a journal not yet made; a journal taken up keeps its own.
    void beginWith(std::string line) { header_ = std::move(line); }
    // The question of the header of a journal taken up (UTF-8); empty when it has none.
    const std::string& takenUpHeader() const { return takenUpHeader_; }
    // One entry's line: its answer, and the question it answers (code page 437).
    void append(std::string_view answer, std::string_view question = {});
    // Keeps the first `entries` entries only (a header stays).
    void truncate(std::size_t entries);
    // The run reached its farewell. A name that cannot be changed leaves the
    // card as it is, with the reason in finishFailure().
    void finish();
    // At the end, for a card that holds no answer typed on a line (every one
    // taken back, or none given): it is no card, and its file is removed, when
    // this run made it or it is named as a journal, and it is still its file.
    void discard();

    // A name the card had, lost while the run went on: the card went on
    // under a new name.
    struct Lost {
        std::filesystem::path name;
        bool removed;  // else replaced, or rewritten by another program
    };
    const std::vector<Lost>& lost() const { return lost_; }
    bool discarded() const { return discarded_; }

    // Why a write failed; empty while all is well.
    const std::string& failure() const { return failure_; }
    // Why the card could not be marked finished; empty when it was, or was not tried.
    const std::string& finishFailure() const { return finishFailure_; }
    // The file holds the run's entries so far.
    bool kept() const { return fd_ >= 0 && failure_.empty(); }
    // The entries the file holds, each a whole line; after a failed write,
    // those before it.
    std::size_t entriesOnDisk() const { return ends_.size() - headerLines_; }
    // False when a failed write could not be cut back to whole lines.
    bool wholeLines() const { return wholeLines_; }
    const std::filesystem::path& path() const { return path_; }
    // `st` is this journal's file.
    bool isFile(const struct stat& st) const;
    // The status of the file it holds; false when there is none.
    bool fileStatus(struct stat& st) const;

    // Whether entries read (and their questions) may be taken up; `headerLines`
    // lines stand before the first entry.
    using Acceptance =
        std::function<bool(const std::vector<std::string>& entries,
                           const std::vector<std::string>& questions, int headerLines)>;
    // Goes on with the journal at `path`: locked, its entries in `entries`,
    // read once. Nothing, with `error` for stderr, when it cannot be taken
    // up; nothing either, the file as it was, when `accept` refuses what it
    // holds. Should its name be lost, the card goes on in `stateFolder` (by
    // default the file's own folder).
    static std::unique_ptr<Journal> takeUp(const std::filesystem::path& path,
                                           std::vector<std::string>& entries, std::string& error,
                                           const Acceptance& accept = {},
                                           const std::filesystem::path& stateFolder = {});

private:
    Journal() = default;
    // A new file in folder_, named by name_, numbered from `first` up ("-2",
    // "-3"... when taken; 1 is no number).
    bool make(int first = 1);
    void fail(const std::string& what, int error);
    // On a failure, the file is cut back to `whole` bytes.
    bool writeAll(std::string_view bytes, off_t whole);
    // After a write of its own: what the file now is.
    bool noteFile();
    // The name still names the file as this journal left it; if not, the
    // card is written anew under a new name. False on a failure.
    bool stillItsFile();
    bool writeAnew(bool removed);

    std::filesystem::path folder_;
    std::filesystem::path path_;
    JournalName name_;                // of the file made last; new names are made from its start
    int fd_ = -1;                     // open once the file is made
    std::vector<off_t> ends_;         // where each line ends: the header's, then each entry's
    std::vector<std::string> lines_;  // each line as written
    std::string header_;              // written before the first entry of a new file
    std::size_t headerLines_ = 0;     // lines of ends_ before the first entry
    std::string takenUpHeader_;
    struct timespec written_ {};  // the file's modification time after its last write
    bool removable_ = true;       // a file of this run's, or named as a journal
    bool discarded_ = false;
    bool wholeLines_ = true;  // false once a cut back to whole lines failed
    std::string failure_;
    std::string finishFailure_;
    std::vector<Lost> lost_;
};

// What stderr says of the journal as its run ends (`farewell`: at the
// farewell, after finish()), a line each; empty when there is nothing to say.
// `folder` is where a bare --resume looks: the command (`resume`, as
// "furlomatic --resume") names the file, quoted for the shell, when that would
// take up another card.
std::string journalEndNotice(const Journal& journal, bool farewell,
                             const std::filesystem::path& folder, std::string_view resume);

}  // namespace furlo
