/*
 * Writes a reference to a data file as one line of text and reads such a line back. The writer
 * puts the shell-quoted path first, then the size and the digest; the reader works from the right
 * end, because a quoted path may hold spaces while the two numbers cannot, and then undoes the
 * quoting. Reading is strict: text that does not parse in full gives nothing, not a partly filled
 * reference.
 */
#include "journal/card_header.h"

#include <charconv>
#include <cstdio>

#include "journal/shell_word.h"

namespace furlo {

std::string pastPerformancesLine(const PastPerformancesRef& ref) {
    // Sixteen hex digits and the terminating zero. The padding keeps the width fixed, which the
    // reader insists on: 0x2a becomes fourteen zeros and then "2a".
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(ref.digest));
    return "\t" + std::string(kPastPerformancesQuestion) + shellWord(ref.path) + " " +
           std::to_string(ref.size) + " " + digest + "\n";
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The $'...' escape after a backslash at `i`; moves past it.
std::optional<char> escaped(std::string_view text, std::size_t& i) {
    if (i >= text.size()) return std::nullopt;
    const char c = text[i++];
    switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 't': return '\t';
    case 'n': return '\n';
    case 'v': return '\v';
    case 'f': return '\f';
    case 'r': return '\r';
    case 'E': return '\x1b';
    case '\\': return '\\';
    case '\'': return '\'';
    case 'x': {
        int value = 0;
        int digits = 0;
        // Takes two digits at most, so \x414 gives 'A' and leaves the last '4' as a plain
        // character.
        while (digits < 2 && i < text.size() && hexValue(text[i]) >= 0) {
            value = value * 16 + hexValue(text[i++]);
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return static_cast<char>(value);
    }
    // An escape outside this set, an octal one for instance, refuses the whole word instead of
    // passing through unchanged.
    default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> unquotedShellWord(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string word;
    // Pieces in different quoting join into one word, as in the shell: a'b c'\'d gives ab c'd.
    // Each branch leaves `i` just past the piece it took.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '$' && i + 1 < text.size() && text[i + 1] == '\'') {
            for (i += 2;;) {
                if (i >= text.size()) return std::nullopt;
                const char d = text[i++];
                if (d == '\'') break;
                if (d != '\\') {
                    word += d;
                    continue;
                }
                const std::optional<char> e = escaped(text, i);
                if (!e) return std::nullopt;
                word += *e;
            }
        } else if (c == '\'') {
            // A backslash means nothing between plain single quotes, so the next quote closes the
            // piece.
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            word.append(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) return std::nullopt;
            word += text[i + 1];
            i += 2;
        } else if (c == ' ' || c == '\t' || c == '"' || c == '\n') {
            // Outside quotes a blank or a newline would end the word, and a double quote would
            // begin a quoting that is not read here.
            return std::nullopt;
        } else {
            word += c;
            ++i;
        }
    }
    return word;
}

std::optional<PastPerformancesRef> readPastPerformances(std::string_view question) {
    if (!question.starts_with(kPastPerformancesQuestion)) return std::nullopt;
    question.remove_prefix(kPastPerformancesQuestion.size());
    const std::size_t digestAt = question.rfind(' ');
    // At 0 the `digestAt - 1` below would wrap round and search from the end again.
    if (digestAt == std::string_view::npos || digestAt == 0) return std::nullopt;
    const std::size_t sizeAt = question.rfind(' ', digestAt - 1);
    if (sizeAt == std::string_view::npos) return std::nullopt;
    PastPerformancesRef ref;
    const std::string_view size = question.substr(sizeAt + 1, digestAt - sizeAt - 1);
    const std::string_view digest = question.substr(digestAt + 1);
    if (digest.size() != 16) return std::nullopt;
    const auto sized = std::from_chars(size.data(), size.data() + size.size(), ref.size);
    const auto digested =
        std::from_chars(digest.data(), digest.data() + digest.size(), ref.digest, 16);
    // from_chars stops at the first character it cannot use without calling that an error, so
    // "12x" would pass as 12 if the end pointers were not compared.
    if (size.empty() || sized.ec != std::errc{} || sized.ptr != size.data() + size.size() ||
        digested.ec != std::errc{} || digested.ptr != digest.data() + digest.size())
        return std::nullopt;
    std::optional<std::string> path = unquotedShellWord(question.substr(0, sizeAt));
    // A relative path would name a different file from another working directory.
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    ref.path = std::move(*path);
    return ref;
}

}  // namespace furlo
