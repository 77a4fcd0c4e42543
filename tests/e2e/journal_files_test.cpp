// The journal's files in the whole program: a link or another user's file
// named like a journal is never taken up nor written through; a file taken up
// by its path is marked finished in a name of its own, and one already so
// named is refused; a journal that cannot be renamed or written says what it
// keeps; the line after an end names the file when a bare --resume would take
// up another card, and --resume whose cards are all in use says so.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Older than any run of the tests makes.
const std::string kOlderName = "card-20260101T120000.000000Z.txt";
const std::string kNewerName = "card-20260601T120000.000000Z.txt";

void terminate(TmuxSession& s) { ASSERT_EQ(::kill(s.pid(), SIGTERM), 0); }

// Links and other users' files -------------------------------------------------------

struct Strange {
    const char* what;
    // Puts it at `at` in the journal folder; `notes` is a file of the user's.
    std::function<void(const fs::path& at, const fs::path& notes)> make;
    std::string why;
    bool needsRoot = false;
};

TEST_F(JournalRuns, ALinkOrAnotherUsersFileNamedLikeAJournalIsNeverTakenUpNorWritten) {
    const std::vector<Step> card = shortCard("belmont");
    const std::string notesText = "call the vet\nbuy oats\n";
    const Strange cases[] = {
        {"a link to a notes file",
         [](const fs::path& at, const fs::path& notes) { fs::create_symlink(notes, at); },
         "it is a symbolic link"},
        {"another user's journal",
         [&](const fs::path& at, const fs::path&) {
             std::ofstream(at) << answersText(card, 0, 3);
             ASSERT_EQ(::chown(at.c_str(), 12345, 12345), 0);
         },
         "it belongs to another user", true},
    };
    for (const Strange& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can give a file to another user.
        if (c.needsRoot && ::geteuid() != 0) continue;
        fs::remove_all(state);
        fs::create_directories(folder);
        const fs::path notes = writeFile("notes.txt", notesText);
        const fs::path strange = folder / kOlderName;
        c.make(strange, notes);
        if (HasFatalFailure()) return;
        const std::string strangeText = readAll(strange);

        std::unique_ptr<TmuxSession> s = start({"--resume", strange.string()}, "named.err");
        expectExit(*s, 2);
        EXPECT_EQ(said("named.err"),
                  "furlomatic: " + strange.string() + ": not taken up: " + c.why + "\n");
        expectTerminalUntouched(*s);

        s = start({"--resume"}, "bare.err");
        expectExit(*s, 2);
        EXPECT_EQ(said("bare.err"), "furlomatic: there is no unfinished card to take up in " +
                                        folder.string() + "\n");

        // A run of its own does not offer it, and Escape cuts only the run's own journal.
        s = start({}, "run.err");
        awaitStep(*s, card[0]);
        EXPECT_EQ(row(s->lines(), 24), "");
        play(*s, card, 0, 3);
        awaitStep(*s, card[3]);
        s->press("Escape");
        awaitPane(
            *s, [&](const Pane& p) { return typedAtCursor(p, card[2].prompt, card[2].answer); },
            "the date taken back");
        terminate(*s);
        expectExit(*s, 143);
        EXPECT_EQ(said("run.err"), "furlomatic: terminated\n" + kKeptLine);
        const std::vector<fs::path> kept = journals();
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept[0], strange);
        EXPECT_EQ(journalAnswers(kept[1]), answersText(card, 0, 2));

        EXPECT_EQ(readAll(notes), notesText);
        EXPECT_EQ(readAll(strange), strangeText);
    }
}

// Names marked finished -------------------------------------------------------------

TEST_F(JournalRuns, AFileTakenUpByItsPathIsMarkedFinishedInANameOfItsOwn) {
    const std::vector<Step> card = shortCard("belmont");
    const std::size_t distance = stepAsking(card, kRaceLengthQuestion);
    const std::pair<std::string, std::string> cases[] = {
        {"a", "a-finished"},
        {"answers", "answers-finished"},
        {"answers.txt", "answers-finished.txt"},
    };
    for (const auto& [name, finished] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = writeFile(name, answersText(card, 0, distance));
        std::unique_ptr<TmuxSession> s = start({"--resume", file.string()}, "err");
        awaitStep(*s, card[distance]);
        play(*s, card, distance, card.size());
        expectExit(*s, 0);
        EXPECT_EQ(said("err"), "");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(journalAnswers(dir / finished), answersText(card));
    }
}

TEST_F(JournalRuns, AFileNamedFinishedIsNotTakenUp) {
    const std::string answers = answersText(shortCard("belmont"), 0, 3);
    for (const std::string name : {"answers-finished", "answers-finished.txt"}) {
        SCOPED_TRACE(name);
        const fs::path file = writeFile(name, answers);
        std::unique_ptr<TmuxSession> s = start({"--resume", file.string()}, "err");
        expectExit(*s, 2);
        EXPECT_EQ(said("err"), "furlomatic: " + file.string() +
                                   " is a finished card: furlomatic --answers plays it again\n");
        expectTerminalUntouched(*s);
        EXPECT_EQ(readAll(file), answers);
        EXPECT_FALSE(fs::exists(dir / (name + "-finished")));
    }
}

// A journal that cannot be renamed or written ------------------------------------------

