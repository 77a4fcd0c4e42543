/*
 * Times the program on cards that are already kept: their results as CSV or workbook, their list,
 * and a replay of their answers. A card is first played in this process with a virtual clock and a
 * scripted terminal, which leaves a real journal file in a temporary state folder. Each
 * measurement then starts the program as a separate process on that file or on copies of it, and
 * takes its time and, where asked, its peak memory. The card must be kept before any process is
 * timed, and the folder is removed only after the last one has ended.
 */
#include "kept_cards.h"

#include "measurements.h"
#include "pty_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "journal/journal.h"
#include "program/program.h"
#include "support/scripted.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;

// Plays the answers with a journal, as a run at the terminal keeps them.
fs::path keepCard(const fs::path& folder, const std::vector<std::string>& answers) {
    furlo::testing::VirtualClock clock;
    furlo::testing::ScriptedTerminal terminal(clock);
    furlo::testing::RecordingPrinter printer;
    furlo::Journal journal(folder, std::chrono::system_clock::now());
    furlo::Program program(terminal, clock, printer, &journal);
    // The answers are handed over before run, which then finds them waiting when it asks its
    // questions.
    program.session().play(answers, "card.txt", false);
    (void)program.run();
    // Asked only after the run, when all the writing has been tried; an incomplete journal would
    // make every later time meaningless.
    if (!journal.failure().empty())
        throw std::runtime_error("the card was not kept: " + journal.failure());
    return journal.path();
}

// Milliseconds the program takes with `args`, its output thrown away.
double timed(const std::string& program, const std::vector<std::string>& args,
             const std::string& stateHome, long* peakKb = nullptr) {
    // The program's own name comes first, as argv[0]. args must not be empty, since its first
    // entry names the run in the error message.
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers lead into the strings of argv, so argv must neither grow nor go away until
    // the process has been started. The same holds for env below.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // This is the child's whole environment. Nothing of the caller's gets in, so the user's
    // settings cannot change the times and the state folder is the one given here.
    std::vector<std::string> env = {"XDG_STATE_HOME=" + stateHome, "PATH=/usr/bin:/bin", "TZ=UTC"};
    std::vector<char*> cenv;
    for (std::string& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The long card's refused answers are named there, each time.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    // posix_spawn returns the error number itself. It is kept so that the file actions can be
    // released before the error is thrown.
    const int error =
        posix_spawn(&child, program.c_str(), &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child. The total for all children would carry the largest
    // peak of earlier runs into later ones.
    wait4(child, &status, 0, &usage);
    const double ms = millisecondsSince(start);
    if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
    // 3: the long card ends at a question, as the user left it.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3))
        throw std::runtime_error(program + " " + args.front() + " failed (status " +
                                 std::to_string(status) + ")");
    return ms;
}

// Runs the measurement one after another, never side by side, so that the runs do not slow each
// other. times must be at least 1, or there is nothing to take a median of.
double medianOf(int times, const std::function<double()>& once) {
    std::vector<double> all;
    for (int i = 0; i < times; ++i) all.push_back(once());
    return percentile(all, 0.5);
}

}  // namespace

std::vector<WorkbookRun> compareWorkbooks(const std::vector<std::string>& programs,
                                          const std::vector<std::string>& answers, int cards,
                                          int times) {
    char name[] = "/tmp/furlo_bench_books_XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    const fs::path dir = name;
    // The folder furlomatic lies inside the state folder that is later passed to the program as
    // XDG_STATE_HOME.
    const fs::path kept = keepCard(dir / "state" / "furlomatic", answers);
    std::vector<std::string> args = {"--results", "--xlsx", "-o", (dir / "cards.xlsx").string()};
    // The same file is named again and again: the program is given as many cards as asked for, all
    // of equal length.
    for (int i = 0; i < cards; ++i) args.push_back(kept.string());
    std::vector<std::vector<double>> ms(programs.size());
    std::vector<WorkbookRun> out(programs.size());
    for (int i = 0; i < times; ++i) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            long peak = 0;
            ms[p].push_back(timed(programs[p], args, (dir / "state").string(), &peak));
            // The peak kept is the highest of all rounds, while the time below is their median.
            out[p].peakKb = std::max(out[p].peakKb, peak);
        }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) out[p].ms = percentile(ms[p], 0.5);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return out;
}

