/*
 * Turns a scripted card into a flat list of answers, replays that list in memory to learn which
 * screen each Escape must lead to, then times the real program until its terminal shows those
 * screens. answersUpToAQuestion makes the list in the form both timing functions take.
 * escapeToRepaint first has expectedScreens run the program once for the whole list and once per
 * take-back, then holds the terminal to those screens in the same order. rebuildTimes needs no
 * terminal and times the in-memory run alone. A run that goes wrong ends in an exception or in the
 * session's fail.
 */
#include "take_back.h"

#include "pty_session.h"

#include "console/cp437.h"
#include "journal/answers_file.h"
#include "journal/no_screen.h"
#include "program/program.h"
#include "support/scripted.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace bench {

namespace {

// What a line of keys leaves as the answer, rub-outs done.
std::string typed(std::string_view keys) {
    // A rub-out with nothing before it is ignored, so "\x7f1\x7f25" gives "25".
    std::string line;
    for (const char ch : keys) {
        if (ch != '\x7f') {
            line.push_back(ch);
        } else if (!line.empty()) {
            line.pop_back();
        }
    }
    return line;
}

// The program on the test seams with the answers to rebuild, and keys for after them.
struct Rebuild {
    explicit Rebuild(const std::vector<std::string>& answers, std::vector<furlo::Key> keys = {}) {
        program.session().resume(answers);
        for (const furlo::Key key : keys) terminal.typeKey(key);
    }
    // The exit status it ends with.
    int run() { return program.run().status; }
    std::size_t entries() const { return program.session().entries().size(); }

    // The order of these members matters: terminal is built from clock, and program from all
    // three, so each must exist before its user and be destroyed after it.
    furlo::testing::VirtualClock clock;
    furlo::testing::ScriptedTerminal terminal{clock};
    furlo::NoPrinter printer;
    furlo::Program program{terminal, clock, printer};
};

struct Expected {
    furlo::Screen screen;
    std::size_t entries = 0;  // left after the take-back
};

// Rows and columns count from 1 here, as in TerminalScreen::dump, so the two dumps in a failure
// message can be laid side by side.
std::string modelDump(const furlo::Screen& screen) {
    std::string out;
    for (int r = 1; r <= furlo::Screen::kRows; ++r) {
        std::string row;
        for (int c = 1; c <= furlo::Screen::kCols; ++c)
            row.push_back(furlo::cp437ToAscii(screen.at(r, c).ch));
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + "\n";
    }
    return out + "cursor at row " + std::to_string(screen.row) + ", column " +
           std::to_string(screen.col) + "\n";
}

// Looks only at what stands left of the cursor: for the question "Name" the cursor must be just
// after "Name? ". The size test comes first because the subtraction after it would wrap on a
// shorter row.
bool endsWithQuestion(const furlo::Screen& screen, const std::string& question) {
    const std::string row =
        screen.rowText(screen.row).substr(0, static_cast<std::size_t>(std::max(screen.col - 1, 0)));
    const std::string want = question + "? ";
    return row.size() >= want.size() &&
           row.compare(row.size() - want.size(), want.size(), want) == 0;
}

// The screens the program's own rebuild shows: where the answers end, then
// after each Escape, each going one answer further back.
std::vector<Expected> expectedScreens(const CardAnswers& card, int takeBacks) {
    std::vector<Expected> screens;
    std::vector<std::string> answers = card.answers;
    {
        Rebuild rebuild(answers);
        const int status = rebuild.run();
        const furlo::Screen& shown = rebuild.terminal.lastShown;
        // With no keys queued, a good run stops for want of input while still asking. The entry
        // count must match too, or some answers were not used as given.
        if (status != furlo::kExitEndOfInput || rebuild.entries() != answers.size() ||
            !endsWithQuestion(shown, card.question))
            throw std::runtime_error("the card's answers do not end at '" + card.question +
                                     "' (status " + std::to_string(status) + ")\n" +
                                     modelDump(shown));
        screens.push_back({shown, answers.size()});
    }
    for (int k = 1; k <= takeBacks; ++k) {
        // Each take-back is a new run with a single Escape, started from the answers the previous
        // one left.
        Rebuild rebuild(answers, {furlo::Key::of(furlo::Key::Kind::Escape)});
        const int status = rebuild.run();
        const std::size_t left = rebuild.entries();
        if (status != furlo::kExitEndOfInput || rebuild.terminal.beeps != 0 ||
            left >= answers.size())
            throw std::runtime_error("take-back " + std::to_string(k) + " took nothing back");
        screens.push_back({rebuild.terminal.lastShown, left});
        // The count is read back, not assumed to drop by one: if 40 answers become 38, the next
        // run starts from the first 38.
        answers.resize(left);
    }
    return screens;
}

bool blankCharacter(char32_t ch) { return ch == U' ' || ch == 0 || ch == 0xA0; }

// The pseudo-terminal shows `want`, cursor included.
bool showing(const TerminalScreen& screen, const furlo::Screen& want) {
    // The model counts from 1 and the terminal from 0, so the model's row 5, column 12 is 4, 11
    // here. A model column past the last one has no counterpart on the terminal, so the cursor is
    // then left out of the comparison.
    if (want.col <= furlo::Screen::kCols) {
        const Cursor at = screen.cursor();
        if (at.row != want.row - 1 || at.col != want.col - 1) return false;
    }
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const char32_t shown = screen.charAt(r, c);
            const char32_t wanted = furlo::cp437ToUnicode(want.at(r + 1, c + 1).ch);
            // Blanks match each other whatever their code; other characters must be equal. Colours
            // play no part.
            if (blankCharacter(wanted) ? !blankCharacter(shown) : shown != wanted) return false;
        }
    }
    return true;
}

