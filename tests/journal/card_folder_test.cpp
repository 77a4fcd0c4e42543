// The card folder's scan: what each file is, which card a bare --resume takes
// up, and which state folders are refused; and the quoting of a path in a hint.
#include "journal/card_folder.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal.h"
#include "journal/shell_word.h"
#include "support/in_child.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// Gives a test a temporary directory of its own, named after the process and the test, so that
// runs side by side do not meet. `folder` is only a path at first: write() creates it with the
// first card, and the tests of missing, linked or foreign folders make it themselves.
class CardFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("furlo-folder-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Mode 755, set explicitly so that the umask has no say: the user nobody must be able to
        // pass through here to reach `folder`.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        folder = dir / "furlomatic";
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have taken away the right to read `folder`, without which its entries could
        // not be listed for removal. The error code covers the case where `folder` was never made.
        for (const fs::path& p : {folder, dir}) fs::permissions(p, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    fs::path write(const std::string& name, const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder / name;
    }
    fs::path dir, folder;
};

// What `run` returns, run in a child as the user nobody; empty when the
// child could not become nobody.
std::string asNobody(const std::function<std::string()>& run) {
    return testing::inChild(
        [] {
            // The order matters: groups and gid can be changed only while the process is still
            // root, and setuid gives that up for good. The child bears the loss, so the test
            // process stays root for its later steps.
            return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        },
        run);
}

// Each state in the words furlomatic --list gives it.
constexpr std::pair<CardState, const char*> kListWords[] = {
    {CardState::Finished, "finished"},  {CardState::Unfinished, "unfinished"},
    {CardState::InUse, "in use"},       {CardState::Unreadable, "unreadable"},
    {CardState::NotYours, "not yours"},
};

std::string listWord(CardState state) {
    for (const auto& [s, word] : kListWords)
        if (s == state) return word;
    return "state " + std::to_string(static_cast<int>(state));
}

// The scan as lines: "NAME STATE", a "*" before the card --resume takes.
std::string told(const CardFolder& scan) {
    if (!scan.refusal.empty()) return "refused: " + scan.refusal + "\n";
    std::string out;
    for (std::size_t i = 0; i < scan.cards.size(); ++i) {
        const FolderCard& card = scan.cards[i];
        out += std::string(scan.resumeTakes == i ? "* " : "  ") + card.path.filename().string() +
               " " + listWord(card.state) + (card.empty ? " empty" : "") + "\n";
    }
    return out;
}

TEST_F(CardFolderTest, EachCardIsToldByItsNameAndStatusAndResumeTakesTheNewestFree) {
    // The names run from the 20th to the 26th of December, and the scan must list them newest
    // first, without notes.txt. From the top, --resume passes over the link of the 26th, the held
    // card of the 25th, the empty one of the 24th and the held one of the 23rd, and takes the
    // 22nd.
    write("card-20261220T000000.000000Z-finished.txt", "\nbelmont\n");
    write("card-20261221T000000.000000Z.txt", "\nbelmont\n");
    write("card-20261222T000000.000000Z.txt", "\nbelmont\n");
    const fs::path held = write("card-20261223T000000.000000Z.txt", "\nbelmont\n");
    write("card-20261224T000000.000000Z.txt", "");
    write("card-20261225T000000.000000Z.txt", "\nbelmont\n");
    fs::create_symlink(folder / "card-20261221T000000.000000Z.txt",
                       folder / "card-20261226T000000.000000Z.txt");
    write("notes.txt", "not a card\n");
    std::vector<std::string> entries;
    std::string error;
    // This journal and the next must stay alive through the scans below: holding them is what
    // makes their cards count as in use.
    std::unique_ptr<Journal> holder = Journal::takeUp(held, entries, error);
    ASSERT_NE(holder, nullptr) << error;
    std::unique_ptr<Journal> newest =
        Journal::takeUp(folder / "card-20261225T000000.000000Z.txt", entries, error);
    ASSERT_NE(newest, nullptr) << error;

    EXPECT_EQ(told(scanCardFolder(folder)),
              "  card-20261226T000000.000000Z.txt not yours\n"
              "  card-20261225T000000.000000Z.txt in use\n"
              "  card-20261224T000000.000000Z.txt unfinished empty\n"
              "  card-20261223T000000.000000Z.txt in use\n"
              "* card-20261222T000000.000000Z.txt unfinished\n"
              "  card-20261221T000000.000000Z.txt unfinished\n"
              "  card-20261220T000000.000000Z-finished.txt finished\n");
    // The run holding a card counts its own as free: it is about to let go.
    EXPECT_EQ(scanCardFolder(folder, {.own = newest.get()}).resumeCard()->path.filename(),
              "card-20261225T000000.000000Z.txt");
    EXPECT_EQ(scanCardFolder(folder).newestOwn()->path.filename(),
              "card-20261225T000000.000000Z.txt");
    EXPECT_EQ(scanCardFolder(folder).inUse(),
              (std::vector<fs::path>{folder / "card-20261225T000000.000000Z.txt", held}));
    // Looking took nothing: the holder's lock is as it was, and no other could take it.
    EXPECT_EQ(Journal::takeUp(held, entries, error), nullptr);
    EXPECT_EQ(error, held.string() + ": in use by another furlomatic");
}

TEST_F(CardFolderTest, ACardWrittenAnewUnderANumberIsNewerThanTheNameItLost) {
    // The number after the time is compared as a number: 10 comes after 3, where a comparison of
    // text would put "-10" before "-2". The "-finished" ending does not make a card newer, and a
    // later time outranks the number 10.
    const std::vector<std::string> oldestFirst = {
        "card-20261224T000000.000000Z-finished.txt",
        "card-20261224T000000.000000Z-2.txt",
        "card-20261224T000000.000000Z-3-finished.txt",
        "card-20261224T000000.000000Z-10.txt",
        "card-20261225T000000.000000Z.txt",
    };
    for (std::size_t i = 0; i + 1 < oldestFirst.size(); ++i) {
        EXPECT_TRUE(newerCardName(oldestFirst[i + 1], oldestFirst[i])) << oldestFirst[i + 1];
        EXPECT_FALSE(newerCardName(oldestFirst[i], oldestFirst[i + 1])) << oldestFirst[i];
    }
    write("card-20261224T000000.000000Z.txt", "\nsaratoga\n");
    write("card-20261224T000000.000000Z-2.txt", "\nbelmont\n");
    // Compared as text, the name without a number would win, since '.' sorts after '-'. The
    // numbered card must be taken all the same.
    EXPECT_EQ(scanCardFolder(folder).resumeCard()->path.filename(),
              "card-20261224T000000.000000Z-2.txt");
}

TEST_F(CardFolderTest, ANewestCardThatCannotBeReadIsTakenSoThatResumeNamesIt) {
    write("card-20261221T000000.000000Z.txt", "\nbelmont\n");
    // The byte 0xFF cannot occur in UTF-8. It stands on the third line, after an empty line and
    // "belmont", hence the ":3:" in the problem.
    const fs::path bad = write("card-20261222T000000.000000Z.txt", "\nbelmont\n\xff\n");
    CardFolder scan = scanCardFolder(folder);
    EXPECT_EQ(told(scan),
              "* card-20261222T000000.000000Z.txt unreadable\n"
              "  card-20261221T000000.000000Z.txt unfinished\n");
    EXPECT_EQ(scan.resumeCard()->problem, bad.string() + ":3: byte 0xFF is not UTF-8");
    // resumeCard() still points at the unreadable card, so that its problem can be shown, while
    // this call says there is nothing to resume. The readable older card is not put in its place.
    EXPECT_FALSE(scan.resumeFindsACard());
    // Where the caller reads it itself, it is not read.
    scan = scanCardFolder(folder, {.readResumeCard = false});
    EXPECT_EQ(scan.resumeCard()->state, CardState::Unfinished);
    EXPECT_TRUE(scan.resumeFindsACard());
}

TEST_F(CardFolderTest, OnlyTheCardResumeTakesIsReadWhateverTheOthersHold) {
    // 200 cards of bytes that are not answers: told from their names alone.
    for (int i = 0; i < 200; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "card-20261201T%06d.000000Z.txt", i);
        write(name, "\xff\n");
    }
    write("card-20261202T000000.000000Z.txt", "\nbelmont\n");
    const CardFolder scan = scanCardFolder(folder);
    ASSERT_EQ(scan.cards.size(), 201u);
    EXPECT_EQ(scan.resumeTakes, 0u);
    for (const FolderCard& card : scan.cards) {
        EXPECT_EQ(card.state, CardState::Unfinished) << card.path;
        EXPECT_EQ(card.problem, "") << card.path;
    }
}

