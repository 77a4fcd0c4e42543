// The journal and the card folder at their edges, on the real binary: a
// journal replaced by rename or removed while its card runs, state folders
// that are refused, a newest card that cannot be read, a card with no answer,
// and a path in a hint quoted for the shell.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/journal_support.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Control-C, then keys until the stop takes one.
void breakRun(TmuxSession& s) {
    // The stop's own line has to be on the screen before any key is typed. A "q" sent sooner could
    // be taken as input by the question still being asked.
    s.press("C-c");
    awaitText(s, kHitAnyKey);
    // Each turn waits up to 200 ms for the exit and types one more "q" only if it has not come, so
    // 50 turns allow about ten seconds. Running out is no failure here; the caller's expectExit
    // gives the verdict.
    for (int i = 0; i < 50 && !s.waitForExit(200ms); ++i) s.type("q");
}

// The name a journal's card goes on under once it lost `name`: "-N" before ".txt".
fs::path numbered(const fs::path& name, int n) {
    // The name must end in a four-character extension, since the number goes in at size() - 4:
    // "card-X.txt" with 2 becomes "card-X-2.txt". A text shorter than four characters would make
    // that position wrap round and insert() throw.
    std::string text = name.string();
    text.insert(text.size() - 4, "-" + std::to_string(n));
    return text;
}

// The card is played in three stretches, steps 0 to 2, 3 and 4, then 5 and 6, with the journal
// replaced after the first and removed after the second. Each awaitStep holds the test until the
// program asks the next question, so the files are touched and read between answers, not during
// one.
TEST_F(JournalRuns, AJournalReplacedByRenameOrRemovedMidRunGoesOnUnderANewName) {
    const std::vector<Step> card = shortCard("belmont");
    std::unique_ptr<TmuxSession> s = start({}, "run.err");
    play(*s, card, 0, 3);
    awaitStep(*s, card[3]);
    std::vector<fs::path> kept = journals();
    ASSERT_EQ(kept.size(), 1u);
    const fs::path first = kept[0];
    // An editor's save: sed -i writes a new file and renames it over the journal.
    ASSERT_EQ(std::system(("sed -i s/belmont/saratoga/ '" + first.string() + "'").c_str()), 0);
    // The edited text is held for the two later comparisons. The search for "saratoga" proves that
    // sed changed something; without it, an edit that matched nothing would let those comparisons
    // pass for no reason.
    const std::string edited = readAll(first);
    ASSERT_NE(edited.find("saratoga"), std::string::npos);
    play(*s, card, 3, 5);
    awaitStep(*s, card[5]);
    const fs::path second = numbered(first, 2);
    // The new journal holds the answers from step 0 on, not only the two given since the rename,
    // so it can stand as a whole card by itself.
    EXPECT_EQ(journalAnswers(second), answersText(card, 0, 5));
    fs::remove(second);
    play(*s, card, 5, 7);
    awaitStep(*s, card[7]);
    const fs::path third = numbered(first, 3);
    breakRun(*s);
    expectExit(*s, 1);
    // Both notices come at the end of the run and name the third file, where the card finally is,
    // even the one about the first journal, whose card went to the second file in between.
    EXPECT_EQ(said("run.err"), "furlomatic: " + first.string() +
                                   " was replaced while the card ran; the card is kept as " +
                                   third.string() + "\n" + "furlomatic: " + second.string() +
                                   " was removed while the card ran; the card is kept as " +
                                   third.string() + "\n" + kKeptLine);
    EXPECT_EQ(journalAnswers(third), answersText(card, 0, 7));
    EXPECT_EQ(readAll(first), edited) << "the edited file is left as it is";

    // The bare --resume the hint gives takes up the card where it went on.
    s = start({"--resume"}, "resume.err");
    // Seven answers were kept, so play goes on at index 7. Starting lower would type answers to
    // questions that are no longer asked.
    play(*s, card, 7, card.size());
    expectExit(*s, 0);
    EXPECT_EQ(said("resume.err"), "");
    const fs::path finished = folder / (third.stem().string() + "-finished.txt");
    // The exact list shows two things at once: the removed second file has not come back, and the
    // third is there under its finished name only.
    EXPECT_EQ(journals(), (std::vector<fs::path>{finished, first}));
    EXPECT_EQ(readAll(first), edited);
    EXPECT_EQ(journalAnswers(finished), answersText(card));
}

