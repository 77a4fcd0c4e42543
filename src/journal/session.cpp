#include "journal/session.h"

#include <utility>

#include "console/cp437.h"
#include "console/program_end.h"
#include "journal/answers_file.h"
#include "journal/gates.h"
#include "journal/journal.h"

namespace furlo {

void Session::resume(const std::vector<std::string>& answers) {
    // Their kinds become known as the rebuild asks for them.
    for (const std::string& answer : answers) entries_.push_back({EntryKind::Line, answer});
    from_ = Rebuilding{entries_.size(), 0, std::nullopt};
}

void Session::play(std::vector<std::string> answers, std::string fileName, bool noScreen,
                   std::vector<std::string> questions, int headerLines) {
    headerLines_ = headerLines;
    questions.resize(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        file_.push_back({std::move(answers[i]), std::move(questions[i])});
    fileName_ = std::move(fileName);
    noScreen_ = noScreen;
}

void Session::run(RunConsole& console, TerminalGate& terminal, PrinterGate& printer,
                  const std::function<void()>& dialogue) {
    terminal_ = &terminal;
    printer_ = &printer;
    for (;;) {
        beginPass();
        console.restart();
        try {
            dialogue();
            return;
        } catch (const TakeBack&) {
        } catch (const ProgramEnd& end) {
            settle();
            if (end.status == kExitFarewell && !std::holds_alternative<AskingUser>(from_)) {
                // The farewell is shown even when the run ended while it was fed.
                enter(Ended{});
                console.show();
            }
            throw;
        }
    }
}

// Transitions -----------------------------------------------------------------

void Session::enter(From from) {
    from_ = std::move(from);
    if (terminal_ != nullptr)
        terminal_->pass(std::holds_alternative<AskingUser>(from_) ||
                        std::holds_alternative<Ended>(from_));
    // A rebuild's reports were printed when they were asked for.
    if (printer_ != nullptr) printer_->pass(!std::holds_alternative<Rebuilding>(from_));
}

void Session::beginPass() {
    // A pass starts the run, or follows a take-back, which leaves the state rebuilding.
    Rebuilding rebuild = std::holds_alternative<Rebuilding>(from_)
                             ? std::move(std::get<Rebuilding>(from_))
                             : Rebuilding{entries_.size(), 0, std::nullopt};
    rebuild.handedBack = 0;
    const bool nothing = rebuild.upTo == 0;
    enter(std::move(rebuild));
    if (nothing) rebuilt();
}

void Session::rebuilt() {
    std::optional<std::string> retyped = std::move(std::get<Rebuilding>(from_).retyped);
    if (retyped) {
        enter(AskingUser{std::move(*retyped), EntryKind::Line, {}, true});
    } else {
        goOn();
    }
}

void Session::goOn() {
    // With no screen the answers come from the file alone, even past its end.
    if (noScreen_ || played_ < static_cast<int>(file_.size())) {
        enter(PlayingFile{played_ + 1});
    } else {
        enter(AskingUser{});
    }
}

int Session::firstUnplayedLine() const {
    return played_ < static_cast<int>(file_.size()) ? played_ + 1 + headerLines_ : 0;
}

std::string Session::where(int line) const {
    return fileName_ + ":" + std::to_string(line + headerLines_);
}

// Answers ---------------------------------------------------------------------

Reply Session::next(const Question& question) {
    settle();
    if (auto* rebuild = std::get_if<Rebuilding>(&from_)) {
        if (rebuild->handedBack < rebuild->upTo) {
            Entry& entry = entries_[rebuild->handedBack++];
            entry.kind = question.kind;
            return {entry.answer, {}};
        }
        // What the last rebuilt answer led to (a report, a pause) was done before.
        rebuilt();
    } else {
        noteRefusal(question);
    }
    if (const auto* file = std::get_if<PlayingFile>(&from_)) return playLine(question, file->line);
    return askUser(question);
}

void Session::noteRefusal(const Question& question) {
    if (question.refusal.empty() || entries_.empty() || entries_.back().fileLine == 0) return;
    refusals_.push_back(where(entries_.back().fileLine) + ": " +
                        inQuotes(cp437ToUtf8(entries_.back().answer)) + " was refused (" +
                        std::string(question.refusal) + ") and asked again");
}

Reply Session::playLine(const Question& question, int line) {
    if (line > static_cast<int>(file_.size()))
        throw ProgramEnd{kExitEndOfInput, "furlomatic: " + where(line) +
                                              ": the answers end here; the program asks " +
                                              inQuotes(cp437ToUtf8(question.text()))};
    const FileLine& played = file_[static_cast<std::size_t>(line - 1)];
    // Read off the screen only when the file or the journal wants it.
    std::string asked =
        played.question.empty() && journal_ == nullptr ? std::string() : question.text();
    if (!played.question.empty() && played.question != cp437ToUtf8(asked))
        throw ProgramEnd{kExitUsage, "furlomatic: " + where(line) + ": this line answers " +
                                         inQuotes(played.question) + ", but the program asks " +
                                         inQuotes(cp437ToUtf8(asked))};
    played_ = line;
    keep(question.kind, played.answer, std::move(asked), line);
    goOn();
    return {played.answer, {}};
}

Reply Session::askUser(const Question& question) {
    AskingUser& user = std::get<AskingUser>(from_);
    user.kind = question.kind;
    user.question = question.text();
    return {std::nullopt, std::exchange(user.typed, {}), std::exchange(user.takenBack, false)};
}

void Session::entered(std::string_view answer) {
    AskingUser& user = std::get<AskingUser>(from_);
    keep(user.kind, answer, std::move(user.question), 0);
    goOn();
}

bool Session::takeBack() {
    const std::optional<std::size_t> line = lastLine();
    if (!line) return false;
    std::string retyped = entries_[*line].answer;
    dropFrom(*line);
    // The question taken back is the user's to answer, before any more of a file.
    enter(Rebuilding{*line, 0, std::move(retyped)});
    return true;
}

// The journal -----------------------------------------------------------------

void Session::keep(EntryKind kind, std::string_view answer, std::string question, int fileLine) {
    entries_.push_back({kind, std::string(answer), fileLine});
    if (journal_ != nullptr) unwritten_ = Unwritten{std::move(question)};
}

void Session::settle() {
    if (!unwritten_ || unwritten_->printing) return;
    journal_->append(entries_.back().answer, unwritten_->question);
    unwritten_.reset();
}

void Session::waits() { settle(); }

void Session::reportBegun() {
    if (unwritten_) unwritten_->printing = true;
}

void Session::reportEnded() {
    if (unwritten_) unwritten_->printing = false;
    settle();
}

void Session::reportNotFinished(std::string_view failure) {
    const int line = dropLastLine();
    if (failure.empty()) return;  // the run is ending
    if (noScreen_)
        throw ProgramEnd{kExitStop, "furlomatic: " + where(line) + ": " + std::string(failure) +
                                        " -- the report was not finished."};
    // The question asked again is the user's, even while a file plays.
    enter(AskingUser{});
}

void Session::dropFrom(std::size_t index) {
    if (index >= entries_.size()) return;
    entries_.resize(index);
    // The last entry's line, if it waited, is gone with it; the journal holds
    // no more than the entries before it.
    unwritten_.reset();
    if (journal_ != nullptr) journal_->truncate(index);
}

int Session::dropLastLine() {
    const std::optional<std::size_t> line = lastLine();
    if (!line) return 0;
    const int fileLine = entries_[*line].fileLine;
    dropFrom(*line);
    return fileLine;
}

std::optional<std::size_t> Session::lastLine() const {
    for (std::size_t i = entries_.size(); i > 0; --i)
        if (entries_[i - 1].kind == EntryKind::Line) return i - 1;
    return std::nullopt;
}

}  // namespace furlo
