// The entries seam: the run's answers as the console gives and takes them.
// Each line entered at a prompt and each key that ends a wait is an entry;
// the dialogue is a function of its entries, so a run can be rebuilt, resumed
// or played from a file by handing entries back instead of asking.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furlo {

enum class EntryKind { Line, Key };

// The question an entry answers.
struct Question {
    EntryKind kind = EntryKind::Line;
    // Asked again because the answer before was refused: what the screen said
    // of it ("Redo from start", "Overflow"); empty otherwise.
    std::string_view refusal;
    // What names it, read off the screen only when asked, which a rebuild
    // never needs: `name(context, kind)`.
    std::string (*name)(const void* context, EntryKind kind) = nullptr;
    const void* context = nullptr;

    // The question as the journal names it (code page 437): the whole
    // paragraph of a prompt, or the line of a key wait.
    std::string text() const { return name == nullptr ? std::string() : name(context, kind); }
};

// The run's answer to one question: given without asking, or asked of the
// user with `typed` standing typed in already.
struct Reply {
    std::optional<std::string> given;
    std::string typed;
    // `typed` is an answer taken back: it stands as it was, even when empty.
    bool takenBack = false;
};

class Entries {
public:
    virtual ~Entries() = default;

    // Asked once per answer. The answer before it stands from here.
    virtual Reply next(const Question& question) = 0;
    // The answer the user gave to the question last asked.
    virtual void entered(std::string_view answer) = 0;
    // Escape: takes back the last answer typed on a line; false when there is
    // none. The prompt then unwinds as TakeBack, its one way out.
    virtual bool takeBack() = 0;
    // The program waits with no question after the last answer (a pause, a
    // stop's last key, the end): that answer stands from here.
    virtual void waits() = 0;

    // The print job of a report, as it goes. An answer that a report follows
    // stands only once the report has gone out whole.
    virtual void reportBegun() = 0;
    virtual void reportEnded() = 0;
    // The report was not finished: `failure` is the printer's message, empty
    // when the run ended while it printed. The line it answered does not stand.
    virtual void reportNotFinished(std::string_view failure) = 0;
};

// The console as the run's session drives it: each pass of the dialogue
// begins on a fresh screen, and the session may show the screen at the end.
class RunConsole {
public:
    virtual ~RunConsole() = default;
    virtual void restart() = 0;
    virtual void show() = 0;
};

}  // namespace furlo
