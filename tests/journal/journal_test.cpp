/*
 * Runs journals against real files and compares the bytes, names and messages that result. A
 * journal makes its file at the first append, adds a line for an entry, cuts lines on truncate and
 * renames the file on finish; takeUp opens an existing card and goes on with it. Around that the
 * tests place other holders, links, full disks and files changed mid-run, and check that foreign
 * files stay as they were while the card goes on or the failure is kept. The folder scan and the
 * end notice must then agree with what is on disk.
 */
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
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/card_folder.h"
#include "program/program.h"
#include "support/in_child.h"
#include "support/scripted.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The card a bare --resume takes up, as the card folder's scan tells it.
std::optional<fs::path> resumeTakes(const fs::path& folder, const Journal* own = nullptr) {
    // An own journal, when given, is one the caller holds itself; the scan counts it as free
    // rather than in use.
    const CardFolder scan = scanCardFolder(folder, {.own = own, .readResumeCard = false});
    if (const FolderCard* card = scan.resumeCard()) return card->path;
    return std::nullopt;
}

// The unfinished cards --resume may take up, newest first, and whether a run holds each.
std::vector<std::pair<fs::path, bool>> unfinished(const fs::path& folder,
                                                  const Journal* own = nullptr) {
    std::vector<std::pair<fs::path, bool>> found;
    const CardFolder scan = scanCardFolder(folder, {.own = own, .readResumeCard = false});
    for (const FolderCard& card : scan.cards)
        if (!card.empty && (card.state == CardState::Unfinished || card.state == CardState::InUse))
            found.emplace_back(card.path, card.state == CardState::InUse);
    return found;
}

// Gives each test its own empty folder, named after process and test, and one fixed start, so that
// the names of cards can be written out in full.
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
        // The error_code forms do not throw, so a clean-up that fails does not fail the test. The
        // rights come back first because a folder that cannot be written cannot be emptied.
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The paths come in no set order, and a folder that does not exist gives an empty list.
    std::vector<fs::path> files(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
        return out;
    }
    fs::path dir;
    const std::chrono::system_clock::time_point started = std::chrono::system_clock::time_point(
        1798129871123456us);  // 2026-12-24 16:31:11.123456 UTC
};

// The first argument counts only as an absolute path; null, empty and relative ones all fall back
// to the second. With neither there is no folder, and the result is an empty path.
TEST(JournalPlace, StateHomeWhenAbsoluteElseUnderHome) {
    EXPECT_EQ(journalFolder("/s", "/h"), fs::path("/s/furlomatic"));
    EXPECT_EQ(journalFolder(nullptr, "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder("", "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder("relative/state", "/h"), fs::path("/h/.local/state/furlomatic"));
    EXPECT_EQ(journalFolder(nullptr, nullptr), fs::path());
}

TEST(JournalPlace, NamesSortByStartAndSayWhetherFinished) {
    const auto nameAt = [](std::chrono::microseconds t) {
        return fileName(journalNameAt(std::chrono::system_clock::time_point(t)));
    };
    EXPECT_EQ(nameAt(1798129871123456us), "card-20261224T163111.123456Z.txt");
    // One microsecond apart is enough for plain string order to follow time, because each field
    // has a fixed width.
    EXPECT_LT(nameAt(1798129871123456us), nameAt(1798129871123457us));
    const auto unfinishedName = [](std::string_view name) {
        const std::optional<JournalName> parsed = parseJournalName(name);
        return parsed && !parsed->finished;
    };
    EXPECT_TRUE(unfinishedName("card-20261224T163111.123456Z.txt"));
    EXPECT_TRUE(unfinishedName("card-20261224T163111.123456Z-2.txt"));
    EXPECT_FALSE(unfinishedName("card-20261224T163111.123456Z-finished.txt"));
    EXPECT_FALSE(unfinishedName("notes.txt"));
}

TEST(JournalPlace, AnyNameMayBeMarkedFinished) {
    // The mark is looked for at the end of the name, after a final .txt is taken off; it needs its
    // dash, and another ending such as .bak hides it.
    const std::pair<const char*, bool> cases[] = {
        {"card-20261224T171111.123456Z-finished.txt", true},
        {"card-20261224T171111.123456Z.txt", false},
        {"answers-finished", true},
        {"answers-finished.txt", true},
        {"a-finished", true},
        {"-finished", true},
        {"a", false},
        {"answers", false},
        {"finished.txt", false},
        {"answers-finished.bak", false},
        {".txt-finished", true},
    };
    for (const auto& [name, finished] : cases) EXPECT_EQ(isMarkedFinished(name), finished) << name;
}

TEST_F(JournalTest, MadeAtTheFirstEntryPrivateAndOneLineAnEntry) {
    const fs::path folder = dir / "state" / "furlomatic";
    Journal journal(folder, started);
    EXPECT_FALSE(fs::exists(folder));  // nothing before the first entry
    journal.append("");
    // The byte 0x82 is an accented e in code page 437 and goes to the file as its two UTF-8 bytes;
    // blanks around an answer stay.
    journal.append("Caf\x82 Royal");
    journal.append("  5 ");
    ASSERT_TRUE(journal.kept()) << journal.failure();
    EXPECT_EQ(journal.path(), folder / "card-20261224T163111.123456Z.txt");
    EXPECT_EQ(contents(journal.path()), "\nCaf\xC3\xA9 Royal\n  5 \n");
    // Answers are private: only the owner may enter the folder or read the card, so the whole set
    // of permission bits is compared, not just the owner's.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(journal.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JournalTest, ATakenBackEntryLeavesTheFileAndFinishedIsInTheName) {
    Journal journal(dir, started);
    for (const char* a : {"", "belmont", "june 9", "64.3"}) journal.append(a);
    // Keeps the first three of the four, so 64.3 is cut from the file and 46.3 takes its place.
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
        // Both journals hold their files until this block ends, which is what frees them for the
        // search below.
        Journal older(dir, started);
        older.append("");
        older.append("old");
        Journal newer(dir, started + 1s);
        newer.append("");
        newer.append("new");
        // Both held: nothing to take up.
        EXPECT_EQ(resumeTakes(dir), std::nullopt);
        // The hold counts within one process too: the second attempt on the same file is refused.
        EXPECT_EQ(Journal::takeUp(newer.path(), entries, error), nullptr);
        EXPECT_EQ(error, newer.path().string() + ": in use by another furlomatic");
    }
    // Their runs gone, the newest is taken up and goes on where it was.
    const std::optional<fs::path> newest = resumeTakes(dir);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->filename(), "card-20261224T163112.123456Z.txt");
    std::unique_ptr<Journal> taken = Journal::takeUp(*newest, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(entries, (std::vector<std::string>{"", "new"}));
    // The newest is held again, now by taken, so the search goes back to the older one.
    EXPECT_EQ(resumeTakes(dir)->filename(), "card-20261224T163111.123456Z.txt");
    // Entries read from the file count like those appended: keeping 1 cuts the line new and leaves
    // the empty first one.
    taken->truncate(1);
    taken->append("again");
    EXPECT_EQ(contents(*newest), "\nagain\n");
}

