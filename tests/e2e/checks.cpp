/*
 * Reads the screen of a tmux session again and again until it shows what a test waits for, and
 * checks how the program in it ends. The waits on rows, text and prompts all come down to
 * awaitPane, which polls every 20 ms. When a wait fails, giveUp records the failure at the place
 * in the test that called and throws WaitFailed. That place is passed down through each layer as a
 * source_location, so a new wait must hand it on too. Checks on processes read /proc, which ties
 * them to Linux.
 */
#include "e2e/checks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace furlo::e2e {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records the failure where the test called, then ends the test.
[[noreturn]] void giveUp(const std::string& what, const std::string& shown,
                         std::source_location where) {
    // The macro only records a failure and lets the code run on; the throw below is what leaves
    // the test. As giveUp never returns, callers may use an optional right after testing it.
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "gave up waiting for " << what << "\n"
        << shown;
    throw WaitFailed("the test ends at the wait for " + what);
}

std::string shown(const Pane& pane) {
    return joined(pane.rows) + "cursor at row " + std::to_string(pane.cursor.first) + ", column " +
           std::to_string(pane.cursor.second) + "\n";
}

// A process that has ended but was not reaped keeps its entry in /proc, so it still counts as
// existing here. expectGone relies on that.
bool exists(int pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

}  // namespace

std::string joined(const std::vector<std::string>& rows) {
    std::string all;
    for (std::size_t i = 0; i < rows.size(); ++i)
        all += std::to_string(i + 1) + "|" + rows[i] + "\n";
    return all;
}

std::string spaced(const std::vector<std::string>& rows) {
    std::string all;
    // Each row gets a space after it, so a sentence wrapped between two words can be searched for
    // as if it stood on one line.
    for (const std::string& r : rows) all += r + " ";
    return all;
}

std::string reportsWentTo(std::size_t reports, const std::string& destination) {
    if (reports == 0) return "";
    return "furlomatic: " + std::to_string(reports) + (reports == 1 ? " report" : " reports") +
           " went to " + destination + "\n";
}

std::string row(const std::vector<std::string>& rows, int r) {
    // The range is tested before r - 1 is converted, so 0 or a negative row gives an empty text
    // and never a huge index.
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r - 1)]
                                                        : "";
}

int rowWith(const std::vector<std::string>& rows, const std::string& text) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
    return 0;
}

// Counts one column for each UTF-8 character, not for each byte, and fills up with spaces: "ab" at
// 4 columns gives "ab" and two blanks.
std::string firstColumns(const std::string& text, int columns) {
    std::string out;
    std::size_t i = 0;
    for (int c = 0; c < columns; ++c) {
        if (i >= text.size()) {
            out += ' ';
            continue;
        }
        // The length is cut to the bytes that are left, so a character broken off at the end of
        // the text cannot carry i past it.
        const std::size_t n =
            std::min(utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        out += text.substr(i, n);
        i += n;
    }
    return out;
}

bool promptAtCursor(const Pane& pane, const std::string& prompt) {
    std::string wanted = prompt;
    if (wanted.ends_with("?")) wanted.pop_back();
    wanted += "? ";
    const auto [r, c] = pane.cursor;
    // The cursor's column is 1-based, so c - 1 columns lie to its left. For "Name" the wanted text
    // is "Name? ", six columns, with the cursor in column 7. firstColumns puts back the last space
    // if the row came trimmed.
    return firstColumns(row(pane.rows, r), c - 1).ends_with(wanted);
}

void awaitPane(TmuxSession& s, const std::function<bool(const Pane&)>& done,
               const std::string& what, std::chrono::milliseconds timeout,
               std::source_location where) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        // The pane is looked at before the clock, so even a timeout of zero gets one look, and the
        // screen shown on giving up is the very one that failed the test.
        const Pane pane = s.pane();
        if (done(pane)) return;
        if (Clock::now() >= until) giveUp(what, shown(pane), where);
        std::this_thread::sleep_for(20ms);
    }
}

