// --pp in the whole program: a race whose proposals are taken with Enter gives
// the screens, the journal and the report of the same answers typed without
// the file; a file that cannot be one is refused before the screen; a card
// resumed after its file changed goes on without proposals and says why; a
// terminal of 24 rows shows the note line on its last row.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "datafile/day_file.h"
#include "e2e/checks.h"
#include "e2e/journal_support.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One step of the race: what the file proposes there (empty: nothing), and what
// is typed where it proposes nothing.
struct Proposed {
    // For a proposed step the answer in here equals the proposal, so the same list also serves the
    // run without the file, where that answer is typed.
    Step step;
    std::string proposed;
};

const std::string kRaced = "Has this horse raced within the past 28 days (y/n)?";
const std::string kToday = "Is the surface for today's race (1) dirt or (2) turf?";
const std::string kLastSurface = "Was the surface for this horse's last race (1) dirt or (2) turf?";
const std::string kWinBy3 = "Was the win by more than 3 lengths (y/n)?";
const std::string kTimeAt6 = "Time after 6 furlongs (in seconds and fifths)?";
const std::string kTimeAtEnd = "Time at end of race (in seconds and fifths)?";
const std::string kLengthsAt4 = "Lengths behind leader after 4 furlongs?";
const std::string kLengthsAt6 = "Lengths behind leader after 6 furlongs?";
const std::string kLengthsAtEnd = "Lengths behind leader at end of race?";

// With nothing proposed and a step that is a key wait, playRace answers this with a space instead
// of Enter.
Proposed key() { return {keyWait(), ""}; }
// The one string is both the answer to type without the file and the text expected after the
// prompt with it.
Proposed taken(const std::string& prompt, const std::string& proposed) {
    return {{prompt, proposed}, proposed};
}
// The empty proposal sends playRace down its typing branch in both runs.
Proposed typed(const std::string& prompt, const std::string& answer) {
    return {{prompt, answer}, ""};
}

// Race 1 of the day file, as the file proposes it; the judgement typed.
std::vector<Proposed> threeHorseRace() {
    // This question is too long for one row. Its first part is looked for anywhere on the screen,
    // while the prompt matched at the cursor is its tail, "allowance horse (y/n)?".
    const auto stakes = [](const std::string& name) {
        return "Is " + name + " a stakes horse or a high-priced";
    };
    // Gives the five questions of one rated race, in the order the program asks them. The second
    // time and the last lengths take their question as a parameter, because it depends on the
    // distance: code 7 asks at 6 furlongs, codes 4 and 2 at the end of the race. An empty l4 means
    // the file proposes no lengths at 4 furlongs, and "1" is typed instead.
    const auto rated = [](std::string code, std::string first, const std::string& secondQ,
                          std::string second, std::string l4, const std::string& secondLQ,
                          std::string l2) {
        return std::vector<Proposed>{taken(kRatedDistanceQuestion, std::move(code)),
                                     taken(kFirstTimeQuestion, std::move(first)),
                                     taken(secondQ, std::move(second)),
                                     l4.empty() ? typed(kLengthsAt4, "1")
                                                : taken(kLengthsAt4, std::move(l4)),
                                     taken(secondLQ, std::move(l2))};
    };
    // The order is the dialogue's own, and the tests below index into it: entry 4 is the distance
    // and entry 14 the first time of ALPHA's first rated race. A step added or removed before
    // those shifts the indexes.
    std::vector<Proposed> race = {
        key(),
        taken(kTrackQuestion, "PEN"),
        taken(kDateQuestion, "August 21 2025"),
        taken(kRaceNumberQuestion, "1"),
        taken(kRaceLengthQuestion, "4"),
        taken(kNameQuestion, "ALPHA"),
        taken(kRaced, "y"),
        taken(kToday, "1"),
        taken(kLastSurface, "1"),
        taken("Did ALPHA win its last race (y/n)?", "y"),
        taken(kWinBy3, "y"),
        {{"call (y/n)?", "n", "Was ALPHA ahead by more than 1 length at the first"}, "n"},
        key(),
    };
    const auto add = [&race](const std::vector<Proposed>& more) {
        race.insert(race.end(), more.begin(), more.end());
    };
    // ALPHA has three rated races. "y" at the question for another one leads to the next, and the
    // "n" after the third closes the horse.
    add(rated("7", "47.0", kTimeAt6, "72.0", "1", kLengthsAt6, "0.5"));
    add({taken(kAnotherRatedRace, "y")});
    add(rated("4", "45.1", kTimeAtEnd, "71.1", "1", kLengthsAtEnd, "0"));
    add({taken(kAnotherRatedRace, "y")});
    // The empty fourth time slot here is the lengths at 4 furlongs, the one figure of ALPHA's
    // races that has to be typed.
    add(rated("2", "46.0", kTimeAtEnd, "58.2", "", kLengthsAtEnd, "1"));
    add({taken(kAnotherRatedRace, "n"),
         taken(kEarlySpeedCall, "y"),
         key(),
         taken(kAnotherHorse, "y"),
         taken(kNameQuestion, "BRAVO"),
         taken(kRaced, "n"),
         {{"allowance horse (y/n)?", "n", stakes("BRAVO")}, ""}});
    add(rated("4", "45.2", kTimeAtEnd, "71.0", "9", kLengthsAtEnd, "9.5"));
    // "n" to the early speed question brings a second one with the same ending, so BRAVO and
    // CHARLIE have two steps where ALPHA's "y" needed one. For CHARLIE the file proposes no
    // distance, times or lengths, so these are typed, yet it still proposes to rate no further
    // race.
    add({taken(kAnotherRatedRace, "n"),
         taken(kEarlySpeedCall, "n"),
         taken(kEarlySpeedCall, "n"),
         key(),
         taken(kAnotherHorse, "y"),
         taken(kNameQuestion, "CHARLIE"),
         taken(kRaced, "n"),
         {{"allowance horse (y/n)?", "n", stakes("CHARLIE")}, ""},
         typed(kRatedDistanceQuestion, "4"),
         typed(kFirstTimeQuestion, "46.0"),
         typed(kTimeAtEnd, "70.1"),
         typed(kLengthsAt4, "1"),
         typed(kLengthsAtEnd, "1"),
         taken(kAnotherRatedRace, "n"),
         typed(kEarlySpeedCall, "n"),
         typed(kEarlySpeedCall, "n"),
         key(),
         taken(kAnotherHorse, "n"),
         typed(kPrintQuestion, "y"),
         taken(kAnotherRace, "n")});
    return race;
}

