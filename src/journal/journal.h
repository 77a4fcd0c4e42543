// The journal of a run on disk: one file a run in the state folder, one line
// an entry (the answers file format), made at the first entry, held with a
// lock while the run goes on, and marked finished in its name at the farewell.
// A journal never stops the dialogue: its first failure is kept for the end,
// and it writes nothing after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// The name of a run that reached its farewell.
bool isFinishedJournalName(std::string_view name);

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
    // The run reached its farewell.
    void finish();

    // Why the answers were not kept; empty while all is well.
    const std::string& failure() const { return failure_; }
    // The file holds the run's entries so far.
    bool kept() const { return fd_ >= 0 && failure_.empty(); }
    const std::filesystem::path& path() const { return path_; }

    // Goes on with the journal at `path`: locked, its entries in `entries`.
    // Nothing, with `error` for stderr, when it cannot be taken up.
    static std::unique_ptr<Journal> takeUp(const std::filesystem::path& path,
                                           std::vector<std::string>& entries,
                                           std::string& error);

private:
    Journal() = default;
    bool make();
    void fail(const std::string& what, int error);
    bool writeAll(std::string_view bytes);

    std::filesystem::path folder_;
    std::filesystem::path path_;
    std::string name_;
    int fd_ = -1;  // open once the file is made
    std::vector<off_t> ends_;  // where each entry's line ends
    std::string failure_;
};

// The newest unfinished journal in `folder` that no running furlomatic holds.
std::optional<std::filesystem::path> newestUnheldJournal(const std::filesystem::path& folder);

}  // namespace furlo