TEST_F(JournalRuns, ARenameThatFailsAtTheFarewellSaysTheCardIsKeptUnfinishedUnderItsName) {
    const std::vector<Step> card = shortCard("belmont");
    const std::size_t distance = stepAsking(card, kRaceLengthQuestion);
    fs::create_directories(folder);
    const fs::path journal = folder / kOlderName;
    std::ofstream(journal) << answersText(card, 0, distance);
    // In the way of the finished name: a folder with a file of the user's in it.
    const fs::path finished = folder / "card-20260101T120000.000000Z-finished.txt";
    fs::create_directories(finished);
    std::ofstream(finished / "keep.txt") << "mine\n";

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "err");
    awaitStep(*s, card[distance]);
    play(*s, card, distance, card.size());
    expectExit(*s, 0);
    EXPECT_EQ(said("err"),
              "furlomatic: the card is kept, unfinished, under its name (" + journal.string() +
                  "): it could not be marked finished: " + finished.string() + ": File exists\n");
    EXPECT_EQ(journalAnswers(journal), answersText(card));
    EXPECT_EQ(readAll(finished / "keep.txt"), "mine\n");
}

TEST_F(JournalRuns, AFullDiskKeepsWholeLinesAndSaysHowManyAnswersAndHowToTakeThemUp) {
    const std::vector<Step> card = shortCard("belmont");
    const std::size_t name = stepAsking(card, kNameQuestion);
    // A key wait's line may hold anything: a long one brings the file near the limit.
    const std::string kept = std::string(255, 'x') + "\n" + answersText(card, 1, name);
    fs::create_directories(folder);
    const fs::path journal = folder / kOlderName;
    std::ofstream(journal) << kept;
    const std::string wanted = "furlomatic: terminated\nfurlomatic: only the first " +
                               std::to_string(name) + " answers were kept: " + journal.string() +
                               ": File too large\n" + kKeptLine;
    // The limit binds stderr's file too.
    const std::size_t limit = kept.size() + 5;
    ASSERT_LT(wanted.size(), limit) << "a temporary folder too long for this test";

    // A full disk: the name's line is cut after 5 bytes. SIGXFSZ ignored, as a
    // file size limit then fails the write instead of killing the program.
    std::unique_ptr<TmuxSession> s = start({"--resume"}, "err", {},
                                           {"sh", "-c", "trap '' XFSZ; exec \"$@\"", "sh",
                                            "prlimit", "--fsize=" + std::to_string(limit), "--"});
    awaitStep(*s, card[name]);
    play(*s, card, name, name + 3);
    awaitStep(*s, card[name + 3]);
    terminate(*s);
    expectExit(*s, 143);
    EXPECT_EQ(said("err"), wanted);
    EXPECT_EQ(readAll(journal), kept);

    // What it keeps is taken up where it stopped.
    s = start({"--resume"}, "resumed.err");
    awaitStep(*s, card[name]);
    terminate(*s);
    expectExit(*s, 143);
}

// Messages ----------------------------------------------------------------------------

TEST_F(JournalRuns, TheLineAfterAnEndNamesTheFileWhenABareResumeWouldTakeUpAnother) {
    const std::vector<Step> card = shortCard("belmont");
    const std::vector<Step> newerCard = shortCard("saratoga");
    const std::size_t distance = stepAsking(card, kRaceLengthQuestion);
    fs::create_directories(folder);
    const fs::path older = folder / kOlderName;
    std::ofstream(older) << answersText(card, 0, distance);
    // Standing at another question than the older one, to be told from it.
    const std::size_t race = stepAsking(newerCard, kRaceNumberQuestion);
    std::ofstream(folder / kNewerName) << answersText(newerCard, 0, race);

    std::unique_ptr<TmuxSession> s = start({"--resume", older.string()}, "err");
    awaitStep(*s, card[distance]);
    play(*s, card, distance, distance + 1);
    awaitStep(*s, card[distance + 1]);
    terminate(*s);
    expectExit(*s, 143);
    EXPECT_EQ(said("err"),
              "furlomatic: terminated\nfurlomatic: the card is kept: furlomatic "
              "--resume " +
                  older.string() + " takes it up again.\n");
    EXPECT_EQ(journalAnswers(older), answersText(card, 0, distance + 1));

    // As the line says: a bare --resume takes up the newer card.
    s = start({"--resume"}, "bare.err");
    awaitStep(*s, newerCard[race]);
    terminate(*s);
    expectExit(*s, 143);
}

TEST_F(JournalRuns, ResumeWhoseCardsAreAllInUseNamesThem) {
    const std::vector<Step> card = shortCard("belmont");
    std::vector<std::unique_ptr<TmuxSession>> running;
    for (int i = 0; i < 2; ++i) {
        running.push_back(start({}, "running.err"));
        play(*running.back(), card, 0, 2);
        awaitStep(*running.back(), card[2]);
    }
    const std::vector<fs::path> held = journals();
    ASSERT_EQ(held.size(), 2u);

    std::unique_ptr<TmuxSession> s = start({"--resume"}, "err");
    expectExit(*s, 2);
    EXPECT_EQ(said("err"), "furlomatic: the unfinished cards in " + folder.string() +
                               " are in use by other furlomatics: " + held[1].filename().string() +
                               ", " + held[0].filename().string() + "\n");
    expectTerminalUntouched(*s);
    for (const std::unique_ptr<TmuxSession>& r : running) {
        EXPECT_TRUE(r->alive());
        terminate(*r);
        expectExit(*r, 143);
    }
}

}  // namespace
}  // namespace furlo::e2e