// Works on a copy, leaving the pane whole for the caller. Row 25, where the note stands, is cut
// off, so screens with and without proposals can be compared; a pane with fewer rows would be
// padded with empty ones.
std::vector<std::string> rows1To24(const Pane& pane) {
    std::vector<std::string> rows = pane.rows;
    rows.resize(24);
    return rows;
}

class DataFile : public JournalRuns {
protected:
    // The name is fixed, so writing the same name again in a test replaces the file that a card
    // was begun from.
    fs::path dayFile() const { return writeFile("PEN0821.DRF", datafile::test::threeHorseDay()); }

    // Waits until the pane is no longer `before`: the key given has been taken.
    void awaitChange(TmuxSession& s, const Pane& before) {
        // Without this wait the next step could match the old screen. The two early speed
        // questions in a row end alike, and the second would be taken as asked while the first was
        // still showing. The pane passed in must be from before the key, and a key that changes
        // neither text nor cursor makes the wait fail.
        awaitPane(
            s,
            [&](const Pane& pane) {
                return pane.rows != before.rows || pane.cursor != before.cursor;
            },
            "the screen to move on");
    }

    // Plays the race: with the file, each proposal checked where it stands and taken with
    // Enter; without, its answer typed. The screen as each answer is entered, rows 1-24.
    std::vector<std::vector<std::string>> playRace(TmuxSession& s, bool proposals,
                                                   std::vector<std::string>* notes = nullptr) {
        std::vector<std::vector<std::string>> screens;
        for (const Proposed& p : threeHorseRace()) {
            const Step& step = p.step;
            SCOPED_TRACE("step " + std::to_string(screens.size() + 1) + ": " + step.prompt);
            if (step.keyWait()) {
                awaitPane(s, keyWaitAtCursor, "a key wait");
            } else if (proposals && !p.proposed.empty()) {
                // A proposal stands after the prompt as if it had been typed, with the cursor
                // behind it, so the same check serves both branches. The extra text is looked for
                // only where the step names one.
                awaitPane(
                    s,
                    [&](const Pane& pane) {
                        return typedAtCursor(pane, step.prompt, p.proposed) &&
                               (step.shows.empty() || rowWith(pane.rows, step.shows) > 0);
                    },
                    "\"" + p.proposed + "\" proposed at \"" + step.prompt + "\"");
            } else {
                awaitStep(s, step);
                if (!step.answer.empty()) s.type(step.answer);
                // The echo must be complete before the screen is kept; otherwise the last
                // characters could be missing and the two runs would differ by chance.
                awaitPane(
                    s,
                    [&](const Pane& pane) { return typedAtCursor(pane, step.prompt, step.answer); },
                    "\"" + step.answer + "\" typed at \"" + step.prompt + "\"");
            }
            // One snapshot, taken before the answer is entered, serves as the kept screen, the
            // source of the note and the state that awaitChange compares against.
            const Pane pane = s.pane();
            screens.push_back(rows1To24(pane));
            if (notes != nullptr) notes->push_back(row(pane.rows, 25));
            if (step.keyWait()) {
                s.type(" ");
            } else {
                s.press("Enter");
            }
            awaitChange(s, pane);
        }
        return screens;
    }
};