TEST_F(JournalRuns, AStateFolderOthersMayWriteToIsRefusedAndTheDialogueKeepsNone) {
    const std::vector<Step> card = shortCard("belmont");
    fs::create_directories(folder);
    writeFile("card.txt", answersText(card, 0, 3));
    // writeFile puts its file in dir, so the card is made there and then copied into the state
    // folder under a journal's name.
    fs::copy_file(dir / "card.txt", folder / "card-20260101T120000.000000Z.txt");
    // The bit is added after the folder has its card, so the refusal is shown to win over a card
    // that would otherwise be listed or resumed.
    fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
    const std::string refusal = "furlomatic: " + folder.string() +
                                ": not used: others than you may write to it (chmod go-w " +
                                folder.string() + " lets it be used)\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{"--resume"},
          std::vector<std::string>{"--results"}}) {
        SCOPED_TRACE(args[0]);
        const Finished run = runWithoutTerminal(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refusal);
    }
    // The dialogue runs, with no notice of the card there and no journal, and says why.
    std::unique_ptr<TmuxSession> s = start({}, "run.err");
    awaitStep(*s, card[0]);
    EXPECT_EQ(row(s->lines(), 24), "");
    play(*s, card, 0, card.size());
    expectExit(*s, 0);
    // The dialogue puts its own words before the same refusal. substr(12) drops the leading
    // "furlomatic: ", which is ten letters, a colon and a space.
    EXPECT_EQ(said("run.err"), "furlomatic: the answers were not kept: " + refusal.substr(12));
    // The one file is the card copied in above. A second would mean that the run wrote a journal
    // to the refused folder after all.
    EXPECT_EQ(journals().size(), 1u);
}

TEST_F(JournalRuns, ANewestCardThatCannotBeReadIsNamedByResumeAndMarkedByTheList) {
    const std::vector<Step> card = shortCard("belmont");
    fs::create_directories(folder);
    writeFile("older.txt", answersText(card, 0, 3));
    fs::copy_file(dir / "older.txt", folder / "card-20260101T120000.000000Z.txt");
    // The June stamp makes this the newer of the two cards, so --resume must stop here and not
    // fall back on the January one, which can be read.
    const fs::path bad = folder / "card-20260601T120000.000000Z.txt";
    writeFile("bad.txt", "\nbelmont\n\xff\n");
    fs::copy_file(dir / "bad.txt", bad);

    const Finished list = runWithoutTerminal({"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("  unreadable  "), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("    cannot be read: " + bad.string() + ":3: byte 0xFF is not UTF-8\n"),
              std::string::npos)
        << list.out;
    EXPECT_TRUE(list.out.ends_with("* furlomatic --resume stops at this card: it cannot be read\n"))
        << list.out;

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "resume.err");
    expectExit(*s, 2);
    EXPECT_EQ(said("resume.err"), "furlomatic: " + bad.string() + ":3: byte 0xFF is not UTF-8\n");
    expectTerminalUntouched(*s);
    EXPECT_EQ(readAll(bad), "\nbelmont\n\xff\n");

    // The title does not promise what --resume cannot do.
    s = start({}, "title.err");
    awaitStep(*s, card[0]);
    EXPECT_EQ(row(s->lines(), 24), "");
    breakRun(*s);
    expectExit(*s, 1);
}

