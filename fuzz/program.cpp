// Fuzz target: the whole program in-process on the test seams, driven by an
// arbitrary key stream. Every time the program is about to wait, the screen and
// the race card are checked: nothing outside the text window changes once the
// frame is drawn, the strips stay intact, and the card stays within its limits.
// The run's entries are then typed afresh and rebuilt afresh: the two must end
// alike, and alike with the run itself where it got as far.
//
// Input bytes, one key each:
//   '\n' '\r' and 0x80-0x9f   Enter (frequent, so that the dialogue advances)
//   0x08                      Backspace      0x7f  Delete
//   0x01 0x02                 Left, Right    0x05 0x06  Home, End
//   0x03                      Control-C      0x04  a refused character
//   0x0b                      Escape (takes back the last answer)
//   0x0c 0x0f                 Page Up, Page Down (look back at a line question)
//   0x10-0x1f                 the next key arrives (n - 0x0f) x 250 ms later
//   0x0e n                    the printer fails at its n-th call (n >= 1)
//   other controls            some other key
//   everything else           that character
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "card/race_card.h"
#include "flow/screens.h"
#include "program/program.h"
#include "support/scripted.h"

namespace {

using furlo::Key;
using furlo::Screen;

[[noreturn]] void fail(const char* what, int a = 0, int b = 0) {
    std::fprintf(stderr, "program: %s (%d, %d)\n", what, a, b);
    std::abort();
}

bool isFormRating(const std::string& code) {
    return code.empty() || code == furlo::kQualified || code == furlo::kUndecided ||
           code == furlo::kNotQualified;
}

void checkCard(const furlo::RaceCard& card) {
    if (card.horseCount < 0 || card.horseCount > furlo::kMaxHorses)
        fail("horse count out of range", card.horseCount);
    if (card.ratedRaceCount < 0 || card.ratedRaceCount > furlo::kMaxRatedRaces)
        fail("rated-race count out of range", card.ratedRaceCount);
    for (int n = 1; n <= furlo::kMaxHorses; ++n) {
        const furlo::HorseEntry& row = card.row(n);
        for (std::int16_t points : row.abilityPoints)
            if (points < 0 || points > 26) fail("Ability Points out of range", n, points);
        const int es = row.earlySpeedPoints;
        if (es != 0 && es != 2 && es != 3 && es != 4 && es != 6)
            fail("Early Speed Points out of range", n, es);
        const int fp = row.formPoints;
        if (fp != 0 && fp != 2 && fp != 4) fail("Form Points out of range", n, fp);
        if (!isFormRating(row.formRating)) fail("not a form rating code", n);
    }
    const int current = card.horse.currentAbilityPoints;
    if (current < 0 || current > 26) fail("current Ability Points out of range", current);
    if (!isFormRating(card.horse.status)) fail("status is not a form rating code");
}

bool isBlankRow(const Screen& s, int r) {
    for (int c = 1; c <= Screen::kCols; ++c)
        if (s.at(r, c).ch != ' ') return false;
    return true;
}

// Rows from..to hold the same cells. Compared as bytes: every screen shown is
// checked, and instrumented cell by cell compares would outweigh the run.
bool sameRows(const Screen& a, const Screen& b, int from, int to) {
    static_assert(sizeof(furlo::Cell) == 2, "cells compared as bytes");
    const std::size_t first = static_cast<std::size_t>(from - 1) * Screen::kCols;
    const std::size_t count = static_cast<std::size_t>(to - from + 1) * Screen::kCols;
    return std::memcmp(&a.cells[first], &b.cells[first], count * sizeof(furlo::Cell)) == 0;
}

// The scripted terminal with a look at every screen it is asked to show.
class CheckingTerminal : public furlo::testing::ScriptedTerminal {
public:
    explicit CheckingTerminal(furlo::testing::VirtualClock& clock) : ScriptedTerminal(clock) {}
    void watch(const furlo::RaceCard& card) { card_ = &card; }