TEST_F(DataFile, ARaceOfProposalsTakenIsTheRaceOfTheSameAnswersTyped) {
    const fs::path pp = dayFile();
    const fs::path typedPaper = dir / "typed-paper.txt";
    const fs::path proposedPaper = dir / "proposed-paper.txt";

    std::unique_ptr<TmuxSession> bare = start({"--printer", typedPaper.string()}, "typed.err");
    const auto typedScreens = playRace(*bare, false);
    expectExit(*bare, 0);
    const std::vector<fs::path> first = journals();
    // The entry is used by index further down, so a wrong count has to stop the test here.
    ASSERT_EQ(first.size(), 1u);

    std::unique_ptr<TmuxSession> proposing =
        start({"--pp", pp.string(), "--printer", proposedPaper.string()}, "proposed.err");
    std::vector<std::string> notes;
    const auto proposedScreens = playRace(*proposing, true, &notes);
    expectExit(*proposing, 0);
    EXPECT_EQ(said("typed.err"), "furlomatic: 1 report went to " + typedPaper.string() + "\n");
    EXPECT_EQ(said("proposed.err"),
              "furlomatic: 1 report went to " + proposedPaper.string() + "\n");

    // Checked with an assertion that stops the test, since the loop indexes both lists by the
    // length of one.
    ASSERT_EQ(proposedScreens.size(), typedScreens.size());
    for (std::size_t i = 0; i < typedScreens.size(); ++i)
        EXPECT_EQ(joined(proposedScreens[i]), joined(typedScreens[i])) << "answer " << i + 1;
    // The note line said where the proposals came from.
    EXPECT_EQ(notes[1], "the file's track: PEN");
    // Entry 14 is the first time, "47.0". The file's 47.08 lies 0.08 above 47, less than half of a
    // fifth (0.1), so it rounds to 47 and no fifths.
    EXPECT_EQ(notes[14], "PP1 Jul 31 PEN 1m D: leader at 4f 47.08 = 47.0 (nearest fifth)");

    std::vector<fs::path> both = journals();
    ASSERT_EQ(both.size(), 2u);
    // Nothing is assumed about the order in which the journals are listed: the second is whichever
    // is not the one seen after the first run.
    const fs::path second = both[0] == first[0] ? both[1] : both[0];
    // The card begun from the file has its line naming the file first: an empty answer.
    EXPECT_EQ(journalAnswers(second), "\n" + journalAnswers(first[0]));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // journal begins with that text. The tab comes first because the answer before it is empty.
    EXPECT_EQ(readAll(second).rfind("\tpast performances: " + pp.string() + " ", 0), 0u);
    const std::string report = readAll(typedPaper);
    // Two empty reports would also be equal, so the typed one is first shown to hold a horse.
    EXPECT_NE(report.find("ALPHA"), std::string::npos) << report;
    EXPECT_EQ(readAll(proposedPaper), report);
}

