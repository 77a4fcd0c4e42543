// furlo_bench: whole-program measurements. Runs the real furlomatic under a
// pseudo-terminal of 80 x 25, plays a scripted day's card through it while
// watching the screen through a small terminal emulator, and reports output
// volume, echo latency, CPU time and memory. Usage: furlo_bench PATH-TO-FURLOMATIC
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Terminal emulator ---------------------------------------------------------
// Enough of xterm to follow a full-screen curses program: cursor moves,
// erasing, scrolling regions, insert and delete, SGR, UTF-8.

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Attr {
    int fg = -1;  // -1: the terminal's default
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
    bool operator==(const Attr&) const = default;
};

struct VtCell {
    char32_t ch = U' ';
    Attr attr;
    bool operator==(const VtCell&) const = default;
};

enum class ParseState { Ground, Escape, EscapeSkipOne, Csi, String, StringEscape };

struct Vt {
    std::array<VtCell, kRows * kCols> cells{};
    int row = 0;  // 0-based
    int col = 0;
    bool wrapPending = false;
    int top = 0;
    int bottom = kRows - 1;
    Attr attr;
    int savedRow = 0;
    int savedCol = 0;
    Attr savedAttr;
    char32_t last = U' ';

    ParseState state = ParseState::Ground;
    std::string csi;
    char32_t utf8 = 0;
    int utf8Left = 0;
};

VtCell& cellAt(Vt& vt, int r, int c) {
    return vt.cells[static_cast<std::size_t>(r * kCols + c)];
}
const VtCell& cellAt(const Vt& vt, int r, int c) {
    return vt.cells[static_cast<std::size_t>(r * kCols + c)];
}

VtCell blankCell(const Vt& vt) {
    VtCell blank;
    blank.attr.bg = vt.attr.bg;
    return blank;
}

void clearCells(Vt& vt, int r, int c1, int c2) {
    for (int c = std::max(c1, 0); c <= std::min(c2, kCols - 1); ++c) cellAt(vt, r, c) = blankCell(vt);
}

void scrollUp(Vt& vt, int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
        for (int r = top; r < bottom; ++r)
            for (int c = 0; c < kCols; ++c) cellAt(vt, r, c) = cellAt(vt, r + 1, c);
        clearCells(vt, bottom, 0, kCols - 1);
    }
}

void scrollDown(Vt& vt, int top, int bottom, int n) {
    for (int k = 0; k < n; ++k) {
        for (int r = bottom; r > top; --r)
            for (int c = 0; c < kCols; ++c) cellAt(vt, r, c) = cellAt(vt, r - 1, c);
        clearCells(vt, top, 0, kCols - 1);
    }
}

void lineFeed(Vt& vt) {
    vt.wrapPending = false;
    if (vt.row == vt.bottom)
        scrollUp(vt, vt.top, vt.bottom, 1);
    else if (vt.row < kRows - 1)
        ++vt.row;
}

void putChar(Vt& vt, char32_t ch) {
    if (vt.wrapPending) {
        vt.col = 0;
        lineFeed(vt);
    }
    cellAt(vt, vt.row, vt.col) = VtCell{ch, vt.attr};
    vt.last = ch;
    if (vt.col == kCols - 1)
        vt.wrapPending = true;
    else
        ++vt.col;
}

void moveTo(Vt& vt, int r, int c) {
    vt.row = std::clamp(r, 0, kRows - 1);
    vt.col = std::clamp(c, 0, kCols - 1);
    vt.wrapPending = false;
}

std::vector<int> csiParams(std::string_view body) {
    std::vector<int> out;
    int value = -1;
    for (char ch : body) {
        if (ch >= '0' && ch <= '9') {
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
            value = std::min(value, 9999);
        } else if (ch == ';' || ch == ':') {
            out.push_back(value);
            value = -1;
        }
    }
    out.push_back(value);
    return out;
}

int param(const std::vector<int>& p, std::size_t i, int fallback) {
    return i < p.size() && p[i] > 0 ? p[i] : fallback;
}

void selectGraphics(Vt& vt, const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i] < 0 ? 0 : p[i];
        if (v == 0) {
            vt.attr = Attr{};
        } else if (v == 1) {
            vt.attr.bold = true;
        } else if (v == 4) {
            vt.attr.underline = true;
        } else if (v == 5) {
            vt.attr.blink = true;
        } else if (v == 7) {
            vt.attr.reverse = true;
        } else if (v == 22) {
            vt.attr.bold = false;
        } else if (v == 24) {
            vt.attr.underline = false;
        } else if (v == 25) {
            vt.attr.blink = false;
        } else if (v == 27) {
            vt.attr.reverse = false;
        } else if (v >= 30 && v <= 37) {
            vt.attr.fg = v - 30;
        } else if (v == 39) {
            vt.attr.fg = -1;
        } else if (v >= 40 && v <= 47) {
            vt.attr.bg = v - 40;
        } else if (v == 49) {
            vt.attr.bg = -1;
        } else if (v >= 90 && v <= 97) {
            vt.attr.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            vt.attr.bg = v - 100 + 8;
        } else if (v == 38 || v == 48) {
            int colour = -1;
            if (i + 2 < p.size() && p[i + 1] == 5) {
                colour = p[i + 2];
                i += 2;
            } else if (i + 4 < p.size() && p[i + 1] == 2) {
                colour = 256 + (p[i + 2] << 16) + (p[i + 3] << 8) + p[i + 4];
                i += 4;
            }
            (v == 38 ? vt.attr.fg : vt.attr.bg) = colour;
        }
    }
}

