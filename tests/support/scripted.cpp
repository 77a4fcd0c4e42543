/*
 * Plays back scripted keys, records what is shown and printed, and fails on demand, so that
 * console code can run in virtual time. A test queues keys, the code under test takes them through
 * readKey, which moves the clock instead of sleeping, and show logs each display against the one
 * before. The printer counts its calls so that a chosen one can throw.
 */
#include "support/scripted.h"

namespace furlo::testing {

void ScriptedTerminal::type(std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '\n':
        case '\r': typeKey(Key::of(Key::Kind::Enter)); break;
        case '\b': typeKey(Key::of(Key::Kind::Backspace)); break;
        case '\x03': typeKey(Key::of(Key::Kind::Break)); break;
        default: typeKey(Key::character(static_cast<unsigned char>(c))); break;
        }
    }
}

void ScriptedTerminal::typeKey(Key key) { keys_.push_back({key, std::nullopt}); }

void ScriptedTerminal::typeAt(Duration at, Key key) { keys_.push_back({key, at}); }

// Changes are found by comparing with lastDisplay, so it may be replaced only after the
// comparisons; shows is raised after them too, since 0 marks the first display.
void ScriptedTerminal::show(const Display& display) {
    for (const std::string& refusal : display.refusals) told.push_back("refusal " + refusal);
    const bool asked = display.asked != lastDisplay.asked;
    if (asked) told.push_back("question " + display.question);
    if (asked || shows == 0 || display.waiting != lastDisplay.waiting)
        told.push_back("waiting " + waitingName(display.waiting));
    if (display.border != lastDisplay.border)
        told.push_back("border " + std::to_string(display.border));
    ++shows;
    beepsShown += display.beeps;
    awaited = display.waiting;
    lastDisplay = display;
    lastShown = display.screen;
    if (filming) frames.emplace_back(clock_.now(), display.screen);
}

// Needs at least one frame, and gives the first one for a time before it. Of several frames shown
// at the same time the last wins.
const Screen& ScriptedTerminal::shownAt(Duration t) const {
    const Screen* found = &frames.front().second;
    for (const auto& [when, screen] : frames)
        if (when <= t) found = &screen;
    return *found;
}

std::string waitingName(Waiting what) {
    switch (what) {
    case Waiting::Line: return "line";
    case Waiting::Key: return "key";
    case Waiting::None: break;
    }
    return "none";
}

std::optional<Key> ScriptedTerminal::readKey(std::optional<Duration> deadline) {
    awaitedAtReads.push_back(awaited);
    if (keys_.empty()) {
        if (!deadline || inputEnds) throw ProgramEnd{kExitEndOfInput, "end of the key script"};
        clock_.advanceTo(*deadline);
        return std::nullopt;
    }
    const Scripted& next = keys_.front();
    if (next.at && *next.at > clock_.now()) {
        // A key due at 5 with a deadline of 3 stays queued: the clock goes to 3 and nothing is
        // returned. With a deadline of 5 the key wins.
        if (deadline && *deadline < *next.at) {
            clock_.advanceTo(*deadline);
            return std::nullopt;
        }
        clock_.advanceTo(*next.at);
    }
    Key key = next.key;
    keys_.pop_front();
    return key;
}

// Counting comes before the tests, so a failed call uses up its number and a retry gets the next
// one.
void RecordingPrinter::maybeFail() {
    ++calls_;
    if (failCall_ != 0 && calls_ == failCall_) throw PrinterError(failMessage_);
    if (endCall_ != 0 && calls_ == endCall_) throw end_;
}

void RecordingPrinter::open() {
    // Thrown ahead of maybeFail, so such an open does not count as a call.
    if (!openFailure_.empty()) throw PrinterError(openFailure_);
    maybeFail();
    ++opens;
    isOpen = true;
}

void RecordingPrinter::write(std::string_view data) {
    maybeFail();
    bytes.append(data);
}

void RecordingPrinter::endJob() {
    maybeFail();
    ++jobs;
}

std::string withoutTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Rig::row(int r) const { return withoutTrailingBlanks(screen().rowText(r)); }

std::string Rig::rows(int r1, int r2) const {
    std::string out;
    for (int r = r1; r <= r2; ++r) {
        if (r > r1) out.push_back('\n');
        out += row(r);
    }
    return out;
}

}  // namespace furlo::testing
