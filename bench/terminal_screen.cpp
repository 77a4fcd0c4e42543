/*
 * Keeps a copy of each cell as last seen beside libvterm's own screen, and tells how many cells a
 * batch of bytes really altered. feed hands the bytes to libvterm, whose damage callback marks the
 * touched cells; feed then rereads just those, compares them with the copy and updates it. The
 * text and cursor readers ask libvterm directly and leave the marks and the copy alone, so calling
 * them between feeds does not disturb the count.
 */
#include "terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

// A cell as far as the eye can tell: its character, its paper and, where
// something is drawn, its ink. A blank shows no ink, so the colour an erase
// left there, or a blank typed over it, is no change.
struct Cell {
    char32_t ch = U' ';
    std::uint8_t paperType = 0, paper0 = 0, paper1 = 0, paper2 = 0;
    std::uint8_t inkType = 0, ink0 = 0, ink1 = 0, ink2 = 0;
    unsigned bold = 0, underline = 0, italic = 0, blink = 0, strike = 0;
    // Compares every field, so cellAt must leave at zero whatever the eye cannot see.
    bool operator==(const Cell&) const = default;
};

void colourBytes(const VTermColor& c, std::uint8_t& type, std::uint8_t& a, std::uint8_t& b,
                 std::uint8_t& d) {
    type = c.type;
    // An indexed colour uses one byte; the other two are zeroed so that leftovers cannot make
    // equal colours differ. The type keeps index 7 apart from an RGB red of 7.
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        a = c.indexed.idx;
        b = d = 0;
    } else {
        a = c.rgb.red;
        b = c.rgb.green;
        d = c.rgb.blue;
    }
}

}  // namespace

struct TerminalScreen::Impl {
    VTerm* vt = nullptr;
    // Belongs to `vt` and is freed with it.
    VTermScreen* screen = nullptr;
    // Row by row: row 2, column 5 is at 2 * 80 + 5 = 165.
    std::array<Cell, kRows * kCols> before{};
    std::array<bool, kRows * kCols> damaged{};

    Cell cellAt(int row, int col) const {
        VTermScreenCell c{};
        Cell out;
        if (!vterm_screen_get_cell(screen, VTermPos{row, col}, &c)) return out;
        // An erased cell holds no character; a written blank looks the same.
        out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
        // Reverse video is resolved here, so a swapped pair of colours equals the same look set
        // directly.
        const bool reverse = c.attrs.reverse;
        colourBytes(reverse ? c.fg : c.bg, out.paperType, out.paper0, out.paper1, out.paper2);
        // An underline or a strike is drawn even on a blank, so such a cell keeps its ink.
        if (out.ch == U' ' && !c.attrs.underline && !c.attrs.strike) return out;
        colourBytes(reverse ? c.bg : c.fg, out.inkType, out.ink0, out.ink1, out.ink2);
        out.bold = c.attrs.bold;
        out.underline = c.attrs.underline;
        out.italic = c.attrs.italic;
        out.blink = c.attrs.blink;
        out.strike = c.attrs.strike;
        return out;
    }

    static int onDamage(VTermRect rect, void* user) {
        auto* self = static_cast<Impl*>(user);
        // The end row and column are exclusive. Clamping keeps the index inside the array whatever
        // rectangle arrives.
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, kRows); ++r)
            for (int c = std::max(rect.start_col, 0); c < std::min(rect.end_col, kCols); ++c)
                self->damaged[static_cast<std::size_t>(r * kCols + c)] = true;
        return 1;
    }

    // The program asks the terminal nothing; a reply would only reach it as typing.
    static void dropOutput(const char*, size_t, void*) {}
};

TerminalScreen::TerminalScreen() : impl_(std::make_unique<Impl>()) {
    impl_->vt = vterm_new(kRows, kCols);
    if (!impl_->vt) throw std::runtime_error("libvterm could not make a terminal");
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::dropOutput, nullptr);
    impl_->screen = vterm_obtain_screen(impl_->vt);
    // The alternate screen stays off (libvterm's default): the switch back at
    // the end would count every cell as changed for a handful of bytes.
    static const VTermScreenCallbacks callbacks = [] {
        VTermScreenCallbacks c{};
        c.damage = &Impl::onDamage;
        return c;
    }();
    // libvterm keeps both pointers, so the table is static and the Impl stays at one address on
    // the heap.
    vterm_screen_set_callbacks(impl_->screen, &callbacks, impl_.get());
    vterm_screen_reset(impl_->screen, 1);
    // The copy is taken after the reset, so the first feed is compared with a blank screen.
    for (std::size_t i = 0; i < impl_->before.size(); ++i)
        impl_->before[i] = impl_->cellAt(static_cast<int>(i) / kCols, static_cast<int>(i) % kCols);
    // Drops whatever the reset marked.
    impl_->damaged.fill(false);
}

TerminalScreen::~TerminalScreen() { vterm_free(impl_->vt); }

std::uint64_t TerminalScreen::feed(std::string_view bytes) {
    vterm_input_write(impl_->vt, bytes.data(), bytes.size());
    // Delivers damage libvterm may still be holding back, so it must come before the marks are
    // read.
    vterm_screen_flush_damage(impl_->screen);
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < impl_->damaged.size(); ++i) {
        if (!impl_->damaged[i]) continue;
        impl_->damaged[i] = false;
        const Cell now = impl_->cellAt(static_cast<int>(i) / kCols, static_cast<int>(i) % kCols);
        // Only the state after the whole batch counts: a cell that goes from A to B and back to A
        // within one feed adds nothing.
        if (!(now == impl_->before[i])) {
            impl_->before[i] = now;
            ++changed;
        }
    }
    return changed;
}

char32_t TerminalScreen::charAt(int row, int col) const { return impl_->cellAt(row, col).ch; }

// One character per cell, trailing blanks included, so an index in the string is the column.
std::string TerminalScreen::rowText(int row) const {
    std::string s;
    for (int c = 0; c < kCols; ++c) {
        const char32_t ch = charAt(row, c);
        s.push_back(ch < 0x80 ? static_cast<char>(ch) : '~');
    }
    return s;
}

// Searches row by row, so text that runs on into the next row is not found.
bool TerminalScreen::has(std::string_view text) const {
    for (int r = 0; r < kRows; ++r)
        if (rowText(r).find(text) != std::string::npos) return true;
    return false;
}

Cursor TerminalScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
    return {pos.row, pos.col};
}

std::string TerminalScreen::dump() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
        std::string s = rowText(r);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        char head[16];
        // Rows and the cursor are printed counting from 1, though the class counts from 0.
        std::snprintf(head, sizeof head, "%2d|", r + 1);
        out += head + s + "\n";
    }
    const Cursor at = cursor();
    char tail[64];
    std::snprintf(tail, sizeof tail, "cursor at row %d, column %d\n", at.row + 1, at.col + 1);
    return out + tail;
}

}  // namespace bench