    void show(const furlo::Display& display) override {
        ScriptedTerminal::show(display);
        const Screen& screen = display.screen;
        if (card_ != nullptr) checkCard(*card_);
        if (screen.rowText(Screen::kNoteRow).rfind("Looking back: lines ", 0) == 0) {
            // A read-back: only the question area and the note line differ.
            if (!framed_) fail("looking back before the frame");
            if (screen.row != Screen::kNoteRow) fail("cursor off the read-back's note", screen.row);
            if (!sameRows(screen, frame_, 1, Screen::kQuestionTop - 1) ||
                !sameRows(screen, frame_, Screen::kQuestionBottom + 1, Screen::kNoteRow - 1))
                fail("a read-back written outside the question area");
            return;
        }
        if (screen.row < screen.top || screen.row > screen.bottom || screen.col < 1 ||
            screen.col > Screen::kCols + 1)
            fail("cursor outside the text window", screen.row, screen.col);
        const bool questionArea =
            screen.top == Screen::kQuestionTop && screen.bottom == Screen::kQuestionBottom;
        if (!questionArea) {
            // Before the frame, and for the farewell screen after it.
            if (framed_ && !(screen.top == 1 && screen.bottom == Screen::kRows))
                fail("unexpected text window", screen.top, screen.bottom);
            if (framed_) released_ = true;
            return;
        }
        if (released_) fail("question area set again after the farewell");
        if (!framed_) {
            frame_ = screen;
            framed_ = true;
            checkStrips(screen);
        }
        // Row 25 is the program's own note line, which the notes write; the dialogue never does.
        if (sameRows(screen, frame_, 1, Screen::kQuestionTop - 1) &&
            sameRows(screen, frame_, Screen::kQuestionBottom + 1, Screen::kNoteRow - 1))
            return;
        for (int r = 1; r < Screen::kNoteRow; ++r) {
            if (r >= Screen::kQuestionTop && r <= Screen::kQuestionBottom) continue;
            for (int c = 1; c <= Screen::kCols; ++c)
                if (!(screen.at(r, c) == frame_.at(r, c))) fail("written outside the window", r, c);
        }
    }

private:
    static void checkStrips(const Screen& s) {
        for (int r : {1, 21})
            if (s.at(r, 1).ch != 201 || s.at(r, 80).ch != 187 || s.at(r, 40).ch != 205)
                fail("strip top edge", r);
        for (int r : {3, 23})
            if (s.at(r, 1).ch != 200 || s.at(r, 80).ch != 188 || s.at(r, 40).ch != 205)
                fail("strip bottom edge", r);
        for (int r : {2, 22})
            if (s.at(r, 1).ch != 186 || s.at(r, 80).ch != 186 || s.at(r, 2).ch != 176 ||
                s.at(r, 79).ch != 176)
                fail("strip middle row", r);
        if (s.rowText(22).find("  Version " + std::string(furlo::kVersion) + "  ") ==
            std::string::npos)
            fail("version strip");
        if (s.rowText(2).find("  Furlomatic  ") == std::string::npos) fail("header strip");
        for (int r : {4, 20, 24})  // row 25 is the note line
            if (!isBlankRow(s, r)) fail("row not blank around the question area", r);
    }

    const furlo::RaceCard* card_ = nullptr;
    Screen frame_;
    bool framed_ = false;
    bool released_ = false;
};

const std::string_view kFailures[] = {furlo::kDeviceUnavailable, furlo::kDeviceTimeout,
                                      furlo::kOutOfPaper,        furlo::kDeviceFault,
                                      furlo::kPermissionDenied,  furlo::kDeviceIoError};

// What of the key stream keeps the run's report from following its entries alone.
struct Disturbances {
    bool printerFails = false;  // a failed report leaves partial bytes
    bool takesBack = false;     // a report taken back and asked for again prints twice
};

Disturbances script(CheckingTerminal& terminal, furlo::testing::RecordingPrinter& printer,
                    const std::uint8_t* data, std::size_t size) {
    Disturbances seen;
    furlo::Duration at{0};
    bool timed = false;
    auto add = [&](Key key) {
        if (timed)
            terminal.typeAt(at, key);
        else
            terminal.typeKey(key);
        timed = false;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == '\n' || b == '\r' || (b >= 0x80 && b <= 0x9f)) {
            add(Key::of(Key::Kind::Enter));
        } else if (b >= 0x10 && b <= 0x1f) {
            at += std::chrono::milliseconds(250) * (b - 0x0f);
            timed = true;
        } else if (b == 0x0e) {
            if (i + 1 < size && data[i + 1] != 0) {
                printer.failAt(data[i + 1], std::string(kFailures[data[i + 1] % 6]));
                seen.printerFails = true;
                ++i;
            }
        } else if (b < 0x20 || b == 0x7f) {
            switch (b) {
            case 0x08: add(Key::of(Key::Kind::Backspace)); break;
            case 0x7f: add(Key::of(Key::Kind::Delete)); break;
            case 0x01: add(Key::of(Key::Kind::Left)); break;
            case 0x02: add(Key::of(Key::Kind::Right)); break;
            case 0x05: add(Key::of(Key::Kind::Home)); break;
            case 0x06: add(Key::of(Key::Kind::End)); break;
            case 0x03: add(Key::of(Key::Kind::Break)); break;
            case 0x04: add(Key::of(Key::Kind::Refused)); break;
            case 0x0c: add(Key::of(Key::Kind::PageUp)); break;
            case 0x0f: add(Key::of(Key::Kind::PageDown)); break;
            case 0x0b:
                add(Key::of(Key::Kind::Escape));
                seen.takesBack = true;
                break;
            default: add(Key::of(Key::Kind::Other)); break;
            }
        } else {
            add(Key::character(b));
        }
    }
    return seen;
}

void checkPrinted(const std::string& bytes) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) break;
        if (end - start > static_cast<std::size_t>(Screen::kCols))
            fail("printed line wider than the printer", static_cast<int>(end - start));
        start = end + 2;
    }
}

