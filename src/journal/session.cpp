#include "journal/session.h"

#include <utility>

#include "console/console.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "journal/journal.h"

namespace furlo {

namespace {

// Unwinds the dialogue to the rebuild; not an error, so not a std::exception.
struct TakeBack {};

}  // namespace

void Session::resume(const std::vector<std::string>& answers) {
    // Their kinds become known as the rebuild asks for them.
    for (const std::string& answer : answers) entries_.push_back({EntryKind::Line, answer});
}

void Session::play(std::vector<std::string> answers, std::string fileName, bool noScreen) {
    int number = 0;
    for (std::string& answer : answers) file_.push_back({std::move(answer), ++number});
    fileName_ = std::move(fileName);
    noScreen_ = noScreen;
}

void Session::run(Console& console, const std::function<void()>& dialogue) {
    for (;;) {
        fed_ = 0;
        rebuilding_ = !entries_.empty();
        console.restart();
        try {
            dialogue();
            return;
        } catch (const TakeBack&) {
        }
    }
}

Feeding Session::feeding() const {
    if (rebuilding_) return Feeding::Rebuilding;
    if (noScreen_ || (!hold_ && !file_.empty())) return Feeding::Playing;
    return Feeding::Live;
}

std::string Session::where(int line) const { return fileName_ + ":" + std::to_string(line); }

std::optional<std::string> Session::next(EntryKind kind) {
    if (fed_ < entries_.size()) {
        Entry& entry = entries_[fed_++];
        entry.kind = kind;
        return entry.answer;
    }
    // What the last rebuilt answer led to (a report, a pause) was done before.
    rebuilding_ = false;
    if (!hold_ && !file_.empty()) {
        FileLine line = std::move(file_.front());
        file_.pop_front();
        fileLine_ = line.number;
        keep(kind, line.answer);
        return std::move(line.answer);
    }
    return std::nullopt;
}

void Session::asking(std::string_view question) {
    if (noScreen_)
        throw ProgramEnd{kExitEndOfInput, "furlomatic: " + where(fileLine_ + 1) +
                                              ": the answers end here; the program asks \"" +
                                              cp437ToUtf8(question) + "\""};
}

std::string Session::retyped() { return std::exchange(retyped_, {}); }

void Session::entered(EntryKind kind, std::string_view answer) {
    keep(kind, answer);
    hold_ = false;
}

void Session::keep(EntryKind kind, std::string_view answer) {
    entries_.push_back({kind, std::string(answer)});
    fed_ = entries_.size();
    if (journal_ != nullptr) journal_->append(answer);
}

void Session::dropFrom(std::size_t index) {
    entries_.resize(index);
    fed_ = entries_.size();
    if (journal_ != nullptr) journal_->truncate(index);
}

std::optional<std::size_t> Session::lastLine() const {
    for (std::size_t i = entries_.size(); i > 0; --i)
        if (entries_[i - 1].kind == EntryKind::Line) return i - 1;
    return std::nullopt;
}

bool Session::takeBack() {
    const std::optional<std::size_t> line = lastLine();
    if (!line) return false;
    retyped_ = entries_[*line].answer;
    dropFrom(*line);
    // The question taken back is the user's to answer, before any more of a file.
    hold_ = true;
    throw TakeBack{};
}

void Session::reportFailed(std::string_view message) {
    if (const std::optional<std::size_t> line = lastLine()) dropFrom(*line);
    if (noScreen_)
        throw ProgramEnd{kExitStop, "furlomatic: " + where(fileLine_) + ": " +
                                        std::string(message) + " -- the report was not finished."};
    // The question asked again is the user's, even while a file plays.
    hold_ = true;
}

}  // namespace furlo
