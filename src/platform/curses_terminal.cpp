#include "platform/curses_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "console/colours.h"
#include "console/cp437.h"
#include "platform/terminal_type.h"

// Last: curses defines macros with common names.
#include <curses.h>

namespace furlo {

namespace {

constexpr int kMinRows = 24;
constexpr int kMinCols = Screen::kCols;
// Most cells are in the dialogue colour, yellow on black: it gets pair 0.
constexpr int kCommonForeground = pc::Yellow;
constexpr int kCommonBackground = pc::Black;

bool blank(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0 || cell.ch == 255; }

ProgramEnd hangup() { return ProgramEnd{kExitHangup, "furlomatic: the terminal was lost"}; }
ProgramEnd endOfInput() { return ProgramEnd{kExitEndOfInput, "furlomatic: end of input"}; }

// The keyboard opened anew, non-blocking: an open file of the program's own.
// Its flags are never changed on the one stdin shares with the shell, where a
// kill between setting and restoring them would leave the shell's reads
// failing. -1 where the terminal cannot be opened again (another user's, after
// su).
int openOwnInput() {
    struct stat given {};
    if (::fstat(STDIN_FILENO, &given) != 0) return -1;
    const auto openSame = [&given](const char* path) {
        if (path == nullptr) return -1;
        const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat own {};
        if (::fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && own.st_rdev == given.st_rdev)
            return fd;
        ::close(fd);
        return -1;
    };
    const int fd = openSame("/proc/self/fd/0");
    // ttyname only where /proc will not do: it keeps a buffer of its own to the end.
    return fd >= 0 ? fd : openSame(::ttyname(STDIN_FILENO));
}

}  // namespace

bool standardStreamsAreTerminals() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

CursesTerminal::CursesTerminal(Clock& clock, SignalWatch& signals)
    : clock_(clock), signals_(signals) {
    std::setlocale(LC_CTYPE, "");
    decoder_.encoding = encodingNamed(nl_langinfo(CODESET));
    utf8_ = decoder_.encoding == Encoding::Utf8;

    // Before anything is sent: such a terminal would only show garbage.
    if (std::optional<std::string> trouble = terminalTypeTrouble(std::getenv("TERM")))
        throw ProgramEnd{kExitUsage, std::move(*trouble)};
    // The signal watch came first, so that ncurses leaves its signals to it.
    screen_ = newterm(nullptr, stdout, stdin);
    if (screen_ == nullptr) throw std::runtime_error("cannot set up the terminal");
    set_term(screen_);
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // The keypad and cursor keys in application mode, and eight-bit input; the
    // keys themselves are read and decoded here, never by ncurses.
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    // Keys waiting to be read must not cut a screen update short.
    typeahead(-1);
    curs_set(1);

    if (has_colors() && start_color() == OK) {
        // Pair 0 is the dialogue colour, painted explicitly (never the
        // terminal's own default colours): ncurses returns to pair 0 after
        // every update, so the common case then costs no colour changes.
        if (COLORS >= 16 && COLOR_PAIRS >= 16 * 8) {
            colours_ = Colours::Sixteen;
        } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
            colours_ = Colours::Eight;
        }
        if (colours_ != Colours::None) {
            assume_default_colors(terminalColour(kCommonForeground, colours_),
                                  terminalColour(kCommonBackground, colours_));
            const short fgs = colours_ == Colours::Sixteen ? 16 : 8;
            for (short bg = 0; bg < 8; ++bg)
                for (short fg = 0; fg < fgs; ++fg)
                    if (const short pair = pairFor(fg, bg); pair != 0) init_pair(pair, fg, bg);
        }
    }
    input_ = openOwnInput();
    fitToTerminal();
}

CursesTerminal::~CursesTerminal() {
    curs_set(1);
    endwin();
    if (!lost_ && !signals_.hungUp()) printLastScreen();
    delscreen(screen_);
    if (input_ >= 0) ::close(input_);
}

// The colour pair of a terminal foreground on a background: the dialogue
// colour is pair 0, the others follow in order.
short CursesTerminal::pairFor(short fg, short bg) const {
    const int fgs = colours_ == Colours::Sixteen ? 16 : 8;
    const int index = bg * fgs + fg;
    const int dialogue = terminalColour(kCommonBackground, colours_) * fgs +
                         terminalColour(kCommonForeground, colours_);
    if (index == dialogue) return 0;
    return static_cast<short>(index < dialogue ? index + 1 : index);
}

