/*
 * Turns the bytes of an answers file into checked entries, and one entry back into a line.
 * readAnswersFile opens and vets the source, readAnswers collects all its bytes, and parseAnswers
 * splits them into lines, checking each answer and question as it goes. Nothing is parsed until
 * the input has ended, and one bad line rejects the whole text. Answers change encoding on the way
 * in and out, while questions are checked but kept as they were read.
 */
#include "journal/answers_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/cp437.h"
#include "console/utf8.h"
#include "journal/card_header.h"

namespace furlo {

namespace {

// Pads to at least four hex digits, so a tab shows as U+0009; even eight digits fit the buffer
// with room to spare.
std::string codePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string hexByte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// What is wrong with one line, or nothing; the answer goes to `out`.
// Printable ASCII stands for itself in UTF-8 and in code page 437 alike.
bool plainAscii(unsigned char b) { return b >= 0x20 && b < 0x7F; }

// Converts an answer to code page 437 while checking it. On a problem `out` may hold the part
// converted so far, so the caller must not use it.
std::optional<std::string> parseLine(std::string_view line, std::string& out) {
    std::size_t characters = 0;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char at = static_cast<unsigned char>(line[i]);
        if (plainAscii(at)) {
            out.push_back(static_cast<char>(at));
            ++characters;
            ++i;
            continue;
        }
        // The loop has no step of its own: decodeUtf8 moves `i` past the character. That is why
        // `at` was taken beforehand, to name the offending byte.
        const std::optional<char32_t> c = decodeUtf8(line, i);
        if (!c) return "byte " + hexByte(at) + " is not UTF-8";
        if (isControlCharacter(*c)) return "a control character (" + codePoint(*c) + ")";
        // A fraction character becomes the text that typing it would give, which may depend on the
        // character before it. Its length is counted as typed, so one input character can use up
        // several of the answer's places.
        if (const Key fraction = typedKey(*c); fraction.kind == Key::Kind::Fraction) {
            const std::string digits = fractionTyped(fraction, out.empty() ? '\0' : out.back());
            out += digits;
            characters += digits.size();
            continue;
        }
        const std::optional<unsigned char> b = unicodeToCp437(*c);
        if (!b) return codePoint(*c) + " has no PC character";
        // The PC's glyphs for the control codes cannot be typed either.
        if (*b < 0x20) return codePoint(*c) + " cannot be typed in an answer";
        out.push_back(static_cast<char>(*b));
        ++characters;
    }
    // Checked after conversion, since the limit is on characters as stored and not on UTF-8 bytes:
    // an accented letter of two bytes counts once.
    if (characters > kMaxAnswerLength)
        return "a line of " + std::to_string(characters) + " characters; an answer holds at most " +
               std::to_string(kMaxAnswerLength);
    return std::nullopt;
}

// What is wrong with a line's question, or nothing; it goes to `out` as it stands.
std::optional<std::string> checkQuestion(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char at = static_cast<unsigned char>(text[i]);
        if (plainAscii(at)) {
            ++i;
            continue;
        }
        const std::optional<char32_t> c = decodeUtf8(text, i);
        if (!c) return "byte " + hexByte(at) + " of the question is not UTF-8";
        if (isControlCharacter(*c))
            return "a control character (" + codePoint(*c) + ") in the question";
    }
    out = text;
    return std::nullopt;
}

}  // namespace

std::string inQuotes(std::string_view utf8) {
    const std::string_view shown = firstCharacters(utf8, kLongestQuote);
    return "\"" + std::string(shown) + (shown.size() < utf8.size() ? "\u2026\"" : "\"");
}

