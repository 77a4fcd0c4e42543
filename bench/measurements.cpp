/*
 * Plays scripted steps into a PtySession and turns what comes back into figures. playStep waits
 * for a step's text, checks its context, lets the output settle and only then sends the keys; in
 * timed typing a prompt's answer goes through typeEchoed one character at a time. Echo times and
 * byte counts gather in the caller's Tally, and percentile picks one value out of such a list. A
 * screen that does not come ends the play with an exception, while a lost echo is only counted.
 */
#include "measurements.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace bench {

// Only the text left of the cursor counts: for "Name of Horse" the row must end in "Name of Horse?
// " right at the cursor, so the test stops holding once part of an answer is echoed.
bool promptShown(const TerminalScreen& screen, std::string_view prompt) {
    const Cursor at = screen.cursor();
    const std::string row = screen.rowText(at.row).substr(0, static_cast<std::size_t>(at.col));
    const std::string want = std::string(prompt) + "? ";
    return row.size() >= want.size() &&
           row.compare(row.size() - want.size(), want.size(), want) == 0;
}

void typeEchoed(PtySession& s, char ch, bool first, EchoTimes& echoes) {
    // Taken before the key goes out, because the echo is judged by this cell and by the cursor's
    // move away from it.
    const Cursor from = s.screen().cursor();
    const std::uint64_t bytesBefore = s.bytes();
    const bool rubOut = ch == '\x7f';
    auto echoed = [&](const TerminalScreen& screen) {
        const Cursor at = screen.cursor();
        if (rubOut) return at.col == from.col - 1 || at.row != from.row;
        const bool placed = screen.charAt(from.row, from.col) == static_cast<unsigned char>(ch);
        // In the last column the cursor stays put.
        return placed && (at.col != from.col || at.row != from.row || from.col == kCols - 1);
    };
    const std::optional<double> ms = s.typeAndWait(std::string_view(&ch, 1), echoed, 1000);
    if (!ms) {
        ++echoes.missing;
        std::fprintf(stderr, "furlo_bench: no echo of '%c' at row %d, column %d\n%s", ch,
                     from.row + 1, from.col + 1, s.screen().dump().c_str());
        return;
    }
    if (rubOut) return;
    echoes.all.push_back(*ms);
    if (first) echoes.first.push_back(*ms);
    echoes.bytes += s.bytes() - bytesBefore;
}

void playStep(PtySession& s, const Step& step, Tally& tally, Typing typing) {
    switch (step.kind) {
    case Step::Kind::Prompt:
        s.waitUntil([&](const TerminalScreen& screen) { return promptShown(screen, step.expect); },
                    "the prompt '" + step.expect + "'");
        break;
    case Step::Kind::IntoPause:
    case Step::Kind::KeyPause:
        s.waitUntil([&](const TerminalScreen& screen) { return screen.has(step.expect); },
                    "'" + step.expect + "'");
        break;
    }
    // Checked once, with no wait of its own: the context has to be on the screen by the time the
    // expected text is.
    if (!step.context.empty() && !s.screen().has(step.context))
        s.fail("'" + step.expect + "' without '" + step.context + "'");
    // Output done: the program waits, or its pause has begun.
    s.settle(step.kind == Step::Kind::IntoPause ? 40 : 3);
    switch (step.kind) {
    case Step::Kind::Prompt:
        if (typing == Typing::Timed) {
            for (std::size_t i = 0; i < step.answer.size(); ++i)
                typeEchoed(s, step.answer[i], i == 0, tally.echoes);
            s.send("\r");
        } else {
            s.send(step.answer + "\r");
        }
        ++tally.prompts;
        break;
    case Step::Kind::IntoPause:
        s.send(step.answer);
        // Keys for a pause go out whole even in timed play. "y\r" also answers a question and
        // counts; a bare "y" does not.
        if (step.answer.find('\r') != std::string::npos) ++tally.prompts;
        break;
    case Step::Kind::KeyPause: s.send(" "); break;
    }
    // Let the program take the answer and draw what follows.
    s.settle(5);
}

double cpuOver(PtySession& s, int ms) {
    const double before = s.cpuMilliseconds();
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < ms) s.pump(50);
    return s.cpuMilliseconds() - before;
}

bool titleComplete(const TerminalScreen& screen) {
    return screen.rowText(22).find(kPressAnyKey) != std::string::npos &&
           screen.rowText(7).find("Handicapping System Software") != std::string::npos &&
           screen.rowText(9).find("(Version 1.4)") != std::string::npos &&
           screen.charAt(4, 56) != U' ';
}

std::vector<double> catEchoes() {
    // Raw mode without echo leaves cat's own copy as the only echo.
    PtySession s({"/bin/sh", "-c", "stty raw -echo; exec cat"});
    s.settle(100);
    EchoTimes echoes;
    for (int i = 0; i < 1000; ++i) {
        if (i % 20 == 0) s.send("\r\n");
        s.settle(i % 4 == 0 ? 3 : 0);
        typeEchoed(s, static_cast<char>('a' + i % 26), false, echoes);
    }
    return echoes.all;
}

// Sorts its own copy and takes the element at q times the size, rounded down: 4 values at 0.5 give
// index 2, and at 1.0 the index is held to 3.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

}  // namespace bench
