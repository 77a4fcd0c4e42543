// Fuzz target: field patterns and the console's screen and printer output.
// The input is a list of printing operations; after each one nothing may have
// been written outside the question area, the cursor must lie inside it, and
// no printed line may be wider than the printer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/fields.h"
#include "dialogue/phrases.h"
#include "support/scripted.h"

namespace {

using furlo::OutputTarget;
using furlo::Screen;

// Used where a formatted result differs from the expected one. The brackets make leading and
// trailing spaces visible, which matter here because fields are padded with them.
[[noreturn]] void fail(const char* what, std::string_view pattern, std::string_view value) {
    std::fprintf(stderr, "fields: %s (pattern [%.*s], value [%.*s])\n", what,
                 static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(value.size()),
                 value.data());
    std::abort();
}

// Works out the expected text apart from formatText. A field is a backslash, any number of spaces
// and a backslash, and its width counts both backslashes: a field with two spaces between is 4
// wide, so "HORSES" becomes "HORS" and "AB" gets two spaces after it. Only the first field is
// filled; without one the text follows the pattern.
void checkFormatText(const std::string& pattern, const std::string& text) {
    const std::string out = furlo::formatText(pattern, text);
    // Static, so the expression is compiled once and not again for every input.
    static const std::regex field(R"(\\ *\\)");
    std::smatch m;
    if (!std::regex_search(pattern, m, field)) {
        if (out != pattern + text) fail("text without a field", pattern, text);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(m.position(0));
    const std::size_t width = static_cast<std::size_t>(m.length(0));
    std::string value = text.substr(0, width);
    value.resize(width, ' ');
    if (out != pattern.substr(0, at) + value + pattern.substr(at + width))
        fail("string field", pattern, text);
}

// The first run of # is the field, and the number is set to its right end, with the minus sign
// taking a place like a digit. In "###" 7 becomes two spaces and 7. A number too wide is printed
// whole after a percent sign, so "##" with 123 gives "%123", which is wider than the field.
void checkFormatInteger(const std::string& pattern, std::int16_t number) {
    const std::string out = furlo::formatInteger(pattern, number);
    const std::string digits = std::to_string(number);
    const std::size_t at = pattern.find('#');
    if (at == std::string::npos) {
        if (out != pattern + digits) fail("integer without a field", pattern, digits);
        return;
    }
    // A run that reaches the end of the pattern has no character after it to find, so its width is
    // measured to the pattern's end.
    const std::size_t width = pattern.find_first_not_of('#', at) == std::string::npos
                                  ? pattern.size() - at
                                  : pattern.find_first_not_of('#', at) - at;
    const std::string value =
        digits.size() > width ? "%" + digits : std::string(width - digits.size(), ' ') + digits;
    if (out != pattern.substr(0, at) + value + pattern.substr(at + width))
        fail("digit field", pattern, digits);
}

// Text for a pattern or an item: mostly the characters that make fields.
std::string patternText(FuzzedDataProvider& in) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, 100);
    std::string s;
    // Stops when the input runs out: an empty provider hands out zeros, and each zero would become
    // one more backslash.
    for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
        // Three byte values in four become a field character. The rest keep their value, but only
        // those with both low bits set get there, so LF (10) turns into # and CR (13) into a
        // space, and a pattern never holds a line end.
        switch (b % 4) {
        case 0: s.push_back('\\'); break;
        case 1: s.push_back(' '); break;
        case 2: s.push_back('#'); break;
        default: s.push_back(static_cast<char>(b)); break;
        }
    }
    return s;
}

// The console under test with its screen and printer, and the picture that checkScreen compares
// against. It is made afresh for each input, so nothing carries over from one to the next.
struct Frame {
    furlo::testing::Rig rig;
    Screen outside;  // what rows outside the question area showed when it was set
};

void checkScreen(const Frame& frame, const char* op) {
    const Screen& s = frame.rig.screen();
    for (int r = 1; r <= Screen::kRows; ++r) {
        // Rows 5 to 19 are the question area, where operations may write what they like.
        if (r >= 5 && r <= 19) continue;
        for (int c = 1; c <= Screen::kCols; ++c)
            if (!(s.at(r, c) == frame.outside.at(r, c))) {
                std::fprintf(stderr, "fields: %s wrote row %d column %d\n", op, r, c);
                std::abort();
            }
    }
    // Column kCols + 1 is allowed, since the cursor may stand just past the end of a full row.
    if (s.row < 5 || s.row > 19 || s.col < 1 || s.col > Screen::kCols + 1) {
        std::fprintf(stderr, "fields: %s left the cursor at row %d column %d\n", op, s.row, s.col);
        std::abort();
    }
}

