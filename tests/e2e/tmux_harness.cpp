/*
 * Drives a program inside a private tmux server and reports what its terminal shows. The
 * constructor makes a temporary folder, writes a tmux configuration there and starts a detached
 * session whose pane runs a small shell script around the program. Keys and screen reads go
 * through short-lived tmux clients started by run(), while pids, exit status and terminal modes
 * come back as files the script leaves in the folder. Waiting is done by polling the pane or those
 * files. The destructor ends the processes first and removes the folder last. parseEscaped() needs
 * no session: it turns text such as escaped() returns into a grid of cells.
 */
#include "e2e/tmux_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace furlo::e2e {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The status is the exit code, or 128 plus the signal number for a child that a signal ended; out
// holds stdout and stderr in the order they were written.
struct RunResult {
    int status = -1;
    std::string out;
};

// The harness's own environment for tmux: a UTF-8 locale, no trace of an
// enclosing tmux, and the program under test first on PATH, so that its hints
// name it `furlomatic` on any machine.
std::vector<std::string> tmuxEnvironment() {
    std::vector<std::string> env;
    std::string path = "/usr/bin:/bin";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Skips the five characters of "PATH=". The old value is kept aside and the entry dropped
        // below, so that the child gets a single PATH with the program's folder in front.
        if (name == "PATH") path = entry.substr(5);
        // rfind with position 0 is a prefix test, so LC_ALL, LC_CTYPE and the like are all
        // dropped; they would otherwise take precedence over the LANG added below.
        if (name == "TMUX" || name == "TMUX_PANE" || name == "LANG" || name.rfind("LC_", 0) == 0 ||
            name == "PATH" || name == "FURLOMATIC_DEV")
            continue;
        env.push_back(entry);
    }
    env.emplace_back("LANG=C.UTF-8");
    env.push_back("PATH=" + fs::path(FURLOMATIC_PATH).parent_path().string() + ':' + path);
    return env;
}

// Runs argv without a shell; returns its exit status and stdout (stderr joined).
RunResult run(const std::vector<std::string>& argv) {
    int fds[2];
    // Both pipe ends close when the child execs, but the copies made by dup2 do not inherit the
    // flag, so the child keeps just its stdout and stderr.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envp holds bare pointers into these strings, so the vector must stay alive and unchanged
    // until the spawn call returns.
    std::vector<std::string> envStrings = tmuxEnvironment();
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int rc = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop below would never see end of file.
    close(fds[1]);
    // posix_spawnp returns the error number itself instead of setting errno, hence strerror(rc).
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(rc));
    }
    RunResult result;
    char buf[4096];
    // Reads until end of file before waiting for the child: one that filled the pipe would block
    // on its write and not exit if the wait came first. A read interrupted by a signal is tried
    // again.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            result.out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The shell's convention for signals: a child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string trimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

// The state letter and process group of a process, from /proc/PID/stat;
// nothing once it is gone.
std::optional<std::pair<char, int>> stateAndGroup(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so parsing
    // starts after the last one. From "42 (a) b) S 1 42" the rest is " S 1 42": state S, parent 1,
    // group 42.
    if (!std::getline(stat, text) || text.rfind(')') == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    char state = 0;
    int parent = 0, group = 0;
    if (!(fields >> state >> parent >> group)) return std::nullopt;
    return std::make_pair(state, group);
}

// Neither gone nor a zombie waiting to be reaped.
bool running(int pid) {
    if (pid <= 0) return false;
    const auto got = stateAndGroup(std::to_string(pid));
    return got && got->first != 'Z' && got->first != 'X';
}

// Walks /proc instead of sending signal 0 to the group, because that would also succeed for
// zombies. If /proc cannot be opened the loop has nothing to visit and the answer is false.
bool groupRunning(int group) {
    std::error_code error;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc", error)) {
        const std::string name = e.path().filename().string();
        // Process folders have names made of digits alone; other entries of /proc are passed over.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto got = stateAndGroup(name);
        if (got && got->second == group && got->first != 'Z' && got->first != 'X') return true;
    }
    return false;
}

