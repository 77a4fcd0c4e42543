// The past-performance data file: one record a line, 1,435 comma-separated
// fields each, every race of the day. Read whole and checked before the screen
// opens; a record's fields are taken out only when they are wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace furlo::datafile {

inline constexpr int kFieldCount = 1435;
inline constexpr std::uint64_t kSizeLimit = 64ull * 1024 * 1024;

// Where one record stands in the file's bytes (its line end excluded).
struct RecordSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    int line = 0;
};

struct PpFile {
    std::string path;  // as the user named it
    std::uint64_t size = 0;
    std::uint64_t digest = 0;  // FNV-1a, 64 bits, of the bytes
    std::string bytes;
    std::vector<RecordSpan> records;
};

// One record's fields, unquoted, in code page 437. Field numbers count from 1.
struct HorseRecord {
    std::vector<std::string> fields;
    int line = 0;

    std::string_view field(int number) const {
        if (number < 1 || static_cast<std::size_t>(number) > fields.size()) return {};
        return fields[static_cast<std::size_t>(number) - 1];
    }
};

// The file read and checked, or the one line that refuses it
// ("furlomatic: PEN0821.DRF:12: 1,434 fields; a past-performance record has 1,435").
struct PpRead {
    std::optional<PpFile> file;
    std::string refusal;
};

PpRead readPpFile(const std::string& path);
// The same checks on bytes already read (`path` only names them).
PpRead checkPpBytes(std::string path, std::string bytes);

HorseRecord horseRecord(const PpFile& file, std::size_t index);
// One field of a record, as horseRecord gives it, without splitting the rest.
std::string recordField(const PpFile& file, std::size_t index, int number);

std::uint64_t fnv1a64(std::string_view bytes);
// 1435 as "1,435".
std::string withCommas(std::uint64_t n);
// Latin-1 text in code page 437; a character the code page lacks becomes '?'.
std::string latin1ToCp437(std::string_view text);

}  // namespace furlo::datafile
