#include "journal/journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "program/program.h"
#include "support/scripted.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("furlo-journal-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<fs::path> files(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
        return out;
    }
    fs::path dir;
    const std::chrono::system_clock::time_point started =
        std::chrono::system_clock::time_point(1798129871123456us);  // 2026-12-24 16:31:11.123456 UTC
};

TEST(JournalPlace, StateHomeWhenAbsoluteElseUnderHome) {
    EXPECT_EQ(journalFolder("/s", "/h"), fs::path("/s/furlomatic"));
    EXPECT_EQ(journalFolder(nullptr, "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder("", "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder("relative/state", "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder(nullptr, nullptr), fs::path());
}

TEST(JournalPlace, NamesSortByStartAndSayWhetherFinished) {
    EXPECT_EQ(journalName(std::chrono::system_clock::time_point(1798129871123456us)),
              "card-20261224T163111.123456Z.txt");
    EXPECT_LT(journalName(std::chrono::system_clock::time_point(1798129871123456us)),
              journalName(std::chrono::system_clock::time_point(1798129871123457us)));
    EXPECT_TRUE(isUnfinishedJournalName("card-20261224T163111.123456Z.txt"));
    EXPECT_TRUE(isUnfinishedJournalName("card-20261224T163111.123456Z-2.txt"));
    EXPECT_FALSE(isUnfinishedJournalName("card-20261224T163111.123456Z-finished.txt"));
    EXPECT_FALSE(isUnfinishedJournalName("notes.txt"));
    EXPECT_TRUE(isFinishedJournalName("card-20261224T171111.123456Z-finished.txt"));
    EXPECT_FALSE(isFinishedJournalName("card-20261224T171111.123456Z.txt"));
}

TEST_F(JournalTest, MadeAtTheFirstEntryPrivateAndOneLineAnEntry) {
    const fs::path folder = dir / "state" / "furlomatic";
    Journal journal(folder, started);
    EXPECT_FALSE(fs::exists(folder));  // nothing before the first entry
    journal.append("");
    journal.append("Caf\x82 Royal");
    journal.append("  5 ");
    ASSERT_TRUE(journal.kept()) << journal.failure();
    EXPECT_EQ(journal.path(), folder / "card-20261224T163111.123456Z.txt");
    EXPECT_EQ(contents(journal.path()), "\nCaf\xC3\xA9 Royal\n  5 \n");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(journal.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JournalTest, ATakenBackEntryLeavesTheFileAndFinishedIsInTheName) {
    Journal journal(dir, started);
    for (const char* a : {"", "belmont", "june 9", "64.3"}) journal.append(a);
    journal.truncate(3);
    journal.append("46.3");
    EXPECT_EQ(contents(journal.path()), "\nbelmont\njune 9\n46.3\n");
    journal.finish();
    EXPECT_EQ(journal.path(), dir / "card-20261224T163111.123456Z-finished.txt");
    EXPECT_EQ(contents(journal.path()), "\nbelmont\njune 9\n46.3\n");
    EXPECT_EQ(files(dir).size(), 1u);
}

TEST_F(JournalTest, AHeldJournalIsNotTakenUpAndAFreeOneIs) {
    std::vector<std::string> entries;
    std::string error;
    {
        Journal older(dir, started);
        older.append("");
        older.append("old");
        Journal newer(dir, started + 1s);
        newer.append("");
        newer.append("new");
        // Both held: nothing to take up.
        EXPECT_EQ(newestUnheldJournal(dir), std::nullopt);
        EXPECT_EQ(Journal::takeUp(newer.path(), entries, error), nullptr);
        EXPECT_EQ(error, newer.path().string() + ": in use by another furlomatic");
    }
    // Their runs gone, the newest is taken up and goes on where it was.
    const std::optional<fs::path> newest = newestUnheldJournal(dir);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->filename(), "card-20261224T163112.123456Z.txt");
    std::unique_ptr<Journal> taken = Journal::takeUp(*newest, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(entries, (std::vector<std::string>{"", "new"}));
    EXPECT_EQ(newestUnheldJournal(dir)->filename(), "card-20261224T163111.123456Z.txt");
    taken->truncate(1);
    taken->append("again");
    EXPECT_EQ(contents(*newest), "\nagain\n");
}

TEST_F(JournalTest, AHandWrittenJournalWithoutALastLineEndGoesOnOnALineOfItsOwn) {
    const fs::path file = dir / "card-20261224T000000.000000Z.txt";
    {
        std::ofstream(file, std::ios::binary) << "\r\nbelmont\r\njune 9";
    }
    std::vector<std::string> entries;
    std::string error;
    std::unique_ptr<Journal> taken = Journal::takeUp(file, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(entries, (std::vector<std::string>{"", "belmont", "june 9"}));
    taken->append("5");
    taken->truncate(3);
    taken->append("6");
    EXPECT_EQ(contents(file), "\r\nbelmont\r\njune 9\n6\n");
}

TEST_F(JournalTest, FailuresAreKeptForTheEndAndNothingStops) {
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> place;
        std::string reason;
    };
    const Case cases[] = {
        {"a read-only folder",
         [](const fs::path& d) {
             fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
             return d / "furlomatic";
         },
         "Permission denied"},
        {"a file where the folder should be",
         [](const fs::path& d) {
             std::ofstream(d / "furlomatic") << "x";
             return d / "furlomatic";
         },
         "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (::geteuid() == 0 && std::string(c.what) == "a read-only folder") continue;
        const fs::path sub = dir / c.what;
        fs::create_directories(sub);
        Journal journal(c.place(sub), started);
        journal.append("");
        journal.append("belmont");
        EXPECT_FALSE(journal.kept());
        EXPECT_NE(journal.failure().find(c.reason), std::string::npos) << journal.failure();
        fs::permissions(sub, fs::perms::owner_all);
    }
}

TEST_F(JournalTest, AFullDiskKeepsWholeLinesOnly) {
    // A file size limit fails writes as a full disk does, part way through a line.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {20, 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Journal journal(dir, started);
        for (const char* a : {"", "belmont park", "june 9", "a horse with a long name"})
            journal.append(a);
        _exit(journal.kept() ? 1 : journal.failure().find("File too large") == std::string::npos ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<fs::path> made = files(dir);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(contents(made[0]), "\nbelmont park\n");
}

// The whole dialogue with a journal: each entry is on disk before the program
// acts on it, so a run cut anywhere loses nothing typed.
TEST_F(JournalTest, EveryEntryIsOnDiskBeforeTheNextQuestion) {
    testing::VirtualClock clock;
    testing::ScriptedTerminal terminal(clock);
    testing::RecordingPrinter printer;
    Journal journal(dir, started);
    Program program(terminal, clock, printer, &journal);
    terminal.type(" belmont\njune 9\n5\n4\nsea biscuit\nn\nN\n4\n46.0\n70.1\n1");
    EXPECT_EQ(program.run().status, kExitEndOfInput);
    EXPECT_EQ(contents(journal.path()),
              "\tPress any key when you are ready to continue...\n"
              "belmont\tTrack where today's race is being run?\n"
              "june 9\tToday's date?\n"
              "5\tRace number being handicapped?\n"
              "4\tLength of the race being Handicapped?\n"
              "sea biscuit\tName of Horse?\n"
              "n\tHas this horse raced within the past 28 days (y/n)?\n"
              "N\tIs SEA BISCUIT a stakes horse or a high-priced allowance horse (y/n)?\n"
              "4\tLength of race for which Ability Speed is being computed?\n"
              "46.0\tTime after 4 furlongs (in seconds and fifths)?\n"
              "70.1\tTime at end of race (in seconds and fifths)?\n");
}

}  // namespace
}  // namespace furlo
