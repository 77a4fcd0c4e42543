// The run's entries: what the console was told, kept in memory and in the
// journal, handed back to rebuild the run after a take-back or on resuming,
// and taken from an answers file that is played.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/entries.h"

namespace furlo {

class Console;
class Journal;

struct Entry {
    EntryKind kind = EntryKind::Line;
    std::string answer;  // code page 437; empty for a key
};

class Session final : public Entries {
public:
    // `journal` (may be null) keeps each entry on disk.
    explicit Session(Journal* journal = nullptr) : journal_(journal) {}

    // The entries of an interrupted run: rebuilt without printing before the
    // user answers.
    void resume(const std::vector<std::string>& answers);
    // An answers file, played after what is resumed. With `noScreen`, the run
    // ends where the file does instead of asking the user.
    void play(std::vector<std::string> answers, std::string fileName, bool noScreen);

    // Runs `dialogue` (which starts the run afresh on a fresh race card) to its
    // end, rebuilding it from the entries after each take-back.
    void run(Console& console, const std::function<void()>& dialogue);

    const std::vector<Entry>& entries() const { return entries_; }
    // The first line of the answers file that was not played; 0 when all were.
    int firstUnplayedLine() const { return file_.empty() ? 0 : file_.front().number; }

    Feeding feeding() const override;
    std::optional<std::string> next(EntryKind kind) override;
    void asking(std::string_view question) override;
    std::string retyped() override;
    void entered(EntryKind kind, std::string_view answer) override;
    bool takeBack() override;
    void reportFailed(std::string_view message) override;

private:
    void keep(EntryKind kind, std::string_view answer);
    void dropFrom(std::size_t index);
    // The last line entered; key waits after it do not count.
    std::optional<std::size_t> lastLine() const;
    std::string where(int line) const;

    Journal* journal_;
    std::vector<Entry> entries_;
    std::size_t fed_ = 0;  // entries handed back in this pass of the dialogue
    bool rebuilding_ = false;
    std::string retyped_;

    struct FileLine {
        std::string answer;
        int number;
    };
    std::deque<FileLine> file_;
    std::string fileName_;
    bool noScreen_ = false;
    int fileLine_ = 0;     // the file's line last played
    bool hold_ = false;    // the user answers one question before the file goes on
};

}  // namespace furlo
