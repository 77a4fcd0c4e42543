// --output: the file is the whole new output or the old file, never half of
// one, whatever fails while it is made (the maker, the disk, a kill).
#include "cards/whole_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cards/workbook.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
    // Read through the stream's buffer, so blanks and line ends are kept. A file that cannot be
    // opened reads as empty text.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names of everything in the folder, so that comparing them also finds a temporary file left
// behind. They are sorted because a directory is listed in no set order.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a new folder with one file in it, cards.csv, holding "the old results". A test
// sees what a write left behind by reading that file and listing the folder.
class WholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char name[] = "/tmp/furlo-whole-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        std::ofstream(old(), std::ios::binary) << "the old results\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Worked out from `dir` at each call, so it is right only after SetUp has set the folder.
    fs::path old() const { return dir / "cards.csv"; }

    fs::path dir;
};

TEST_F(WholeFile, ReplacesTheFileAndKeepsItsPermissions) {
    // Mode 0640, which differs from the 0644 a new file gets under the common umask of 022, so
    // that permissions kept can be told from permissions made anew.
    fs::permissions(old(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(writeWholeFile(old().string(), "new,results\n"), "");
    EXPECT_EQ(readAll(old()), "new,results\n");
    EXPECT_EQ(fs::status(old()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"cards.csv"});
}

TEST_F(WholeFile, ANewFileTakesTheUmask) {
    // The umask belongs to the whole process, so it is put back before anything is checked. Here
    // 0666 without the bits of 027 leaves 0640: the owner reads and writes, the group reads,
    // others get nothing.
    const mode_t was = ::umask(027);
    const std::string error = writeWholeFile((dir / "new.csv").string(), "x\n");
    ::umask(was);
    EXPECT_EQ(error, "");
    EXPECT_EQ(fs::status(dir / "new.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(WholeFile, AFailedMakerLeavesTheOldFileAndNothingElse) {
    // A maker writes to the path it is handed and returns its error, or empty text when it
    // succeeded. This one does both, leaving half an output and reporting a failure.
    const std::string error = makeWholeFile(old().string(), [](const std::string& path) {
        std::ofstream(path, std::ios::binary) << "half of the new";
        return std::string("it broke");
    });
    EXPECT_EQ(error, "it broke");
    EXPECT_EQ(readAll(old()), "the old results\n");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"cards.csv"});
}

TEST_F(WholeFile, ALinkStaysAndTheFileItNamesIsReplaced) {
    // The real file lies in another folder than its link, so the listing at the end shows whether
    // anything was left beside the real file.
    fs::create_directory(dir / "elsewhere");
    const fs::path real = dir / "elsewhere" / "real.csv";
    std::ofstream(real) << "old\n";
    fs::create_symlink(real, dir / "link.csv");
    EXPECT_EQ(writeWholeFile((dir / "link.csv").string(), "new\n"), "");
    // A new file simply renamed over the link's name would take the link's place and leave
    // real.csv with its old text.
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
    EXPECT_EQ(readAll(real), "new\n");
    EXPECT_EQ(namesIn(dir / "elsewhere"), std::vector<std::string>{"real.csv"});
}

TEST_F(WholeFile, WhatIsNotARegularFileIsRefused) {
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "nothing", dir / "dangling");
    struct Case {
        fs::path destination;
        std::string why;
    };
    // The first two reasons are worded by the code under test; the last is the system's own text
    // for ENOENT, as the folder "no" does not exist.
    for (const Case& c : {Case{dir / "folder", "it is not a regular file"},
                          Case{dir / "dangling", "it is a link to nothing"},
                          Case{dir / "no" / "such.csv", "No such file or directory"}}) {
        EXPECT_EQ(writeWholeFile(c.destination.string(), "x\n"), c.why) << c.destination;
    }
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // The dangling link is still there, and the file "nothing" was not made through it.
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"cards.csv", "dangling", "folder"}));
}