void controlSequence(Vt& vt, std::string_view body, char final) {
    const bool privateMode = !body.empty() && (body[0] == '?' || body[0] == '>' || body[0] == '=');
    const std::vector<int> p = csiParams(body);
    const int n = param(p, 0, 1);
    if (privateMode) return;  // modes and queries change nothing on the grid
    switch (final) {
    case 'A': moveTo(vt, std::max(vt.row - n, vt.row >= vt.top ? vt.top : 0), vt.col); break;
    case 'B': moveTo(vt, std::min(vt.row + n, vt.row <= vt.bottom ? vt.bottom : kRows - 1), vt.col); break;
    case 'C': moveTo(vt, vt.row, vt.col + n); break;
    case 'D': moveTo(vt, vt.row, vt.col - n); break;
    case 'E': moveTo(vt, vt.row + n, 0); break;
    case 'F': moveTo(vt, vt.row - n, 0); break;
    case 'G':
    case '`': moveTo(vt, vt.row, n - 1); break;
    case 'd': moveTo(vt, n - 1, vt.col); break;
    case 'H':
    case 'f': moveTo(vt, param(p, 0, 1) - 1, param(p, 1, 1) - 1); break;
    case 'J': {
        const int mode = p[0] < 0 ? 0 : p[0];
        if (mode == 0) {
            clearCells(vt, vt.row, vt.col, kCols - 1);
            for (int r = vt.row + 1; r < kRows; ++r) clearCells(vt, r, 0, kCols - 1);
        } else if (mode == 1) {
            for (int r = 0; r < vt.row; ++r) clearCells(vt, r, 0, kCols - 1);
            clearCells(vt, vt.row, 0, vt.col);
        } else {
            for (int r = 0; r < kRows; ++r) clearCells(vt, r, 0, kCols - 1);
        }
        break;
    }
    case 'K': {
        const int mode = p[0] < 0 ? 0 : p[0];
        if (mode == 0) clearCells(vt, vt.row, vt.col, kCols - 1);
        else if (mode == 1) clearCells(vt, vt.row, 0, vt.col);
        else clearCells(vt, vt.row, 0, kCols - 1);
        break;
    }
    case 'X': clearCells(vt, vt.row, vt.col, vt.col + n - 1); break;
    case 'L':
        if (vt.row >= vt.top && vt.row <= vt.bottom) scrollDown(vt, vt.row, vt.bottom, n);
        break;
    case 'M':
        if (vt.row >= vt.top && vt.row <= vt.bottom) scrollUp(vt, vt.row, vt.bottom, n);
        break;
    case '@':
        for (int k = 0; k < n; ++k) {
            for (int c = kCols - 1; c > vt.col; --c) cellAt(vt, vt.row, c) = cellAt(vt, vt.row, c - 1);
            cellAt(vt, vt.row, vt.col) = blankCell(vt);
        }
        break;
    case 'P':
        for (int k = 0; k < n; ++k) {
            for (int c = vt.col; c < kCols - 1; ++c) cellAt(vt, vt.row, c) = cellAt(vt, vt.row, c + 1);
            cellAt(vt, vt.row, kCols - 1) = blankCell(vt);
        }
        break;
    case 'S': scrollUp(vt, vt.top, vt.bottom, n); break;
    case 'T': scrollDown(vt, vt.top, vt.bottom, n); break;
    case 'b':
        for (int k = 0; k < n; ++k) putChar(vt, vt.last);
        break;
    case 'r':
        vt.top = std::clamp(param(p, 0, 1) - 1, 0, kRows - 1);
        vt.bottom = std::clamp(param(p, 1, kRows) - 1, vt.top, kRows - 1);
        moveTo(vt, 0, 0);
        break;
    case 'm': selectGraphics(vt, p); break;
    case 's':
        vt.savedRow = vt.row;
        vt.savedCol = vt.col;
        break;
    case 'u': moveTo(vt, vt.savedRow, vt.savedCol); break;
    default: break;
    }
}

