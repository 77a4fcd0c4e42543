// furlo_bench: whole-program measurements. Runs the real furlomatic under a
// pseudo-terminal of 80 x 25, plays a scripted day's card through it while
// watching the screen, and reports output volume, echo latency, CPU time and
// memory, the last beside dialog's on the same terminal; then takes answers
// back on a long card, at the terminal and in memory; then takes the results
// and the list out of kept cards. Usage: furlo_bench PATH-TO-FURLOMATIC; with
// --starts PROGRAM..., the start to the title of each, in turn, alone; with --workbooks
// PROGRAM..., the workbook of 200 long cards by each, in turn, alone.
#include "kept_cards.h"
#include "measurements.h"
#include "pty_session.h"
#include "scripted_card.h"
#include "take_back.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace bench;

// A file for the printed report, removed at the end.
class PrinterFile {
public:
    PrinterFile() {
        // mkstemp both creates the file and writes its name over the X's in path_. The descriptor
        // is closed at once, as only the name is passed on.
        const int fd = mkstemp(path_);
        if (fd < 0) throw std::runtime_error("cannot make the printer file");
        close(fd);
    }
    ~PrinterFile() { unlink(path_); }
    // A copy would hold the same name, and the first of the two to be destroyed would remove the
    // other's file.
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;
    const char* path() const { return path_; }

private:
    // The array is exactly full: 31 characters and the closing zero. A longer name needs a larger
    // array.
    char path_[32] = "/tmp/furlo_bench_printer_XXXXXX";
};

// A state folder of the benchmark's own for every program it starts, so that
// the cards it plays never land among the user's; removed at the end.
class StateFolder {
public:
    StateFolder() {
        if (mkdtemp(path_) == nullptr) throw std::runtime_error("cannot make the state folder");
        // The last argument replaces a value the user already has. It has to be set before the
        // first program is started, which is why main makes this object ahead of any measurement.
        setenv("XDG_STATE_HOME", path_, 1);
    }
    ~StateFolder() {
        // Given an error code, remove_all reports a failed removal there and does not throw it out
        // of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

private:
    char path_[32] = "/tmp/furlo_bench_state_XXXXXX";
};

// A running process's memory now: resident, what it made of its own (its anonymous
// pages: heap, stack, and the data relocated at its start), and of that its heap's
// resident pages (what malloc took), in kilobytes.
struct Resident {
    // -1 stands for a figure that was not found, so that it cannot be taken for a measured zero.
    long residentKb = -1;
    long anonymousKb = -1;
    long heapKb = -1;
};

// Finds the first line that begins with the field's name and reads the number after it: atol skips
// the blanks and stops at the unit, so "VmRSS:    5120 kB" gives 5120. A file that cannot be
// opened gives no lines, and so -1 like a missing field.
long statusField(const std::string& file, const std::string& field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    return -1;
}

// In smaps a mapping's header line comes before its figures, so the first Rss line after the
// header with [heap] belongs to the heap. Without such a mapping the result is 0, not -1. Blocks
// that malloc maps on their own lie outside [heap] and are not counted.
long heapKilobytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    bool heap = false;
    for (std::string line; std::getline(in, line);) {
        if (line.find("[heap]") != std::string::npos)
            heap = true;
        else if (heap && line.rfind("Rss:", 0) == 0)
            return std::atol(line.c_str() + 4);
    }
    return 0;
}

// The three figures come from separate reads of /proc, not from one snapshot, so the process
// should be at rest; the callers let the screen settle first. It must also still be running, or
// its files are gone.
Resident residentNow(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    return {statusField(proc + "/status", "VmRSS:"),
            statusField(proc + "/smaps_rollup", "Anonymous:"), heapKilobytes(pid)};
}

// The two parts are taken at different moments: the waiting figures while the box is open, the
// peak from the resource usage handed over when dialog ends.
struct DialogMemory {
    long peakKb = 0;
    Resident waiting;  // at its box, waiting for a line
};