// A link in a shared sticky folder (/tmp) is followed only when the user or
// the folder's owner made it, as the kernel's protected_symlinks rule has it:
// anyone else may have planted it to have the output replace a file of ours.
TEST_F(WholeFile, ALinkAnotherUserPlantedInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's link takes root";
    // Any user but root will do: the number is just given to chown and lchown, and nothing runs as
    // that user.
    constexpr uid_t kOther = 65534;
    const uid_t me = ::geteuid();
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner, linkOwner;
        bool refused;
    };
    // A link is refused when three things hold together: the folder is sticky, others may write to
    // it, and the link belongs neither to the user nor to the folder's owner. Each later case
    // takes one of them away: 0777 is not sticky, and 01775 gives others no write permission.
    const Case cases[] = {
        {"another's link in a shared sticky folder of mine", 01777, me, kOther, true},
        {"the folder's owner's link", 01777, kOther, kOther, false},
        {"my own link", 01777, me, me, false},
        {"a folder that is not sticky", 0777, me, kOther, false},
        {"a sticky folder others may not write to", 01775, me, kOther, false},
    };
    const fs::path real = dir / "real.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again in each round, because a case that is allowed leaves "new" in it.
        std::ofstream(real) << "mine\n";
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        // Set by chmod, since the mode of a folder just created is cut by the umask.
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        const fs::path link = shared / "cards.csv";
        fs::create_symlink(real, link);
        // lchown changes the owner of the link itself; chown would follow it and change real.csv.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        const std::string error = writeWholeFile(link.string(), "new\n");
        if (c.refused) {
            EXPECT_EQ(error, "it is a link of another user's in a folder that others may write to");
            EXPECT_EQ(readAll(real), "mine\n");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(readAll(real), "new\n");
        }
        EXPECT_TRUE(fs::is_symlink(link));
        // The next case needs a folder with its own owner and mode, and a link not yet there.
        fs::remove_all(shared);
    }
}

TEST_F(WholeFile, TheSameFileIsFoundThroughLinksAndStandardInput) {
    const fs::path other = dir / "other.csv";
    std::ofstream(other) << "other\n";
    fs::create_symlink(old(), dir / "soft.csv");
    // A hard link has a name and path of its own, so comparing resolved paths would not find it;
    // it is the same file by its device and inode.
    fs::create_hard_link(old(), dir / "hard.csv");
    const std::string oldName = old().string();
    EXPECT_TRUE(sameFile(oldName, oldName));
    EXPECT_TRUE(sameFile((dir / "soft.csv").string(), oldName));
    EXPECT_TRUE(sameFile(oldName, (dir / "hard.csv").string()));
    EXPECT_FALSE(sameFile(oldName, other.string()));
    EXPECT_FALSE(sameFile((dir / "none.csv").string(), oldName)) << "not there: nothing to replace";
    EXPECT_FALSE(sameFile(oldName, (dir / "none.csv").string()));
    // A second descriptor for the real standard input, used to put it back once "-" has been
    // tried.
    const int saved = ::dup(STDIN_FILENO);
    const int card = ::open(old().c_str(), O_RDONLY);
    ASSERT_GE(card, 0);
    ASSERT_EQ(::dup2(card, STDIN_FILENO), STDIN_FILENO);
    // Kept in variables, so that standard input is restored before either answer is checked.
    const bool stdinIsOld = sameFile(oldName, "-");
    const bool stdinIsOther = sameFile(other.string(), "-");
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(card);
    EXPECT_TRUE(stdinIsOld);
    EXPECT_FALSE(stdinIsOther);
}

TEST_F(WholeFile, StandardOutputGetsTheWholeOutputOrNothing) {
    // Filled beforehand, to show that a failure empties it and does not leave old bytes to be
    // printed.
    std::string bytes = "left from before";
    EXPECT_EQ(makeThenRead(
                  [](const std::string& path) {
                      std::ofstream(path, std::ios::binary) << "half";
                      return std::string("it broke");
                  },
                  bytes),
              "it broke");
    EXPECT_EQ(bytes, "");
    const std::string big(300000, 'x');  // more than one read
    EXPECT_EQ(makeThenRead(
                  [&big](const std::string& path) {
                      // Made by name, seeking back, as the workbook's zip writer does.
                      std::ofstream file(path, std::ios::binary);
                      // Filler of the full length first, then the real bytes over it from the
                      // start. This needs a file that can seek, which a pipe cannot, and a
                      // question mark left in the result would show that the second pass was lost.
                      file << std::string(big.size(), '?');
                      file.seekp(0);
                      file << big;
                      return std::string();
                  },
                  bytes),
              "");
    EXPECT_EQ(bytes, big);
}

// The output made in a child whose files may not grow past `limit` bytes:
// SIGXFSZ kills it in the middle of a write, or, ignored, the write fails
// as on a full disk. How the child ended.
int madeUnderALimit(const std::function<std::string()>& make, rlim_t limit, bool killed) {
    // The limit is set in a child because it would otherwise hold for the whole test program. The
    // child leaves by _exit, so it neither goes on with the other tests nor flushes output buffers
    // copied from its parent.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        const rlimit small{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &small);
        ::_exit(make().empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The raw status of waitpid, to be read with WIFSIGNALED, WIFEXITED and their like; it is not
    // an exit code.
    return status;
}

// Cards enough for a workbook of several hundred kilobytes.
std::vector<CardResults> manyCards() {
    RaceCard race;
    race.raceNumber = 1;
    race.distance = 4;
    race.horseCount = kMaxHorses;
    for (int n = 1; n <= kMaxHorses; ++n) {
        race.row(n).name = "HORSE " + std::to_string(n);
        race.row(n).ratedRaces = 3;
        race.row(n).abilityPoints = {static_cast<std::int16_t>(n), 4, 2};
        race.row(n).formRating = " Q";
    }
    std::vector<CardResults> cards;
    // Sixty cards of ten races each, every race with a full field of kMaxHorses.
    for (int c = 0; c < 60; ++c)
        cards.push_back({"card" + std::to_string(c) + ".txt", "TRACK " + std::to_string(c),
                         "June 9", std::vector<RaceCard>(10, race)});
    return cards;
}

TEST_F(WholeFile, AKillOrAFullDiskInTheMiddleLeavesTheOldFile) {
    // One mebibyte, sixteen times the 64 KiB limit below, so the write is sure to be cut short.
    const std::string big(1 << 20, 'x');
    const std::vector<CardResults> cards = manyCards();
    struct Maker {
        const char* what;
        std::function<std::string()> make;
    };
    // The makers hold references to `big` and `cards`, which must live as long as they do. They
    // run first in a forked child, which has its own copy of both, and later in this process.
    const std::vector<Maker> makers = {
        {"csv", [&] { return writeWholeFile(old().string(), big); }},
        {"workbook",
         [&] {
             return makeWholeFile(old().string(), [&](const std::string& path) {
                 return writeWorkbook(cards, path, 0);
             });
         }},
    };
    for (const Maker& m : makers) {
        for (const bool killed : {true, false}) {
            SCOPED_TRACE(std::string(m.what) + (killed ? ", killed" : ", disk full"));
            const int status = madeUnderALimit(m.make, 64 * 1024, killed);
            if (killed) {
                // Killed in the middle of a write, the child had no chance to clean up, so the
                // listing below shows that nothing depended on its doing so.
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            } else {
                // With the signal ignored the write returns an error, the maker reports it, and
                // the child turns that text into exit status 1.
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            }
            EXPECT_EQ(readAll(old()), "the old results\n");
            EXPECT_EQ(namesIn(dir), std::vector<std::string>{"cards.csv"});
        }
    }
    // Without the limit the same makers succeed: the limit, not the maker, failed them.
    for (const Maker& m : makers) EXPECT_EQ(m.make(), "") << m.what;
    // The workbook maker runs last, and an xlsx file is a zip archive, which starts with "PK". So
    // its output replaced the x's of the CSV maker.
    EXPECT_EQ(readAll(old()).substr(0, 2), "PK");
}

}  // namespace
}  // namespace furlo
