/*
 * Checks which command programCommand names for calling this program, given a dev script's path,
 * argv[0], PATH and the running file. The fixture builds real files and links in a temporary
 * folder, because the answer depends on whether PATH leads to the very same file. Each test then
 * runs a table of cases against that folder.
 */
#include "commands/program_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace furlo {
namespace {

namespace fs = std::filesystem;

// A folder of made-up programs: `self` stands for /proc/self/exe.
class ProgramNameTest : public ::testing::Test {
protected:
    // The process id and test name keep runs side by side apart. The folder is still emptied
    // first, since a process id can come round again.
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("furlo-program-name-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        for (const char* folder : {"build", "bin", "other", "links", "plain"})
            fs::create_directories(dir / folder);
        self = dir / "build" / "furlomatic";
        // This file must exist before the links below are made: a hard link needs a target.
        program(self);
        // Same name, bytes and mode as self, so only the file's identity tells them apart.
        program(dir / "other" / "furlomatic");  // another build, another file
        fs::create_hard_link(self, dir / "bin" / "furlomatic");
        fs::create_symlink(self, dir / "links" / "furlomatic");
        fs::create_symlink(self, dir / "links" / "fm");
        // Written without an execute bit, so a PATH search has to pass over it.
        std::ofstream(dir / "plain" / "furlomatic") << "not a program\n";
    }
    void TearDown() override {
        // With an error code, a failed cleanup does not throw out of the teardown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void program(const fs::path& file) {
        std::ofstream(file) << "#!/bin/sh\n";
        fs::permissions(file, fs::perms::owner_all);
    }
    // Joins the folders in search order: plain and bin give dir/plain:dir/bin, so plain is
    // searched first.
    std::string on(std::initializer_list<const char*> folders) const {
        std::string path;
        for (const char* folder : folders)
            path += (path.empty() ? "" : ":") + (dir / folder).string();
        return path;
    }
    fs::path dir, self;
};

TEST_F(ProgramNameTest, TheNameAloneOnlyWhenPathFindsThisVeryFile) {
    // Resolved here because the temporary folder may itself lie behind a symbolic link.
    const std::string canonical = fs::canonical(self).string();
    const struct {
        const char* what;
        std::string path;
        std::string argv0;
        std::string want;
    } cases[] = {
        {"a hard link on PATH", on({"bin"}), "furlomatic", "furlomatic"},
        {"a symbolic link on PATH", on({"links"}), "furlomatic", "furlomatic"},
        {"a file that is no program is passed over", on({"plain", "bin"}), "furlomatic",
         "furlomatic"},
        {"run by its path, and PATH finds it too", on({"bin"}), "build/furlomatic", "furlomatic"},
        {"PATH finds another furlomatic first", on({"other", "bin"}), "build/furlomatic",
         "build/furlomatic"},
        {"PATH finds none", on({"plain"}), "./furlomatic", "./furlomatic"},
        {"a path the shell would split", on({"other"}), "my build/furlomatic",
         "'my build/furlomatic'"},
        {"a name of its own on PATH", on({"other", "links"}), "fm", "fm"},
        {"a name PATH does not find", on({"other"}), "fm", canonical},
        {"no argv[0]", on({"other"}), "", canonical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(programCommand({.argv0 = c.argv0, .path = c.path.c_str(), .self = self}), c.want);
    }
}

TEST_F(ProgramNameTest, StartedByDevItIsDevRunAsDevWasCalled) {
    const std::string path = on({"bin"});
    const struct {
        const char* dev;
        std::string want;
    } cases[] = {
        {"./dev", "./dev run --"},
        {"../furlomatic/dev", "../furlomatic/dev run --"},
        {"/home/me/my src/dev", "'/home/me/my src/dev' run --"},
        {"", "furlomatic"},  // set but empty: as if unset
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dev);
        // PATH would give the bare name, yet a dev script wins over it. Only the empty one falls
        // through to argv[0], whose last part PATH finds as this file.
        EXPECT_EQ(programCommand({.devScript = c.dev,
                                  .argv0 = "/somewhere/build/furlomatic",
                                  .path = path.c_str(),
                                  .self = self}),
                  c.want);
    }
}

}  // namespace
}  // namespace furlo
