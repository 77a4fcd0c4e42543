// The optional parts on the real binary: each module looked for where the
// program's place says, a missing or broken one said with status 2, and the
// workbook of many cards written within a small limit of descriptors.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/journal_support.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

extern char** environ;

namespace furlo::e2e {
namespace {

namespace fs = std::filesystem;

class Modules : public JournalRuns {
protected:
    struct Ran {
        int status = -1;
        std::string err;
    };
    // `argv` with stdin and stdout /dev/null, stderr kept, the test's own state folder.
    Ran run(std::vector<std::string> argv) {
        const fs::path err = dir / "modules.err";
        const std::string stateSetting = "XDG_STATE_HOME=" + state.string();
        std::vector<char*> envp;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) envp.push_back(*e);
        envp.push_back(const_cast<char*>(stateSetting.c_str()));
        envp.push_back(nullptr);
        std::vector<char*> argp;
        for (std::string& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t child = 0;
        const int rc = posix_spawn(&child, argp[0], &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Ran ran;
        if (rc != 0) {
            ADD_FAILURE() << "cannot run " << argv[0] << ": " << std::strerror(rc);
            return ran;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ran.err = readAll(err);
        return ran;
    }
    // A copy of the program at `place` (a path under the test's folder).
    fs::path programAt(const fs::path& place) {
        const fs::path program = dir / place;
        fs::create_directories(program.parent_path());
        fs::copy_file(furlomaticPath(), program);
        return program;
    }
    // The build's module `file` (beside the program there) copied into `folder`.
    static void copyModule(const std::string& file, const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(fs::path(furlomaticPath()).parent_path() / file, folder / file);
    }
    fs::path card() { return writeFile("card.txt", answersText(oneRaceCard())); }
};

constexpr const char* kMissingTail =
    ", which is missing (the Debian package furlomatic installs it; a build makes it beside "
    "the program)\n";

// Installed (a folder named bin), the modules are in ../lib/furlomatic; anywhere else,
// beside the program, as in the build folder.
TEST_F(Modules, AMissingModuleIsNamedWhereThePlaceOfTheProgramSaysWithStatus2) {
    const fs::path book = dir / "cards.xlsx";
    const struct {
        const char* program;
        const char* modules;
    } places[] = {{"alone/furlomatic", "alone"}, {"usr/bin/furlomatic", "usr/lib/furlomatic"}};
    for (const auto& place : places) {
        const fs::path program = programAt(place.program);
        const fs::path modules = dir / place.modules;
        const Ran xlsx = run({program, "--results", "--xlsx", "-o", book, card()});
        EXPECT_EQ(xlsx.status, 2) << place.program << ": " << xlsx.err;
        EXPECT_EQ(xlsx.err, "furlomatic: --xlsx needs the module " +
                                (modules / "xlsx.so").string() + kMissingTail);
        EXPECT_FALSE(fs::exists(book));
        const Ran web = run({program, "--web", "--no-open"});
        EXPECT_EQ(web.status, 2) << place.program << ": " << web.err;
        EXPECT_NE(web.err.find("furlomatic: --web needs the module " +
                               (modules / "web.so").string() + kMissingTail),
                  std::string::npos)
            << web.err;

        // Put where it is looked for, the workbook is written.
        copyModule("xlsx.so", modules);
        const Ran written = run({program, "--results", "--xlsx", "-o", book, card()});
        EXPECT_EQ(written.status, 0) << place.program << ": " << written.err;
        EXPECT_EQ(readAll(book).rfind("PK\x03\x04", 0), 0u) << place.program;
        fs::remove(book);
    }
}

// A file that is no module, and a module without the entry point, are said as such.
TEST_F(Modules, AModuleThatWillNotLoadSaysWhyWithStatus2) {
    const fs::path program = programAt("broken/furlomatic");
    std::ofstream(dir / "broken" / "xlsx.so") << "not a module\n";
    const Ran garbage = run({program, "--results", "--xlsx", "-o", dir / "b.xlsx", card()});
    EXPECT_EQ(garbage.status, 2);
    const std::string module = (dir / "broken" / "xlsx.so").string();
    const std::string cannot = "furlomatic: --xlsx cannot load its module: ";
    // The loader's own words, which name the file.
    EXPECT_EQ(garbage.err.rfind(cannot + module + ": ", 0), 0u) << garbage.err;
    EXPECT_NE(garbage.err.find("(it needs the Debian package libxlsxwriter4)\n"), std::string::npos)
        << garbage.err;

    // The browser terminal's module is no workbook's: it lacks the entry point.
    fs::remove(dir / "broken" / "xlsx.so");
    fs::copy_file(fs::path(furlomaticPath()).parent_path() / "web.so", dir / "broken" / "xlsx.so");
    const Ran wrong = run({program, "--results", "--xlsx", "-o", dir / "b.xlsx", card()});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, cannot + module + " has no entry point furlo_workbook_module\n");
}

// Every sheet of the workbook is written with no descriptor held for it: 2,000 cards
// (2,001 sheets) under a limit of 256.
TEST_F(Modules, TheWorkbookOfTwoThousandCardsIsWrittenUnderALimitOf256Descriptors) {
    const fs::path book = dir / "cards.xlsx";
    const std::string file = card().string();
    std::vector<std::string> argv = {"/bin/sh",
                                     "-c",
                                     "ulimit -n 256 && exec \"$0\" \"$@\"",
                                     furlomaticPath(),
                                     "--results",
                                     "--xlsx",
                                     "-o",
                                     book};
    argv.insert(argv.end(), 2000, file);
    const Ran ran = run(argv);
    EXPECT_EQ(ran.status, 0) << ran.err;
    const std::string bytes = readAll(book);
    EXPECT_EQ(bytes.rfind("PK\x03\x04", 0), 0u);
    EXPECT_NE(bytes.find("xl/worksheets/sheet2001.xml"), std::string::npos) << bytes.size();
    EXPECT_NE(bytes.find("xl/charts/chart2000.xml"), std::string::npos) << bytes.size();
}

}  // namespace
}  // namespace furlo::e2e