// A folder of its own under /tmp, removed with what is in it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/furlo_bench_card_XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a temporary folder");
        path_ = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

CardAnswers answersUpToAQuestion(const Script& script, std::size_t atLeast) {
    CardAnswers card;
    // This empty entry counts towards `atLeast`.
    card.answers.emplace_back();  // the title's key
    std::string pending;          // typed into a pause: the start of the next answer
    for (const Step& step : script.steps) {
        switch (step.kind) {
        case Step::Kind::Prompt:
            // Keys already typed ahead belong to this question's answer, so the cut waits for a
            // prompt with nothing pending.
            if (card.answers.size() >= atLeast && pending.empty()) {
                card.question = step.expect;
                return card;
            }
            // Rub-outs are applied after joining, since they can reach back into the keys typed
            // ahead: "1" pending and "\x7f2" answered give "2".
            card.answers.push_back(typed(pending + step.answer));
            pending.clear();
            break;
        case Step::Kind::IntoPause:
            pending += step.answer;
            // Each Enter closes one answer; the rest waits for the next prompt. "ab\rcd" adds "ab"
            // and leaves "cd" pending.
            for (std::size_t end = pending.find('\r'); end != std::string::npos;
                 end = pending.find('\r')) {
                card.answers.push_back(typed(pending.substr(0, end)));
                pending.erase(0, end + 1);
            }
            break;
        case Step::Kind::KeyPause: card.answers.emplace_back(); break;
        }
    }
    throw std::runtime_error("the card has fewer than " + std::to_string(atLeast) + " answers");
}

std::vector<double> escapeToRepaint(const std::string& program, const CardAnswers& card,
                                    int takeBacks) {
    // Worked out before the program starts, so a card that ends at the wrong place fails here and
    // no rebuild runs inside a timed stretch.
    const std::vector<Expected> expected = expectedScreens(card, takeBacks);
    // Declared before the session so that it is destroyed after it, when the program no longer
    // needs the files.
    const TempFolder folder;
    const std::filesystem::path file = folder.path() / "card.txt";
    {
        std::ofstream out(file, std::ios::binary);
        for (const std::string& answer : card.answers) out << furlo::answersLine(answer);
        // Buffered output may fail only when flushed, so the check comes after that. The block
        // then closes the file before the program is started.
        if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
    }
    PtySession s({program, "--answers", file.string()},
                 {{"XDG_STATE_HOME", (folder.path() / "state").string()},
                  {"FURLOMATIC_PRINTER", (folder.path() / "printed.txt").string()}});
    const auto shows = [](const furlo::Screen& want) {
        // The screen is held by reference, so `expected` must outlive every wait that uses this.
        return [&want](const TerminalScreen& screen) { return showing(screen, want); };
    };
    s.waitUntil(shows(expected[0].screen),
                "'" + card.question + "' after the answers:\n" + modelDump(expected[0].screen),
                60000);
    s.settle(50);

    std::vector<double> times;
    // Entry 0 is the screen before any Escape, so take-back k is checked against entry k.
    for (std::size_t k = 1; k < expected.size(); ++k) {
        const furlo::Screen& want = expected[k].screen;
        const Clock::time_point start = Clock::now();
        const std::optional<double> shown = s.typeAndWait("\x1b", shows(want), 2000);
        const std::string what = "take-back " + std::to_string(k) + " (to " +
                                 std::to_string(expected[k].entries) + " answers)";
        if (!shown)
            s.fail(what + " does not show what the rebuild shows:\n" + modelDump(want) +
                   "on the terminal:");
        s.settle(40);
        // The right screen may have been only a passing state, so it is checked again once output
        // has settled.
        if (!showing(s.screen(), want))
            s.fail(what + " was drawn over after it was shown:\n" + modelDump(want) +
                   "on the terminal:");
        const double lastByte =
            std::chrono::duration<double, std::milli>(s.lastOutput() - start).count();
        // The later moment counts: a screen right at 3.0 ms whose last byte came at 3.4 ms is
        // recorded as 3.4.
        times.push_back(std::max(*shown, lastByte));
    }
    return times;
}

std::vector<double> rebuildTimes(const std::vector<std::string>& answers, int repetitions) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        // A new program for each repetition, built before the clock starts, so handing over the
        // answers is not in the figure.
        Rebuild rebuild(answers);
        const Clock::time_point start = Clock::now();
        const int status = rebuild.run();
        times.push_back(millisecondsSince(start));
        // Checked after the time is taken. A run that stopped early would otherwise pass for a
        // fast one.
        if (status != furlo::kExitEndOfInput || rebuild.entries() != answers.size())
            throw std::runtime_error("the rebuild of " + std::to_string(answers.size()) +
                                     " answers ended with status " + std::to_string(status) +
                                     " after " + std::to_string(rebuild.entries()));
    }
    return times;
}

}  // namespace bench
