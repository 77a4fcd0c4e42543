// The journal of a run on disk: one file a run in the state folder, one line
// an entry (the answers file format), made at the first entry, held with a
// lock while the run goes on, and marked finished in its name at the farewell.
// A journal never stops the dialogue: its first failure is kept for the end,
// and it writes nothing after it. Only regular files of the user's are taken
// up or written, never through a symbolic link.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace furlo {

// What the title screen says while such a run waits to be taken up.
inline constexpr std::string_view kUnfinishedCardNotice =
    "An unfinished card is kept: furlomatic --resume takes it up again.";

// $XDG_STATE_HOME/furlomatic, or ~/.local/state/furlomatic when that is unset
// or not absolute. Empty when there is no home to put it in.
std::filesystem::path journalFolder(const char* stateHome, const char* home);

// The file name of a run that started at `started`, unfinished.
std::string journalName(std::chrono::system_clock::time_point started);
bool isUnfinishedJournalName(std::string_view name);
// Any file's name once marked finished: "-finished" before a final ".txt", or
// at the end of any other name.
std::string finishedName(std::string_view name);
bool isMarkedFinished(std::string_view name);

class Journal {
public:
    // A new run's journal in `folder`; nothing is made before the first entry.
    Journal(std::filesystem::path folder, std::chrono::system_clock::time_point started);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // One entry's line: its answer, and the question it answers (code page 437).
    void append(std::string_view answer, std::string_view question = {});
    // Keeps the first `entries` entries only.
    void truncate(std::size_t entries);
    // The run reached its farewell. A name that cannot be changed leaves the
    // card as it is, with the reason in finishFailure().
    void finish();

    // Why a write failed; empty while all is well.
    const std::string& failure() const { return failure_; }
    // Why the card could not be marked finished; empty when it was, or was not tried.
    const std::string& finishFailure() const { return finishFailure_; }
    // The file holds the run's entries so far.
    bool kept() const { return fd_ >= 0 && failure_.empty(); }
    // The entries the file holds, each a whole line; after a failed write,
    // those before it.
    std::size_t entriesOnDisk() const { return ends_.size(); }
    // False when a failed write could not be cut back to whole lines.
    bool wholeLines() const { return wholeLines_; }
    const std::filesystem::path& path() const { return path_; }
    // `st` is this journal's file.
    bool isFile(const struct stat& st) const;

    // Goes on with the journal at `path`: locked, its entries in `entries`
    // (and their questions in `questions`, when given), read once.
    // Nothing, with `error` for stderr, when it cannot be taken up.
    static std::unique_ptr<Journal> takeUp(const std::filesystem::path& path,
                                           std::vector<std::string>& entries,
                                           std::string& error,
                                           std::vector<std::string>* questions = nullptr);

private:
    Journal() = default;
    bool make();
    void fail(const std::string& what, int error);
    // On a failure, the file is cut back to `whole` bytes.
    bool writeAll(std::string_view bytes, off_t whole);

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string name_;
    int fd_ = -1;  // open once the file is made
    std::vector<off_t> ends_;  // where each entry's line ends
    bool wholeLines_ = true;   // false once a cut back to whole lines failed
    std::string failure_;
    std::string finishFailure_;
};

struct UnfinishedJournal {
    std::filesystem::path path;
    bool held;  // by a running furlomatic
};

// The unfinished journals in `folder` that --resume may take up (regular
// files of the user's, not empty), newest first. `own` counts as not held:
// the run holding it is this one, about to let go.
std::vector<UnfinishedJournal> unfinishedJournals(const std::filesystem::path& folder,
                                                  const Journal* own = nullptr);
// The newest of them that no running furlomatic holds.
std::optional<std::filesystem::path> newestUnheldJournal(const std::filesystem::path& folder,
                                                         const Journal* own = nullptr);

// What stderr says of the journal as its run ends (`farewell`: at the
// farewell, after finish()), a line each; empty when there is nothing to say.
// `folder` is where a bare --resume looks: the command names the file when
// that would take up another card.
std::string journalEndNotice(const Journal& journal, bool farewell,
                             const std::filesystem::path& folder);

}  // namespace furlo