KeptCardTimes keptCardTimes(const std::string& program, const std::vector<std::string>& answers,
                            int cards) {
    char name[] = "/tmp/furlo_bench_kept_XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    const fs::path dir = name;
    const fs::path state = dir / "state";
    const fs::path kept = keepCard(state / "furlomatic", answers);

    KeptCardTimes t;
    t.answers = answers.size();
    // Its reports printed too, as the play with no screen does.
    t.answersMs = medianOf(11, [&] {
        return timed(program, {"--answers", kept.string(), "--printer", "/dev/null"},
                     state.string());
    });
    t.resultsMs = medianOf(11, [&] {
        return timed(program, {"--results", kept.string()}, state.string());
    });

    // A state folder of its own, so that --list finds the copies and not the single card as well.
    const fs::path many = dir / "many";
    fs::create_directories(many / "furlomatic");
    for (int i = 0; i < cards; ++i) {
        char file[64];
        // Six digits with leading zeros give each copy its own name: 7 becomes 000007. copy_file
        // throws if the name is already taken.
        std::snprintf(file, sizeof file, "card-20261201T%06d.000001Z.txt", i);
        fs::copy_file(kept, many / "furlomatic" / file);
    }
    t.cards = cards;
    t.listMs = medianOf(5, [&] { return timed(program, {"--list"}, many.string()); });

    const std::string book = (dir / "cards.xlsx").string(), csv = (dir / "cards.csv").string();
    // In turn, so that both see the same load of a shared machine.
    std::vector<double> books, csvs;
    for (int i = 0; i < 11; ++i) {
        books.push_back(timed(program, {"--results", "--xlsx", "-o", book, kept.string()},
                              state.string()));
        csvs.push_back(timed(program, {"--results", "-o", csv, kept.string()}, state.string()));
    }
    t.workbookMs = percentile(books, 0.5);
    t.csvFileMs = percentile(csvs, 0.5);
    // The sizes are read here because the runs over many cards below write to the same two paths.
    t.workbookBytes = static_cast<long>(fs::file_size(book));
    t.csvBytes = static_cast<long>(fs::file_size(csv));
    std::vector<std::string> all = {"--results"};
    // The order of a directory listing is not fixed, which does no harm here, as the copies are
    // alike.
    for (const fs::directory_entry& e : fs::directory_iterator(many / "furlomatic"))
        all.push_back(e.path().string());
    const std::vector<std::string> tenth(all.begin(), all.begin() + 1 + cards / 10);
    // Takes the list by value and puts the options in right after --results, ahead of the file
    // names, so the caller's list stays as it was for the next use.
    const auto withArgs = [](std::vector<std::string> args,
                             std::initializer_list<std::string> more) {
        args.insert(args.begin() + 1, more);
        return args;
    };
    // The peak is written anew by each of the three runs, so the last one's remains, while the
    // time is the median.
    t.manyCsvMs = medianOf(3, [&] {
        return timed(program, withArgs(all, {"-o", csv}), state.string(), &t.manyCsvKb);
    });
    t.manyWorkbookMs = medianOf(3, [&] {
        return timed(program, withArgs(all, {"--xlsx", "-o", book}), state.string(),
                     &t.manyWorkbookKb);
    });
    // Run once and its time ignored; only the peak memory is wanted.
    timed(program, withArgs(tenth, {"--xlsx", "-o", book}), state.string(), &t.tenthWorkbookKb);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return t;
}

}  // namespace bench