TEST_F(CardFolderTest, ACardThatIsGoneBeforeItIsReadIsLeftOut) {
    const KeptFile gone = readKeptCard(folder / "card-20261221T000000.000000Z.txt");
    EXPECT_TRUE(gone.gone);
    const fs::path card = write("card-20261221T000000.000000Z.txt", "\nbelmont\n");
    const KeptFile kept = readKeptCard(card);
    EXPECT_FALSE(kept.gone);
    EXPECT_EQ(kept.answers.error, "");
    EXPECT_EQ(kept.answers.lines, (std::vector<std::string>{"", "belmont"}));
    fs::create_symlink(card, folder / "link.txt");
    EXPECT_EQ(readKeptCard(folder / "link.txt").answers.error,
              (folder / "link.txt").string() + ": not taken up: it is a symbolic link");
}

struct FolderCase {
    const char* what;
    // Makes the state folder at `at`; `dir` is the test's folder.
    std::function<void(const fs::path& at, const fs::path& dir)> make;
    std::string refusal;  // FOLDER stands for the folder's path; empty: it is used
    // Set where `make` gives a folder to another user with chown, which takes root; without root
    // the case is skipped with a printed note.
    bool needsRoot = false;
};

TEST_F(CardFolderTest, AStateFolderOthersMayWriteToOrThatIsNotTheUsersIsRefused) {
    // Builds a maker for a plain folder of the given mode. Setting the mode after creation keeps
    // the umask out of it, and `perms` is captured by value because the maker outlives this call.
    const auto mode = [](fs::perms perms) {
        return [perms](const fs::path& at, const fs::path&) {
            fs::create_directories(at);
            fs::permissions(at, perms);
        };
    };
    const fs::perms own = fs::perms::owner_all;
    // Rights to read or enter do not get a folder refused; the right of others to write does, be
    // it the group's or everyone's. A link is judged by the folder it leads to, so one to the
    // user's own closed folder is accepted.
    const FolderCase cases[] = {
        {"the user's own", mode(own | fs::perms::group_read | fs::perms::others_exec), ""},
        {"missing", [](const fs::path&, const fs::path&) {}, ""},
        {"writable by its group", mode(own | fs::perms::group_all),
         "FOLDER: not used: others than you may write to it (chmod go-w FOLDER lets it be used)"},
        {"writable by all", mode(own | fs::perms::others_write | fs::perms::others_exec),
         "FOLDER: not used: others than you may write to it (chmod go-w FOLDER lets it be used)"},
        {"a link to a folder of the user's",
         [](const fs::path& at, const fs::path& d) {
             fs::create_directories(d / "mine");
             fs::permissions(d / "mine", fs::perms::owner_all);
             fs::create_symlink(d / "mine", at);
         },
         ""},
        {"a link to a folder others may write to",
         [](const fs::path& at, const fs::path& d) {
             fs::create_directories(d / "open");
             fs::permissions(d / "open", fs::perms::all);
             fs::create_symlink(d / "open", at);
         },
         "FOLDER: not used: others than you may write to it (chmod go-w FOLDER lets it be used)"},
        {"a file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "x"; },
         "FOLDER: Not a directory"},
        {"a link to a folder of another user's",
         [](const fs::path& at, const fs::path& d) {
             fs::create_directories(d / "theirs");
             ASSERT_EQ(::chown((d / "theirs").c_str(), 12345, 12345), 0);
             fs::create_symlink(d / "theirs", at);
         },
         "FOLDER: not used: it is a link to a folder of another user's", true},
        {"another user's folder",
         [](const fs::path& at, const fs::path&) {
             fs::create_directories(at);
             ASSERT_EQ(::chown(at.c_str(), 12345, 12345), 0);
         },
         "FOLDER: not used: it belongs to another user", true},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::printf("not root: \"%s\" is not tried (only root gives a folder away)\n", c.what);
            continue;
        }
        std::error_code ec;
        // Removing a link leaves its target standing, so the targets are removed one by one before
        // the next case is made.
        fs::remove_all(folder, ec);
        fs::remove_all(dir / "mine", ec);
        fs::remove_all(dir / "open", ec);
        fs::remove_all(dir / "theirs", ec);
        c.make(folder, dir);
        // An ASSERT inside `make` leaves only that lambda, so the test has to ask here whether it
        // failed.
        if (HasFatalFailure()) return;
        std::string want = c.refusal;
        // The refusals with the chmod hint name the folder twice, hence the loop. It searches from
        // the start after a replacement, so the folder's path must not contain the placeholder
        // itself.
        for (std::size_t at = want.find("FOLDER"); at != std::string::npos;
             at = want.find("FOLDER"))
            want.replace(at, 6, folder.string());
        EXPECT_EQ(stateFolderRefusal(folder), want);
        EXPECT_EQ(scanCardFolder(folder).refusal, want);
        // A run keeps no journal there, and says why at the end.
        Journal journal(folder, std::chrono::system_clock::time_point(1798129871123456us));
        journal.append("");
        // In the missing case the journal must be kept, so a run does not need the folder to exist
        // beforehand. In the refused cases the failure has to match the scan's refusal word for
        // word.
        EXPECT_EQ(journal.kept(), want.empty());
        EXPECT_EQ(journal.failure(), want);
    }
}