fs::path makeTempDir(const char* stem) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in place, so
    // afterwards the string holds the real folder name.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Runs the program so that its own pid, its exit status and the terminal's
// modes before and after can be read from files in the folder given as $1.
// A hangup of the pane must not stop the shell before it records the status.
// The pane then stays alive, so that tmux writes no "Pane is dead" line over
// what the program left on the screen, until the harness ends the session:
// a hangup that came while the program ran is no signal to end it later.
// A harness ($2) gone without ending it (killed at a time limit, crashed)
// leaves nobody to: then the session takes down its server and folder itself,
// whether the program still runs (the watch in the background) or has ended.
constexpr const char* kPaneScript = R"(d=$1; h=$2; shift 2
echo $$ > "$d/shell"
trap : HUP
gone() { ! kill -0 "$h" 2>/dev/null; }
end() { tmux -S "$d/sock" kill-server 2>/dev/null; rm -rf "$d"; }
(while [ -d "$d" ] && ! gone; do sleep 1; done; [ -d "$d" ] && end) &
stty -g > "$d/tty.before" 2>/dev/null
sh -c 'echo $$ > "$0/pid.tmp" && mv "$0/pid.tmp" "$0/pid"; exec "$@"' "$d" "$@"
s=$?
stty -g > "$d/tty.after.tmp" 2>/dev/null && mv "$d/tty.after.tmp" "$d/tty.after"
echo $s > "$d/status.tmp" && mv "$d/status.tmp" "$d/status"
while [ -d "$d" ] && ! gone; do sleep 1; done
[ -d "$d" ] && end
)";

// With the status line off the pane keeps the full height asked for, which rows_ relies on. An
// escape time of 0 makes tmux pass a typed Escape on at once instead of waiting to see whether a
// longer key sequence follows.
constexpr const char* kConfig = R"(set -g status off
set -g remain-on-exit on
set -g default-terminal tmux-256color
set -g escape-time 0
set -g history-limit 100
)";

}  // namespace

TmuxSession::TmuxSession(const std::vector<std::string>& argv, Options options)
    : dir_(makeTempDir("furlo-tmux")), socket_((dir_ / "sock").string()), rows_(options.rows) {
    {
        // The inner block closes the stream, which flushes the file before tmux is started to read
        // it.
        std::ofstream config(dir_ / "tmux.conf");
        config << kConfig;
    }
    std::vector<std::string> args = {"-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-s",
                                     "furlo", "-x", std::to_string(options.cols), "-y",
                                     std::to_string(options.rows), "env", "-u", "LC_ALL", "-u",
                                     "LC_CTYPE", "-u", "LC_MESSAGES", "LANG=C.UTF-8",
                                     "TERM=tmux-256color",
                                     // Journals of its own, gone with the session.
                                     "XDG_STATE_HOME=" + (dir_ / "state").string()};
    // env applies assignments from left to right, so a TERM or LANG given in options.env replaces
    // the one set above.
    for (const auto& [name, value] : options.env) args.push_back(name + "=" + value);
    // After the script text, "sh" becomes $0, the folder $1 and the harness's pid $2. The script
    // shifts those two away, which leaves exactly argv in "$@".
    args.insert(args.end(),
                {"sh", "-c", kPaneScript, "sh", dir_.string(), std::to_string(::getpid())});
    args.insert(args.end(), argv.begin(), argv.end());
    tmux(args);
}

