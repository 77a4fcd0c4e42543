// End-to-end test harness: runs a program in a detached tmux session of its
// own (a private server per session), types at it, and reads back the pane:
// text, colours, cursor, exit status and the terminal modes left behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace furlo::e2e {

struct Options {
    int cols = 80, rows = 25;
    // Set in the program's environment, after the harness's own LANG, TERM and
    // XDG_STATE_HOME (a folder of the session's own).
    std::map<std::string, std::string> env;
};

struct Pane {
    std::vector<std::string> rows;  // as lines() gives them
    std::pair<int, int> cursor;     // as cursor() gives it
};

class TmuxSession {
public:
    // Runs argv in a detached session with LANG=C.UTF-8 and TERM=tmux-256color
    // (unless `options.env` says otherwise); the pane stays after the program ends.
    explicit TmuxSession(const std::vector<std::string>& argv, Options options = {});
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    void type(const std::string& literal);   // send-keys -l
    void press(const std::string& keyName);  // send-keys Enter / BSpace / C-c / Left ...
    // The bytes exactly as given, none read as a key name (send-keys -H).
    void typeBytes(const std::string& bytes);

    // The pane's rows (as many as the pane has), trailing blanks removed.
    std::vector<std::string> lines();
    // The pane with SGR colour sequences.
    std::string escaped();
    // 1-based row and column.
    std::pair<int, int> cursor();
    // The rows and the cursor as they stood together at one moment.
    Pane pane();
    // A pane format such as "#{cursor_flag}" or "#{alternate_on}".
    std::string format(const std::string& pattern);

    bool waitFor(std::function<bool(const std::vector<std::string>&)> pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForText(const std::string& text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<int> exitStatus();
    bool alive();
    // The program's own pid (not a shell's); -1 if it never started.
    int pid();

    void resize(int cols, int rows);
    // Kills the session: the program loses its terminal.
    void kill();

    // The terminal's modes (stty -g) before the program started and after it
    // ended; empty while unknown (the program still runs, or the terminal is gone).
    std::string ttyModesBefore();
    std::string ttyModesAfter();

private:
    std::string tmux(const std::vector<std::string>& args, bool mustSucceed = true);
    std::optional<std::string> readFile(const std::string& name);

    std::filesystem::path dir_;
    std::string socket_;
    int rows_;
    bool killed_ = false;
};

// One cell of a captured pane. Colours are terminal colour numbers (0-255),
// -1 for the terminal's default.
struct PaneCell {
    std::string ch = " ";  // UTF-8
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const PaneCell&) const = default;
};

// Parses capture-pane -e output into rows x cols cells (cells not written
// by the capture are blank in default colours).
std::vector<std::vector<PaneCell>> parseEscaped(const std::string& escaped, int rows = 25,
                                                int cols = 80);

// The bytes of the UTF-8 sequence that `lead` begins; 1 for a byte that begins none.
std::size_t utf8Length(unsigned char lead);

// The built program and the console probe, from compile definitions.
std::string furlomaticPath();
std::string consoleProbePath();
// A fresh temporary folder (for printer files); the caller removes it.
std::string tempDir();

}  // namespace furlo::e2e
