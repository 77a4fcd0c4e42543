// Fuzz target: the whole program in-process on the test seams, driven by an
// arbitrary key stream. Every time the program is about to wait, the screen and
// the race card are checked: nothing outside the text window changes once the
// frame is drawn, the strips stay intact, and the card stays within its limits.
//
// Input bytes, one key each:
//   '\n' '\r' and 0x80-0x9f   Enter (frequent, so that the dialogue advances)
//   0x08                      Backspace      0x7f  Delete
//   0x01 0x02                 Left, Right    0x05 0x06  Home, End
//   0x03                      Control-C      0x04  a refused character
//   0x10-0x1f                 the next key arrives (n - 0x0f) x 250 ms later
//   0x0e n                    the printer fails at its n-th call (n >= 1)
//   other controls            some other key
//   everything else           that character
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "flow/driver.h"
#include "card/race_card.h"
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

// The scripted terminal with a look at every screen it is asked to show.
class CheckingTerminal : public furlo::testing::ScriptedTerminal {
public:
    CheckingTerminal(furlo::testing::VirtualClock& clock, const furlo::RaceCard& card)
        : ScriptedTerminal(clock), card_(card) {}

    void show(const Screen& screen) override {
        ScriptedTerminal::show(screen);
        checkCard(card_);
        if (screen.row < screen.top || screen.row > screen.bottom || screen.col < 1 ||
            screen.col > Screen::kCols + 1)
            fail("cursor outside the text window", screen.row, screen.col);
        const bool questionArea = screen.top == 5 && screen.bottom == 19;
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
        for (int r = 1; r <= Screen::kRows; ++r) {
            if (r >= 5 && r <= 19) continue;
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
        if (s.rowText(22).find("  Version 1.4  ") == std::string::npos) fail("version strip");
        if (s.rowText(2).find("  Furlomatic  ") == std::string::npos) fail("header strip");
        for (int r : {4, 20, 24, 25})
            if (!isBlankRow(s, r)) fail("row not blank around the question area", r);
    }

    const furlo::RaceCard& card_;
    Screen frame_;
    bool framed_ = false;
    bool released_ = false;
};

const std::string_view kFailures[] = {furlo::kDeviceUnavailable, furlo::kDeviceTimeout,
                                      furlo::kOutOfPaper,        furlo::kDeviceFault,
                                      furlo::kPermissionDenied,  furlo::kDeviceIoError};

void script(CheckingTerminal& terminal, furlo::testing::RecordingPrinter& printer,
            const std::uint8_t* data, std::size_t size) {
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
            default: add(Key::of(Key::Kind::Other)); break;
            }
        } else {
            add(Key::character(b));
        }
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    furlo::RaceCard card;
    furlo::testing::VirtualClock clock;
    CheckingTerminal terminal(clock, card);
    furlo::testing::RecordingPrinter printer;
    script(terminal, printer, data, size);
    {
        furlo::Console console(terminal, clock, printer);
        try {
            furlo::runFurlomatic(console, card);
        } catch (const furlo::ProgramEnd& end) {
            const int s = end.status;
            if (s != 0 && s != furlo::kExitStop && s != furlo::kExitEndOfInput)
                fail("unexpected exit status", s);
        }
    }
    checkCard(card);
    checkPrinted(printer.bytes);
    return 0;
}
