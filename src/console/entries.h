// The entries seam: the run's answers as the console gives and takes them.
// Each line entered at a prompt and each key that ends a wait is an entry;
// the dialogue is a function of its entries, so a run can be rebuilt, resumed
// or played from a file by handing entries back instead of asking.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace furlo {

struct Screen;

enum class EntryKind { Line, Key };

// The question an entry answers, read off the screen only when wanted: the
// whole paragraph of a prompt, or the line of a key wait.
struct Question {
    EntryKind kind = EntryKind::Line;
    const Screen* screen = nullptr;
    // Asked again because the answer before was refused: what the screen said
    // of it ("Redo from start", "Overflow"); empty otherwise.
    std::string_view refusal;
    std::string text() const;
};

// The run's answer to one question: given without asking, or asked of the
// user with `typed` standing typed in already.
struct Reply {
    std::optional<std::string> given;
    std::string typed;
};

class Entries {
public:
    virtual ~Entries() = default;

    // Asked once per answer.
    virtual Reply next(const Question& question) = 0;
    // The answer the user gave to the question last asked, kept before the
    // program acts on it.
    virtual void entered(std::string_view answer) = 0;
    // Escape: throws TakeBack when there is an answer to take back; returns
    // when there is none.
    virtual void takeBack() = 0;
    // The report that the last line asked for was not finished: that line
    // does not stand.
    virtual void reportFailed(std::string_view message) = 0;
};

}  // namespace furlo