void escape(Vt& vt, char ch) {
    vt.state = ParseState::Ground;
    switch (ch) {
    case '[':
        vt.csi.clear();
        vt.state = ParseState::Csi;
        break;
    case ']':
    case 'P':
    case '_':
    case '^': vt.state = ParseState::String; break;
    case '(':
    case ')':
    case '*':
    case '+':
    case '#':
    case '%': vt.state = ParseState::EscapeSkipOne; break;
    case '7':
        vt.savedRow = vt.row;
        vt.savedCol = vt.col;
        vt.savedAttr = vt.attr;
        break;
    case '8':
        moveTo(vt, vt.savedRow, vt.savedCol);
        vt.attr = vt.savedAttr;
        break;
    case 'D': lineFeed(vt); break;
    case 'E':
        vt.col = 0;
        lineFeed(vt);
        break;
    case 'M':
        vt.wrapPending = false;
        if (vt.row == vt.top)
            scrollDown(vt, vt.top, vt.bottom, 1);
        else if (vt.row > 0)
            --vt.row;
        break;
    case 'c': vt = Vt{}; break;
    default: break;
    }
}

void feedByte(Vt& vt, unsigned char b) {
    switch (vt.state) {
    case ParseState::Escape: escape(vt, static_cast<char>(b)); return;
    case ParseState::EscapeSkipOne: vt.state = ParseState::Ground; return;
    case ParseState::Csi:
        if (b >= 0x40 && b <= 0x7e) {
            controlSequence(vt, vt.csi, static_cast<char>(b));
            vt.state = ParseState::Ground;
        } else if (b == 0x1b) {
            vt.state = ParseState::Escape;
        } else {
            vt.csi.push_back(static_cast<char>(b));
        }
        return;
    case ParseState::String:
        if (b == 0x07) vt.state = ParseState::Ground;
        else if (b == 0x1b) vt.state = ParseState::StringEscape;
        return;
    case ParseState::StringEscape:
        vt.state = b == '\\' ? ParseState::Ground : ParseState::String;
        return;
    case ParseState::Ground: break;
    }
    if (vt.utf8Left > 0 && (b & 0xc0) == 0x80) {
        vt.utf8 = (vt.utf8 << 6) | (b & 0x3fu);
        if (--vt.utf8Left == 0) putChar(vt, vt.utf8);
        return;
    }
    vt.utf8Left = 0;
    if (b >= 0xc0) {
        vt.utf8Left = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
        vt.utf8 = b & (b >= 0xf0 ? 0x07u : b >= 0xe0 ? 0x0fu : 0x1fu);
        return;
    }
    switch (b) {
    case 0x1b: vt.state = ParseState::Escape; return;
    case '\r':
        vt.col = 0;
        vt.wrapPending = false;
        return;
    case '\n':
    case 0x0b:
    case 0x0c: lineFeed(vt); return;
    case '\b':
        if (vt.col > 0) --vt.col;
        vt.wrapPending = false;
        return;
    case '\t': moveTo(vt, vt.row, std::min(kCols - 1, (vt.col / 8 + 1) * 8)); return;
    default: break;
    }
    if (b >= 0x20 && b != 0x7f) putChar(vt, b);
}

// Row r (0-based) as text: ASCII as it stands, anything else as '~'.
std::string rowText(const Vt& vt, int r) {
    std::string s;
    for (int c = 0; c < kCols; ++c) {
        const char32_t ch = cellAt(vt, r, c).ch;
        s.push_back(ch < 0x80 ? static_cast<char>(ch) : '~');
    }
    return s;
}

bool screenHas(const Vt& vt, std::string_view text) {
    for (int r = 0; r < kRows; ++r)
        if (rowText(vt, r).find(text) != std::string::npos) return true;
    return false;
}

std::string screenDump(const Vt& vt) {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
        std::string s = rowText(vt, r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        char head[16];
        std::snprintf(head, sizeof head, "%2d|", r + 1);
        out += head + s + "\n";
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, "cursor at row %d, column %d\n", vt.row + 1, vt.col + 1);
    return out + tail;
}

// The program under the pseudo-terminal -------------------------------------

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Session {
    int fd = -1;
    pid_t pid = -1;
    clockid_t cpuClock{};
    bool ended = false;
    Vt vt;
    std::array<VtCell, kRows * kCols> previous{};
    std::uint64_t bytes = 0;
    std::uint64_t changedCells = 0;
    int prompts = 0;
    std::vector<double> echoes;  // milliseconds, one per typed character
    std::vector<double> firstEchoes;  // the first character of each answer, typed after a wait
    std::uint64_t echoBytes = 0;
    int echoTimeouts = 0;
};

