// What the benchmark's terminal shows: libvterm reads the program's output,
// and the cells it reports damaged are compared with how they stood before,
// so that only real changes are counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bench {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cursor {
    int row = 0;  // 0-based
    int col = 0;
};

class TerminalScreen {
public:
    TerminalScreen();
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Takes bytes the program wrote; returns how many cells differ from
    // before them.
    std::uint64_t feed(std::string_view bytes);

    // Row `row` as text: ASCII as it stands, anything else as '~'.
    std::string rowText(int row) const;
    char32_t charAt(int row, int col) const;  // U' ' where nothing was written
    bool has(std::string_view text) const;
    Cursor cursor() const;
    // The rows without trailing blanks, and the cursor, for failure messages.
    std::string dump() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench
