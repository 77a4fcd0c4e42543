// The dev script as a new user meets it: what it says when packages are
// missing, what it shows while it builds, what it keeps when the build fails,
// and the arguments it hands to the program. It runs on a copy of itself,
// with stand-ins for the build tools and dpkg on a PATH of their own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// cmake: logs its arguments; a build prints progress as ninja does and makes
// a program that says what it was given (and logs where it ran, and what dev told
// it), writing what -o names, or fails as a compiler does.
constexpr const char* kFakeCmake = R"(#!/bin/bash
echo "cmake $*" >>"$FAKE_LOG"
[ "$1" = --build ] || exit 0
echo "[1/2] Building CXX object CMakeFiles/furlomatic.dir/src/main.cpp.o"
if [ -n "${FAKE_BUILD_FAILS:-}" ]; then
  echo "src/main.cpp:3:1: error: expected ';' before '}' token"
  echo "ninja: build stopped: subcommand failed."
  exit 1
fi
echo "[2/2] Linking CXX executable furlomatic"
/usr/bin/mkdir -p build
cat >build/furlomatic <<'PROGRAM'
#!/bin/bash
echo "the program was given:" "$@"
echo "program ran in $PWD, FURLOMATIC_DEV=$FURLOMATIC_DEV" >>"$FAKE_LOG"
while [ $# -gt 0 ]; do
  if [ "$1" = -o ]; then echo "results" >"$2"; fi
  shift
done
PROGRAM
/usr/bin/chmod +x build/furlomatic
)";

// dpkg-query -W -f=... PACKAGE: installed unless named in FAKE_MISSING.
constexpr const char* kFakeDpkgQuery = R"(#!/bin/bash
for p in ${FAKE_MISSING:-}; do [ "$p" = "${!#}" ] && exit 1; done
printf 'install ok installed'
)";

constexpr const char* kFakeTool = "#!/bin/bash\nexit 0\n";

// cmake for ./dev sanitize: the thread-sanitized tests it builds start only
// with address randomisation off when FAKE_HIGH_ENTROPY is set, as on such a
// kernel, log how they were run, and find a race when FAKE_RACE is set.
constexpr const char* kFakeSanitizeCmake = R"(#!/bin/bash
echo "cmake $*" >>"$FAKE_LOG"
[ "$1" = --build ] && [ "$2" = build-tsan ] || exit 0
for t in cards_tests journal_tests; do
  cat >"build-tsan/$t" <<'TEST'