double childCpuMilliseconds(const Session& s) {
    timespec ts{};
    if (clock_gettime(s.cpuClock, &ts) != 0) return -1.0;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

[[noreturn]] void failAt(const Session& s, const std::string& what) {
    throw std::runtime_error(what + "\n" + screenDump(s.vt));
}

// Reads what the program wrote within `timeoutMs`; false when nothing came.
bool pump(Session& s, int timeoutMs) {
    if (s.ended) return false;
    pollfd p{s.fd, POLLIN, 0};
    const int rc = poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) return false;
    if (rc <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(s.fd, buffer, sizeof buffer);
    if (n <= 0) {
        s.ended = true;  // EIO once the program has gone
        return false;
    }
    s.bytes += static_cast<std::uint64_t>(n);
    for (ssize_t i = 0; i < n; ++i) feedByte(s.vt, static_cast<unsigned char>(buffer[i]));
    for (std::size_t i = 0; i < s.vt.cells.size(); ++i)
        if (!(s.vt.cells[i] == s.previous[i])) ++s.changedCells;
    s.previous = s.vt.cells;
    return true;
}

void waitUntil(Session& s, const std::function<bool()>& done, const std::string& what,
               int timeoutMs = 5000) {
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (s.ended) failAt(s, "the program ended while waiting for " + what);
        if (millisecondsSince(start) > timeoutMs) failAt(s, "timed out waiting for " + what);
        pump(s, 20);
    }
}

// Until the program has written nothing for `ms` milliseconds.
void settle(Session& s, int ms) {
    while (pump(s, ms)) {
    }
}

