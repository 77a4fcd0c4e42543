// Fuzz target: the answers-file parser, which reads journals and files of
// answers that anyone may have written or damaged. A file it takes must come
// back the same when written out again; a file it refuses must be refused at
// its first bad line, with a message of plain ASCII; line ends and a byte
// order mark change nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/answers.h"
#include "console/cp437.h"
#include "journal/answers_file.h"

namespace {

using furlo::ParsedAnswers;

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "answers_file: %s for %zu bytes:", what, text.size());
    for (const char c : text.substr(0, 96))
        std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
    std::fprintf(stderr, "\n");
    std::abort();
}

void check(bool ok, const char* what, std::string_view text) {
    if (!ok) fail(what, text);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool same(const ParsedAnswers& a, const ParsedAnswers& b) {
    return a.lines == b.lines && a.questions == b.questions && a.badLine == b.badLine &&
           a.problem == b.problem && a.header == b.header && a.headerLines == b.headerLines;
}

// Strict UTF-8 with no control character (C0, DEL, C1), worked out here on its own.
bool cleanUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
        const unsigned char lead = b(0);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) return false;
            ++i;
            continue;
        }
        std::size_t n = 0;
        char32_t c = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            n = 1, c = lead & 0x1Fu;
        else if (lead >= 0xE0 && lead <= 0xEF)
            n = 2, c = lead & 0x0Fu;
        else if (lead >= 0xF0 && lead <= 0xF4)
            n = 3, c = lead & 0x07u;
        else
            return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((b(k) & 0xC0) != 0x80) return false;
            c = (c << 6) | (b(k) & 0x3Fu);
        }
        const char32_t least = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x80 && c < 0xA0) return false;
        i += n + 1;
    }
    return true;
}

// The file's lines as the parser must cut them: at each LF, the last one
// only when something follows the last LF.
std::size_t lineCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) count += c == '\n';
    if (!text.empty() && text.back() != '\n') ++count;
    return count;
}

// Where line `number` (1-based) starts.
std::size_t lineStart(std::string_view text, int number) {
    std::size_t at = 0;
    for (int n = 1; n < number; ++n) at = text.find('\n', at) + 1;
    return at;
}

void checkTaken(const ParsedAnswers& parsed, std::string_view text, std::string_view body) {
    check(parsed.problem.empty(), "a problem without its line", text);
    // A first line naming a data file is no entry, and only a first line can be one.
    check(parsed.headerLines == (parsed.header.empty() ? 0 : 1), "a header without its line", text);
    check(parsed.lines.size() + static_cast<std::size_t>(parsed.headerLines) == lineCount(body),
          "not one entry a line", text);
    check(parsed.questions.size() == parsed.lines.size(), "entries and questions differ", text);
    std::string written;
    if (parsed.headerLines == 1) written = '\t' + parsed.header + '\n';
    std::string answersOnly;
    for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
        const std::string& answer = parsed.lines[i];
        check(answer.size() <= furlo::kMaxAnswerLength, "an answer too long to type", text);
        for (const char c : answer)
            check(static_cast<unsigned char>(c) >= 0x20, "a control in an answer", text);
        check(cleanUtf8(parsed.questions[i]), "a question not clean UTF-8", text);
        written += furlo::cp437ToUtf8(answer);
        if (!parsed.questions[i].empty()) written += '\t' + parsed.questions[i];
        written += '\n';
        answersOnly += furlo::answersLine(answer);
    }
    check(same(furlo::parseAnswers(written), parsed), "written out again it reads otherwise", text);
    const ParsedAnswers plain = furlo::parseAnswers(answersOnly);
    check(plain.badLine == 0 && plain.lines == parsed.lines && plain.headerLines == 0,
          "the journal's own lines read otherwise", text);
}

void checkRefused(const ParsedAnswers& parsed, std::string_view text, std::string_view body) {
    check(parsed.lines.empty() && parsed.questions.empty(), "a refused file keeps entries", text);
    check(parsed.badLine >= 1 && static_cast<std::size_t>(parsed.badLine) <= lineCount(body),
          "the bad line is not a line of the file", text);
    check(!parsed.problem.empty(), "refused without a word", text);
    for (const char c : parsed.problem)
        check(c >= 0x20 && c < 0x7F, "a message that is not plain ASCII", text);
    // The lines before it are fine, and it is bad wherever it stands.
    const std::size_t start = lineStart(body, parsed.badLine);
    const ParsedAnswers before = furlo::parseAnswers(body.substr(0, start));
    check(before.badLine == 0 &&
              before.lines.size() + static_cast<std::size_t>(before.headerLines) ==
                  static_cast<std::size_t>(parsed.badLine - 1),
          "refused after the first bad line", text);
    const std::size_t end = body.find('\n', start);
    const std::string alone =
        "x\n" + std::string(body.substr(start, end == std::string_view::npos ? end : end - start));
    const ParsedAnswers second = furlo::parseAnswers(alone);
    check(second.badLine == 2 && second.problem == parsed.problem,
          "the bad line is not bad on its own", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedAnswers parsed = furlo::parseAnswers(text);
    const bool marked = text.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    const std::string_view body = marked ? text.substr(kByteOrderMark.size()) : text;
    if (parsed.badLine == 0)
        checkTaken(parsed, text, body);
    else
        checkRefused(parsed, text, body);

    // CR LF where the file has LF alone reads the same.
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    check(same(furlo::parseAnswers(crlf), parsed), "CR LF reads otherwise than LF", text);
    if (!marked) {
        const std::string withMark = std::string(kByteOrderMark) + std::string(text);
        check(same(furlo::parseAnswers(withMark), parsed), "a byte order mark changes it", text);
    }
    return 0;
}