// The program on the test seams with a session keeping its entries.
struct Run {
    furlo::testing::VirtualClock clock;
    CheckingTerminal terminal{clock};
    furlo::testing::RecordingPrinter printer;
    furlo::Program program{terminal, clock, printer};
    furlo::Session& session = program.session();
    const furlo::RaceCard& card = program.card();
    int status = -1;

    Run() { terminal.watch(card); }
    void go() {
        status = program.run().status;
        if (status != 0 && status != furlo::kExitStop && status != furlo::kExitEndOfInput)
            fail("unexpected exit status", status);
        checkCard(card);
        checkPrinted(printer.bytes);
    }
};

// Each entry as the user types it: a line as its characters and Enter, a key
// wait ended by a blank; all typed ahead.
void typeEntries(furlo::testing::ScriptedTerminal& terminal,
                 const std::vector<furlo::Entry>& entries) {
    for (const furlo::Entry& entry : entries) {
        if (entry.kind == furlo::EntryKind::Key) {
            terminal.typeKey(Key::character(' '));
            continue;
        }
        for (char c : entry.answer) terminal.typeKey(Key::character(static_cast<unsigned char>(c)));
        terminal.typeKey(Key::of(Key::Kind::Enter));
    }
}

void expectSameEntries(const char* what, const std::vector<furlo::Entry>& got,
                       const std::vector<furlo::Entry>& want) {
    if (got.size() != want.size())
        fail(what, static_cast<int>(got.size()), static_cast<int>(want.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i].kind == want[i].kind && got[i].answer == want[i].answer) continue;
        std::fprintf(stderr, "program: entry %zu: got [%s], want [%s]\n", i, got[i].answer.c_str(),
                     want[i].answer.c_str());
        fail(what, static_cast<int>(i));
    }
}

void expectSameScreen(const char* what, const Screen& got, const Screen& want) {
    if (!sameRows(got, want, 1, Screen::kRows)) {
        for (int r = 1; r <= Screen::kRows; ++r) {
            for (int c = 1; c <= Screen::kCols; ++c) {
                if (got.at(r, c) == want.at(r, c)) continue;
                std::fprintf(stderr, "program: row %d\n got: [%s]\nwant: [%s]\n", r,
                             got.rowText(r).c_str(), want.rowText(r).c_str());
                fail(what, r, c);
            }
        }
    }
    if (got.row != want.row || got.col != want.col) {
        std::fprintf(stderr, "program: cursor got (%d, %d), want (%d, %d)\n", got.row, got.col,
                     want.row, want.col);
        fail(what);
    }
    if (got.top != want.top || got.bottom != want.bottom) {
        std::fprintf(stderr, "program: window got %d-%d, want %d-%d\n", got.top, got.bottom,
                     want.top, want.bottom);
        fail(what);
    }
    if (got.attr != want.attr) fail(what, got.attr, want.attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    Run live;
    const Disturbances seen = script(live.terminal, live.printer, data, size);
    live.go();
    const std::vector<furlo::Entry>& entries = live.session.entries();

    // Typed ahead on a healthy printer: a failed report's answer is not an entry.
    Run typed;
    typeEntries(typed.terminal, entries);
    typed.go();

    Run rebuilt;
    std::vector<std::string> answers;
    answers.reserve(entries.size());
    for (const furlo::Entry& entry : entries) answers.push_back(entry.answer);
    rebuilt.session.resume(answers);
    rebuilt.go();

    // Typed and rebuilt always agree, however the run itself ended.
    if (rebuilt.status != typed.status)
        fail("rebuilt and typed end apart", rebuilt.status, typed.status);
    if (!(rebuilt.card == typed.card)) fail("rebuilt and typed race cards differ");
    if (!rebuilt.printer.bytes.empty() || rebuilt.printer.opens != 0)
        fail("the rebuild printed", static_cast<int>(rebuilt.printer.bytes.size()));
    expectSameScreen("rebuilt and typed screens differ", rebuilt.terminal.lastShown,
                     typed.terminal.lastShown);
    expectSameEntries("typed entries differ from the run's", typed.session.entries(), entries);
    expectSameEntries("rebuilt entries differ from the run's", rebuilt.session.entries(), entries);

    // A Break, or a stop, ends the run before its last entry's consequences;
    // otherwise the entries reach where the run did.
    if (live.status == furlo::kExitStop) return 0;
    if (typed.status != live.status) fail("typed and the run end apart", typed.status, live.status);
    if (!(typed.card == live.card)) fail("typed and the run's race cards differ");
    // At the end of the keys an answer may stand half typed; the farewell is whole.
    if (live.status == 0)
        expectSameScreen("typed and the run's farewell differ", typed.terminal.lastShown,
                         live.terminal.lastShown);
    if (!seen.printerFails && !seen.takesBack && typed.printer.bytes != live.printer.bytes)
        fail("typed and the run printed differently", static_cast<int>(typed.printer.bytes.size()),
             static_cast<int>(live.printer.bytes.size()));
    return 0;
}
