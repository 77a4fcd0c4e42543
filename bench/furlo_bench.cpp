// furlo_bench: whole-program measurements. Runs the real furlomatic under a
// pseudo-terminal of 80 x 25, plays a scripted day's card through it while
// watching the screen, and reports output volume, echo latency, CPU time and
// memory, the last beside dialog's on the same terminal; then takes answers
// back on a long card, at the terminal and in memory; then takes the results
// and the list out of kept cards. Usage: furlo_bench PATH-TO-FURLOMATIC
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
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

// A file for the printed report, removed at the end.
class PrinterFile {
public:
    PrinterFile() {
        const int fd = mkstemp(path_);
        if (fd < 0) throw std::runtime_error("cannot make the printer file");
        close(fd);
    }
    ~PrinterFile() { unlink(path_); }
    PrinterFile(const PrinterFile&) = delete;
    PrinterFile& operator=(const PrinterFile&) = delete;
    const char* path() const { return path_; }

private:
    char path_[32] = "/tmp/furlo_bench_printer_XXXXXX";
};

// A state folder of the benchmark's own for every program it starts, so that
// the cards it plays never land among the user's; removed at the end.
class StateFolder {
public:
    StateFolder() {
        if (mkdtemp(path_) == nullptr) throw std::runtime_error("cannot make the state folder");
        setenv("XDG_STATE_HOME", path_, 1);
    }
    ~StateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

private:
    char path_[32] = "/tmp/furlo_bench_state_XXXXXX";
};