void send(Session& s, std::string_view keys) {
    while (!keys.empty()) {
        const ssize_t n = write(s.fd, keys.data(), keys.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            failAt(s, std::string("write to the terminal failed: ") + std::strerror(errno));
        }
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The cursor row, up to the cursor, ends with the prompt and "? ".
bool promptShown(const Vt& vt, std::string_view prompt) {
    const std::string row = rowText(vt, vt.row).substr(0, static_cast<std::size_t>(vt.col));
    const std::string want = std::string(prompt) + "? ";
    return row.size() >= want.size() && row.compare(row.size() - want.size(), want.size(), want) == 0;
}

// Types one character and waits for its echo at the cursor.
void typeMeasured(Session& s, char ch, bool first) {
    const int row = s.vt.row;
    const int col = s.vt.col;
    const Clock::time_point start = Clock::now();
    const std::uint64_t bytesBefore = s.bytes;
    send(s, std::string_view(&ch, 1));
    const bool backspace = ch == '\x7f';
    auto echoed = [&] {
        if (backspace) return s.vt.col == col - 1 || s.vt.row != row;
        const bool placed = cellAt(s.vt, row, col).ch == static_cast<unsigned char>(ch);
        // In the last column the cursor stays put.
        return placed && (s.vt.col != col || s.vt.row != row || col == kCols - 1);
    };
    while (!echoed()) {
        if (s.ended) failAt(s, "the program ended while echoing");
        if (millisecondsSince(start) > 1000) {
            ++s.echoTimeouts;
            std::fprintf(stderr, "furlo_bench: no echo of '%c' at row %d, column %d\n%s", ch, row + 1,
                         col + 1, screenDump(s.vt).c_str());
            return;
        }
        pump(s, 100);
    }
    if (backspace) return;
    s.echoes.push_back(millisecondsSince(start));
    if (first) s.firstEchoes.push_back(s.echoes.back());
    s.echoBytes += s.bytes - bytesBefore;
}

// One step of the script.
struct Step {
    enum class Kind {
        Prompt,     // wait for the prompt at the cursor, type the answer and Enter
        IntoPause,  // wait for the text, let the pause begin, type the keys unwatched
        KeyPause,   // wait for the text, press a key
    };
    Kind kind = Kind::Prompt;
    std::string expect;
    std::string answer;
    std::string context;  // text that must also be on the screen, when not empty
};

void runStep(Session& s, const Step& step) {
    switch (step.kind) {
    case Step::Kind::Prompt:
        waitUntil(s, [&] { return promptShown(s.vt, step.expect); }, "the prompt '" + step.expect + "'");
        break;
    case Step::Kind::IntoPause:
    case Step::Kind::KeyPause:
        waitUntil(s, [&] { return screenHas(s.vt, step.expect); }, "'" + step.expect + "'");
        break;
    }
    if (!step.context.empty() && !screenHas(s.vt, step.context))
        failAt(s, "'" + step.expect + "' without '" + step.context + "'");
    // Output done: the program waits, or its pause has begun.
    settle(s, step.kind == Step::Kind::IntoPause ? 40 : 3);
    switch (step.kind) {
    case Step::Kind::Prompt:
        for (std::size_t i = 0; i < step.answer.size(); ++i) typeMeasured(s, step.answer[i], i == 0);
        send(s, "\r");
        ++s.prompts;
        break;
    case Step::Kind::IntoPause:
        send(s, step.answer);
        if (step.answer.find('\r') != std::string::npos) ++s.prompts;
        break;
    case Step::Kind::KeyPause: send(s, " "); break;
    }
    // Let the program take the answer and draw what follows.
    settle(s, 5);
}

// The scripted card -----------------------------------------------------------

struct Script {
    std::vector<Step> steps;
    int distanceIndex = 0;  // cycles through the rated-race distances
    int earlySpeedIndex = 0;

    void ask(std::string expect, std::string answer, std::string context = {}) {
        steps.push_back({Step::Kind::Prompt, std::move(expect), std::move(answer), std::move(context)});
    }
    void intoPause(std::string expect, std::string keys) {
        steps.push_back({Step::Kind::IntoPause, std::move(expect), std::move(keys), {}});
    }
    void keyPause(std::string context = {}) {
        steps.push_back({Step::Kind::KeyPause, "Press any key when you are ready to continue...", {},
                         std::move(context)});
    }
};

constexpr const char* kLastRaceYesNo = "last race (y/n)";

// Answers that leave a horse's form interview, one list per path through it.
// Each entry: prompt, answer, text that tells the question from its namesakes.
struct FormAnswer {
    const char* prompt;
    const char* answer;
    const char* context;
};
struct FormPath {
    std::vector<FormAnswer> answers;
    const char* verdictScreen;  // a key pause with this text ends the interview, or null
    bool dismissed;
};

const char* const q1 = "Has this horse raced within the past 28 days (y/n)";
const char* const q2 = "allowance horse (y/n)";
const char* const q3 = "per furlong or less) among them (y/n)";
const char* const q4 = "Is the surface for today's race (1) dirt or (2) turf";
const char* const q5 = "Was the surface for this horse's last race (1) dirt or (2) turf";
const char* const q6 = "Has this horse ever run on the turf before (y/n)";
const char* const q7 = "in those previous turf races (y/n)";
const char* const q8 = " win its last race (y/n)";
const char* const q9 = "Was the win by more than 3 lengths (y/n)";
const char* const q10 = "call (y/n)";
const char* const q11 = "behind the leader (y/n)";
const char* const q12 = " finish second in its last race (y/n)";
const char* const q13 = "two calls of its last race (y/n)";
const char* const q14 = "any two successive calls (y/n)";
const char* const q15 = "point in its last race (y/n)";
const char* const q16 = "40% from its last race (y/n)";
const char* const q18 = "race (y/n)";
const char* const q19 = "prior to its last turf race (y/n)";
const char* const q20 = "or more (y/n)";
const char* const q22 = "the race before that (y/n)";
const char* const q23 = "corresponding calls in the race before that (y/n)";

std::vector<FormAnswer> failedLastRace() {
    return {{q8, "n", ""},  {q11, "n", "gain of 5"},  {q12, "n", ""}, {q13, "n", ""},
            {q14, "n", ""}, {q15, "n", ""},           {q11, "n", "gain of 3"}};
}

std::vector<FormPath> formPaths() {
    auto join = [](std::vector<FormAnswer> a, const std::vector<FormAnswer>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<FormAnswer> dirtToTurf = {{q4, "2", ""}, {q5, "1", ""}};
    const std::vector<FormAnswer> dirt = {{q4, "1", ""}, {q5, "1", ""}};
    const std::vector<FormAnswer> turfToDirt = {{q4, "1", ""}, {q5, "2", ""}};
    const std::vector<FormAnswer> recent = {{q1, "y", ""}};
    return {
        {{{q1, "n", ""}, {q2, "N", ""}}, nullptr, false},
        {{{q1, "n", ""}, {q2, "", ""}, {q3, "y", ""}}, nullptr, false},
        {join({{q1, "n", ""}, {q2, "y", ""}, {q3, "n", ""}},
              join(dirt, {{q8, "y", ""}, {q9, "Y", ""}, {q10, "n", ""}})),
         "Big Win", false},
        {join(recent, join(dirtToTurf, {{q6, "n", ""}})), nullptr, false},
        {join(recent, join(dirtToTurf, {{q6, "y", ""}, {q7, "N", ""}})), nullptr, false},
        {join(recent, join(dirtToTurf, {{q6, "y", ""}, {q7, "y", ""}, {q8, "y", ""}, {q9, "y", ""},
                                        {q10, "y", ""}, {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join({{q1, "no", ""}}, join(dirt, {{q8, "Y", ""}, {q9, "n", ""},
                                            {kLastRaceYesNo, "y", "second-to-last"}, {q23, "y", ""}})),
         "Improving Horse", false},
        {join(recent, join(dirt, {{q8, "yes", ""}, {q11, "y", "gain of 5"},
                                  {kLastRaceYesNo, "y", "second-to-last"}, {q23, "yes", ""}})),
         nullptr, false},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "y", ""}, {q20, "y", ""}})),
         "trying to dump it", true},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "y", ""}, {q20, "n", ""},
                                  {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "n", ""}, {q13, "y", ""},
                                  {q20, "n", ""}, {kLastRaceYesNo, "y", "second-to-last"}, {q22, "y", "WORSE"}})),
         "Declining Horse", true},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "n", ""}, {q13, "n", ""},
                                  {q14, "y", ""}, {q20, "n", ""}, {kLastRaceYesNo, "y", "second-to-last"},
                                  {q22, "n", "WORSE"}, {q23, "y", "STRONGER"}})),
         "Improving Horse", false},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "n", ""}, {q13, "n", ""},
                                  {q14, "n", ""}, {q15, "y", ""}, {q16, "y", ""}, {q20, "n", ""},
                                  {kLastRaceYesNo, "", "second-to-last"}, {q22, "n", "WORSE"},
                                  {kLastRaceYesNo, "n", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, {{q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "n", ""}, {q13, "n", ""},
                                  {q14, "n", ""}, {q15, "y", ""}, {q16, "n", ""}, {q11, "y", "gain of 3"},
                                  {q18, "y", "dropping in class from its last"}, {q20, "n", ""},
                                  {kLastRaceYesNo, "N", "second-to-last"}})),
         nullptr, false},
        {join(recent, join(dirt, failedLastRace())), "just isn't qualified", true},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "y", ""}}))), nullptr, false},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "Y", ""}}))), "just isn't qualified",
         true},
        {join(recent, join(turfToDirt, join(failedLastRace(), {{q19, "n", ""}}))), nullptr, false},
        {join(recent, {{q4, "2", ""}, {q5, "2", ""}, {q8, "n", ""}, {q11, "n", "gain of 5"}, {q12, "n", ""},
                       {q13, "n", ""}, {q14, "n", ""}, {q15, "n", ""}, {q11, "y", "gain of 3"},
                       {q18, "n", "dropping in class from its last"}}),
         "just isn't qualified", true},
        {join(recent, {{q4, "x", ""}, {q4, "3", "Redo from start"}, {q5, "7", ""}, {q8, "y", ""},
                       {q9, "y", ""}, {q10, "N", ""}}),
         "Big Win", false},
    };
}