TEST_F(JournalTest, AHandWrittenJournalWithoutALastLineEndGoesOnOnALineOfItsOwn) {
    const fs::path file = dir / "card-20261224T000000.000000Z.txt";
    { std::ofstream(file, std::ios::binary) << "\r\nbelmont\r\njune 9"; }
    std::vector<std::string> entries;
    std::string error;
    // The entries lose their carriage returns, but the file keeps them, as the last check shows.
    std::unique_ptr<Journal> taken = Journal::takeUp(file, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(entries, (std::vector<std::string>{"", "belmont", "june 9"}));
    taken->append("5");
    // Cuts back to the end of june 9 with the line end that was added to it, so 6 starts a line of
    // its own.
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
        // Root is not bound by the permission bits, so the folder would be made and nothing would
        // fail.
        if (::geteuid() == 0 && std::string(c.what) == "a read-only folder") continue;
        const fs::path sub = dir / c.what;
        fs::create_directories(sub);
        // c.place sets up the obstacle and returns the folder to use before the journal is
        // constructed. Construction and both appends must return normally; the reason waits in
        // failure().
        Journal journal(c.place(sub), started);
        journal.append("");
        journal.append("belmont");
        EXPECT_FALSE(journal.kept());
        EXPECT_NE(journal.failure().find(c.reason), std::string::npos) << journal.failure();
        fs::permissions(sub, fs::perms::owner_all);
    }
}