// The yardstick for memory: dialog's input box, a C program on the same
// ncursesw, on the same pseudo-terminal, waiting for a line until one is given.
long dialogPeakKilobytes() {
    PtySession box({"dialog", "--inputbox", "Name of Horse?", "8", "40"});
    box.waitUntil([](const TerminalScreen& screen) { return screen.has("Name of Horse?"); },
                  "dialog's input box");
    box.settle(200);
    box.send("sea biscuit\r");
    rusage usage{};
    const int status = box.waitForExit(usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("dialog's input box did not end with its OK");
    return usage.ru_maxrss;
}

// The peak resident memory so far of a running process, in kilobytes.
long peakSoFar(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

double milliseconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

struct LibraryAtStart {
    double withMs = 0, withoutMs = 0;
    long withKb = 0, withoutKb = 0;
};

// The dialogue to its first question, `times` times with the workbook's library loaded
// before the program (what linking it would cost every run) and as many without: medians.
LibraryAtStart libraryAtStart(const std::string& program, int times) {
    LibraryAtStart out;
    for (const bool preload : {true, false}) {
        std::vector<double> ms;
        std::vector<double> kb;
        for (int i = 0; i < times; ++i) {
            std::vector<std::pair<std::string, std::string>> env = {{"FURLOMATIC_PRINTER", "/dev/null"}};
            if (preload) env.emplace_back("LD_PRELOAD", FURLOMATIC_XLSXWRITER_SONAME);
            const Clock::time_point t0 = Clock::now();
            PtySession s({program}, env);
            s.waitUntil(titleComplete, "the title screen");
            ms.push_back(millisecondsSince(t0));
            s.send(" ");
            s.waitUntil(
                [](const TerminalScreen& screen) {
                    return promptShown(screen, "Track where today's race is being run");
                },
                "the track question");
            s.settle(20);
            kb.push_back(static_cast<double>(peakSoFar(s.pid())));
        }
        (preload ? out.withMs : out.withoutMs) = percentile(ms, 0.5);
        (preload ? out.withKb : out.withoutKb) = static_cast<long>(percentile(kb, 0.5));
    }
    return out;
}

// A day's past-performance file of the seller's shape: 100 records of 1,435 fields, about
// 600 KB, in races of eight; written into `folder`.
std::string dayFile(const std::filesystem::path& folder) {
    std::string bytes;
    for (unsigned r = 0; r < 100; ++r) {
        unsigned x = r * 2654435761u + 1;
        for (int f = 1; f <= 1435; ++f) {
            x = x * 1103515245u + 12345u;
            const unsigned kind = (x >> 16) % 10;
            if (f > 1) bytes += ',';
            if (f == 1) bytes += "\"PEN\"";
            else if (f == 2) bytes += "\"20250821\"";
            else if (f == 3) bytes += " " + std::to_string(1 + r / 8);
            else if (f == 45) bytes += "\"HORSE " + std::to_string(r) + "\"";
            else if (kind < 3) continue;  // empty
            else if (kind < 4) bytes += "\"TEXT, OF " + std::to_string(x % 97) + "\"";
            else if (kind < 7) bytes += std::to_string(x % 1000);
            else bytes += " " + std::to_string(x % 100) + "." + std::to_string(10 + x % 90);
        }
        bytes += "\r\n";
    }
    const std::filesystem::path path = folder / "PEN0821.DRF";
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

struct DataFileAtStart {
    double withMs = 0, withoutMs = 0;
    long bytes = 0;
};

// Start to the complete title, `times` times with --pp and a day's file and as many without:
// medians. The file is read and checked before the screen opens.
DataFileAtStart dataFileAtStart(const std::string& program, int times) {
    DataFileAtStart out;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("furlo_bench_day_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string day = dayFile(folder);
    out.bytes = static_cast<long>(std::filesystem::file_size(day));
    for (const bool withFile : {true, false}) {
        std::vector<double> ms;
        for (int i = 0; i < times; ++i) {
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
    const PrinterFile printer;
    const Script script = dayCard();
    const Clock::time_point t0 = Clock::now();
    PtySession s({program}, {{"FURLOMATIC_PRINTER", printer.path()}});

    s.waitUntil(titleComplete, "the title screen");
    const double toTitle = millisecondsSince(t0);
    s.settle(20);
    const double cpuToTitle = s.cpuMilliseconds();
    const double idleTitle = cpuOver(s, 10000);
    s.send(" ");
    s.settle(5);
    s.waitUntil(
        [](const TerminalScreen& screen) { return promptShown(screen, "Track where today's race is being run"); },
        "the track question");
    s.settle(20);
    const long peakAtFirstQuestion = peakSoFar(s.pid());
    const double idlePrompt = cpuOver(s, 10000);
    const double cpuBeforeDialogue = s.cpuMilliseconds();

    Tally tally;
    for (const Step& step : script.steps) playStep(s, step, tally);
    s.waitUntil([](const TerminalScreen& screen) { return screen.has(kFarewell); }, "the farewell");
    const double cpuDialogue = s.cpuMilliseconds() - cpuBeforeDialogue;
    rusage usage{};
    const int status = s.waitForExit(usage);
    const double cpuTotal = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);

    struct stat printed {};
    stat(printer.path(), &printed);
    std::ifstream report(printer.path(), std::ios::binary);
    const std::string reportText((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    const bool printedOk = reportText.find("*********  Furlomatic  ********") != std::string::npos &&
                           reportText.find("Track:     BELMONT PARK") != std::string::npos;

    const EchoTimes& echo = tally.echoes;
    std::printf("bytes to the terminal: %llu in total, %.2f per changed cell (%llu cell changes)\n",
                static_cast<unsigned long long>(s.bytes()),
                s.changedCells() ? static_cast<double>(s.bytes()) / static_cast<double>(s.changedCells()) : 0.0,
                static_cast<unsigned long long>(s.changedCells()));
    std::printf("keystroke echo: median %.3f ms, p99 %.3f ms over %zu typed characters (first of an answer: "
                "median %.3f ms, p99 %.3f ms over %zu; %d without echo; %.2f bytes per echo)\n",
                percentile(echo.all, 0.5), percentile(echo.all, 0.99), echo.all.size(),
                percentile(echo.first, 0.5), percentile(echo.first, 0.99), echo.first.size(), echo.missing,
                echo.all.empty() ? 0.0 : static_cast<double>(echo.bytes) / static_cast<double>(echo.all.size()));
    const std::vector<double> baseline = catEchoes();
    std::printf("echo through cat on the same pseudo-terminal, for comparison: median %.3f ms, p99 %.3f ms\n",
                percentile(baseline, 0.5), percentile(baseline, 0.99));
    std::printf("cpu per answered prompt: %.3f ms (%d prompts, %.1f ms in the dialogue; whole run %.1f ms "
                "user+sys)\n",
                tally.prompts ? cpuDialogue / tally.prompts : 0.0, tally.prompts, cpuDialogue, cpuTotal);
    std::printf("cpu while waiting: %.3f ms in 10 s at a prompt, %.3f ms in 10 s at the title screen\n",
                idlePrompt, idleTitle);
    std::printf("start to complete title screen: %.1f ms (%.1f ms cpu)\n", toTitle, cpuToTitle);
    const long dialogPeak = dialogPeakKilobytes();
    std::printf("peak resident memory: %ld KB over the card (%ld KB by its first question); dialog "
                "--inputbox waiting for a line on the same pseudo-terminal: %ld KB; ratio %.2f (goal: "
                "at most 1.30)\n",
                usage.ru_maxrss, peakAtFirstQuestion, dialogPeak,
                static_cast<double>(usage.ru_maxrss) / static_cast<double>(dialogPeak));
    std::printf("printed report: %lld bytes%s; exit status %d\n", static_cast<long long>(printed.st_size),
                printedOk ? "" : " (banner or track MISSING)", WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    const CardAnswers longRun = answersUpToAQuestion(longCard(12), 3000);
    const std::vector<double> escapes = escapeToRepaint(program, longRun, 40);
    std::printf("take-back, Escape to the repainted screen with a run of %zu answers: median %.1f ms, worst "
                "%.1f ms over %zu take-backs, the 25 ms escape delay included (goal: at most 40 ms)\n",
                longRun.answers.size(), percentile(escapes, 0.5), *std::max_element(escapes.begin(), escapes.end()),
                escapes.size());
    const std::vector<double> rebuilds = rebuildTimes(longRun.answers, 50);
    std::printf("rebuild of those %zu answers in memory: median %.2f ms, worst %.2f ms over %zu rebuilds (goal: "
                "under 3 ms)\n",
                longRun.answers.size(), percentile(rebuilds, 0.5),
                *std::max_element(rebuilds.begin(), rebuilds.end()), rebuilds.size());
    const KeptCardTimes kept = keptCardTimes(program, longRun.answers, 200);
    std::printf("results of a kept card of %zu answers: median %.1f ms, against %.1f ms to play it with "
                "--answers and no screen (%.2f times; goal: at most 1.1)\n",
                kept.answers, kept.resultsMs, kept.answersMs,
                kept.answersMs > 0 ? kept.resultsMs / kept.answersMs : 0.0);
    std::printf("list of %d such cards: median %.0f ms (goal: under 500 ms)\n", kept.cards, kept.listMs);
    std::printf("workbook of that card (--results --xlsx -o): median %.1f ms against %.1f ms for its CSV "
                "(%.2f times; goal: at most 1.5), %.1f ms for its CSV written with -o too "
                "(%.2f times); %ld bytes against %ld\n",
                kept.workbookMs, kept.resultsMs, kept.resultsMs > 0 ? kept.workbookMs / kept.resultsMs : 0.0,
                kept.csvFileMs, kept.csvFileMs > 0 ? kept.workbookMs / kept.csvFileMs : 0.0,
                kept.workbookBytes, kept.csvBytes);
    std::printf("workbook of %d such cards: median %.0f ms (goal: under 3 s), their CSV %.0f ms; peak "
                "memory %ld KB (%ld KB for %d cards), the CSV's %ld KB\n",
                kept.cards, kept.manyWorkbookMs, kept.manyCsvMs, kept.manyWorkbookKb, kept.tenthWorkbookKb,
                1 + kept.cards / 10, kept.manyCsvKb);
    const LibraryAtStart library = libraryAtStart(program, 9);
    std::printf("the dialogue with libxlsxwriter loaded at start, as linking it would (LD_PRELOAD): start "
                "to title %.1f ms against %.1f ms, %ld KB by the first question against %ld KB\n",
                library.withMs, library.withoutMs, library.withKb, library.withoutKb);
    const DataFileAtStart data = dataFileAtStart(program, 9);
    std::printf("start to complete title with --pp and a day's file (%ld bytes, 100 records): %.1f ms "
                "against %.1f ms without\n",
                data.bytes, data.withMs, data.withoutMs);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && printedOk && echo.missing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: furlo_bench PATH-TO-FURLOMATIC\n");
        return 2;
    }
    try {
        const StateFolder state;
        return run(argv[1]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "furlo_bench: %s\n", failure.what());
        return 1;
    }
}