// Drawing -------------------------------------------------------------------------

void CursesTerminal::drawCell(int row, int col, const Cell& cell) {
    const CellLook look = cellLook(cell.attr, colours_);
    attr_t attrs = A_NORMAL;
    if (look.blink) attrs |= A_BLINK;
    if (look.bold) attrs |= A_BOLD;
    if (look.reverse) attrs |= A_REVERSE;
    const short pair = colours_ == Colours::None ? 0 : pairFor(look.fg, look.bg);
    const unsigned char ch = cell.ch;
    if (utf8_) {
        wchar_t text[2] = {static_cast<wchar_t>(cp437ToUnicode(ch)), L'\0'};
        cchar_t cc;
        setcchar(&cc, text, attrs, pair, nullptr);
        mvadd_wch(row - 1, col - 1, &cc);
    } else {
        const std::optional<char> letter = lineDrawingLetter(ch);
        const auto ascii = static_cast<unsigned char>(cp437ToAscii(ch));
        const chtype glyph = letter ? NCURSES_ACS(*letter) : static_cast<chtype>(ascii);
        mvaddch(row - 1, col - 1, glyph | attrs | static_cast<chtype>(COLOR_PAIR(pair)));
    }
}

void CursesTerminal::placeCursor() {
    if (tooSmall_) return;
    const int row = std::min(last_.row, std::min(LINES, Screen::kRows));
    move(row - 1, std::min(last_.col, Screen::kCols) - 1);
}

void CursesTerminal::redrawAll() {
    erase();
    const int rows = std::min(LINES, Screen::kRows);
    for (int r = 1; r <= rows; ++r) {
        const int shown = shownScreenRow(last_, r, rows);
        for (int c = 1; c <= Screen::kCols; ++c) drawCell(r, c, last_.at(shown, c));
    }
    drawn_ = true;
}

// Takes the terminal's size as it is now and shows what fits.
void CursesTerminal::fitToTerminal() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS)) {
        resizeterm(ws.ws_row, ws.ws_col);
        clearok(curscr, TRUE);
    }
    tooSmall_ = LINES < kMinRows || COLS < kMinCols;
    drawn_ = false;
    if (tooSmall_) {
        erase();
        const std::string notice = "Furlomatic needs a terminal of at least " +
                                   std::to_string(kMinCols) + " x " + std::to_string(kMinRows) +
                                   "; this one is " + std::to_string(COLS) + " x " +
                                   std::to_string(LINES) + ".";
        // Word-wrapped to the width there is.
        int row = 0, col = 0;
        std::size_t i = 0;
        while (i < notice.size() && row < LINES) {
            std::size_t end = notice.find(' ', i);
            if (end == std::string::npos) end = notice.size();
            const int len = static_cast<int>(end - i);
            if (col > 0 && col + 1 + len > COLS) {
                ++row;
                col = 0;
            }
            if (row >= LINES) break;
            if (col > 0) ++col;
            mvaddnstr(row, col, notice.c_str() + i, std::max(0, std::min(len, COLS - col)));
            col += len;
            i = end + 1;
        }
    } else if (haveLast_) {
        redrawAll();
        placeCursor();
    }
    refresh();
}

void CursesTerminal::show(const Display& display) {
    const Screen& screen = display.screen;
    // Ends and breaks wait for readKey; a resize is drawn for at once.
    if (signals_.takeResize()) fitToTerminal();
    if (tooSmall_) {
        last_ = screen;
        haveLast_ = true;
        return;
    }
    const int rows = std::min(LINES, Screen::kRows);
    if (!drawn_) {
        last_ = screen;
        haveLast_ = true;
        redrawAll();
    } else {
        for (int r = 1; r <= rows; ++r) {
            // A row that now shows another row of the screen is drawn whole.
            const int shown = shownScreenRow(screen, r, rows);
            const bool moved = shown != shownScreenRow(last_, r, rows);
            for (int c = 1; c <= Screen::kCols; ++c)
                if (moved || !(screen.at(shown, c) == last_.at(shown, c)))
                    drawCell(r, c, screen.at(shown, c));
        }
        last_ = screen;
    }
    placeCursor();
    refresh();
}