// What `run` returns, run in a child under a file size limit of `bytes`: writes
// past it fail as on a full disk, part way through a line.
std::string underSizeLimit(rlim_t bytes, const std::function<std::string()>& run) {
    // A child process, because an unprivileged process cannot raise a hard limit again once
    // lowered. SIGXFSZ is ignored there, since by default a write past the limit would kill the
    // child instead of failing with File too large.
    return testing::inChild(
        [bytes] {
            ::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {bytes, bytes};
            return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        // A pipe knows no file size limit.
        run);
}

// One full-disk run: a card new or taken up, the answers given to it, and then the bytes left and
// the notice at the end.
struct FullDisk {
    const char* what;
    rlim_t limit;
    const char* before;  // a hand-written journal taken up; none when null
    std::vector<std::string> answers;
    std::string file;  // what the journal then holds
    std::string said;  // at the end; PATH stands for the journal's path
};

TEST_F(JournalTest, AFullDiskKeepsWholeLinesAndTheEndSaysWhatIsKept) {
    // In the first case the lines take 1, 13 and 7 bytes. The first two make 14; the third would
    // reach 21, past 20, so it can go in only in part and must be cut away again. In the last, 16
    // bytes are there and 5 with its line end would reach 18, past 17.
    const FullDisk cases[] = {
        {"a line cut short",
         20,
         nullptr,
         {"", "belmont park", "june 9", "a horse with a long name"},
         "\nbelmont park\n",
         "furlomatic: only the first 2 answers were kept: PATH: File too large\n"
         "furlomatic: the card is kept: furlomatic --resume takes it up again.\n"},
        {"one line kept",
         10,
         nullptr,
         {"", "belmont park"},
         "\n",
         "furlomatic: only the first answer was kept: PATH: File too large\n"
         "furlomatic: the card is kept: furlomatic --resume takes it up again.\n"},
        {"nothing written",
         0,
         nullptr,
         {"", "belmont"},
         "",
         "furlomatic: the answers were not kept: PATH: File too large\n"},
        {"a taken-up journal",
         17,
         "\nbelmont\njune 9\n",
         {"5", "4"},
         "\nbelmont\njune 9\n",
         "furlomatic: only the first 3 answers were kept: PATH: File too large\n"
         "furlomatic: the card is kept: furlomatic --resume takes it up again.\n"},
    };
    for (const FullDisk& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path handWritten = dir / "card-20261224T000000.000000Z.txt";
        if (c.before != nullptr) std::ofstream(handWritten, std::ios::binary) << c.before;
        // The lambda runs in the child, so its text is all that comes back: the journal there is
        // gone when the parent looks at the file.
        const std::string said = underSizeLimit(c.limit, [&] {
            std::vector<std::string> entries;
            std::string error;
            std::unique_ptr<Journal> journal = c.before != nullptr
                                                   ? Journal::takeUp(handWritten, entries, error)
                                                   : std::make_unique<Journal>(dir, started);
            if (!journal) return "not taken up: " + error;
            for (const std::string& a : c.answers) journal->append(a);
            if (journal->kept()) return std::string("kept");
            std::string notice = journalEndNotice(*journal, false, dir, "furlomatic --resume");
            const std::string path = journal->path().string();
            // The folder differs from run to run while the table is fixed, so each mention of the
            // path becomes PATH. The search can start over each time because PATH does not contain
            // the path.
            for (std::size_t at = notice.find(path); at != std::string::npos;
                 at = notice.find(path))
                notice.replace(at, path.size(), "PATH");
            return notice;
        });
        EXPECT_EQ(said, c.said);
        const std::vector<fs::path> made = files(dir);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(contents(made[0]), c.file);
    }
}

TEST_F(JournalTest, AHandWrittenLastLineIsNotCutWhenItsLineEndCannotBeWritten) {
    const fs::path file = dir / "card-20261224T000000.000000Z.txt";
    std::ofstream(file, std::ios::binary) << "\r\nbelmont\r\njune 9";
    // The file is 2 + 9 + 6 = 17 bytes long, so a limit of 17 leaves no room for the missing line
    // end. The card is then refused as a whole, and its last line stays as it was.
    const std::string said = underSizeLimit(17, [&] {
        std::vector<std::string> entries;
        std::string error;
        return Journal::takeUp(file, entries, error) ? std::string("taken up") : error;
    });
    EXPECT_EQ(said, file.string() + ": File too large");
    EXPECT_EQ(contents(file), "\r\nbelmont\r\njune 9");
}

// Files in the state folder that are not the user's own journals -----------------

struct StrangeFile {
    const char* what;
    // Puts it at `at`; `notes` is a file of the user's it may lead to.
    std::function<void(const fs::path& at, const fs::path& notes)> make;
    bool needsRoot = false;
};

const StrangeFile kStrangeFiles[] = {
    {"a link to a notes file",
     [](const fs::path& at, const fs::path& notes) { fs::create_symlink(notes, at); }},
    {"a link to a journal",
     [](const fs::path& at, const fs::path&) {
         // The target is a proper card of the user's own, so only the link can be the reason to
         // refuse it.
         const fs::path real = at.parent_path() / "elsewhere" / "card-20260101T000000.000000Z.txt";
         fs::create_directories(real.parent_path());
         std::ofstream(real) << "\nbelmont\n";
         fs::create_symlink(real, at);
     }},
    {"a named pipe",
     [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    {"another user's file",
     [](const fs::path& at, const fs::path&) {
         std::ofstream(at) << "\nbelmont\n";
         ASSERT_EQ(::chown(at.c_str(), 12345, 12345), 0);
     },
     true},
};

TEST_F(JournalTest, OnlyTheUsersOwnRegularFilesAreTakenUpOrWritten) {
    const std::string notesText = "call the vet\nbuy oats\n";
    for (const StrangeFile& c : kStrangeFiles) {
        SCOPED_TRACE(c.what);
        // Only root can give a file to another user.
        if (c.needsRoot && ::geteuid() != 0) continue;
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path notes = dir / "notes.txt";
        std::ofstream(notes) << notesText;
        // An older journal of the user's own, which the search goes back to.
        const fs::path older = dir / "card-20261224T000000.000000Z.txt";
        std::ofstream(older) << "\nsaratoga\n";
        // Dated a day after the older card, so the search would choose it first if its kind did
        // not rule it out.
        const fs::path strange = dir / "card-20261225T000000.000000Z.txt";
        c.make(strange, notes);
        // An ASSERT inside the lambda returns from the lambda alone; this stops the test when the
        // file could not be made.
        if (HasFatalFailure()) return;

        EXPECT_EQ(resumeTakes(dir), older);
        std::vector<std::string> entries;
        std::string error;
        // For the named pipe the call also has to come back: a plain open for reading waits until
        // somebody opens it to write.
        std::unique_ptr<Journal> taken = Journal::takeUp(strange, entries, error);
        EXPECT_EQ(taken, nullptr);
        // Were it taken, Escape would cut what it leads to.
        if (taken) taken->truncate(0);
        // rfind from position 0 matches at the start only, so this checks the beginning of the
        // message and leaves the reason open.
        EXPECT_EQ(error.rfind(strange.string() + ": not taken up: ", 0), 0u) << error;
        EXPECT_EQ(contents(notes), notesText);
    }
}

TEST_F(JournalTest, ANewJournalIsNeverMadeThroughALink) {
    const fs::path notes = dir / "notes.txt";
    std::ofstream(notes) << "call the vet\n";
    // A link where the run's journal would go, to a file there and to none.
    fs::create_symlink(notes, dir / "card-20261224T163111.123456Z.txt");
    // A dangling link: a check that follows links would find nothing there, and a plain create
    // would make gone.txt. It must count as a name taken, which leaves number 3.
    fs::create_symlink(dir / "gone.txt", dir / "card-20261224T163111.123456Z-2.txt");
    Journal journal(dir, started);
    journal.append("");
    journal.append("belmont");
    ASSERT_TRUE(journal.kept()) << journal.failure();
    EXPECT_EQ(journal.path(), dir / "card-20261224T163111.123456Z-3.txt");
    EXPECT_EQ(contents(journal.path()), "\nbelmont\n");
    EXPECT_EQ(contents(notes), "call the vet\n");
    EXPECT_FALSE(fs::exists(dir / "gone.txt"));
}

// Names marked finished -------------------------------------------------------------

struct FinishedNameCase {
    std::string name, finished;
};

TEST_F(JournalTest, FinishedGoesBeforeAFinalTxtOrAtTheEnd) {
    // A final .txt stays last only when something stands before it and it is in small letters. A
    // name that is .txt alone, and one ending in .TXT, get the mark at the end.
    const FinishedNameCase cases[] = {
        {"card-20261224T163111.123456Z.txt", "card-20261224T163111.123456Z-finished.txt"},
        {"a", "a-finished"},
        {"answers", "answers-finished"},
        {"answers.txt", "answers-finished.txt"},
        {"x.txt", "x-finished.txt"},
        {".txt", ".txt-finished"},
        {"card.txt.bak", "card.txt.bak-finished"},
        {"Card.TXT", "Card.TXT-finished"},
    };
    for (const FinishedNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        std::ofstream(file) << "\nbelmont\n";
        std::vector<std::string> entries;
        std::string error;
        std::unique_ptr<Journal> taken = Journal::takeUp(file, entries, error);
        ASSERT_NE(taken, nullptr) << error;
        taken->append("june 9");
        taken->finish();
        EXPECT_EQ(taken->path(), dir / c.finished);
        EXPECT_EQ(contents(dir / c.finished), "\nbelmont\njune 9\n");
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(JournalTest, ARenameThatFailsLeavesTheCardWholeUnderItsName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> inTheWay;  // at the finished name
    };
    // Two obstacles at the finished name: a rename onto a folder that is not empty fails by
    // itself, while onto a file a plain rename would succeed and replace it, so there the journal
    // has to refuse.
    const Case cases[] = {
        {"a folder with a file in it",
         [](const fs::path& at) {
             fs::create_directories(at);
             std::ofstream(at / "keep.txt") << "mine\n";
         }},
        // A rename would replace it: the user's file is kept instead.
        {"a file of the user's", [](const fs::path& at) { std::ofstream(at) << "mine\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Journal journal(dir, started);
        journal.append("");
        journal.append("belmont");
        const fs::path unfinished = journal.path();
        const fs::path finished = dir / "card-20261224T163111.123456Z-finished.txt";
        c.inTheWay(finished);
        journal.finish();
        EXPECT_EQ(journal.path(), unfinished);
        EXPECT_EQ(contents(unfinished), "\nbelmont\n");
        EXPECT_EQ(contents(fs::is_directory(finished) ? finished / "keep.txt" : finished),
                  "mine\n");
        // The entries are all on disk, so failure() stays empty; a rename that failed is told
        // apart in finishFailure().
        EXPECT_EQ(journal.failure(), "");
        EXPECT_EQ(journal.finishFailure().rfind(finished.string() + ": ", 0), 0u)
            << journal.finishFailure();
        EXPECT_EQ(journalEndNotice(journal, true, dir, "furlomatic --resume"),
                  "furlomatic: the card is kept, unfinished, under its name (" +
                      unfinished.string() +
                      "): it could not be marked finished: " + journal.finishFailure() + "\n");
    }
}

// What the end says --------------------------------------------------------------------

struct HintCase {
    const char* what;
    std::vector<std::string> others;  // unfinished journals in the folder besides the run's
    bool othersHeld;                  // by a running furlomatic
    bool elsewhere;                   // the run's journal is outside the folder
    // Whether the notice must give the card's path, because a bare --resume would not take up this
    // card.
    bool namesTheFile;
};

TEST_F(JournalTest, TheEndNamesTheFileWhenABareResumeWouldTakeUpAnother) {
    const std::string older = "card-20261224T000000.000000Z.txt";
    const std::string newer = "card-20261226T000000.000000Z.txt";
    // The run's own card is dated the 25th, between the 24th of older and the 26th of newer. Only
    // a free, unfinished newer card would be chosen before it, so only that, or a card outside the
    // folder, calls for its path.
    const HintCase cases[] = {
        {"the only card", {}, false, false, false},
        {"an older card beside it", {older}, false, false, false},
        {"a newer card", {newer}, false, false, true},
        {"a newer card in use", {newer}, true, false, false},
        {"a newer card marked finished",
         {"card-20261226T000000.000000Z-finished.txt"},
         false,
         false,
         false},
        {"a newer link to a card", {}, false, false, false},
        {"outside the folder", {}, false, true, true},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        const fs::path folder = dir / "furlomatic";
        fs::create_directories(folder);
        // Keeps the other cards held until the notice has been made; a journal dropped earlier
        // would free its card.
        std::vector<std::unique_ptr<Journal>> holders;
        for (const std::string& name : c.others) {
            std::ofstream(folder / name) << "\nsaratoga\n";
            std::vector<std::string> entries;
            std::string error;
            if (c.othersHeld) holders.push_back(Journal::takeUp(folder / name, entries, error));
        }
        if (std::string(c.what) == "a newer link to a card") {
            std::ofstream(dir / "card.txt") << "\nsaratoga\n";
            fs::create_symlink(dir / "card.txt", folder / newer);
        }
        const fs::path ours = (c.elsewhere ? dir : folder) / "card-20261225T000000.000000Z.txt";
        std::ofstream(ours) << "\nbelmont\n";
        std::vector<std::string> entries;
        std::string error;
        std::unique_ptr<Journal> journal = Journal::takeUp(ours, entries, error);
        ASSERT_NE(journal, nullptr) << error;
        journal->append("june 9");
        // The command as it was started: a path when PATH finds no such furlomatic.
        EXPECT_EQ(journalEndNotice(*journal, false, folder, "build/furlomatic --resume"),
                  "furlomatic: the card is kept: build/furlomatic --resume " +
                      (c.namesTheFile ? ours.string() + " " : std::string()) +
                      "takes it up again.\n");
    }
}

// The title's row is 80 columns wide: a long path is cut at its start, where the
// folders every build shares are, and the command's own words stay.
TEST(UnfinishedCardNotice, NamesTheCommandWithinTheRow) {
    const std::string deep(70, 'd');
    const struct {
        // The long wording adds 47 columns to the command: 27 make 74 and fit, 47 would make 94.
        // The short wording adds 22, so those 47 make 69. Beyond 80 the path is cut, at a slash
        // when one is within what fits: 46 columns remain for it, and
        // /src/furlomatic/build/furlomatic takes 32.
        std::string resume, notice;
    } cases[] = {
        {"furlomatic --resume",
         "An unfinished card is kept: furlomatic --resume takes it up again."},
        {"./dev run -- --web --resume",
         "An unfinished card is kept: ./dev run -- --web --resume takes it up again."},
        {"/home/handicapper/src/build/furlomatic --resume",
         "Unfinished card kept: /home/handicapper/src/build/furlomatic --resume"},
        {"/home/" + deep + "/src/furlomatic/build/furlomatic --resume",
         "Unfinished card kept: .../src/furlomatic/build/furlomatic --resume"},
        {"/" + deep + deep + " --resume",
         "Unfinished card kept: ..." + deep.substr(0, 80 - 25 - 9) + " --resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resume);
        // The last path has no slash within reach, so it is cut inside the name: 25 columns of
        // wording with the dots and 9 of --resume with its blank leave 46 of the 80.
        const std::string notice = unfinishedCardNotice(c.resume);
        EXPECT_EQ(notice, c.notice);
        EXPECT_LE(notice.size(), 80u);
    }
}

TEST_F(JournalTest, TheEndSaysNothingOfACardFinishedOrTakenBackToNothing) {
    Journal finished(dir, started);
    finished.append("");
    finished.finish();
    EXPECT_EQ(journalEndNotice(finished, true, dir, "furlomatic --resume"), "");

    // A later start for each journal gives each its own file name in the one folder.
    Journal emptied(dir, started + 1s);
    emptied.append("");
    emptied.truncate(0);
    // An empty file is no card to take up, and --resume does not offer it.
    EXPECT_EQ(journalEndNotice(emptied, false, dir, "furlomatic --resume"), "");
    // emptied is passed as own, so it is not skipped for being in use; only its emptiness keeps it
    // back.
    EXPECT_EQ(resumeTakes(dir, &emptied), std::nullopt);

    Journal untouched(dir, started + 2s);
    EXPECT_EQ(journalEndNotice(untouched, false, dir, "furlomatic --resume"), "");
}

TEST_F(JournalTest, TheSearchTellsTheCardsInUseFromTheFreeOnes) {
    const fs::path older = dir / "card-20261224T000000.000000Z.txt";
    const fs::path newer = dir / "card-20261225T000000.000000Z.txt";
    for (const fs::path& p : {older, newer}) std::ofstream(p) << "\nbelmont\n";
    std::ofstream(dir / "card-20261226T000000.000000Z.txt");  // empty: nothing to take up
    std::vector<std::string> entries;
    std::string error;
    std::unique_ptr<Journal> held = Journal::takeUp(newer, entries, error);
    ASSERT_NE(held, nullptr) << error;
    // Newest first, with the card held here marked true; the empty one of the 26th, newer than
    // both, does not appear.
    EXPECT_EQ(unfinished(dir),
              (std::vector<std::pair<fs::path, bool>>{{newer, true}, {older, false}}));
    // The run that holds one counts it free: it is about to let go.
    EXPECT_EQ(unfinished(dir, held.get())[0], std::pair(newer, false));
    EXPECT_EQ(resumeTakes(dir, held.get()), newer);
}

// A journal whose file is changed under it ---------------------------------------------

struct LostName {
    const char* what;
    // Done to the journal's file at `at` between two writes.
    std::function<void(const fs::path& at)> change;
    // True only when nothing is left under the name; a file changed in place also counts as
    // replaced.
    bool removed;
    std::string left;  // what is then under the name, and stays there
};

// Puts a different file under the name in one step; the file the journal wrote is no longer the
// one found there. The temporary file is in the same folder because a rename cannot cross file
// systems.
void replaceByRename(const fs::path& at, const std::string& text) {
    const fs::path temporary = at.parent_path() / "sedXyZ123";
    std::ofstream(temporary, std::ios::binary) << text;
    fs::rename(temporary, at);
}

// The card holds an empty line and belmont, 9 bytes, when these run. They change which file has
// the name, its length or only its bytes, so no single one of these signs is enough to notice them
// all.
const LostName kLostNames[] = {
    {"replaced by rename, as sed -i does",
     [](const fs::path& at) { replaceByRename(at, "\nsaratoga\n"); }, false, "\nsaratoga\n"},
    {"removed", [](const fs::path& at) { fs::remove(at); }, true, ""},
    {"truncated", [](const fs::path& at) { fs::resize_file(at, 1); }, false, "\n"},
    {"written to by another program",
     [](const fs::path& at) { std::ofstream(at, std::ios::app) << "x\n"; }, false,
     "\nbelmont\nx\n"},
    {"rewritten in place, the same length",
     [](const fs::path& at) {
         // Opened for reading and writing, the file is not emptied; from byte 1 on seven letters
         // replace seven, so the length stays 9 and only the content differs.
         std::fstream file(at, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(1);
         file << "BELMONT";
     },
     false, "\nBELMONT\n"},
    {"replaced by a link to a notes file",
     [](const fs::path& at) {
         std::ofstream(at.parent_path() / "notes.txt") << "call the vet\n";
         fs::remove(at);
         fs::create_symlink(at.parent_path() / "notes.txt", at);
     },
     false, "call the vet\n"},
};

TEST_F(JournalTest, AFileReplacedOrRemovedMidRunIsLeftAloneAndTheCardGoesOnUnderANewName) {
    for (const LostName& c : kLostNames) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        Journal journal(dir, started);
        journal.append("");
        journal.append("belmont");
        const fs::path first = journal.path();
        c.change(first);
        // The change is noticed at this write. The earlier entries must come from the journal
        // itself, since the first file may no longer hold them, and go with the new one into a
        // file numbered 2.
        journal.append("june 9");
        const fs::path second = dir / "card-20261224T163111.123456Z-2.txt";
        ASSERT_TRUE(journal.kept()) << journal.failure();
        EXPECT_EQ(journal.path(), second);
        EXPECT_EQ(contents(second), "\nbelmont\njune 9\n");
        if (c.removed) {
            // symlink_status looks at the name itself, so a dangling link would not pass for a
            // removed file.
            EXPECT_FALSE(fs::exists(fs::symlink_status(first)));
        } else {
            EXPECT_EQ(contents(first), c.left);
        }
        ASSERT_EQ(journal.lost().size(), 1u);
        EXPECT_EQ(journal.lost()[0].name, first);
        EXPECT_EQ(journal.lost()[0].removed, c.removed);
        // Take-back cuts the new file only, and the end names it.
        journal.truncate(2);
        EXPECT_EQ(contents(second), "\nbelmont\n");
        // The loss is told first, with both paths, and then the usual line about taking the card
        // up.
        EXPECT_EQ(journalEndNotice(journal, false, dir, "furlomatic --resume"),
                  "furlomatic: " + first.string() + (c.removed ? " was removed" : " was replaced") +
                      " while the card ran; the card is kept as " + second.string() + "\n" +
                      "furlomatic: the card is kept: furlomatic --resume takes it up again.\n");
        journal.finish();
        EXPECT_EQ(journal.path(), dir / "card-20261224T163111.123456Z-2-finished.txt");
        EXPECT_EQ(contents(journal.path()), "\nbelmont\n");
        if (!c.removed) {
            EXPECT_EQ(contents(first), c.left) << "never renamed nor cut";
        }
        // After finish the second path is the finished name, and nothing is said of taking the
        // card up.
        EXPECT_EQ(journalEndNotice(journal, true, dir, "furlomatic --resume"),
                  "furlomatic: " + first.string() + (c.removed ? " was removed" : " was replaced") +
                      " while the card ran; the card is kept as " + journal.path().string() + "\n");
    }
}

TEST_F(JournalTest, AChangeAtTheFarewellOrAtATakeBackIsCaughtBeforeTheNameIsUsed) {
    for (const bool atFarewell : {true, false}) {
        SCOPED_TRACE(atFarewell ? "at the farewell" : "at a take-back");
        fs::remove_all(dir);
        fs::create_directories(dir);
        Journal journal(dir, started);
        journal.append("");
        journal.append("belmont");
        const fs::path first = journal.path();
        // No append follows the change, so finish and truncate have to look at the file themselves
        // before they rename or cut it.
        replaceByRename(first, "\nsaratoga\n");
        if (atFarewell) {
            journal.finish();
            EXPECT_EQ(journal.path(), dir / "card-20261224T163111.123456Z-2-finished.txt");
            EXPECT_EQ(contents(journal.path()), "\nbelmont\n");
        } else {
            journal.truncate(1);
            EXPECT_EQ(contents(dir / "card-20261224T163111.123456Z-2.txt"), "\n");
        }
        EXPECT_EQ(contents(first), "\nsaratoga\n");
    }
}

TEST_F(JournalTest, ACardTakenUpGoesOnUnderTheNextNumberOfItsOwnStartInTheStateFolder) {
    const fs::path state = dir / "state";
    fs::create_directories(state);
    struct Case {
        std::string name;
        fs::path where;
        std::string next;  // a name beginning with "card-now" is made from the time it was taken up
    };
    const Case cases[] = {
        {"card-20261224T000000.000000Z.txt", state, "card-20261224T000000.000000Z-2.txt"},
        {"card-20261224T000000.000000Z-2.txt", state, "card-20261224T000000.000000Z-3.txt"},
        {"answers.txt", dir, "card-now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cards left by the last case would take up numbers and could shift the name expected.
        for (const auto& e : fs::directory_iterator(state)) fs::remove(e.path());
        const fs::path file = c.where / c.name;
        std::ofstream(file, std::ios::binary) << "\r\nbelmont";
        std::vector<std::string> entries;
        std::string error;
        // The empty argument stands where other tests pass a callback. The last one is the folder
        // a new card goes to, which for answers.txt is not the folder it came from.
        std::unique_ptr<Journal> taken = Journal::takeUp(file, entries, error, {}, state);
        ASSERT_NE(taken, nullptr) << error;
        fs::remove(file);
        taken->append("june 9");
        ASSERT_TRUE(taken->kept()) << taken->failure();
        EXPECT_EQ(taken->path().parent_path(), state);
        // This name has the present time in it, so only its form can be checked.
        if (c.next == "card-now") {
            const std::optional<JournalName> name =
                parseJournalName(taken->path().filename().string());
            EXPECT_TRUE(name && !name->finished) << taken->path();
        } else {
            EXPECT_EQ(taken->path().filename(), c.next);
        }
        // The lines as they were written, the user's line ends kept.
        EXPECT_EQ(contents(taken->path()), "\r\nbelmont\njune 9\n");
    }
}

TEST_F(JournalTest, ACardWrittenAnewOnAFullDiskKeepsWholeLinesAndSaysSo) {
    // The limit holds for each file by itself, so the new card starts from 0: the first two lines
    // take 9 bytes and june 9 would reach 16, past 12.
    const std::string said = underSizeLimit(12, [&] {
        Journal journal(dir, started);
        journal.append("");
        journal.append("belmont");
        fs::remove(journal.path());
        journal.append("june 9");
        return journalEndNotice(journal, false, dir, "furlomatic --resume");
    });
    const fs::path second = dir / "card-20261224T163111.123456Z-2.txt";
    EXPECT_EQ(said, "furlomatic: " + (dir / "card-20261224T163111.123456Z.txt").string() +
                        " was removed while the card ran; the card is kept as " + second.string() +
                        "\n" +
                        "furlomatic: only the first 2 answers were kept: " + second.string() +
                        ": File too large\n"
                        "furlomatic: the card is kept: furlomatic --resume takes it up again.\n");
    EXPECT_EQ(contents(second), "\nbelmont\n");
}

TEST_F(JournalTest, ACardWithNoAnswerIsRemovedAtTheEndButNotAFileTheUserNamed) {
    // The title's wait alone: every answer taken back, or none given.
    Journal unanswered(dir, started);
    // The wait has a question but an empty answer, so the card has a line and still nothing worth
    // keeping.
    unanswered.append("", "Press any key when you are ready to continue...");
    const fs::path made = unanswered.path();
    unanswered.discard();
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(unanswered.discarded());
    EXPECT_EQ(journalEndNotice(unanswered, false, dir, "furlomatic --resume"), "")
        << "no card to take up";

    // A card taken up by its journal's name is the run's to remove as well.
    const fs::path resumed = dir / "card-20261224T000000.000000Z.txt";
    std::ofstream(resumed) << "\n";
    std::vector<std::string> entries;
    std::string error;
    std::unique_ptr<Journal> taken = Journal::takeUp(resumed, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    taken->discard();
    EXPECT_FALSE(fs::exists(resumed));

    // A file of another program's now under the name is not the journal's to remove.
    Journal replaced(dir, started + 2s);
    replaced.append("");
    std::ofstream(dir / "other", std::ios::binary) << "\n";
    // The other file has the same one byte as the card, so its content does not give it away; it
    // is a different file all the same, and discard must leave it.
    fs::rename(dir / "other", replaced.path());
    replaced.discard();
    EXPECT_TRUE(fs::exists(replaced.path()));
    EXPECT_FALSE(replaced.discarded());

    // Nor a file the user named.
    const fs::path named = dir / "answers.txt";
    std::ofstream(named) << "\n";
    taken = Journal::takeUp(named, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    taken->discard();
    EXPECT_TRUE(fs::exists(named));
}

TEST_F(JournalTest, TheHintQuotesAPathAsTheShellNeedsIt) {
    // PLACE stands for the test's folder. Inside plain quotes a single quote is written as close,
    // escaped quote, open again; a line end needs the $'...' form, where it becomes a backslash
    // and an n. The plain case needs a test folder whose own path calls for no quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "PLACE/plain/card-20261225T000000.000000Z.txt"},
        {"with blanks", "'PLACE/with blanks/card-20261225T000000.000000Z.txt'"},
        {"it's", "'PLACE/it'\\''s/card-20261225T000000.000000Z.txt'"},
        {"line\nend", "$'PLACE/line\\nend/card-20261225T000000.000000Z.txt'"},
    };
    for (const auto& [folderName, hint] : cases) {
        SCOPED_TRACE(folderName);
        const fs::path elsewhere = dir / folderName;
        fs::create_directories(elsewhere);
        const fs::path file = elsewhere / "card-20261225T000000.000000Z.txt";
        std::ofstream(file) << "\nbelmont\n";
        std::vector<std::string> entries;
        std::string error;
        std::unique_ptr<Journal> journal = Journal::takeUp(file, entries, error);
        ASSERT_NE(journal, nullptr) << error;
        journal->append("june 9");
        std::string want = hint;
        want.replace(want.find("PLACE"), 5, dir.string());
        EXPECT_EQ(journalEndNotice(*journal, false, dir / "state", "furlomatic --resume"),
                  "furlomatic: the card is kept: furlomatic --resume " + want +
                      " takes it up again.\n");
    }
}

// The whole dialogue with a journal: each entry is on disk before the program
// acts on it, so a run cut anywhere loses nothing typed.
TEST_F(JournalTest, EveryEntryIsOnDiskBeforeTheNextQuestion) {
    testing::VirtualClock clock;
    testing::ScriptedTerminal terminal(clock);
    testing::RecordingPrinter printer;
    Journal journal(dir, started);
    Program program(terminal, clock, printer, &journal);
    // The blank answers the title's wait and is kept as an empty entry. The last 1 has no Enter
    // after it, so it never becomes an entry, and the keys run out there with the end-of-input
    // status.
    terminal.type(" belmont\njune 9\n5\n4\nsea biscuit\nn\nN\n4\n46.0\n70.1\n1");
    EXPECT_EQ(program.run().status, kExitEndOfInput);
    // Each line pairs the answer as typed with the question as asked: sea biscuit stays in small
    // letters, while the later question has it in capitals.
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