ParsedAnswers parseAnswers(std::string_view text) {
    ParsedAnswers parsed;
    // Editors that write a byte order mark mean nothing by it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int number = 0;
    // A final line end adds no entry: "a\n" gives one line, "a\n\n" gives two, the second empty.
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a last line end `end` is npos, and npos + 1 would wrap to 0 and never use up the
        // text. `line` stays valid, because this shortens the view and not the bytes beneath it.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first tab ends the answer: an answer never holds one.
        const std::size_t tab = line.find('\t');
        std::string answer;
        // With no tab, `tab` is npos and substr takes the whole line as the answer.
        std::optional<std::string> problem = parseLine(line.substr(0, tab), answer);
        std::string question;
        if (!problem && tab != std::string_view::npos)
            problem = checkQuestion(line.substr(tab + 1), question);
        if (!problem && number == 1 && answer.empty() &&
            question.starts_with(kPastPerformancesQuestion)) {
            parsed.header = std::move(question);
            parsed.headerLines = 1;
            continue;
        }
        if (problem) {
            // All or nothing: entries already accepted are dropped, so a caller cannot play half a
            // file.
            parsed.lines.clear();
            parsed.header.clear();
            parsed.headerLines = 0;
            parsed.questions.clear();
            parsed.badLine = number;
            parsed.problem = std::move(*problem);
            return parsed;
        }
        // Both lists grow together, so an index into one fits the other.
        parsed.lines.push_back(std::move(answer));
        parsed.questions.push_back(std::move(question));
    }
    return parsed;
}

std::string answersLine(std::string_view answer, std::string_view question) {
    std::string line = cp437ToUtf8(answer);
    if (!question.empty()) line += '\t' + cp437ToUtf8(question);
    return line + '\n';
}

ReadAnswers readAnswers(int fd, const std::string& path, const WaitForInput& wait,
                        std::string* bytes) {
    ReadAnswers read;
    std::string text;
    struct stat st {};
    // If this fails the loop below is skipped, and the zeroed `st` is never relied on.
    int err = ::fstat(fd, &st) != 0 ? errno : 0;
    const bool regular = S_ISREG(st.st_mode);
    while (err == 0) {
        // Tested before every read, so the text can pass the limit by at most one buffer before it
        // is refused. A file of exactly the limit is accepted.
        if (text.size() > kLongestAnswersFile) {
            read.error = path + ": too large to be answers";
            return read;
        }
        if (!regular) {
            if (wait) {
                if (!wait(fd)) {
                    read.stopped = true;
                    return read;
                }
            } else {
                pollfd ready{fd, POLLIN, 0};
                // An interrupted poll is no error: the read below is tried anyway, and if that has
                // nothing yet, the loop comes round to wait again.
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR) err = errno;
            }
        }
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR && errno != EAGAIN) {
            err = errno;
        }
    }
    if (err != 0) {
        read.error = path + ": " + std::strerror(err);
        return read;
    }
    ParsedAnswers parsed = parseAnswers(text);
    // Moved only after parsing, which made its own copies. The bytes are handed over even when a
    // line turns out bad, but not after a read error or a stop.
    if (bytes != nullptr) *bytes = std::move(text);
    if (parsed.badLine != 0) {
        read.error = path + ":" + std::to_string(parsed.badLine) + ": " + parsed.problem;
        return read;
    }
    read.lines = std::move(parsed.lines);
    read.questions = std::move(parsed.questions);
    read.header = std::move(parsed.header);
    read.headerLines = parsed.headerLines;
    return read;
}

ReadAnswers readAnswersFile(const std::string& given, const WaitForInput& wait) {
    const bool standardInput = given == "-";
    const std::string path = standardInput ? std::string(kStandardInput) : given;
    // Not blocking in open: a FIFO with no writer yet is waited for as it is
    // read, where the wait can be cut short.
    const int fd = standardInput
                       ? STDIN_FILENO
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    int err = fd < 0 ? errno : 0;
    struct stat st {};
    if (err == 0 && fstat(fd, &st) != 0) err = errno;
    if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
    ReadAnswers read;
    // Asked before anything is read, as a terminal would otherwise leave the program waiting for
    // typed lines.
    if (err == 0 && ::isatty(fd)) {
        read.error = path + ": is a terminal, not a file of answers: give a file (or < FILE)";
    } else if (err != 0) {
        read.error = path + ": " + std::strerror(err);
    } else {
        read = readAnswers(fd, path, wait);
    }
    // Standard input was not opened here, so it is left open for the rest of the program.
    if (fd >= 0 && !standardInput) ::close(fd);
    return read;
}

}  // namespace furlo