TEST_F(CardFolderTest, AFolderOrACardTheUserCannotReadIsNamedWithWhy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the test runs the scan as the user nobody, which needs root";
    fs::create_directories(folder);
    const fs::path older = write("card-20261221T000000.000000Z.txt", "\nbelmont\n");
    const fs::path newer = write("card-20261222T000000.000000Z.txt", "\nbelmont\n");
    // Owned by nobody, the folder passes the check of its owner, and the modes set below apply to
    // the reader as the owner.
    for (const fs::path& p : {folder, older, newer})
        ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0);
    // Write only: --resume could not read it.
    fs::permissions(newer, fs::perms::owner_write);
    // Root reads files whatever their mode, so the scan has to run as nobody to be denied anything
    // at all.
    const std::string cards = asNobody([&] { return told(scanCardFolder(folder)); });
    EXPECT_EQ(cards,
              "* card-20261222T000000.000000Z.txt unreadable\n"
              "  card-20261221T000000.000000Z.txt unfinished\n");
    const std::string why = asNobody([&] { return scanCardFolder(folder).resumeCard()->problem; });
    EXPECT_EQ(why, newer.string() + ": Permission denied");

    // A folder that can be searched but not read.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_EQ(asNobody([&] { return told(scanCardFolder(folder)); }),
              "refused: " + folder.string() + ": Permission denied\n");
}

