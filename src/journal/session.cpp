#include "journal/session.h"

#include <utility>

#include "console/console.h"
#include "console/cp437.h"
#include "console/program_end.h"
#include "journal/answers_file.h"
#include "journal/gates.h"
#include "journal/journal.h"

namespace furlo {

void Session::resume(const std::vector<std::string>& answers) {
    // Their kinds become known as the rebuild asks for them.
    for (const std::string& answer : answers) entries_.push_back({EntryKind::Line, answer});
}

void Session::play(std::vector<std::string> answers, std::string fileName, bool noScreen,
                   std::vector<std::string> questions) {
    questions.resize(answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i)
        file_.push_back({std::move(answers[i]), std::move(questions[i]), static_cast<int>(i) + 1});
    fileName_ = std::move(fileName);
    noScreen_ = noScreen;
}

void Session::run(Console& console, TerminalGate& terminal, PrinterGate& printer,
                  const std::function<void()>& dialogue) {
    terminal_ = &terminal;
    printer_ = &printer;
    for (;;) {
        handedBack_ = 0;
        rebuilding_ = !entries_.empty();
        switchGates();
        console.restart();
        try {
            dialogue();
            return;
        } catch (const TakeBack&) {
        } catch (const ProgramEnd& end) {
            // A report cut short was not printed: its question is asked again.
            if (console.reportUnderway()) dropLastLine();
            if (end.status == kExitFarewell && source() != Source::User) {
                // The farewell is shown even when the run ended while it was fed.
                terminal.pass(true);
                console.show();
            }
            throw;
        }
    }
}

Session::Source Session::source() const {
    if (rebuilding_) return Source::Rebuild;
    if (noScreen_ || (!userFirst_ && !file_.empty())) return Source::File;
    return Source::User;
}

void Session::switchGates() {
    const Source from = source();
    if (terminal_ != nullptr) terminal_->pass(from == Source::User);
    // A rebuild's reports were printed when they were asked for.
    if (printer_ != nullptr) printer_->pass(from != Source::Rebuild);
}

std::string Session::where(int line) const { return fileName_ + ":" + std::to_string(line); }

Reply Session::next(const Question& question) {
    if (handedBack_ < entries_.size()) {
        Entry& entry = entries_[handedBack_++];
        entry.kind = question.kind;
        return {entry.answer, {}};
    }
    // What the last rebuilt answer led to (a report, a pause) was done before.
    rebuilding_ = false;
    const bool fromFile = fileLine_ != 0 && entries_.size() == lastFromFile_;
    if (!question.refusal.empty() && fromFile)
        refusals_.push_back(where(fileLine_) + ": " +
                            inQuotes(cp437ToUtf8(entries_.back().answer)) + " was refused (" +
                            std::string(question.refusal) + ") and asked again");
    if (!userFirst_ && !file_.empty()) {
        FileLine line = std::move(file_.front());
        file_.pop_front();
        fileLine_ = line.number;
        // Read off the screen only when the file or the journal wants it.
        const std::string asked =
            line.question.empty() && journal_ == nullptr ? std::string() : question.text();
        if (!line.question.empty() && line.question != cp437ToUtf8(asked))
            throw ProgramEnd{kExitUsage, "furlomatic: " + where(fileLine_) +
                                             ": this line answers " + inQuotes(line.question) +
                                             ", but the program asks " +
                                             inQuotes(cp437ToUtf8(asked))};
        keep(question.kind, line.answer, asked);
        lastFromFile_ = entries_.size();
        switchGates();
        return {std::move(line.answer), {}};
    }
    if (noScreen_)
        throw ProgramEnd{kExitEndOfInput, "furlomatic: " + where(fileLine_ + 1) +
                                              ": the answers end here; the program asks " +
                                              inQuotes(cp437ToUtf8(question.text()))};
    asked_ = question.kind;
    askedText_ = question.text();
    switchGates();
    return {std::nullopt, std::exchange(retyped_, {})};
}

void Session::entered(std::string_view answer) {
    keep(asked_, answer, askedText_);
    lastFromFile_ = 0;
    userFirst_ = false;
    switchGates();
}

void Session::keep(EntryKind kind, std::string_view answer, std::string_view question) {
    entries_.push_back({kind, std::string(answer)});
    handedBack_ = entries_.size();
    if (journal_ != nullptr) journal_->append(answer, question);
}

void Session::dropFrom(std::size_t index) {
    entries_.resize(index);
    lastFromFile_ = 0;
    handedBack_ = entries_.size();
    if (journal_ != nullptr) journal_->truncate(index);
}

void Session::dropLastLine() {
    if (const std::optional<std::size_t> line = lastLine()) dropFrom(*line);
}

std::optional<std::size_t> Session::lastLine() const {
    for (std::size_t i = entries_.size(); i > 0; --i)
        if (entries_[i - 1].kind == EntryKind::Line) return i - 1;
    return std::nullopt;
}

void Session::takeBack() {
    const std::optional<std::size_t> line = lastLine();
    if (!line) return;
    retyped_ = entries_[*line].answer;
    dropFrom(*line);
    // The question taken back is the user's to answer, before any more of a file.
    userFirst_ = true;
    throw TakeBack{};
}

void Session::reportFailed(std::string_view message) {
    dropLastLine();
    if (noScreen_)
        throw ProgramEnd{kExitStop, "furlomatic: " + where(fileLine_) + ": " +
                                        std::string(message) + " -- the report was not finished."};
    // The question asked again is the user's, even while a file plays.
    userFirst_ = true;
    switchGates();
}

}  // namespace furlo