TmuxSession::~TmuxSession() {
    // Asked for before the server is killed: pid() may wait up to five seconds for the pid file,
    // so a session destroyed right after it was made still learns which program to look after.
    const int program = pid();
    const std::optional<std::string> shellText = readFile("shell");
    // A missing file gives -1 and unreadable text 0. The test for more than 1 below keeps both out
    // of the negated kill, where -1 would signal every process the user may signal and 0 the
    // harness's own group.
    const int shell = shellText ? std::atoi(shellText->c_str()) : -1;
    tmux({"kill-server"}, false);
    // The program should end on the hangup; one that does not is not left behind.
    const auto until = std::chrono::steady_clock::now() + 2s;
    while (running(program) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    // Nothing the pane started may outlive the session: the shell would go on
    // writing in the folder while it is removed, and wait for a folder that
    // was not. tmux made the shell the leader of the pane's process group.
    if (shell > 1 && ::getpgid(shell) == shell) {
        ::kill(-shell, SIGKILL);
        // SIGKILL takes effect some time after kill() returns, so the group is given up to two
        // seconds to vanish before its folder is removed.
        const auto shellUntil = std::chrono::steady_clock::now() + 2s;
        while (groupRunning(shell) && std::chrono::steady_clock::now() < shellUntil)
            std::this_thread::sleep_for(5ms);
    } else if (running(program)) {
        ::kill(program, SIGKILL);
    }
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string TmuxSession::tmux(const std::vector<std::string>& args, bool mustSucceed) {
    std::vector<std::string> argv = {"tmux", "-u", "-S", socket_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv);
    // After kill() the server is expected to be gone, so a failing command is then no longer an
    // error.
    if (result.status != 0 && mustSucceed && !killed_)
        throw std::runtime_error("tmux " + args.front() + " failed: " + result.out);
    // On failure the output is tmux's error message; returning an empty string keeps callers from
    // reading it as pane text.
    return result.status == 0 ? result.out : std::string();
}

// Nothing means the file does not exist yet, which is different from an empty one. The script
// writes pid, status and tty.after under another name and then renames them, so polling does not
// meet them half written.
std::optional<std::string> TmuxSession::readFile(const std::string& name) {
    std::ifstream in(dir_ / name);
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TmuxSession::type(const std::string& literal) {
    // With -l the word Enter is typed as five letters, and the -- lets the text begin with a dash.
    tmux({"send-keys", "-t", "furlo", "-l", "--", literal}, false);
}

void TmuxSession::press(const std::string& keyName) {
    tmux({"send-keys", "-t", "furlo", keyName}, false);
}

void TmuxSession::typeBytes(const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "furlo", "-H"};
    constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        // Made unsigned first, since a negative char would give a negative index. The byte 0x1b
        // yields indexes 1 and 11, hence the argument "1b".
        const auto b = static_cast<unsigned char>(c);
        args.push_back({kHex[b >> 4], kHex[b & 15]});
    }
    tmux(args, false);
}

namespace {

std::vector<std::string> paneRows(std::istream& in, int rows) {
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(trimRight(line));
    // Pads with empty rows or cuts, so callers can index up to the pane's height even when the
    // capture failed and returned nothing.
    result.resize(static_cast<std::size_t>(rows));
    return result;
}

// tmux counts from 0, so "4 10" becomes row 5, column 11. An empty answer leaves both at -1 and
// gives (0, 0), which is no valid position.
std::pair<int, int> oneBased(std::istream& in) {
    int y = -1, x = -1;
    in >> y >> x;
    return {y + 1, x + 1};
}

}  // namespace

std::vector<std::string> TmuxSession::lines() {
    std::istringstream in(tmux({"capture-pane", "-p", "-t", "furlo"}, false));
    return paneRows(in, rows_);
}

Pane TmuxSession::pane() {
    // One command list: the server runs both before it reads the program's output again.
    std::istringstream in(tmux({"display-message", "-p", "-t", "furlo", "#{cursor_y} #{cursor_x}",
                                ";", "capture-pane", "-p", "-t", "furlo"},
                               false));
    Pane pane;
    std::string first;
    // Takes the cursor line off the stream, so that paneRows() starts at the first row of the
    // pane.
    std::getline(in, first);
    std::istringstream cursor(first);
    pane.cursor = oneBased(cursor);
    pane.rows = paneRows(in, rows_);
    return pane;
}

std::string TmuxSession::escaped() {
    return tmux({"capture-pane", "-p", "-e", "-t", "furlo"}, false);
}

std::string TmuxSession::format(const std::string& pattern) {
    std::string out = tmux({"display-message", "-p", "-t", "furlo", pattern}, false);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

std::pair<int, int> TmuxSession::cursor() {
    std::istringstream in(format("#{cursor_y} #{cursor_x}"));
    return oneBased(in);
}

bool TmuxSession::waitFor(std::function<bool(const std::vector<std::string>&)> pred,
                          std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the deadline, so it gets at least one try even with a
        // timeout of zero.
        if (pred(lines())) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Searches row by row: text that wraps onto the next row is not found, nor are blanks at the end
// of a row, which lines() has trimmed.
bool TmuxSession::waitForText(const std::string& text, std::chrono::milliseconds timeout) {
    return waitFor(
        [&](const std::vector<std::string>& rows) {
            for (const std::string& row : rows)
                if (row.find(text) != std::string::npos) return true;
            return false;
        },
        timeout);
}

bool TmuxSession::waitForExit(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (exitStatus()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<int> TmuxSession::exitStatus() {
    const std::optional<std::string> text = readFile("status");
    if (!text) return std::nullopt;
    return std::atoi(text->c_str());
}

// The status file is checked first because the pid file outlives the program. Signal 0 delivers
// nothing and just tests whether the process exists.
bool TmuxSession::alive() {
    if (exitStatus()) return false;
    const int program = pid();
    return program > 0 && ::kill(program, 0) == 0;
}

// The pid is the program's because the inner shell writes its own and then execs the program in
// its place. The file is looked at before the exit status, so a program that has already ended
// still reports its pid.
int TmuxSession::pid() {
    const auto until = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        if (std::optional<std::string> text = readFile("pid")) return std::atoi(text->c_str());
        if (exitStatus() || std::chrono::steady_clock::now() >= until) return -1;
        std::this_thread::sleep_for(10ms);
    }
}

void TmuxSession::resize(int cols, int rows) {
    tmux({"resize-window", "-t", "furlo", "-x", std::to_string(cols), "-y", std::to_string(rows)});
    // Updated after the command, so that a resize that throws leaves the old height, to which
    // lines() and pane() fit their result.
    rows_ = rows;
}

void TmuxSession::kill() {
    // Set before the command, as the server goes away with its last session. The pane's shell
    // traps the hangup and can still record the status, so exitStatus() stays useful afterwards.
    killed_ = true;
    tmux({"kill-session", "-t", "furlo"}, false);
}

std::string TmuxSession::ttyModesBefore() { return trimRight(readFile("tty.before").value_or("")); }

std::string TmuxSession::ttyModesAfter() { return trimRight(readFile("tty.after").value_or("")); }

// Pane capture ------------------------------------------------------------------

namespace {

// Changes the pen step by step, as one sequence may carry several codes: 1;33 sets bold and then
// colour 3. Codes not listed here leave the pen as it was.
void applySgr(const std::vector<int>& params, PaneCell& pen) {
    if (params.empty()) {
        pen = PaneCell{};
        return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            pen = PaneCell{};
        } else if (p == 1) {
            pen.bold = true;
        } else if (p == 5) {
            pen.blink = true;
        } else if (p == 7) {
            pen.reverse = true;
        } else if (p == 22) {
            pen.bold = false;
        } else if (p == 25) {
            pen.blink = false;
        } else if (p == 27) {
            pen.reverse = false;
        } else if (p >= 30 && p <= 37) {
            pen.fg = p - 30;
        } else if (p == 39) {
            pen.fg = -1;
        } else if (p >= 40 && p <= 47) {
            pen.bg = p - 40;
        } else if (p == 49) {
            pen.bg = -1;
        } else if (p >= 90 && p <= 97) {
            // Bright colours follow the eight basic ones: 93 becomes 11.
            pen.fg = p - 90 + 8;
        } else if (p >= 100 && p <= 107) {
            pen.bg = p - 100 + 8;
        } else if ((p == 38 || p == 48) && i + 1 < params.size()) {
            // The extended forms take their arguments from the same list, so the index must move
            // past them: 38;5;208 sets the foreground to 208 and skips two entries. Without the
            // skip, the 5 would switch on blinking.
            int& target = p == 38 ? pen.fg : pen.bg;
            if (params[i + 1] == 5 && i + 2 < params.size()) {
                target = params[i + 2];
                i += 2;
            } else if (params[i + 1] == 2) {
                target = -2;  // true colour: not a palette entry
                i += 4;
            }
        }
    }
}

}  // namespace

// The masks read the high bits of the lead byte: 0xE2 & 0xF0 is 0xE0, so three bytes. Returning at
// least 1 lets a parser move on over malformed input.
std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

std::vector<std::vector<PaneCell>> parseEscaped(const std::string& escaped, int rows, int cols) {
    std::vector<std::vector<PaneCell>> grid(static_cast<std::size_t>(rows),
                                            std::vector<PaneCell>(static_cast<std::size_t>(cols)));
    // Lives outside the loop and is not reset at a newline, so colours set on one row carry on
    // into the next until a sequence changes them.
    PaneCell pen;
    std::size_t row = 0, col = 0;
    for (std::size_t i = 0; i < escaped.size();) {
        const unsigned char c = static_cast<unsigned char>(escaped[i]);
        if (c == '\n') {
            ++row;
            col = 0;
            ++i;
            continue;
        }
        if (c == 0x1B) {
            if (i + 1 < escaped.size() && escaped[i + 1] == '[') {
                std::size_t j = i + 2;
                std::vector<int> params;
                int value = 0;
                bool have = false;
                auto inParameters = [&](char p) {
                    return std::isdigit(static_cast<unsigned char>(p)) || p == ';' || p == ':';
                };
                while (j < escaped.size() && inParameters(escaped[j])) {
                    if (escaped[j] == ';' || escaped[j] == ':') {
                        // An omitted number counts as 0. For 38;5;208 the separators push 38 and
                        // 5, and the last number is pushed after the loop.
                        params.push_back(have ? value : 0);
                        value = 0;
                        have = false;
                    } else {
                        value = value * 10 + (escaped[j] - '0');
                        have = true;
                    }
                    ++j;
                }
                // A sequence without parameters keeps the list empty, which applySgr() treats as a
                // reset.
                if (have || !params.empty()) params.push_back(have ? value : 0);
                // Sequences with another final byte are consumed without effect.
                if (j < escaped.size() && escaped[j] == 'm') applySgr(params, pen);
                i = j + 1;
            } else {
                i += 2;  // a lone escape of another kind: skip it
            }
            continue;
        }
        if (c < 0x20) {  // shift in and out of the line-drawing set
            ++i;
            continue;
        }
        // Clamped to what is left, so a character cut off at the end of the text does not carry
        // the index past it.
        const std::size_t n = std::min(utf8Length(c), escaped.size() - i);
        // Characters outside the grid are dropped, but the column still advances and parsing goes
        // on, so later rows land where they belong.
        if (row < grid.size() && col < grid[row].size()) {
            PaneCell cell = pen;
            cell.ch = escaped.substr(i, n);
            grid[row][col] = cell;
        }
        ++col;
        i += n;
    }
    return grid;
}

std::string furlomaticPath() { return FURLOMATIC_PATH; }
std::string consoleProbePath() { return CONSOLE_PROBE_PATH; }
std::string tempDir() { return makeTempDir("furlo-e2e").string(); }

}  // namespace furlo::e2e