TEST(ShellWord, APathIsQuotedOnlyWhereTheShellNeedsIt) {
    // Three forms appear: the bare word, single quotes for blanks, $ or a leading ~, and $'…' once
    // a control character or a byte that is not UTF-8 is present. Nothing can be escaped inside
    // single quotes, so a quote closes the string, adds \' and opens it again. An empty word needs
    // '' or it would vanish from the command line.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/me/.local/state/furlomatic/card-20261224T171151.123456Z.txt",
         "/home/me/.local/state/furlomatic/card-20261224T171151.123456Z.txt"},
        {"a,b:c@d%e+f=g_h", "a,b:c@d%e+f=g_h"},
        {"", "''"},
        {"my cards/a.txt", "'my cards/a.txt'"},
        {"it's", "'it'\\''s'"},
        {"$HOME;rm *", "'$HOME;rm *'"},
        {"~/a", "'~/a'"},
        {"caf\xC3\xA9", "'caf\xC3\xA9'"},
        {"a\nb", "$'a\\nb'"},
        {"a\tb'c\\", "$'a\\tb\\'c\\\\'"},
        {"\x1b[2J", "$'\\x1b[2J'"},
        {"not\xff utf-8", "$'not\\xff utf-8'"},
        {"c1 \xC2\x9B", "$'c1 \\xc2\\x9b'"},
    };
    for (const auto& [word, quoted] : cases) EXPECT_EQ(shellWord(word), quoted) << word;
}

