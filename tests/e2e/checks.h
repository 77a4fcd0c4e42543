// What any end-to-end test reads in a pane and checks of the program in it,
// whatever runs there: rows as text, the prompt at the cursor, waits that end
// the test when they give up, a quiet wait, and the terminal given back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/tmux_harness.h"

namespace furlo::e2e {

// Rows numbered for a failure message.
std::string joined(const std::vector<std::string>& rows);
// The rows as one text, for notices that wrap on a narrow terminal.
std::string spaced(const std::vector<std::string>& rows);
// Row r (1-based), or empty past the pane's end.
std::string row(const std::vector<std::string>& rows, int r);
// 1-based number of the first row holding `text`, 0 when none does.
int rowWith(const std::vector<std::string>& rows, const std::string& text);

// What stderr says at the end of a run of `reports` reports printed to
// `destination` (a file, standard output, a command that answers nothing);
// nothing when none was.
std::string reportsWentTo(std::size_t reports, const std::string& destination);

// The first `columns` columns of a row, blank where the row's trimmed end
// falls short of them.
std::string firstColumns(const std::string& text, int columns);

// The cursor's row, up to the cursor, ends with the prompt and "? ": the
// question is being asked now, not merely still on the screen. The prompt's
// own "?" may be given or left off.
bool promptAtCursor(const Pane& pane, const std::string& prompt);

// A wait gave up. Its failure, naming what was awaited and showing the
// screen, is recorded before this is thrown; the test ends there instead of
// spending every later wait's timeout on a screen that will not come.
class WaitFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(10);

// Each returns once the pane shows what is awaited, or ends the test.
void awaitPane(TmuxSession& s, const std::function<bool(const Pane&)>& done,
               const std::string& what, std::chrono::milliseconds timeout = kWaitLimit,
               std::source_location where = std::source_location::current());
void awaitRows(TmuxSession& s, const std::function<bool(const std::vector<std::string>&)>& done,
               const std::string& what, std::chrono::milliseconds timeout = kWaitLimit,
               std::source_location where = std::source_location::current());
void awaitText(TmuxSession& s, const std::string& text,
               std::chrono::milliseconds timeout = kWaitLimit,
               std::source_location where = std::source_location::current());
void awaitPrompt(TmuxSession& s, const std::string& prompt,
                 std::source_location where = std::source_location::current());
void awaitExit(TmuxSession& s, std::chrono::milliseconds timeout = kWaitLimit,
               std::source_location where = std::source_location::current());

// The program has ended, with this status.
void expectExit(TmuxSession& s, int status,
                std::source_location where = std::source_location::current());
// The process has gone (reaped, not left behind) within the deadline.
void expectGone(int pid, std::chrono::milliseconds deadline = std::chrono::seconds(5),
                std::source_location where = std::source_location::current());

// CPU time the process has used, in clock ticks; nothing once it is gone.
std::optional<long> cpuTicks(int pid);
// A process that waits must not spin: a busy loop would use the whole second
// (100 ticks). A loose bound, not a speed.
void expectIdleForASecond(int pid, std::source_location where = std::source_location::current());
// The program gave the terminal back as it found it, cursor shown.
void expectTerminalRestored(TmuxSession& s);

}  // namespace furlo::e2e
