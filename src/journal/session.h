// The run's entries: what the console was told, kept in memory and in the
// journal, handed back to rebuild the run after a take-back or on resuming,
// and taken from an answers file that is played. The session alone decides
// what reaches the terminal and the printer meanwhile, through their gates.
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
class PrinterGate;
class TerminalGate;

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
    // ends where the file does instead of asking the user. A line's question
    // (UTF-8; empty where none is written) must be the one the program asks
    // there, or the run ends with status 2.
    void play(std::vector<std::string> answers, std::string fileName, bool noScreen,
              std::vector<std::string> questions = {});

    // Runs `dialogue` (which starts the run afresh on a fresh race card) to its
    // end, rebuilding it from the entries after each take-back.
    void run(Console& console, TerminalGate& terminal, PrinterGate& printer,
             const std::function<void()>& dialogue);

    const std::vector<Entry>& entries() const { return entries_; }
    // The first line of the answers file that was not played; 0 when all were.
    int firstUnplayedLine() const { return file_.empty() ? 0 : file_.front().number; }
    // A line for stderr for each line of the file that the dialogue refused.
    const std::vector<std::string>& refusals() const { return refusals_; }

    Reply next(const Question& question) override;
    void entered(std::string_view answer) override;
    void takeBack() override;
    void reportFailed(std::string_view message) override;

private:
    enum class Source { Rebuild, File, User };
    Source source() const;
    void switchGates();
    void keep(EntryKind kind, std::string_view answer, std::string_view question);
    void dropFrom(std::size_t index);
    // Takes back the last line entered, and the key waits after it.
    void dropLastLine();
    // The last line entered; key waits after it do not count.
    std::optional<std::size_t> lastLine() const;
    std::string where(int line) const;

    Journal* journal_;
    TerminalGate* terminal_ = nullptr;
    PrinterGate* printer_ = nullptr;
    std::vector<Entry> entries_;
    std::size_t handedBack_ = 0;  // entries handed back in this pass of the dialogue
    bool rebuilding_ = false;
    std::string retyped_;
    EntryKind asked_ = EntryKind::Line;  // what the user is being asked for
    std::string askedText_;              // and the question, for the journal

    struct FileLine {
        std::string answer;
        std::string question;  // UTF-8, as the file names it
        int number;
    };
    std::deque<FileLine> file_;
    std::string fileName_;
    bool noScreen_ = false;
    int fileLine_ = 0;  // the file's line last played
    std::size_t lastFromFile_ = 0;  // entries kept when the file's line last played was
    std::vector<std::string> refusals_;
    // The user answers one question (one taken back, or asked again after a
    // failed print) before the file goes on.
    bool userFirst_ = false;
};

}  // namespace furlo