// Paths 15 and 16 continue after the dirt-race re-check: a second pass.
void addRecheck(Script& script, std::size_t path) {
    if (path != 15 && path != 16) return;
    script.keyPause("Let's check the form in that dirt race...");
    if (path == 15) {
        script.ask(q8, "y");
        script.ask(q9, "n");
        script.ask(kLastRaceYesNo, "n", "second-to-last");
    } else {
        for (const FormAnswer& a : failedLastRace()) script.ask(a.prompt, a.answer, a.context);
    }
}

struct RatedDistance {
    int code;
    const char* secondTime;  // the answer to the second time question
    const char* secondPrompt;
    const char* label;
};

const RatedDistance kRatedDistances[] = {
    {4, "70.1", "Time at end of race (in seconds and fifths)", "at end of race"},
    {2, "58.0", "Time at end of race (in seconds and fifths)", "at end of race"},
    {3, "63.2", "Time at end of race (in seconds and fifths)", "at end of race"},
    {5, "76.3", "Time at end of race (in seconds and fifths)", "at end of race"},
    {6, "81.4", "Time at end of race (in seconds and fifths)", "at end of race"},
    {7, "70.4", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {8, "71.2", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {9, "70.3", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {10, "72.0", "Time after 6 furlongs (in seconds and fifths)", "after 6 furlongs"},
    {11, "95.4", "Time after a mile (in seconds and fifths)", "after a mile"},
};

constexpr const char* kDistancePrompt = "Length of race for which Ability Speed is being computed";
constexpr const char* kAnotherRated = "Do you want to rate another race for this horse (y/n)";

// The rated races of one horse, `count` of them; a refused distance comes
// before some. The answer to the question about another rated race is typed
// into the pause before the points.
void rateRaces(Script& script, int count) {
    for (int k = 0; k < count; ++k) {
        const int i = script.distanceIndex++;
        const RatedDistance& d = kRatedDistances[static_cast<std::size_t>(i) % std::size(kRatedDistances)];
        if (i % 4 == 1 || i % 4 == 3) {
            const bool tooShort = i % 4 == 1;
            script.ask(kDistancePrompt, tooShort ? "1" : "12");
            script.intoPause(tooShort ? "Don't use such a short race -- choose another..."
                                      : "Don't use such a long race -- choose another...",
                             std::to_string(d.code) + "\r");
        } else {
            script.ask(kDistancePrompt, std::to_string(d.code));
        }
        script.ask("Time after 4 furlongs (in seconds and fifths)", i % 3 == 0 ? "46.0" : "46.2");
        script.ask(d.secondPrompt, d.secondTime);
        script.ask("Lengths behind leader after 4 furlongs", std::to_string(i % 9));
        script.ask(d.label, i % 2 ? "2.5" : "10");
        script.intoPause(" for that race =", k + 1 < count ? "y\r" : "n\r");
    }
}

void earlySpeed(Script& script, bool asked) {
    const char* const prompt = "call in at least half of the races shown in the past performances (y/n)";
    if (asked) {
        switch (script.earlySpeedIndex++ % 3) {
        case 0: script.ask(prompt, "y", "been within 2 lengths"); break;
        case 1:
            script.ask(prompt, "n", "been within 2 lengths");
            script.ask(prompt, "Y", "been within 5 lengths");
            break;
        default:
            script.ask(prompt, "yes", "been within 2 lengths");
            script.ask(prompt, "n", "been within 5 lengths");
            break;
        }
        script.keyPause("Early Speed Points for");
    } else {
        script.keyPause();
    }
}

const char* const kHorseNames[] = {
    "gallant fox",  "war admiral", "whirlaway",      "count fleet", "assault",
    "citation",     "secretariat", "seattle slew",   "affirmed",    "omaha",
    "sir barton",   "man o war",   "native dancer",  "swaps",       "kelso",
    "buckpasser",   "dr fager",    "forego",         "spectacular bid", "john henry",
    "alydar",       "ruffian",     "nashua",         "round table", "tom fool",
    "bold ruler",   "damascus",    "arts and letters", "majestic prince", "riva ridge",
};

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void race(Script& script, int raceNumber, int distance, bool earlySpeedAsked, bool print,
          bool another, std::size_t firstPath, int firstName) {
    const std::vector<FormPath> paths = formPaths();
    script.ask("Race number being handicapped", std::to_string(raceNumber));
    script.ask("Length of the race being Handicapped", std::to_string(distance));
    std::string lastName;
    for (int h = 0; h < 15; ++h) {
        const std::size_t p = (firstPath + static_cast<std::size_t>(h)) % paths.size();
        const std::string name = kHorseNames[(firstName + h) % 30];
        lastName = upper(name);
        // Typing and rubbing out, for the echo figures.
        const std::size_t rubbed = 20 + static_cast<std::size_t>(h % 10);
        script.ask("Name of Horse", std::string(rubbed, 'x') + std::string(rubbed, '\x7f') + name);
        const FormPath& path = paths[p];
        for (const FormAnswer& a : path.answers) script.ask(a.prompt, a.answer, a.context);
        addRecheck(script, p);
        if (path.verdictScreen) script.keyPause(path.verdictScreen);
        if (!path.dismissed) {
            rateRaces(script, 1 + h % 3);
            earlySpeed(script, earlySpeedAsked);
        }
        script.ask("Do you want to rate another horse in today's race (y/n)", h < 14 ? "y" : "n");
    }
    // Results: the first key ends the first pause, Enter the second one.
    script.intoPause("Horse                 Points   Speed  Points  Rating", print ? "y" : "n");
    script.intoPause(lastName, "\r");
    script.ask("Do you want to handicap another race on today's card (y/n)", another ? "y" : "n");
}

Script dayCard() {
    Script script;
    script.ask("Track where today's race is being run", "belmont park");
    script.ask("Today's date", "June 9, 1973");
    script.ask("Today's date", "\"June 9, 1973\"", "Redo from start");
    race(script, 5, 4, true, true, true, 0, 0);
    race(script, 8, 9, false, false, false, 15, 15);
    return script;
}

// Measurements ----------------------------------------------------------------

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())));
    return v[i];
}