void awaitRows(TmuxSession& s, const std::function<bool(const std::vector<std::string>&)>& done,
               const std::string& what, std::chrono::milliseconds timeout,
               std::source_location where) {
    awaitPane(
        s, [&](const Pane& pane) { return done(pane.rows); }, what, timeout, where);
}

void awaitText(TmuxSession& s, const std::string& text, std::chrono::milliseconds timeout,
               std::source_location where) {
    awaitRows(
        s, [&](const std::vector<std::string>& rows) { return rowWith(rows, text) > 0; },
        "\"" + text + "\"", timeout, where);
}

void awaitPrompt(TmuxSession& s, const std::string& prompt, std::source_location where) {
    awaitPane(
        s, [&](const Pane& pane) { return promptAtCursor(pane, prompt); },
        "the prompt \"" + prompt + "\" at the cursor", kWaitLimit, where);
}

void awaitExit(TmuxSession& s, std::chrono::milliseconds timeout, std::source_location where) {
    if (!s.waitForExit(timeout)) giveUp("the program to end", joined(s.lines()), where);
}

void expectExit(TmuxSession& s, int status, std::source_location where) {
    // A program that does not end stops the test here, while a wrong status below is only recorded
    // and the test goes on.
    awaitExit(s, kWaitLimit, where);
    // EXPECT_EQ reports a line in this file; the trace adds the line of the test that called.
    const ::testing::ScopedTrace caller(where.file_name(), static_cast<int>(where.line()),
                                        "the exit awaited here");
    EXPECT_EQ(s.exitStatus(), status) << joined(s.lines());
}

void expectGone(int pid, std::chrono::milliseconds deadline, std::source_location where) {
    if (pid <= 0) giveUp("a process that never started", "", where);
    const auto until = Clock::now() + deadline;
    while (exists(pid) && Clock::now() < until) std::this_thread::sleep_for(20ms);
    // The loop ends either because the process went or because time ran out, so this looks once
    // more.
    if (!exists(pid)) return;
    // The ticks over one more second tell a process that spins from one that is stuck waiting. The
    // message gives -1 if it vanished before both readings were taken.
    const std::optional<long> before = cpuTicks(pid);
    std::this_thread::sleep_for(1s);
    const std::optional<long> after = cpuTicks(pid);
    giveUp("process " + std::to_string(pid) + " to go",
           "it is still there; CPU ticks in the last second: " +
               std::to_string(before && after ? *after - *before : -1),
           where);
}

std::optional<long> cpuTicks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself contain spaces or a ")", so the
    // fields are counted from the last one. Skipping ") " makes the first field read number 3, the
    // state; 14 and 15 are the user and system time.
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    long utime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) return utime + std::stol(field);
    }
    return std::nullopt;
}

void expectIdleForASecond(int pid, std::source_location where) {
    const std::optional<long> before = cpuTicks(pid);
    const std::string what = "process " + std::to_string(pid) + " to be idle for a second";
    if (!before) giveUp(what, "it is gone", where);
    std::this_thread::sleep_for(1s);
    const std::optional<long> after = cpuTicks(pid);
    if (!after) giveUp(what, "it ended meanwhile", where);
    const ::testing::ScopedTrace caller(where.file_name(), static_cast<int>(where.line()),
                                        "the wait checked here");
    // At 100 ticks a second, 20 is a fifth of one processor: enough room for a few wake-ups, far
    // too little for a busy loop.
    EXPECT_LT(*after - *before, 20) << "busy while waiting";
}

void expectTerminalRestored(TmuxSession& s) {
    EXPECT_EQ(s.format("#{alternate_on}"), "0");
    EXPECT_EQ(s.format("#{cursor_flag}"), "1") << "cursor hidden";
    // Two empty readings would compare equal, so the modes from before must be known for the next
    // line to prove anything.
    EXPECT_FALSE(s.ttyModesBefore().empty());
    EXPECT_EQ(s.ttyModesAfter(), s.ttyModesBefore());
}

}  // namespace furlo::e2e