TEST_F(DataFile, AFileThatCannotBeOneIsRefusedWithOneLineBeforeTheScreen) {
    const std::string record = datafile::test::threeHorseDay();
    // Takes the first record without its line end. The "short" case then cuts it at its last
    // comma, which leaves 1,434 of the 1,435 fields. The "binary" case gives its length, 7,
    // because a string built from the literal alone would stop at the NUL.
    const std::string shortRecord = record.substr(0, record.find("\r\n"));
    const struct {
        std::string name;
        std::string bytes;
        std::string refusal;  // after the file's path
    } cases[] = {
        {"empty.DRF", "", ": empty; a past-performance file has one record a line"},
        {"short.DRF", shortRecord.substr(0, shortRecord.rfind(',')) + "\n",
         ":1: 1,434 fields; a past-performance record has 1,435"},
        {"binary.drf", std::string("\"PEN\"\0\n", 7), ":1: a NUL byte: not a text file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path bad = writeFile(c.name, c.bytes);
        std::unique_ptr<TmuxSession> s = start({"--pp", bad.string()}, c.name + ".err");
        expectExit(*s, 2);
        expectTerminalUntouched(*s);
        EXPECT_EQ(said(c.name + ".err"), "furlomatic: " + bad.string() + c.refusal + "\n");
    }
    // Checked once after all the cases: none of the refused runs may have begun a card.
    EXPECT_TRUE(journals().empty());
}

TEST_F(DataFile, ACardResumedAfterItsFileChangedGoesOnWithoutProposalsAndSaysWhy) {
    const fs::path pp = dayFile();
    std::unique_ptr<TmuxSession> s = start({"--pp", pp.string()}, "begun.err");
    const std::vector<Proposed> race = threeHorseRace();
    // Up to the distance's question, the proposals taken; then the terminal goes.
    for (std::size_t i = 0; i < 4; ++i) {
        if (race[i].step.keyWait()) {
            awaitPane(*s, keyWaitAtCursor, "the title's key wait");
            s->type(" ");
        } else {
            awaitPane(
                *s,
                [&](const Pane& pane) {
                    return typedAtCursor(pane, race[i].step.prompt, race[i].proposed);
                },
                "a proposal");
            s->press("Enter");
        }
    }
    // The distance is proposed but not entered when the terminal goes, so it is the question the
    // resumed card must ask again.
    awaitPane(
        *s, [](const Pane& pane) { return typedAtCursor(pane, kRaceLengthQuestion, "4"); },
        "the distance proposed");
    // The pid is read while the session still runs. The program must be gone before its file is
    // rewritten, so that the change falls between the two runs and not inside the first.
    const int pid = s->pid();
    s->kill();
    expectGone(pid);

    // Same path and same records, with only a line end added: two bytes are enough to change both
    // the size and the digest.
    writeFile("PEN0821.DRF", datafile::test::threeHorseDay() + "\r\n");
    std::unique_ptr<TmuxSession> resumed = start({"--resume"}, "resumed.err");
    awaitStep(*resumed, {kRaceLengthQuestion, ""});
    awaitRows(
        *resumed,
        [](const std::vector<std::string>& rows) {
            return row(rows, 25) ==
                   "No proposals: the card's data file has changed since the card began.";
        },
        "the note saying why");
    resumed->type("4");
    resumed->press("Enter");
    awaitStep(*resumed, {kNameQuestion, ""});
    // The note belongs to the first question after resuming and must have left the row by the next
    // one.
    EXPECT_EQ(row(resumed->lines(), 25), "") << "said once";
    resumed->press("C-c");
    awaitText(*resumed, kHitAnyKey);
    // The stop ignores keys for a moment.
    for (int i = 0; i < 50 && !resumed->waitForExit(200ms); ++i) resumed->type("q");
    awaitExit(*resumed);
    const std::string err = said("resumed.err");
    // Only the beginning of stderr is compared, so other lines may follow.
    EXPECT_EQ(err.rfind("furlomatic: no answers were proposed: " + pp.string() +
                            " has changed since the card began (its size or its digest)\n",
                        0),
              0u)
        << err;
}

TEST_F(DataFile, ATerminalOf24RowsShowsTheNoteOnItsLastRow) {
    const fs::path pp = dayFile();
    // Each run gets its own stderr file, named after its rows, and no journal. The session is
    // opened first and then brought to the wanted height, so the waits below must see the screen
    // after the resize.
    const auto started = [&](int rows) {
        std::unique_ptr<TmuxSession> s =
            start({"--pp", pp.string(), "--no-journal"}, "rows" + std::to_string(rows) + ".err");
        s->resize(80, rows);
        return s;
    };
    std::unique_ptr<TmuxSession> tall = started(25);
    std::unique_ptr<TmuxSession> low = started(24);
    awaitPane(*tall, keyWaitAtCursor, "the title");
    awaitPane(*low, keyWaitAtCursor, "the title");
    // No note: rows 1 to 24 exactly, on both.
    awaitRows(
        *low, [&](const std::vector<std::string>& rows) { return rows == rows1To24(tall->pane()); },
        "the title's rows 1 to 24");
    tall->type(" ");
    low->type(" ");
    for (TmuxSession* s : {tall.get(), low.get()})
        awaitPane(
            *s, [](const Pane& pane) { return typedAtCursor(pane, kTrackQuestion, "PEN"); },
            "the track proposed");
    EXPECT_EQ(row(tall->lines(), 25), "the file's track: PEN");
    const std::vector<std::string> lowRows = low->lines();
    // The count has to hold before the rows are cut by position below.
    ASSERT_EQ(lowRows.size(), 24u);
    EXPECT_EQ(row(lowRows, 24), "the file's track: PEN");
    // On the low terminal the note takes the place of row 24, so only rows 1 to 23 can match the
    // tall one.
    std::vector<std::string> above = rows1To24(tall->pane());
    above.resize(23);
    EXPECT_EQ(std::vector<std::string>(lowRows.begin(), lowRows.begin() + 23), above);
}

}  // namespace
}  // namespace furlo::e2e