// The yardstick for memory: dialog's input box, a C program on the same
// ncursesw, on the same pseudo-terminal, waiting for a line until one is given.
DialogMemory dialogMemory() {
    PtySession box({"dialog", "--inputbox", "Name of Horse?", "8", "40"});
    box.waitUntil([](const TerminalScreen& screen) { return screen.has("Name of Horse?"); },
                  "dialog's input box");
    // The question can be on the screen before the rest of the box is drawn, so the memory is read
    // only after a pause.
    box.settle(200);
    DialogMemory out;
    out.waiting = residentNow(box.pid());
    // The memory has been read by now, because this line's carriage return ends dialog and its
    // /proc entry goes with it.
    box.send("sea biscuit\r");
    rusage usage{};
    const int status = box.waitForExit(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dialog's input box did not end with its OK");
    // Linux gives ru_maxrss in kilobytes, the unit of the /proc figures, so the two can be
    // compared without conversion.
    out.peakKb = usage.ru_maxrss;
    return out;
}

// The size of the program's .text as `size -A` gives it; -1 without binutils.
long textBytes(const std::string& program) {
    FILE* pipe = ::popen(("size -A '" + program + "' 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return -1;
    long bytes = -1;
    char line[256];
    // The blank after .text in the comparison keeps out sections whose names merely begin that
    // way, such as .text.hot. The loop reads on to the end of the output after a match.
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        if (std::strncmp(line, ".text ", 6) == 0) bytes = std::atol(line + 6);
    ::pclose(pipe);
    return bytes;
}

// The peak resident memory so far of a running process, in kilobytes.
long peakSoFar(pid_t pid) {
    // VmHWM is the kernel's high-water mark of resident memory. It can be read while the program
    // runs, where ru_maxrss is had only after its end, so run can give the peak by the first
    // question apart from that of the whole card.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Turns a timeval into one number: 1 s and 500,000 microseconds give 1,500 ms.
double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

struct LibraryAtStart {
    double withMs = 0, withoutMs = 0;
    long withKb = 0, withoutKb = 0;
};

// The dialogue to its first question, `times` times with the modules beside the program
// loaded before it (what linking them would cost every run) and as many without: medians.
LibraryAtStart libraryAtStart(const std::string& program, int times) {
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    // LD_PRELOAD takes a list parted by colons. Both modules have to lie in the program's own
    // folder for the comparison to mean anything.
    const std::string modules = (folder / "xlsx.so").string() + ":" + (folder / "web.so").string();
    LibraryAtStart out;
    // The two rounds differ in the preload alone; the waits, the key and the printer are the same,
    // so the difference of the medians is the cost of loading the modules.
    for (const bool preload : {true, false}) {
        std::vector<double> ms;
        std::vector<double> kb;
        for (int i = 0; i < times; ++i) {
            std::vector<std::pair<std::string, std::string>> env = {
                {"FURLOMATIC_PRINTER", "/dev/null"}};
            if (preload) env.emplace_back("LD_PRELOAD", modules);
            // The clock starts before the session is made, so that starting the process and
            // loading its libraries are counted.
            const Clock::time_point t0 = Clock::now();
            PtySession s({program}, env);
            s.waitUntil(titleComplete, "the title screen");
            // The time is taken before any key is sent; the way to the first question counts only
            // towards the memory.
            ms.push_back(millisecondsSince(t0));
            s.send(" ");
            s.waitUntil(
                [](const TerminalScreen& screen) {
                    return promptShown(screen, "Track where today's race is being run");
                },
                "the track question");
            // The prompt can appear before the program has finished its work for it, so the peak
            // is read a little later.
            s.settle(20);
            kb.push_back(static_cast<double>(peakSoFar(s.pid())));
        }
        (preload ? out.withMs : out.withoutMs) = percentile(ms, 0.5);
        (preload ? out.withKb : out.withoutKb) = static_cast<long>(percentile(kb, 0.5));
    }
    return out;
}

// Start to a complete title of each program, `times` times in turn, so that what else the
// machine does falls on all alike: the medians and the 90th percentiles, and the memory
// there beside dialog's.
int compareStarts(const std::vector<std::string>& programs, int times) {
    // One list for each program, indexed as programs is; a row of figures is added at each start.
    std::vector<std::vector<double>> ms(programs.size()), kb(programs.size()),
        anonymous(programs.size()), heap(programs.size());
    for (int i = 0; i < times; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Clock::time_point t0 = Clock::now();
            PtySession s({programs[p]}, {{"FURLOMATIC_PRINTER", "/dev/null"}});
            s.waitUntil(titleComplete, "the title screen");
            // Taken ahead of the pause below, which would otherwise be added to every start.
            ms[p].push_back(millisecondsSince(t0));
            s.settle(20);
            const Resident now = residentNow(s.pid());
            kb[p].push_back(static_cast<double>(now.residentKb));
            anonymous[p].push_back(static_cast<double>(now.anonymousKb));
            heap[p].push_back(static_cast<double>(now.heapKb));
        }
    }
    // Dialog is measured once, after all the starts, and the same figures serve as the divisor for
    // each program.
    const DialogMemory dialog = dialogMemory();
    for (std::size_t p = 0; p < programs.size(); ++p) {
        // Resident and anonymous memory are reduced to medians of their own, so the two may come
        // from different starts.
        const double resident = percentile(kb[p], 0.5), own = percentile(anonymous[p], 0.5);
        std::printf(
            "%s: start to complete title screen median %.2f ms, 90th percentile %.2f ms "
            "over %d starts; there, resident %.0f KB (%.2f times dialog's %ld KB), "
            "anonymous %.0f KB (%.2f times dialog's %ld KB), of it heap %.0f KB "
            "(dialog's %ld KB)\n",
            programs[p].c_str(), percentile(ms[p], 0.5), percentile(ms[p], 0.9), times, resident,
            resident / static_cast<double>(dialog.waiting.residentKb), dialog.waiting.residentKb,
            own, own / static_cast<double>(dialog.waiting.anonymousKb), dialog.waiting.anonymousKb,
            percentile(heap[p], 0.5), dialog.waiting.heapKb);
    }
    return 0;
}

// A day's past-performance file of the seller's shape: 100 records of 1,435 fields, about
// 600 KB, in races of eight; written into `folder`.
std::string dayFile(const std::filesystem::path& folder) {
    std::string bytes;
    for (unsigned r = 0; r < 100; ++r) {
        unsigned x = r * 2654435761u + 1;
        for (int f = 1; f <= 1435; ++f) {
            // The generator moves on for the fixed fields too, so the value of a random field
            // depends only on its record and its position.
            x = x * 1103515245u + 12345u;
            const unsigned kind = (x >> 16) % 10;
            // As the comma is written before the field is chosen, an empty field still takes its
            // place. Fields 1, 2, 3 and 45 are fixed ahead of the random kinds, since they must be
            // filled in each record. Field 3 is 1 + r / 8 in whole numbers: records 0 to 7 give 1,
            // and record 99 gives 13, so the last race has four records, not eight.
            if (f > 1) bytes += ',';
            if (f == 1)
                bytes += "\"PEN\"";
            else if (f == 2)
                bytes += "\"20250821\"";
            else if (f == 3)
                bytes += " " + std::to_string(1 + r / 8);
            else if (f == 45)
                bytes += "\"HORSE " + std::to_string(r) + "\"";
            else if (kind < 3)
                continue;  // empty
            else if (kind < 4)
                bytes += "\"TEXT, OF " + std::to_string(x % 97) + "\"";
            else if (kind < 7)
                bytes += std::to_string(x % 1000);
            else
                bytes += " " + std::to_string(x % 100) + "." + std::to_string(10 + x % 90);
        }
        bytes += "\r\n";
    }
    const std::filesystem::path path = folder / "PEN0821.DRF";
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before its size is asked or a program opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// The medians are in milliseconds; bytes is the size of the file read, printed beside them to give
// the times a scale.
struct DataFileAtStart {
    double withMs = 0, withoutMs = 0;
    long bytes = 0;
};

// Start to the complete title, `times` times with --pp and a day's file and as many without:
// medians. The file is read and checked before the screen opens.
DataFileAtStart dataFileAtStart(const std::string& program, int times) {
    DataFileAtStart out;
    // The process number in the name keeps two benchmarks running at once from writing into one
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("furlo_bench_day_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string day = dayFile(folder);
    out.bytes = static_cast<long>(std::filesystem::file_size(day));
    for (const bool withFile : {true, false}) {
        std::vector<double> ms;
        for (int i = 0; i < times; ++i) {
            // The options common to both rounds; only --pp and its file are added, so the
            // difference of the medians is what the file costs.
            std::vector<std::string> argv = {program, "--no-journal"};
            if (withFile) argv.insert(argv.end(), {"--pp", day});
            const Clock::time_point t0 = Clock::now();
            PtySession s(argv, {{"FURLOMATIC_PRINTER", "/dev/null"}});
            s.waitUntil(titleComplete, "the title screen");
            ms.push_back(millisecondsSince(t0));
        }
        (withFile ? out.withMs : out.withoutMs) = percentile(ms, 0.5);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return out;
}

int run(const std::string& program) {
    // Declared before the session, and therefore destroyed after it: the file is there for as long
    // as the program may print.
    const PrinterFile printer;
    const Script script = dayCard();
    // Read before the process is started, so toTitle covers its whole start.
    const Clock::time_point t0 = Clock::now();
    PtySession s({program}, {{"FURLOMATIC_PRINTER", printer.path()}});

    s.waitUntil(titleComplete, "the title screen");
    const double toTitle = millisecondsSince(t0);
    s.settle(20);
    // Memory and CPU time at the title are read before the ten idle seconds and before any key, so
    // they show the start alone.
    const Resident atTitle = residentNow(s.pid());
    const double cpuToTitle = s.cpuMilliseconds();
    // Ten seconds without input. A program that truly sleeps uses next to no CPU here, while one
    // that polls or redraws shows up.
    const double idleTitle = cpuOver(s, 10000);
    s.send(" ");
    s.settle(5);
    s.waitUntil(
        [](const TerminalScreen& screen) {
            return promptShown(screen, "Track where today's race is being run");
        },
        "the track question");
    s.settle(20);
    // Read before the first answer is sent, so that the growth over the card can be told from what
    // the program needed to get this far.
    const long peakAtFirstQuestion = peakSoFar(s.pid());
    const double idlePrompt = cpuOver(s, 10000);
    // Taken after both idle stretches, so the dialogue's CPU time, which is the difference from
    // this figure, leaves them out.
    const double cpuBeforeDialogue = s.cpuMilliseconds();

    Tally tally;
    // Each step adds to the same tally, which gathers the echo times, the echoes that failed to
    // come and the number of prompts used for the averages below.
    for (const Step& step : script.steps) playStep(s, step, tally);
    s.waitUntil([](const TerminalScreen& screen) { return screen.has(kFarewell); }, "the farewell");
    // Read once the farewell is shown and before waitForExit, as the difference needs a figure
    // from the same session's counter. The CPU time of the whole run comes from the resource usage
    // at its end.
    const double cpuDialogue = s.cpuMilliseconds() - cpuBeforeDialogue;
    rusage usage{};
    const int status = s.waitForExit(usage);
    const double cpuTotal = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);

    // Zeroed first, so that a report that cannot be examined is printed as 0 bytes and not as a
    // chance number.
    struct stat printed {};
    stat(printer.path(), &printed);
    std::ifstream report(printer.path(), std::ios::binary);
    const std::string reportText((std::istreambuf_iterator<char>(report)),
                                 std::istreambuf_iterator<char>());
    // Two pieces of the report are looked for, the banner and the track from the script, so an
    // empty report, or one for another card, does not pass.
    const bool printedOk =
        reportText.find("*********  Furlomatic  ********") != std::string::npos &&
        reportText.find("Track:     BELMONT PARK") != std::string::npos;

    const EchoTimes& echo = tally.echoes;
    // Volume is set against the cells that changed, which shows how much is sent beyond what the
    // screen needed. With no changed cell the quotient is given as 0 instead of dividing by zero.
    std::printf("bytes to the terminal: %llu in total, %.2f per changed cell (%llu cell changes)\n",
                static_cast<unsigned long long>(s.bytes()),
                s.changedCells()
                    ? static_cast<double>(s.bytes()) / static_cast<double>(s.changedCells())
                    : 0.0,
                static_cast<unsigned long long>(s.changedCells()));
    std::printf(
        "keystroke echo: median %.3f ms, p99 %.3f ms over %zu typed characters (first of an "
        "answer: "
        "median %.3f ms, p99 %.3f ms over %zu; %d without echo; %.2f bytes per echo)\n",
        percentile(echo.all, 0.5), percentile(echo.all, 0.99), echo.all.size(),
        percentile(echo.first, 0.5), percentile(echo.first, 0.99), echo.first.size(), echo.missing,
        echo.all.empty() ? 0.0
                         : static_cast<double>(echo.bytes) / static_cast<double>(echo.all.size()));
    // The same kind of terminal with cat behind it shows what the terminal and the measuring cost
    // by themselves; only the time above that belongs to the program.
    const std::vector<double> baseline = catEchoes();
    std::printf(
        "echo through cat on the same pseudo-terminal, for comparison: median %.3f ms, p99 %.3f "
        "ms\n",
        percentile(baseline, 0.5), percentile(baseline, 0.99));
    std::printf(
        "cpu per answered prompt: %.3f ms (%d prompts, %.1f ms in the dialogue; whole run %.1f ms "
        "user+sys)\n",
        tally.prompts ? cpuDialogue / tally.prompts : 0.0, tally.prompts, cpuDialogue, cpuTotal);
    std::printf(
        "cpu while waiting: %.3f ms in 10 s at a prompt, %.3f ms in 10 s at the title screen\n",
        idlePrompt, idleTitle);
    std::printf("start to complete title screen: %.1f ms (%.1f ms cpu)\n", toTitle, cpuToTitle);
    const DialogMemory dialog = dialogMemory();
    const long dialogPeak = dialog.peakKb;
    std::printf(
        "peak resident memory: %ld KB over the card (%ld KB by its first question); dialog "
        "--inputbox waiting for a line on the same pseudo-terminal: %ld KB; ratio %.2f (goal: "
        "at most 1.30)\n",
        usage.ru_maxrss, peakAtFirstQuestion, dialogPeak,
        static_cast<double>(usage.ru_maxrss) / static_cast<double>(dialogPeak));
    // Converts before dividing: 3 against 2 gives 1.5, where whole numbers would give 1.
    const auto ratio = [](long a, long b) {
        return static_cast<double>(a) / static_cast<double>(b);
    };
    std::printf(
        "at the title, beside dialog's box waiting: resident %ld KB against %ld KB, %.2f "
        "times (goal: at most 1.5); its own anonymous memory %ld KB against %ld KB, %.2f "
        "times (goal: at most 1.15), of it heap %ld KB against %ld KB\n",
        atTitle.residentKb, dialog.waiting.residentKb,
        ratio(atTitle.residentKb, dialog.waiting.residentKb), atTitle.anonymousKb,
        dialog.waiting.anonymousKb, ratio(atTitle.anonymousKb, dialog.waiting.anonymousKb),
        atTitle.heapKb, dialog.waiting.heapKb);
    const long text = textBytes(program);
    std::printf("the program's .text: %ld bytes, %.2f MB (goal: at most 0.6 MB)\n", text,
                static_cast<double>(text) / 1e6);
    std::printf("printed report: %lld bytes%s; exit status %d\n",
                static_cast<long long>(printed.st_size),
                printedOk ? "" : " (banner or track MISSING)",
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    // One long run of answers serves the take-backs, the rebuilds in memory and the kept cards, so
    // their figures all belong to the same amount of work.
    const CardAnswers longRun = answersUpToAQuestion(longCard(12), 3000);
    // The worst time is printed beside the median, because a single slow repaint is noticed even
    // when the typical one is quick.
    const std::vector<double> escapes = escapeToRepaint(program, longRun, 40);
    std::printf(
        "take-back, Escape to the repainted screen with a run of %zu answers: median %.1f ms, "
        "worst "
        "%.1f ms over %zu take-backs, the 25 ms escape delay included (goal: at most 40 ms)\n",
        longRun.answers.size(), percentile(escapes, 0.5),
        *std::max_element(escapes.begin(), escapes.end()), escapes.size());
    // The same answers rebuilt without a terminal, which shows how much of a take-back is the
    // rebuilding itself and how much is the escape delay and the screen.
    const std::vector<double> rebuilds = rebuildTimes(longRun.answers, 50);
    std::printf(
        "rebuild of those %zu answers in memory: median %.2f ms, worst %.2f ms over %zu rebuilds "
        "(goal: "
        "under 3 ms)\n",
        longRun.answers.size(), percentile(rebuilds, 0.5),
        *std::max_element(rebuilds.begin(), rebuilds.end()), rebuilds.size());
    // The journal is written once and then read by every run timed in there, so the results, the
    // list and the workbooks are all compared on the same card.
    const KeptCardTimes kept = keptCardTimes(program, longRun.answers, 200);
    std::printf(
        "results of a kept card of %zu answers: median %.1f ms, against %.1f ms to play it with "
        "--answers and no screen (%.2f times; goal: at most 1.1)\n",
        kept.answers, kept.resultsMs, kept.answersMs,
        kept.answersMs > 0 ? kept.resultsMs / kept.answersMs : 0.0);
    std::printf("list of %d such cards: median %.0f ms (goal: under 500 ms)\n", kept.cards,
                kept.listMs);
    // The workbook is set against two CSV figures: one written to standard output, and one written
    // to a file with -o as the workbook is.
    std::printf(
        "workbook of that card (--results --xlsx -o): median %.1f ms against %.1f ms for its CSV "
        "(%.2f times; goal: at most 1.5), %.1f ms for its CSV written with -o too "
        "(%.2f times); %ld bytes against %ld\n",
        kept.workbookMs, kept.resultsMs,
        kept.resultsMs > 0 ? kept.workbookMs / kept.resultsMs : 0.0, kept.csvFileMs,
        kept.csvFileMs > 0 ? kept.workbookMs / kept.csvFileMs : 0.0, kept.workbookBytes,
        kept.csvBytes);
    std::printf(
        "workbook of %d such cards: median %.0f ms (goal: under 3 s), their CSV %.0f ms; peak "
        "memory %ld KB (%ld KB for %d cards), the CSV's %ld KB\n",
        kept.cards, kept.manyWorkbookMs, kept.manyCsvMs, kept.manyWorkbookKb, kept.tenthWorkbookKb,
        1 + kept.cards / 10, kept.manyCsvKb);
    std::printf(
        "the workbook's memory per card: %.0f KB (the peaks of %d and %d cards apart; "
        "goal: within 120 MB for %d)\n",
        static_cast<double>(kept.manyWorkbookKb - kept.tenthWorkbookKb) /
            static_cast<double>(kept.cards - 1 - kept.cards / 10),
        kept.cards, 1 + kept.cards / 10, kept.cards);
    const LibraryAtStart library = libraryAtStart(program, 9);
    std::printf(
        "the dialogue with the modules (the workbook's, the browser terminal's) loaded "
        "at start, as linking them would (LD_PRELOAD): start to title %.1f ms against "
        "%.1f ms, %ld KB by the first question against %ld KB\n",
        library.withMs, library.withoutMs, library.withKb, library.withoutKb);
    const DataFileAtStart data = dataFileAtStart(program, 9);
    std::printf(
        "start to complete title with --pp and a day's file (%ld bytes, 100 records): %.1f ms "
        "against %.1f ms without\n",
        data.bytes, data.withMs, data.withoutMs);
    // Success needs a normal end with status 0, both pieces of the report and an echo for every
    // typed character. The goals printed above do not count: a run that misses one still returns
    // 0, so they have to be read from the output.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && printedOk && echo.missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is looked at only when it exists; with no arguments at
    // all it is a null pointer. Each of the two options needs at least one program after it.
    const bool starts = argc >= 3 && std::string_view(argv[1]) == "--starts";
    const bool workbooks = argc >= 3 && std::string_view(argv[1]) == "--workbooks";
    if (argc != 2 && !starts && !workbooks) {
        std::fprintf(stderr,
                     "usage: furlo_bench PATH-TO-FURLOMATIC\n"
                     "       furlo_bench --starts PATH-TO-FURLOMATIC...  (each in turn)\n"
                     "       furlo_bench --workbooks PATH-TO-FURLOMATIC...  (each in "
                     "turn)\n");
        // 2 is kept for a wrong command line; a measurement that failed or threw gives 1.
        return 2;
    }
    try {
        // Made inside the try block, so a folder that cannot be made is reported like any other
        // failure, and the folder is removed on each return below as well as when a measurement
        // throws.
        const StateFolder state;
        if (starts) return compareStarts({argv + 2, argv + argc}, 101);
        if (workbooks) {
            // The names are copied because the results come back in the same order and are matched
            // with them by index.
            const std::vector<std::string> programs(argv + 2, argv + argc);
            const CardAnswers card = answersUpToAQuestion(longCard(12), 3000);
            const std::vector<WorkbookRun> runs = compareWorkbooks(programs, card.answers, 200, 7);
            for (std::size_t p = 0; p < programs.size(); ++p)
                std::printf(
                    "%s: the workbook of 200 cards of %zu answers, median %.0f ms over 7, "
                    "peak memory %ld KB\n",
                    programs[p].c_str(), card.answers.size(), runs[p].ms, runs[p].peakKb);
            return 0;
        }
        return run(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "furlo_bench: %s\n", failure.what());
        return 1;
    }
}