double cpuOver(Session& s, int ms) {
    const double before = childCpuMilliseconds(s);
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < ms) pump(s, 50);
    return childCpuMilliseconds(s) - before;
}

bool titleComplete(const Vt& vt) {
    return rowText(vt, 22).find("Press any key when you are ready to continue...") != std::string::npos &&
           rowText(vt, 7).find("Handicapping System Software") != std::string::npos &&
           rowText(vt, 9).find("(Version 1.4)") != std::string::npos && cellAt(vt, 4, 56).ch != U' ';
}

// `shellCommand`, when given, runs through sh instead of the program.
Session start(const std::string& program, const std::string& printerFile,
              const char* shellCommand = nullptr) {
    Session s;
    winsize ws{};
    ws.ws_row = kRows;
    ws.ws_col = kCols;
    const pid_t pid = forkpty(&s.fd, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("FURLOMATIC_PRINTER", printerFile.c_str(), 1);
        if (shellCommand)
            execl("/bin/sh", "sh", "-c", shellCommand, static_cast<char*>(nullptr));
        else
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "furlo_bench: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    s.pid = pid;
    if (clock_getcpuclockid(pid, &s.cpuClock) != 0) throw std::runtime_error("no CPU clock for the child");
    return s;
}

// The same echo measurement through a process that only copies its input back:
// what the pseudo-terminal and the wake-ups of this machine cost by themselves.
std::vector<double> baselineEchoes() {
    Session s = start({}, {}, "stty raw -echo; exec cat");
    settle(s, 100);
    for (int i = 0; i < 1000; ++i) {
        if (i % 20 == 0) send(s, "\r\n");
        settle(s, i % 4 == 0 ? 3 : 0);
        typeMeasured(s, static_cast<char>('a' + i % 26), false);
    }
    kill(s.pid, SIGTERM);
    int status = 0;
    waitpid(s.pid, &status, 0);
    close(s.fd);
    return s.echoes;
}

int run(const std::string& program) {
    char printerPath[] = "/tmp/furlo_bench_printer_XXXXXX";
    const int printerFd = mkstemp(printerPath);
    if (printerFd < 0) throw std::runtime_error("cannot make the printer file");
    close(printerFd);

    const Script script = dayCard();
    const Clock::time_point t0 = Clock::now();
    Session s = start(program, printerPath);
    int status = 0;
    rusage usage{};
    try {
        waitUntil(s, [&] { return titleComplete(s.vt); }, "the title screen");
        const double toTitle = millisecondsSince(t0);
        settle(s, 20);
        const double cpuToTitle = childCpuMilliseconds(s);
        const double idleTitle = cpuOver(s, 10000);
        send(s, " ");
        settle(s, 5);
        waitUntil(s, [&] { return promptShown(s.vt, "Track where today's race is being run"); },
                  "the track question");
        settle(s, 20);
        const double idlePrompt = cpuOver(s, 10000);
        const double cpuBeforeDialogue = childCpuMilliseconds(s);

        for (const Step& step : script.steps) runStep(s, step);
        waitUntil(s, [&] { return screenHas(s.vt, "Thanks for using the Furlomatic (F.M.)"); }, "the farewell");
        const double cpuDialogue = childCpuMilliseconds(s) - cpuBeforeDialogue;
        while (!s.ended) pump(s, 100);
        if (wait4(s.pid, &status, 0, &usage) < 0) throw std::runtime_error("wait4 failed");
        s.pid = -1;

        const double cpuTotal = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        struct stat printed {};
        stat(printerPath, &printed);
        std::ifstream report(printerPath, std::ios::binary);
        const std::string reportText((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
        const bool printedOk = reportText.find("*********  Furlomatic  ********") != std::string::npos &&
                               reportText.find("Track:     BELMONT PARK") != std::string::npos;

        std::printf("bytes to the terminal: %llu in total, %.2f per changed cell (%llu cell changes)\n",
                    static_cast<unsigned long long>(s.bytes),
                    s.changedCells ? static_cast<double>(s.bytes) / static_cast<double>(s.changedCells) : 0.0,
                    static_cast<unsigned long long>(s.changedCells));
        std::printf("keystroke echo: median %.3f ms, p99 %.3f ms over %zu typed characters (first of an answer: "
                    "median %.3f ms, p99 %.3f ms over %zu; %d without echo; %.2f bytes per echo)\n",
                    percentile(s.echoes, 0.5), percentile(s.echoes, 0.99), s.echoes.size(),
                    percentile(s.firstEchoes, 0.5), percentile(s.firstEchoes, 0.99), s.firstEchoes.size(),
                    s.echoTimeouts,
                    s.echoes.empty() ? 0.0
                                     : static_cast<double>(s.echoBytes) / static_cast<double>(s.echoes.size()));
        const std::vector<double> baseline = baselineEchoes();
        std::printf("echo through cat on the same pseudo-terminal, for comparison: median %.3f ms, p99 %.3f ms\n",
                    percentile(baseline, 0.5), percentile(baseline, 0.99));
        std::printf("cpu per answered prompt: %.3f ms (%d prompts, %.1f ms in the dialogue; whole run %.1f ms "
                    "user+sys)\n",
                    s.prompts ? cpuDialogue / s.prompts : 0.0, s.prompts, cpuDialogue, cpuTotal);
        std::printf("cpu while waiting: %.3f ms in 10 s at a prompt, %.3f ms in 10 s at the title screen\n",
                    idlePrompt, idleTitle);
        std::printf("start to complete title screen: %.1f ms (%.1f ms cpu)\n", toTitle, cpuToTitle);
        std::printf("peak resident memory: %ld KB\n", usage.ru_maxrss);
        std::printf("printed report: %lld bytes%s; exit status %d\n", static_cast<long long>(printed.st_size),
                    printedOk ? "" : " (banner or track MISSING)",
                    WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        unlink(printerPath);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && printedOk && s.echoTimeouts == 0 ? 0 : 1;
    } catch (...) {
        if (s.pid > 0) {
            kill(s.pid, SIGTERM);
            waitpid(s.pid, &status, 0);
        }
        unlink(printerPath);
        throw;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: furlo_bench PATH-TO-FURLOMATIC\n");
        return 2;
    }
    try {
        return run(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "furlo_bench: %s\n", failure.what());
        return 1;
    }
}
