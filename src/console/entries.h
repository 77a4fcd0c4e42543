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

// How the console treats the screen, the pauses and the printer right now.
enum class Feeding {
    Live,        // the user answers: everything shown, waited for and printed
    Playing,     // entries come from an answers file: nothing shown or waited for, reports printed
    Rebuilding,  // entries come from the run itself: nothing shown, waited for or printed
};

class Entries {
public:
    virtual ~Entries() = default;

    virtual Feeding feeding() const = 0;
    // The answer to give without asking, while the run is fed; nothing when
    // the user is to answer.
    virtual std::optional<std::string> next(EntryKind kind) = 0;
    // The user is to answer `question` (the text of its row on the screen);
    // a run that has no one to ask ends here.
    virtual void asking(std::string_view question) = 0;
    // What stands typed in already when the user is asked for a line: the
    // answer last taken back, once.
    virtual std::string retyped() = 0;
    // An entry the user gave, kept before the program acts on it.
    virtual void entered(EntryKind kind, std::string_view answer) = 0;
    // Escape: false when there is no line to take back; otherwise the last line
    // entered (and the key waits after it) is taken back and the dialogue is
    // unwound, to be rebuilt up to that question.
    virtual bool takeBack() = 0;
    // The report that the last line asked for was not finished: that line does
    // not stand.
    virtual void reportFailed(std::string_view message) = 0;
};

}  // namespace furlo
