// Output that is written whole or not at all: made in a file of its own
// in the folder of its destination, which takes its name only once it is
// complete, so that a full disk, a fault or a kill leaves the old file (or
// none) and never half of a new one.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace furlo {

// Fills the file named by its argument (a file already made, empty); the
// reason it could not, or empty.
using FileFiller = std::function<std::string(const std::string& path)>;

// Makes `destination` with `fill`. An existing regular file (or the file a
// link names) is replaced and keeps its permissions; a link that another user
// planted in a sticky folder others may write to is not followed. The reason it failed,
// or empty; on failure nothing is left behind.
std::string makeWholeFile(const std::string& destination, const FileFiller& fill);

// Whether `destination` is, through its links, the file `file` ("-": standard input).
bool sameFile(const std::string& destination, const std::string& file);

// The same for bytes already made.
std::string writeWholeFile(const std::string& destination, std::string_view bytes);

// Makes the output with `fill` in a temporary file and reads it into
// `bytes`, for standard output: a pipe cannot be sought, and the library that
// writes a workbook seeks. `bytes` is left empty unless it was made whole.
std::string makeThenRead(const FileFiller& fill, std::string& bytes);

}  // namespace furlo