#!/bin/bash
read -r personality </proc/self/personality
if [ -n "${FAKE_HIGH_ENTROPY:-}" ] && (( (16#$personality & 16#40000) == 0 )); then
  echo "FATAL: ThreadSanitizer: unexpected memory mapping" >&2
  exit 66
fi
[ "$1" = --gtest_list_tests ] && exit 0
echo "ran ${0##*/} with TSAN_OPTIONS=$TSAN_OPTIONS, personality $personality" >>"$FAKE_LOG"
[ -z "${FAKE_RACE:-}" ] || { echo "WARNING: ThreadSanitizer: data race" >&2; exit 66; }
TEST
  /usr/bin/chmod +x "build-tsan/$t"
done
)";

struct Result {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeExecutable(const fs::path& p, const char* text) {
    std::ofstream(p) << text;
    fs::permissions(p, fs::perms::owner_all);
}

class DevScript : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/furlo-dev-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::copy_file(DEV_SCRIPT, root / "dev");
        basicPath();
    }
    void TearDown() override { fs::remove_all(root); }

    // A PATH with the few tools the script leans on and dpkg, no build tools.
    void basicPath() {
        fs::remove_all(root / "bin");
        fs::create_directories(root / "bin");
        for (const char* tool : {"dirname", "grep", "nproc", "cat", "id"})
            fs::create_symlink(fs::path("/usr/bin") / tool, root / "bin" / tool);
        writeExecutable(root / "bin" / "dpkg-query", kFakeDpkgQuery);
    }

    // The tools on the PATH besides the basic ones: cmake is the stand-in.
    void provide(const std::vector<std::string>& tools) {
        for (const std::string& t : tools)
            writeExecutable(root / "bin" / t, t == "cmake" ? kFakeCmake : kFakeTool);
    }

    Result dev(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        env["PATH"] = (root / "bin").string();
        env["FAKE_LOG"] = (root / "cmake.log").string();
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : env) envStrings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argv = {"/bin/bash",
                                         called.empty() ? (root / "dev").string() : called};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);

        const std::string out = (root / "out").string(), err = (root / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!from.empty()) posix_spawn_file_actions_addchdir_np(&actions, from.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t child = 0;
        const int rc =
            ::posix_spawn(&child, cargv[0], &actions, nullptr, cargv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Result r;
        if (rc != 0) return r;
        int status = 0;
        ::waitpid(child, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    fs::path root;
    // Where dev is called from (empty: the test's own folder), and by what path.
    fs::path from;
    std::string called;
};

struct MissingCase {
    const char* command;
    std::vector<std::string> tools;  // on the PATH
    std::string missingLibraries;    // as dpkg tells
    std::string packages;            // named, in one message
};

TEST_F(DevScript, EveryMissingPackageIsNamedInOneMessageBeforeAnythingIsBuilt) {
    const std::vector<MissingCase> cases = {
        {"test",
         {},
         "libgtest-dev",
         "cmake g++ libgtest-dev tmux python3 chromium chromium-driver"},
        {"test",
         {"cmake", "g++", "python3", "chromium", "chromedriver"},
         "libncurses-dev libgtest-dev",
         "libncurses-dev libgtest-dev tmux"},
        {"sanitize", {"cmake", "tmux", "chromedriver"}, "", "g++ python3 chromium"},
        {"run", {"tmux"}, "libncurses-dev", "cmake g++ libncurses-dev"},
        {"run", {"cmake", "g++"}, "libxlsxwriter-dev", "libxlsxwriter-dev"},
        {"bench", {"g++"}, "", "cmake"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " missing " + c.packages);
        basicPath();
        fs::remove(root / "cmake.log");
        provide(c.tools);
        const Result r = dev({c.command}, {{"FAKE_MISSING", c.missingLibraries}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "furlomatic: missing Debian packages: " + c.packages +
                             " (apt-get install " + c.packages + ")\n");
        EXPECT_FALSE(fs::exists(root / "cmake.log")) << "it went on to build";
    }
}

TEST_F(DevScript, RunSaysItIsBuildingShowsTheProgressAndPassesWhatFollowsTheDashes) {
    provide({"cmake", "g++"});
    const Result r = dev({"run", "--", "--resume", "my card.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the program was given: --resume my card.txt\n");
    EXPECT_EQ(r.err.rfind("furlomatic: building in build/", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("[1/2] Building CXX object"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[2/2] Linking CXX executable furlomatic"), std::string::npos) << r.err;
    // Only the program is built, not the tests.
    EXPECT_NE(slurp(root / "cmake.log").find("--target furlomatic"), std::string::npos);
    EXPECT_NE(slurp(root / "build.build.log").find("[2/2] Linking"), std::string::npos);
}

// The program runs where its user stands: the files it is given and writes are
// theirs, and its hints name dev as they called it.
TEST_F(DevScript, RunStartsTheProgramInTheFolderItWasCalledFrom) {
    provide({"cmake", "g++"});
    const fs::path elsewhere = root / "races";
    fs::create_directories(elsewhere);
    const struct {
        fs::path from;
        std::string called;
        std::string told;  // FURLOMATIC_DEV
    } cases[] = {
        {elsewhere, "../dev", "../dev"},
        {elsewhere, (root / "dev").string(), (root / "dev").string()},
        {root, "dev", "./dev"},  // bash dev run
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.called);
        fs::remove(root / "cmake.log");
        fs::remove(c.from / "out.csv");
        from = c.from;
        called = c.called;
        const Result r = dev({"run", "--", "--results", "-o", "out.csv", "card.txt"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "the program was given: --results -o out.csv card.txt\n");
        EXPECT_EQ(slurp(c.from / "out.csv"), "results\n");
        if (c.from != root) {
            EXPECT_FALSE(fs::exists(root / "out.csv")) << "written in dev's folder";
        }
        const std::string log = slurp(root / "cmake.log");
        EXPECT_NE(log.find("cmake -S . -B build"), std::string::npos) << "built in dev's folder";
        EXPECT_NE(log.find("program ran in " + c.from.string() + ", FURLOMATIC_DEV=" + c.told +
                           "\n"),
                  std::string::npos)
            << log;
    }
}

// ./dev test after ./dev run builds only what is missing: both configure build/ alike.
TEST_F(DevScript, RunAndTestConfigureTheOneBuildFolderAlike) {
    provide({"cmake", "g++", "tmux", "python3", "chromium", "chromedriver", "ctest"});
    ASSERT_EQ(dev({"run"}).status, 0);
    ASSERT_EQ(dev({"test"}).status, 0);
    std::istringstream log(slurp(root / "cmake.log"));
    std::vector<std::string> configures;
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("cmake -S . -B ")) configures.push_back(line);
    ASSERT_EQ(configures.size(), 2u) << slurp(root / "cmake.log");
    EXPECT_TRUE(configures[0].starts_with("cmake -S . -B build ")) << configures[0];
    EXPECT_EQ(configures[0], configures[1]);
}

TEST_F(DevScript, RunWithNoArgumentsGivesTheProgramNone) {
    provide({"cmake", "g++"});
    const Result r = dev({"run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "the program was given:\n");
}

struct SanitizeCase {
    const char* what;
    bool highEntropy, setarch, race;
    int status;
    std::string said;         // on stdout or stderr
    std::string personality;  // the tests ran with it; empty: they did not run
};

TEST_F(DevScript, SanitizeRunsTheThreadedTestsUnderThreadSanitizerWithoutRandomisationWhereNeeded) {
    const std::vector<SanitizeCase> cases = {
        {"a kernel it starts on", false, true, false, 0, "cards_tests under ThreadSanitizer\n",
         "00000000"},
        {"a kernel of high entropy", true, true, false, 0,
         "cards_tests under ThreadSanitizer (setarch ", "00040000"},
        {"no setarch where it is needed", true, false, false, 1,
         "does not start here, not even with setarch -R", ""},
        {"a race", false, true, true, 66, "WARNING: ThreadSanitizer: data race", "00000000"},
    };
    for (const SanitizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        basicPath();
        for (const char* tool : {"uname", "mkdir", "chmod"})
            fs::create_symlink(fs::path("/usr/bin") / tool, root / "bin" / tool);
        if (c.setarch) fs::create_symlink("/usr/bin/setarch", root / "bin" / "setarch");
        provide({"g++", "tmux", "python3", "ctest", "chromium", "chromedriver"});
        writeExecutable(root / "bin" / "cmake", kFakeSanitizeCmake);
        fs::remove_all(root / "build-tsan");
        fs::create_directories(root / "build-tsan");
        fs::remove(root / "cmake.log");
        std::map<std::string, std::string> env;
        if (c.highEntropy) env["FAKE_HIGH_ENTROPY"] = "1";
        if (c.race) env["FAKE_RACE"] = "1";
        const Result r = dev({"sanitize"}, env);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
        const std::string log = slurp(root / "cmake.log");
        EXPECT_NE(log.find("-DFURLOMATIC_SANITIZE=ON"), std::string::npos) << log;
        EXPECT_NE(log.find("cmake -S . -B build-tsan"), std::string::npos) << log;
        EXPECT_NE(log.find("-DFURLOMATIC_TSAN=ON"), std::string::npos) << log;
        // Only the tests that use threads are built there.
        EXPECT_NE(log.find("--build build-tsan -j"), std::string::npos) << log;
        EXPECT_NE(log.find("--target cards_tests journal_tests"), std::string::npos) << log;
        for (const char* t : {"cards_tests", "journal_tests"}) {
            const std::string ran = std::string("ran ") + t + " with TSAN_OPTIONS=halt_on_error=1";
            const bool expected =
                !c.personality.empty() && !(c.race && std::string(t) != "cards_tests");
            EXPECT_EQ(log.find(ran) != std::string::npos, expected) << t << "\n" << log;
            if (expected) {
                EXPECT_NE(log.find(ran + " second_deadlock_stack=1, personality " + c.personality),
                          std::string::npos)
                    << log;
            }
        }
    }
}

TEST_F(DevScript, AFailedBuildShowsItsErrorsAndKeepsTheLog) {
    provide({"cmake", "g++"});
    const Result r = dev({"run"}, {{"FAKE_BUILD_FAILS", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "the program must not start";
    const std::string error = "src/main.cpp:3:1: error: expected ';' before '}' token";
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("build.build.log"), std::string::npos) << r.err;
    EXPECT_NE(slurp(root / "build.build.log").find(error), std::string::npos);
}

// The house style on a tree of its own: --check shows each line that differs
// and changes nothing; format puts them right, after which --check is quiet.
TEST_F(DevScript, FormatChecksOrPutsTheSourcesInTheHouseStyle) {
    if (!fs::exists("/usr/bin/clang-format")) {
        if (std::getenv("CI") != nullptr) FAIL() << "clang-format is not installed";
        GTEST_SKIP() << "clang-format is not installed";
    }
    for (const char* tool : {"find", "sort", "diff", "clang-format"})
        fs::create_symlink(fs::path("/usr/bin") / tool, root / "bin" / tool);
    fs::copy_file(fs::path(SOURCE_DIR) / ".clang-format", root / ".clang-format");
    fs::create_directories(root / "src" / "card");
    fs::create_directories(root / "tests");
    const std::string crooked = "int  twice(int x)\n{\n  return x*2;\n}\n";
    const std::string straight = "int twice(int x) { return x * 2; }\n";
    std::ofstream(root / "src" / "card" / "twice.cpp") << crooked;
    std::ofstream(root / "tests" / "kept.h") << straight;
    std::ofstream(root / "src" / "notes.txt") << crooked;  // not C++: left alone

    const Result check = dev({"format", "--check"});
    EXPECT_EQ(check.status, 1) << check.err;
    EXPECT_EQ(check.out,
              "--- src/card/twice.cpp\n+++ src/card/twice.cpp\n@@ -1,4 +1 @@\n"
              "-int  twice(int x)\n-{\n-  return x*2;\n-}\n"
              "+int twice(int x) { return x * 2; }\n");
    EXPECT_EQ(check.err,
              "furlomatic: 4 lines in 1 file differ from the house style"
              " (./dev format changes them)\n");
    EXPECT_EQ(slurp(root / "src" / "card" / "twice.cpp"), crooked) << "--check changed it";

    const Result format = dev({"format"});
    EXPECT_EQ(format.status, 0) << format.err;
    EXPECT_EQ(slurp(root / "src" / "card" / "twice.cpp"), straight);
    EXPECT_EQ(slurp(root / "tests" / "kept.h"), straight);
    EXPECT_EQ(slurp(root / "src" / "notes.txt"), crooked);
    const Result quiet = dev({"format", "--check"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out + quiet.err, "");

    EXPECT_EQ(dev({"format", "--fix"}).status, 2);
}

}  // namespace
