// The run's entries: what the console was told, kept in memory and in the
// journal, handed back to rebuild the run after a take-back or on resuming,
// and taken from an answers file that is played. Where the next answer comes
// from is one visible state, From, changed by named transitions only; the
// gates to the terminal and the printer follow it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/entries.h"

namespace furlo {

class Journal;
class PrinterGate;
class TerminalGate;

struct Entry {
    EntryKind kind = EntryKind::Line;
    std::string answer;  // code page 437; empty for a key
    int fileLine = 0;    // the answers file's line it was played from; 0 when typed
};

// Where the next answer comes from.
// The entries kept are handed back, without showing or printing, up to
// entry `upTo`; then the user answers with `retyped` typed in (the answer
// taken back), or the run goes on as after any answer.
struct Rebuilding {
    std::size_t upTo = 0;
    std::size_t handedBack = 0;
    std::optional<std::string> retyped;
};
// The answers file's line `line` (from 1), without showing.
struct PlayingFile {
    int line = 1;
};
// The user, with `typed` standing typed in; `kind` and `question` are
// those of the question asked, once it is.
struct AskingUser {
    std::string typed;
    EntryKind kind = EntryKind::Line;
    std::string question;
    bool takenBack = false;  // `typed` is the answer taken back
};
// None: the run ended at its farewell, which the user is shown, however it was fed.
struct Ended {};
using AnswerSource = std::variant<Rebuilding, PlayingFile, AskingUser, Ended>;

class Session final : public Entries {
public:
    using From = AnswerSource;

    // `journal` (may be null) keeps each entry on disk.
    explicit Session(Journal* journal = nullptr) : journal_(journal) {}

    // The entries of an interrupted run: rebuilt without printing before the
    // user answers.
    void resume(const std::vector<std::string>& answers);
    // An answers file, played after what is resumed. With `noScreen`, the run
    // ends where the file does instead of asking the user. A line's question
    // (UTF-8; empty where none is written) must be the one the program asks
    // there, or the run ends with status 2.
    // `headerLines`: lines of the file before its first answer (its header),
    // counted in every line number a message gives.
    void play(std::vector<std::string> answers, std::string fileName, bool noScreen,
              std::vector<std::string> questions = {}, int headerLines = 0);

    // Runs `dialogue` (which starts the run afresh on a fresh race card) to its
    // end, each pass on a fresh screen, rebuilding it from the entries after
    // each take-back.
    void run(RunConsole& console, TerminalGate& terminal, PrinterGate& printer,
             const std::function<void()>& dialogue);

    const std::vector<Entry>& entries() const { return entries_; }
    const From& from() const { return from_; }
    // The first line of the answers file that was not played; 0 when all were.
    int firstUnplayedLine() const;
    // A line for stderr for each line of the file that the dialogue refused.
    const std::vector<std::string>& refusals() const { return refusals_; }

    Reply next(const Question& question) override;
    void entered(std::string_view answer) override;
    bool takeBack() override;
    void waits() override;
    void reportBegun() override;
    void reportEnded() override;
    void reportNotFinished(std::string_view failure) override;

private:
    // The transitions of From; each switches the gates.
    void enter(From from);
    // A pass of the dialogue begins: rebuilding what is kept.
    void beginPass();
    // The rebuild has handed back all it had.
    void rebuilt();
    // After an answer: the file's next line, or the user.
    void goOn();

    Reply playLine(const Question& question, int line);
    Reply askUser(const Question& question);
    void noteRefusal(const Question& question);

    // The journal line of the last entry, while the program has not yet gone
    // on from it; written once it has, or, for an answer a report follows,
    // once the report is whole.
    void keep(EntryKind kind, std::string_view answer, std::string question, int fileLine);
    void settle();
    void dropFrom(std::size_t index);
    // Takes back the last line entered, and the key waits after it; the
    // line's file line, 0 when typed or when there was none.
    int dropLastLine();
    // The last line entered; key waits after it do not count.
    std::optional<std::size_t> lastLine() const;
    std::string where(int line) const;

    Journal* journal_;
    TerminalGate* terminal_ = nullptr;
    PrinterGate* printer_ = nullptr;
    std::vector<Entry> entries_;
    From from_;

    struct Unwritten {
        std::string question;
        bool printing = false;  // a report it asked for is going out
    };
    std::optional<Unwritten> unwritten_;

    struct FileLine {
        std::string answer;
        std::string question;  // UTF-8, as the file names it
    };
    std::vector<FileLine> file_;
    std::string fileName_;
    int headerLines_ = 0;
    bool noScreen_ = false;
    int played_ = 0;  // lines of the file played
    std::vector<std::string> refusals_;
};

}  // namespace furlo