void CursesTerminal::beep() { ::beep(); }

// Keyboard ------------------------------------------------------------------------

std::optional<Key> CursesTerminal::readKey(std::optional<Duration> deadline) {
    for (;;) {
        if (handleSignals()) return Key::of(Key::Kind::Break);
        expireKeys(decoder_, clock_.now(), keys_);
        if (!keys_.empty()) {
            const Key key = keys_.front();
            keys_.pop_front();
            return key;
        }
        // Past the deadline, what has arrived is still taken: a pause drains
        // the keys typed before it with a deadline of now.
        const Duration now = clock_.now();
        const bool due = deadline && now >= *deadline;
        // The start of a sequence is not kept waiting past the escape delay.
        std::optional<Duration> until = due ? now : deadline;
        if (const std::optional<Duration> pending = pendingDeadline(decoder_);
            pending && (!until || *pending < *until))
            until = pending;
        if (waitForInput(until)) {
            readInput();
        } else if (due) {
            return std::nullopt;
        }
    }
}

bool CursesTerminal::handleSignals() {
    signals_.checkEnds();
    if (signals_.takeResize()) fitToTerminal();
    return signals_.takeInterrupt();
}

void CursesTerminal::lose() {
    lost_ = true;
    throw hangup();
}

// Blocks until input, a signal or `until`; true when stdin is readable.
bool CursesTerminal::waitForInput(std::optional<Duration> until) {
    struct timespec wait {};
    struct timespec* waitFor = nullptr;
    if (until) {
        const auto left = std::max(Duration::zero(), *until - clock_.now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        waitFor = &wait;
    }
    struct pollfd fd {};
    fd.fd = input_ >= 0 ? input_ : STDIN_FILENO;
    fd.events = POLLIN;
    const int rc = signals_.poll(&fd, 1, waitFor);
    if (rc < 0) {
        if (errno == EINTR || errno == EAGAIN) return false;
        lose();
    }
    if (rc == 0) return false;
    if ((fd.revents & (POLLERR | POLLNVAL)) || ((fd.revents & POLLHUP) && !(fd.revents & POLLIN)))
        lose();
    return true;
}

// Takes what the keyboard holds, once it said it was readable.
void CursesTerminal::readInput() {
    char bytes[4096];
    int waiting = 0;
    ssize_t n = 0;
    if (input_ >= 0) {
        n = ::read(input_, bytes, sizeof bytes);
    } else if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0) {
        n = ::read(STDIN_FILENO, bytes, std::min(sizeof bytes, static_cast<std::size_t>(waiting)));
    } else {
        // Readable with nothing to read: a keyboard in line mode (one that is
        // not the screen's terminal) at its end of file, which a read returns
        // at once unless another reader took it first.
        n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    }
    const int error = errno;
    if (n > 0) {
        const std::string_view got(bytes, static_cast<std::size_t>(n));
        feedKeys(decoder_, got, clock_.now(), keys_);
        return;
    }
    if (n == 0) throw endOfInput();
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return;
    lose();
}

// After endwin: the last screen once more on the ordinary screen, so that
// what the user must still read stays there once the program has gone.
void CursesTerminal::printLastScreen() const {
    if (!haveLast_) return;
    int lastRow = 0;
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kCols; ++c)
            if (!blank(last_.at(r, c))) lastRow = r;
    std::string out;
    for (int r = 1; r <= lastRow; ++r) {
        int lastCol = 0;
        for (int c = 1; c <= Screen::kCols; ++c)
            if (!blank(last_.at(r, c))) lastCol = c;
        int pen = -1;
        for (int c = 1; c <= lastCol; ++c) {
            const Cell& cell = last_.at(r, c);
            if (colours_ != Colours::None && cell.attr != pen) {
                pen = cell.attr;
                out += sgrFor(cellLook(cell.attr, colours_));
            }
            if (utf8_) {
                const char byte = static_cast<char>(cell.ch);
                out += cp437ToUtf8(std::string_view(&byte, 1));
            } else {
                out += cp437ToAscii(cell.ch);
            }
        }
        if (pen != -1) out += "\x1b[0m";
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

}  // namespace furlo