// Reads all the printer's bytes from the start after every operation. Only CR LF ends a line; a
// lone CR or LF counts as one more byte of it. A finished line may fill all kCols columns, while
// an unfinished one must stay a byte short of that.
void checkPrinter(const Frame& frame, const char* op) {
    const std::string& bytes = frame.rig.printer.bytes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", start);
        // Leaves start at the beginning of the unfinished line, which the test after the loop
        // measures.
        if (end == std::string::npos) break;
        if (end - start > static_cast<std::size_t>(Screen::kCols)) {
            std::fprintf(stderr, "fields: %s printed a line of %zu bytes\n", op, end - start);
            std::abort();
        }
        start = end + 2;
    }
    // The line under way leaves the printer in a column of the paper: at most 79 bytes
    // stand after the last line end (fewer while the printer holds some back).
    if (bytes.size() - start >= static_cast<std::size_t>(Screen::kCols)) {
        std::fprintf(stderr, "fields: %s left the printer past column %d\n", op, Screen::kCols);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Since checkPrinter reads the whole output again after each operation, the cost grows faster
    // than the input, and this bounds it.
    if (size > 4096) return 0;
    FuzzedDataProvider in(data, size);

    const std::string pattern = patternText(in);
    const std::string text = in.ConsumeRandomLengthString(100);
    checkFormatText(pattern, text);
    checkFormatInteger(pattern, in.ConsumeIntegral<std::int16_t>());

    Frame frame;
    furlo::Console& console = frame.rig.console;
    // Something on every row outside the question area, as the strips are.
    console.releaseQuestionArea();
    console.setColors(11, 0);
    // Every row's text has a letter of its own, beginning with B, so a row outside the area that
    // shows another row's text differs from the picture as well.
    for (int r = 1; r <= Screen::kRows; ++r)
        console.printText(std::string(Screen::kCols, static_cast<char>('A' + r)));
    console.setQuestionArea();
    console.setColors(furlo::kDialogueForeground, furlo::kDialogueBackground);
    console.clearQuestionArea();
    // A copy, so later printing does not change it. It has to come after the area is set and
    // cleared, because from here on any difference outside the area is a failure.
    frame.outside = console.screen();

    while (in.remaining_bytes() > 0) {
        const std::uint8_t op = in.ConsumeIntegral<std::uint8_t>();
        // The top bit picks the target and the low three bits the operation, so 0x01 prints text
        // on the screen and 0x81 on the printer. Operations 6 and 7 take no target and ignore the
        // bit.
        const OutputTarget target = (op & 0x80) ? OutputTarget::Printer : OutputTarget::Screen;
        const char* name = "";
        switch (op % 8) {
        case 0:
            name = "moveToColumn";
            // Any int can come here, negative and huge ones too, and the cursor must still end up
            // inside the area.
            console.moveToColumn(target, in.ConsumeIntegral<int>());
            break;
        case 1:
            name = "printText";
            console.printText(target, in.ConsumeRandomLengthString(200));
            break;
        case 2:
            name = "printInteger";
            console.printInteger(target, in.ConsumeIntegral<std::int16_t>());
            break;
        case 3:
            name = "endLine";
            console.endLine(target);
            break;
        case 4: {
            name = "printFormatted (text)";
            // Drawn in a statement of its own because C++ does not fix the order in which
            // arguments are evaluated; drawn inside the call, the same input could give other
            // patterns and texts under another compiler.
            const std::string p = patternText(in);
            console.printFormatted(target, p, in.ConsumeRandomLengthString(100));
            break;
        }
        case 5: {
            name = "printFormatted (integer)";
            const std::string p = patternText(in);
            console.printFormatted(target, p, in.ConsumeIntegral<std::int16_t>());
            break;
        }
        case 6:
            name = "clearQuestionArea";
            console.clearQuestionArea();
            break;
        default:
            name = "endPrintJob";
            console.endPrintJob();
            break;
        }
        // Both checks run whatever the target was, so printer output that disturbs the screen is
        // caught too, and the name tells which operation did it.
        checkScreen(frame, name);
        checkPrinter(frame, name);
    }
    return 0;
}