TEST_F(JournalRuns, AsAnotherUserAFolderOrACardThatCannotBeReadIsNamed) {
    // Root passes over the permission bits, so the refusals can be seen only by running the
    // program as somebody else; and only root can hand the files over and switch user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the program is run as the user nobody (setpriv), which needs "
                        "root";
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    const std::vector<Step> card = shortCard("belmont");
    // These bits replace the old ones and let nobody pass through dir to the state folder below
    // it. Otherwise the refusal could come from the wrong folder.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(folder);
    const fs::path unreadable = folder / "card-20260601T120000.000000Z.txt";
    writeFile("card.txt", answersText(card, 0, 3));
    fs::copy_file(dir / "card.txt", unreadable);
    for (const fs::path& p : {state, folder, unreadable})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    // Write alone is left to the owner. Nobody owns the file, so the owner's bits decide and
    // opening it for reading fails with "Permission denied".
    fs::permissions(unreadable, fs::perms::owner_write);

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "card.err", {}, nobody);
    expectExit(*s, 2);
    EXPECT_EQ(said("card.err"), "furlomatic: " + unreadable.string() + ": Permission denied\n");

    // A folder that can be searched but not read.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    for (const char* option : {"--list", "--resume", "--results"}) {
        SCOPED_TRACE(option);
        s = start({option}, "folder.err", {}, nobody);
        expectExit(*s, 2);
        EXPECT_EQ(said("folder.err"), "furlomatic: " + folder.string() + ": Permission denied\n");
    }
}

TEST_F(JournalRuns, ACardWithNoAnswerLeavesNoJournalBehind) {
    const std::vector<Step> card = shortCard("belmont");
    // Every answer taken back: the title's wait is all that stays.
    std::unique_ptr<TmuxSession> s = start({}, "back.err");
    play(*s, card, 0, 2);
    awaitStep(*s, card[2]);
    s->press("Escape");
    // Escape leads back to step 1 with its earlier answer standing at the cursor. Waiting for that
    // makes sure that the answer has been taken back before the signal is sent.
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, card[1].prompt, card[1].answer); },
        "the track taken back");
    // A journal exists at this point, so the empty folder after the exit shows that it was
    // removed, not that it was never made.
    ASSERT_EQ(journals().size(), 1u);
    ASSERT_EQ(::kill(s->pid(), SIGTERM), 0);
    // 143 is 128 plus 15, the number of SIGTERM.
    expectExit(*s, 143);
    EXPECT_EQ(said("back.err"), "furlomatic: terminated\n");
    EXPECT_TRUE(journals().empty());

    // None given.
    s = start({}, "none.err");
    play(*s, card, 0, 1);
    awaitStep(*s, card[1]);
    breakRun(*s);
    expectExit(*s, 1);
    EXPECT_EQ(said("none.err"), "");
    EXPECT_TRUE(journals().empty());
}

TEST_F(JournalRuns, APathInTheHintIsQuotedAsTheShellNeedsIt) {
    const std::vector<Step> card = shortCard("belmont");
    const fs::path file = writeFile("my card's.txt", answersText(card, 0, 3));
    std::unique_ptr<TmuxSession> s = start({"--resume", file.string()}, "err");
    awaitStep(*s, card[3]);
    ASSERT_EQ(::kill(s->pid(), SIGTERM), 0);
    expectExit(*s, 143);
    // A single quote cannot stand inside single quotes, so the shell needs the quoting closed, an
    // escaped quote, and the quoting opened again: card'\''s. The backslash is doubled here only
    // for C++.
    const std::string quoted = "'" + dir.string() + "/my card'\\''s.txt'";
    EXPECT_EQ(said("err"),
              "furlomatic: terminated\nfurlomatic: the card is kept: furlomatic "
              "--resume " +
                  quoted + " takes it up again.\n");
    // What it says works, through the shell.
    s = start({}, "shell.err", {}, {"sh", "-c", "exec \"$0\" --resume " + quoted});
    awaitStep(*s, card[3]);
    ASSERT_EQ(::kill(s->pid(), SIGTERM), 0);
    expectExit(*s, 143);
}

}  // namespace
}  // namespace furlo::e2e
