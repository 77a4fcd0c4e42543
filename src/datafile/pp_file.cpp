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
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string withCommas(std::uint64_t n) {
    std::string digits = std::to_string(n);
    for (std::size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string latin1ToCp437(std::string_view text) {
    const auto& table = latin1Table();
    std::string out(text);
    for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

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
    records.reserve(bytes.size() / 4096 + 1);
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t pos = 0;
    int line = 0;
    while (pos < size) {
        ++line;
        const std::size_t start = pos;
        int fields = 1;
        bool inQuotes = false;
        bool afterQuote = false;  // a quoted field has just closed
        bool fieldBegun = false;  // the field holds something before a quote
        int quoteField = 0;
        while (pos < size) {
            const char c = data[pos];
            if (c == '\0') {
                read.refusal = refusalAt(path, line,
                                         "a NUL byte: not a text file");
                return read;
            }
            if (inQuotes) {
                if (c == '"') {
                    if (pos + 1 < size && data[pos + 1] == '"') {
                        ++pos;  // a doubled quote stands for one
                    } else {
                        inQuotes = false;
                        afterQuote = true;
                    }
                } else if (c == '\n') {
                    break;
                }
                ++pos;
                continue;
            }
            if (c == ',') {
                ++fields;
                afterQuote = false;
                fieldBegun = false;
            } else if (c == '\n') {
                break;
            } else if (c == '"') {
                if (afterQuote || fieldBegun) {
                    read.refusal = refusalAt(path, line, "field " + withCommas(
                        static_cast<std::uint64_t>(fields)) + ": a quote inside unquoted text");
                    return read;
                }
                inQuotes = true;
                quoteField = fields;
            } else if (afterQuote && !(c == '\r' && pos + 1 < size && data[pos + 1] == '\n') &&
                       c != ' ') {
                read.refusal = refusalAt(path, line, "field " + withCommas(
                    static_cast<std::uint64_t>(fields)) + ": text after its closing quote");
                return read;
            } else if (c != ' ') {
                fieldBegun = true;
            }
            ++pos;
        }
        if (inQuotes) {
            read.refusal = refusalAt(path, line, "the quote that opens field " +
                                                     withCommas(static_cast<std::uint64_t>(
                                                         quoteField)) +
                                                     " is not closed on its line");
            return read;
        }
        std::size_t end = pos;
        if (end > start && data[end - 1] == '\r') --end;
        if (fields != kFieldCount) {
            read.refusal = refusalAt(
                path, line,
                withCommas(static_cast<std::uint64_t>(fields)) +
                    (fields == 1 ? " field" : " fields") + "; a past-performance record has " +
                    withCommas(kFieldCount));
            return read;
        }
        records.push_back(RecordSpan{start, end - start, line});
        if (pos < size) ++pos;  // the line end
    }
    read.file = PpFile{std::move(path), size, fnv1a64(bytes), std::move(bytes),
                       std::move(records)};
    return read;
}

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
        read.refusal = refusal(path, withCommas(size) +
                                         " bytes; a past-performance file is at most 64 MiB");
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
        if (got == bytes.size()) {
            if (bytes.size() > kSizeLimit) break;
            bytes.resize(bytes.size() + 65536);  // the file grew since it was looked at
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            read.refusal = refusal(path, std::strerror(error));
            return read;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(got);
    return checkPpBytes(path, std::move(bytes));
}

HorseRecord horseRecord(const PpFile& file, std::size_t index) {
    HorseRecord record;
    const RecordSpan& span = file.records.at(index);
    record.line = span.line;
    record.fields.reserve(kFieldCount);
    const std::string_view text(file.bytes.data() + span.offset, span.length);
    std::string field;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            record.fields.push_back(latin1ToCp437(field));
            field.clear();
        } else {
            field += c;
        }
    }
    record.fields.push_back(latin1ToCp437(field));
    return record;
}

}  // namespace furlo::datafile