TEST(ShellWord, ACellNamesItsControlsAsBashDoes) {
    // The escape character is \E here and \x1b in the default form; newline and tab have their
    // short names in both. Controls without a name, such as 0x01 and 0x7F, stay in hex, and a C1
    // control is written as its two UTF-8 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"two words", "'two words'"},
        {"\a\b\t\n\v\f\r", "$'\\a\\b\\t\\n\\v\\f\\r'"},
        {"\x1b[31mred", "$'\\E[31mred'"},
        {"nul\x01 del\x7f", "$'nul\\x01 del\\x7f'"},
        {"c1 \xC2\x85 caf\xC3\xA9", "$'c1 \\xc2\\x85 caf\xC3\xA9'"},
        {"it's \\\n", "$'it\\'s \\\\\\n'"},
        {"cut \xC3", "$'cut \\xc3'"},
    };
    for (const auto& [word, quoted] : cases)
        EXPECT_EQ(shellWord(word, ShellEscapes::Named), quoted) << word;
    // Needing plain quotes does not count as having escapes; needing the $'…' form does.
    EXPECT_FALSE(hasShellEscapes("caf\xC3\xA9 it's"));
    EXPECT_TRUE(hasShellEscapes("\xC2\x9B"));
}

// What bash reads back from the quoted word is the word, byte for byte.
TEST(ShellWord, BashReadsTheWordBack) {
    const std::string words[] = {"my cards/it's",
                                 "a\nb\tc\\d'e",
                                 "\x1b[2J\a\b\v\f\r\x7f",
                                 "caf\xC3\xA9 \xC2\x9B not\xff",
                                 "",
                                 "$HOME `x` \"q\""};
    for (const ShellEscapes escapes : {ShellEscapes::Hex, ShellEscapes::Named}) {
        for (const std::string& word : words) {
            // The word is quoted for bash, and the whole script once more for the shell that popen
            // starts. The inner quoting has turned control characters into printable escapes, so
            // the outer layer needs only single quotes, and the $'…' form is left to bash. Passing
            // the word as the argument of %s keeps printf from reading its backslashes.
            const std::string command =
                "bash -c " + shellWord("printf %s " + shellWord(word, escapes));
            FILE* pipe = ::popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            std::string read;
            char buffer[256];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                read.append(buffer, n);
            // pclose waits for the shell and returns its status. Without this check the empty word
            // would pass even if the command failed, since no output is what it expects.
            EXPECT_EQ(::pclose(pipe), 0) << command;
            EXPECT_EQ(read, word) << command;
        }
    }
}

}  // namespace
}  // namespace furlo
