// furlo_datafile_bench: reading and checking a past-performance file, a day's
// (about 100 records, 600 KB) and one just under the 64 MiB limit, beside
// Python's csv module reading the same bytes, as a ratio in one run.
// Usage: furlo_datafile_bench
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "datafile/pp_file.h"
#include "datafile/pp_proposer.h"

namespace {

namespace fs = std::filesystem;
using furlo::datafile::kFieldCount;

// A record of the seller's shape: quoted text here and there, numbers with
// leading blanks, many fields empty; about 6 KB.
std::string record(unsigned seed) {
    // The seed alone decides the text, so each run of the benchmark reads the same bytes. The
    // generator relies on unsigned arithmetic wrapping around. No line end is added here; fileOf
    // does that.
    std::string line;
    unsigned x = seed * 2654435761u + 1;
    for (int f = 1; f <= kFieldCount; ++f) {
        x = x * 1103515245u + 12345u;
        // Taken from bit 16 upwards, because the low bits of such a generator repeat after short
        // cycles. Of the ten kinds three leave the field empty, one is quoted text, three are
        // whole numbers and three are decimals.
        const unsigned kind = (x >> 16) % 10;
        // The comma comes before the test for an empty field, so a record has kFieldCount - 1
        // commas whatever the mix.
        if (f > 1) line += ',';
        if (kind < 3) continue;  // empty
        if (kind < 4) {
            // The comma inside the quotes makes a reader honour quoting; splitting at each comma
            // would give too many fields.
            line += "\"TEXT, OF " + std::to_string(x % 97) + "\"";
        } else if (kind < 7) {
            line += std::to_string(x % 1000);
        } else {
            // 10 + x % 90 lies between 10 and 99, so there are two digits after the point.
            line += " " + std::to_string(x % 100) + "." + std::to_string(10 + x % 90);
        }
    }
    return line;
}

std::string fileOf(std::size_t limit, std::size_t records) {
    std::string bytes;
    for (unsigned r = 0; r < records; ++r) {
        const std::string line = record(r) + "\n";
        // The line end is counted too, and a record that does not fit is left out whole: with a
        // limit of 10 and lines of 4 bytes, two are kept, since 8 + 4 is over 10.
        if (bytes.size() + line.size() > limit) break;
        bytes += line;
    }
    return bytes;
}

double secondsOf(const std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The best of `runs` reads and checks of the file, in seconds.
double ourRead(const std::string& path, int runs) {
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const furlo::datafile::PpRead read = furlo::datafile::readPpFile(path);
        // Taken before the result is tested and before it is destroyed, so neither is in the time.
        const double seconds = secondsOf(std::chrono::steady_clock::now() - start);
        // A refused file ends the benchmark, since an early refusal would otherwise pass for a
        // fast read.
        if (!read.file) throw std::runtime_error(read.refusal);
        best = std::min(best, seconds);
    }
    return best;
}

// The best of `runs` reads by Python's csv module, timed inside Python.
double pythonRead(const std::string& path, int runs) {
    // The clock starts inside the script, which leaves the interpreter's start out of the
    // comparison. Latin-1 gives every byte a character, so decoding cannot fail. The field count
    // is written out here and must agree with kFieldCount, or the script ends with an error.
    const std::string script =
        "import csv, sys, time\n"
        "best = 1e9\n"
        "for _ in range(int(sys.argv[2])):\n"
        "    start = time.perf_counter()\n"
        "    with open(sys.argv[1], newline='', encoding='latin-1') as f:\n"
        "        for row in csv.reader(f):\n"
        "            if len(row) != 1435: raise SystemExit('bad record')\n"
        "    best = min(best, time.perf_counter() - start)\n"
        "print(best)\n";
    int pipes[2];
    if (pipe(pipes) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child == 0) {
        // The script's print goes to descriptor 1, which is now the pipe; the two original
        // descriptors are then no longer needed.
        dup2(pipes[1], 1);
        close(pipes[0]);
        close(pipes[1]);
        execlp("python3", "python3", "-c", script.c_str(), path.c_str(),
               std::to_string(runs).c_str(), static_cast<char*>(nullptr));
        // Reached only if python3 could not be started. _exit skips the parent's exit handlers and
        // buffered output, which the child holds copies of.
        _exit(127);
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // output.
    close(pipes[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipes[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The output is tested for being empty as well, because std::stod throws on text without a
    // number.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
        throw std::runtime_error("python3's csv module did not read the file");
    return std::stod(out);
}

// The best of `runs` indexings of the file's races and horses for proposals.
double proposerIndex(const std::string& path, int runs) {
    furlo::datafile::PpRead read = furlo::datafile::readPpFile(path);
    if (!read.file) throw std::runtime_error(read.refusal);
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        // The constructor is handed the file by std::move, so each run needs a fresh copy, made
        // before the clock starts.
        furlo::datafile::PpFile copy = *read.file;
        const auto start = std::chrono::steady_clock::now();
        const furlo::datafile::PpProposer proposer(std::move(copy));
        best = std::min(best, secondsOf(std::chrono::steady_clock::now() - start));
    }
    return best;
}

// The best of `runs` digests of the bytes alone, in seconds: FNV-1a is one
// chain of multiplications, the floor under the read.
double digestOnly(const std::string& path, int runs) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double best = 1e9;
    // Writing to a volatile keeps the compiler from dropping digests whose value nobody uses.
    volatile std::uint64_t sink = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        sink = sink + furlo::datafile::fnv1a64(bytes);
        best = std::min(best, secondsOf(std::chrono::steady_clock::now() - start));
    }
    return best;
}

void measure(const char* what, const std::string& path, int runs) {
    const auto size = fs::file_size(path);
    const double ours = ourRead(path, runs);
    const double digest = digestOnly(path, runs);
    const double index = proposerIndex(path, runs);
    const double python = pythonRead(path, runs);
    std::printf(
        "%s, %s bytes:\n  read and checked %.2f ms (the digest alone %.2f ms); "
        "python's csv %.2f ms; python / ours %.1f\n  then indexed for proposals "
        "%.2f ms\n",
        what, furlo::datafile::withCommas(size).c_str(), ours * 1e3, digest * 1e3, python * 1e3,
        python / ours, index * 1e3);
}

}  // namespace

int main() {
    try {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
        // X's.
        char folder[] = "/tmp/furlo_datafile_bench_XXXXXX";
        if (mkdtemp(folder) == nullptr) throw std::runtime_error("cannot make a folder");
        const fs::path dir = folder;
        const std::string day = (dir / "DAY0821.DRF").string();
        const std::string big = (dir / "BIG0821.DRF").string();
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is measured.
        std::ofstream(day, std::ios::binary) << fileOf(furlo::datafile::kSizeLimit, 100);
        // The record count is only a ceiling: at about 6 KB each, some 11,000 records reach the
        // size limit first.
        std::ofstream(big, std::ios::binary) << fileOf(furlo::datafile::kSizeLimit - 1, 1'000'000);
        std::printf("past-performance file (best of the runs; python's time is inside python)\n");
        measure("a day's file (100 records)", day, 20);
        measure("just under 64 MiB", big, 3);
        fs::remove_all(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "furlo_datafile_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
