/*
 * Loads a past-performance file, checks its form and hands out its fields. readPpFile gets the
 * bytes and passes them to checkPpBytes, which yields either a one-line refusal or a PpFile
 * holding the bytes and one span per record. recordField and horseRecord cut fields from those
 * spans on demand and rely on that check for closed quotes. Text stays Latin-1 in the file and
 * becomes code page 437 only as fields are handed out.
 */
#include "datafile/pp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "console/cp437.h"

namespace furlo::datafile {

namespace {

std::string refusal(std::string_view path, std::string_view what) {
    std::string line = "furlomatic: ";
    line += path;
    line += ": ";
    line += what;
    return line;
}

std::string refusalAt(std::string_view path, int line, std::string_view what) {
    return refusal(std::string(path) + ":" + std::to_string(line), what);
}

// Built once, on first use. A Latin-1 byte equals its Unicode code point, so it can be looked up
// directly; one without a code page 437 counterpart becomes '?'. Each byte maps to one byte, so
// text keeps its length.
const std::array<unsigned char, 256>& latin1Table() {
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            if (b < 128) {
                t[byte] = byte;
                continue;
            }
            const std::optional<unsigned char> pc = unicodeToCp437(static_cast<char32_t>(b));
            t[byte] = pc ? *pc : static_cast<unsigned char>('?');
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        // The cast keeps bytes above 127 from being sign-extended into the hash's upper bits.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string withCommas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    // i counts the digits left of the last comma, so insertions do not disturb it: 1234567 becomes
    // 1234,567, then 1,234,567.
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string latin1ToCp437(std::string_view text) {
    const auto& table = latin1Table();
    std::string out(text);
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

// Checks the whole file in one pass and stops at the first fault, leaving only the refusal set.
// Path and bytes are taken by value so that an accepted file can keep them without another copy.
PpRead checkPpBytes(std::string path, std::string bytes) {
    PpRead read;
    if (bytes.empty()) {
        read.refusal = refusal(path, "empty; a past-performance file has one record a line");
        return read;
    }
    if (bytes.size() > kSizeLimit) {
        read.refusal = refusal(path, withCommas(bytes.size()) +
                                         " bytes; a past-performance file is at most 64 MiB");
        return read;
    }
    std::vector<RecordSpan> records;
    // The divisor only guesses how much to reserve; more records still fit.
    records.reserve(bytes.size() / 4096 + 1);
    // The bytes that end a run of plain text, outside quotes and in them.
    static const auto plainEnds = [] {
        std::array<bool, 256> ends{};
        for (const char c : {',', '\n', '"', '\0'}) ends[static_cast<unsigned char>(c)] = true;
        return ends;
    }();
    // The comma is absent here because inside quotes it is text.
    static const auto quotedEnds = [] {
        std::array<bool, 256> ends{};
        for (const char c : {'\n', '"', '\0'}) ends[static_cast<unsigned char>(c)] = true;
        return ends;
    }();
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    const auto fieldRefusal = [&](int line, int field, std::string_view what) {
        return refusalAt(path, line,
                         "field " + withCommas(static_cast<std::uint64_t>(field)) + ": " +
                             std::string(what));
    };
    std::size_t pos = 0;
    int line = 0;
    // Blank lines at the end (an editor's last line end, doubled) hold no record.
    std::size_t content = size;
    while (content > 0 && (data[content - 1] == '\n' || data[content - 1] == '\r')) --content;
    // content decides whether another record starts, but scanning runs to size, so the last record
    // still meets its own line end. A blank line between records counts as a record of one field
    // and is refused by the field count.
    while (pos < content) {
        ++line;
        const std::size_t start = pos;
        std::size_t fieldStart = pos;
        int fields = 1;
        for (;;) {
            while (pos < size && !plainEnds[byte(pos)]) ++pos;
            if (pos == size || data[pos] == '\n') break;
            if (data[pos] == '\0') {
                read.refusal = refusalAt(path, line, "a NUL byte: not a text file");
                return read;
            }
            if (data[pos] == ',') {
                ++fields;
                fieldStart = ++pos;
                continue;
            }
            // A quote: only blanks may stand before it in its field.
            for (std::size_t i = fieldStart; i < pos; ++i) {
                if (data[i] != ' ') {
                    read.refusal = fieldRefusal(line, fields, "a quote inside unquoted text");
                    return read;
                }
            }
            ++pos;
            for (;;) {
                while (pos < size && !quotedEnds[byte(pos)]) ++pos;
                if (pos < size && data[pos] == '"' && pos + 1 < size && data[pos + 1] == '"') {
                    pos += 2;  // a doubled quote stands for one
                    continue;
                }
                break;
            }
            if (pos < size && data[pos] == '\0') {
                read.refusal = refusalAt(path, line, "a NUL byte: not a text file");
                return read;
            }
            // The inner loop also stops at a line end or the end of the data, so this must be
            // ruled out before stepping over a closing quote.
            if (pos == size || data[pos] == '\n') {
                read.refusal = refusalAt(path, line,
                                         "the quote that opens field " +
                                             withCommas(static_cast<std::uint64_t>(fields)) +
                                             " is not closed on its line");
                return read;
            }
            ++pos;  // the closing quote; blanks may follow it, then the field ends
            while (pos < size && data[pos] == ' ') ++pos;
            // Steps over the CR of a CRLF line end after a quoted last field; a CR without LF
            // counts as text after the quote.
            if (pos + 1 < size && data[pos] == '\r' && data[pos + 1] == '\n') ++pos;
            if (pos < size && data[pos] != ',' && data[pos] != '\n') {
                if (data[pos] == '\0') {
                    read.refusal = refusalAt(path, line, "a NUL byte: not a text file");
                    return read;
                }
                read.refusal = fieldRefusal(line, fields, "text after its closing quote");
                return read;
            }
            // pos now stands on a comma, a line end or the end of the data, which the outer loop
            // handles as it does after plain text.
            fieldStart = pos;
        }
        std::size_t end = pos;
        // Without this the record's last field would carry the CR.
        if (end > start && data[end - 1] == '\r') --end;
        if (fields != kFieldCount) {
            read.refusal =
                refusalAt(path, line,
                          withCommas(static_cast<std::uint64_t>(fields)) +
                              (fields == 1 ? " field" : " fields") +
                              "; a past-performance record has " + withCommas(kFieldCount));
            return read;
        }
        // Spans hold offsets, not pointers, so they stay valid when bytes is moved into the
        // PpFile.
        records.push_back(RecordSpan{start, end - start, line});
        if (pos < size) ++pos;  // the line end
    }
    // Reached when the file holds nothing but line ends.
    if (records.empty()) {
        read.refusal = refusal(path, "empty; a past-performance file has one record a line");
        return read;
    }
    // Braced initializers run left to right, so the hash is taken before bytes is moved away. It
    // covers the whole file, trailing blank lines included.
    read.file = PpFile{std::move(path), size, fnv1a64(bytes), std::move(bytes), std::move(records)};
    return read;
}

// Looks at the file's kind and size before opening it for reading: opening a pipe could wait for a
// writer.
PpRead readPpFile(const std::string& path) {
    PpRead read;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        read.refusal = refusal(path, std::strerror(errno));
        return read;
    }
    if (S_ISDIR(st.st_mode)) {
        read.refusal = refusal(path, "a folder, not a past-performance file");
        return read;
    }
    if (!S_ISREG(st.st_mode)) {
        const bool terminal = [&] {
            if (!S_ISCHR(st.st_mode)) return false;
            // This open only chooses the wording of the refusal. O_NOCTTY keeps the terminal from
            // becoming the controlling one, and O_NONBLOCK keeps the open from waiting on the
            // device.
            const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) return false;
            const bool tty = isatty(fd) != 0;
            close(fd);
            return tty;
        }();
        read.refusal = refusal(path, terminal ? "a terminal, not a past-performance file"
                                              : "not a plain file, so not a past-performance file");
        return read;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kSizeLimit) {
        read.refusal =
            refusal(path, withCommas(size) + " bytes; a past-performance file is at most 64 MiB");
        return read;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.refusal = refusal(path, std::strerror(errno));
        return read;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::size_t got = 0;
    for (;;) {
        // A full buffer must grow before the next read, since asking for 0 bytes returns 0 and
        // would look like the end. A file of 1,000 bytes is read, the buffer grows to 66,536, and
        // the next read returns 0.
        if (got == bytes.size()) {
            // Past the limit reading stops, and checkPpBytes refuses the file by its size.
            if (bytes.size() > kSizeLimit) break;
            bytes.resize(bytes.size() + 65536);  // the file grew since it was looked at
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            close(fd);
            read.refusal = refusal(path, std::strerror(error));
            return read;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // Cuts off the unused zero bytes, which checkPpBytes would otherwise refuse as NULs.
    bytes.resize(got);
    return checkPpBytes(path, std::move(bytes));
}

namespace {

// Calls `take(field)` with each field of the record in turn, unquoted, until it returns false.
template <class Take>
void splitRecord(std::string_view text, Take take) {
    // Blanks outside the quotes stay in the value; only the quotes themselves are dropped.
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                // Two quotes inside a quoted field give one, so "a""b" yields a"b.
                field += '"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            if (!take(latin1ToCp437(field))) return;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it, so it is delivered here; an empty record gives one
    // empty field.
    take(latin1ToCp437(field));
}

std::string_view recordText(const PpFile& file, std::size_t index) {
    // at() throws std::out_of_range for a bad index. The view points into file.bytes, so the
    // PpFile must outlive it.
    const RecordSpan& span = file.records.at(index);
    return std::string_view(file.bytes.data() + span.offset, span.length);
}

}  // namespace

std::string recordField(const PpFile& file, std::size_t index, int number) {
    // The fields before the one wanted are only skipped: a record's first
    // fields are found without splitting the 1,435.
    std::string_view text = recordText(file, index);
    // Fields count from 1. For field 3 of a,"b,c",d the comma inside quotes is passed over and i
    // ends on d. A number past the last field gives an empty string.
    bool inQuotes = false;
    int field = 1;
    std::size_t i = 0;
    for (; i < text.size() && field < number; ++i) {
        // A doubled quote flips this twice, so it needs no case of its own.
        if (text[i] == '"') inQuotes = !inQuotes;
        if (text[i] == ',' && !inQuotes) ++field;
    }
    if (field < number) return {};
    std::string found;
    // i is at the start of a field, outside quotes, so splitting can begin there; returning false
    // stops after that one field.
    splitRecord(text.substr(i), [&](std::string value) {
        found = std::move(value);
        return false;
    });
    return found;
}

// Splits the whole record, so field number n is at fields[n - 1].
HorseRecord horseRecord(const PpFile& file, std::size_t index) {
    HorseRecord record;
    record.line = file.records.at(index).line;
    record.fields.reserve(kFieldCount);
    splitRecord(recordText(file, index), [&](std::string value) {
        record.fields.push_back(std::move(value));
        return true;
    });
    return record;
}

}  // namespace furlo::datafile
