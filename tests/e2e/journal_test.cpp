// Escape in the whole program: a mistyped answer taken back, edited and given
// again leaves the run as if it had been typed right (the same screens, paper
// and journal); with nothing to take back Escape only beeps; a report already
// printed is not printed again by the rebuild.
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <sstream>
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

struct Mistake {
    const char* name;
    std::size_t step;  // the step of oneRaceCard() answered wrong
    std::string wrong;
    // What the wrong answer leads to, answered; the last is only awaited, and
    // Escape is pressed there once for each line given since the mistake.
    std::vector<Step> detour;
    // Keys that make the wrong answer right: "<Name>" is pressed, the rest typed.
    std::vector<std::string> edit;
};

void PrintTo(const Mistake& m, std::ostream* out) { *out << m.name; }

// A run's state folder and paper of its own, so two runs can be compared.
class TwoRuns : public JournalRuns {
protected:
    struct Outcome {
        Shot atPrint;  // the results table up, its print question asked
        std::vector<std::string> farewell;
        std::string paper, journal;
    };

    std::unique_ptr<TmuxSession> startRun(const std::string& name) {
        return start({}, name + ".err",
                     {{"FURLOMATIC_PRINTER", (dir / ("paper-" + name)).string()},
                      {"XDG_STATE_HOME", (dir / ("state-" + name)).string()}});
    }

    // The card from `from` to its farewell.
    Outcome finish(TmuxSession& s, const std::vector<Step>& card, std::size_t from,
                   const std::string& name) {
        Outcome out;
        play(s, card, from, printStep());
        awaitStep(s, card[printStep()]);
        out.atPrint = capture(s);
        play(s, card, printStep(), card.size());
        expectExit(s, 0);
        out.farewell = s.lines();
        out.paper = readAll(dir / ("paper-" + name));
        out.journal = finishedJournal(journalsIn(dir / ("state-" + name)));
        return out;
    }
};

class TakeBack : public TwoRuns, public ::testing::WithParamInterface<Mistake> {};

void pressOrType(TmuxSession& s, const std::string& key) {
    if (key.size() > 2 && key.front() == '<' && key.back() == '>') {
        s.press(key.substr(1, key.size() - 2));
    } else {
        s.type(key);
    }
}

TEST_P(TakeBack, AMistakeTakenBackAndEditedGoesOnAsIfTypedRight) {
    const Mistake& m = GetParam();
    const std::vector<Step> card = oneRaceCard();

    std::unique_ptr<TmuxSession> s = startRun("right");
    const Outcome right = finish(*s, card, 0, "right");
    ASSERT_FALSE(HasFailure());

    s = startRun("fixed");
    play(*s, card, 0, m.step);
    Step mistaken = card[m.step];
    mistaken.answer = m.wrong;
    awaitStep(*s, mistaken);
    s->type(m.wrong);
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, mistaken.prompt, m.wrong); },
        "the wrong answer typed");
    const Shot typedWrong = capture(*s);
    s->press("Enter");

    std::vector<Step> given = {mistaken};
    for (std::size_t i = 0; i + 1 < m.detour.size(); ++i) {
        awaitStep(*s, m.detour[i]);
        give(*s, m.detour[i]);
        if (!m.detour[i].keyWait()) given.push_back(m.detour[i]);
    }
    awaitStep(*s, m.detour.back());
    // Back one answer a key, each shown again typed in at its question.
    for (std::size_t j = given.size(); j-- > 0;) {
        s->press("Escape");
        const Step& back = given[j];
        awaitPane(
            *s,
            [&](const Pane& p) {
                return typedAtCursor(p, back.prompt, back.answer) &&
                       (back.shows.empty() || rowWith(p.rows, back.shows) > 0);
            },
            "\"" + back.prompt + "\" taken back with \"" + back.answer + "\" typed in");
    }
    expectSameShot(capture(*s), typedWrong);

    for (const std::string& key : m.edit) pressOrType(*s, key);
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, mistaken.prompt, card[m.step].answer); },
        "the answer edited to \"" + card[m.step].answer + "\"");
    s->press("Enter");
    const Outcome fixed = finish(*s, card, m.step + 1, "fixed");

    expectSameShot(fixed.atPrint, right.atPrint);
    EXPECT_EQ(joined(fixed.farewell), joined(right.farewell));
    EXPECT_EQ(fixed.paper, right.paper);
    EXPECT_EQ(occurrences(right.paper, kReportBanner), 1u) << right.paper;
    // The answers taken back left the journal.
    EXPECT_EQ(fixed.journal, answersText(card));
    EXPECT_EQ(right.journal, answersText(card));
    EXPECT_EQ(said("fixed.err"), reportsWentTo(1, (dir / "paper-fixed").string()));
}

const std::string kAtEndOfRace = "Time at end of race (in seconds and fifths)";

INSTANTIATE_TEST_SUITE_P(
    Escape, TakeBack,
    ::testing::Values(
        // Lost instead of won: the interview turns to a gain of 5.
        Mistake{"InterviewAnswer",
                9,
                "n",
                {{"behind the leader (y/n)", "", "make a gain of 5"}},
                {"<BSpace>", "y"}},
        Mistake{"TimeOfARatedRace",
                14,
                "54.3",
                {{kAtEndOfRace, ""}},
                {"<Home>", "<Delete>", "<Delete>", "45", "<End>"}},
        // Nine is over a mile: no early-speed questions would follow.
        Mistake{"DistanceOfTheRace", 4, "9", {{kNameQuestion, ""}}, {"<BSpace>", "4"}},
        Mistake{"DistanceOfARatedRace",
                13,
                "7",
                {{kFirstTimeQuestion, ""}},
                {"<Left>", "2", "<Delete>"}},
        Mistake{"TwiceBackAcrossAnAnswer",
                14,
                "54.3",
                {{kAtEndOfRace, "58.0"}, {"Lengths behind leader after 4 furlongs", ""}},
                {"<BSpace>", "<BSpace>", "<BSpace>", "<BSpace>", "45.3"}},
        // Within 5 lengths only: 3 points instead of 6, shown at a key wait.
        Mistake{"TwiceBackFromAKeyWait",
                19,
                "n",
                {{kEarlySpeedCall, "y", "within 5 lengths of the lead"},
                 {"", "", "Early Speed Points for SECRETARIAT = 3"}},
                {"<BSpace>", "y"}}),
    [](const ::testing::TestParamInfo<Mistake>& m) { return std::string(m.param.name); });

// With nothing to take back ---------------------------------------------------------

struct NothingCase {
    const char* where;
    std::size_t answered;  // steps of the card answered first
    std::string typed;     // half an answer standing when Escape is pressed
};

// Each line of a journal names, after a tab, the question it answers as the
// screen asked it: the prompt's whole paragraph, or the line of a key wait.
TEST_F(JournalRuns, EachLineNamesTheQuestionItAnswers) {
    const std::vector<Step> card = oneRaceCard();
    std::unique_ptr<TmuxSession> s = start({}, "err");
    play(*s, card, 0, card.size());
    expectExit(*s, 0);
    const std::vector<std::filesystem::path> kept = journals();
    ASSERT_EQ(kept.size(), 1u);
    std::istringstream lines(readAll(kept[0]));
    std::size_t i = 0;
    for (std::string line; std::getline(lines, line); ++i) {
        ASSERT_LT(i, card.size()) << line;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(0, tab), card[i].keyWait() ? "" : card[i].answer);
        const std::string question = line.substr(tab + 1);
        if (card[i].keyWait()) {
            EXPECT_EQ(question, kPressAnyKeyText);
        } else {
            const std::string prompt =
                card[i].prompt.ends_with("?") ? card[i].prompt : card[i].prompt + "?";
            EXPECT_TRUE(question.ends_with(prompt)) << question;
            EXPECT_NE(question.find(card[i].shows), std::string::npos) << question;
        }
    }
    EXPECT_EQ(i, card.size());
}

TEST_F(JournalRuns, EscapeWithNothingToTakeBackBeepsAndChangesNothing) {
    const std::vector<Step> card = oneRaceCard();
    for (const NothingCase& c :
         {NothingCase{"at the title", 0, ""}, NothingCase{"at the track question", 1, "bel"}}) {
        SCOPED_TRACE(c.where);
        std::filesystem::remove_all(state);
        std::unique_ptr<TmuxSession> s = start({}, "nothing.err");
        play(*s, card, 0, c.answered);
        awaitStep(*s, card[c.answered]);
        if (!c.typed.empty()) {
            s->type(c.typed);
            awaitPane(
                *s, [&](const Pane& p) { return typedAtCursor(p, kTrackQuestion, c.typed); },
                "the half answer");
        }
        const Shot before = capture(*s);
        ASSERT_EQ(s->format("#{window_bell_flag}"), "0");
        s->press("Escape");
        awaitPane(
            *s, [&](const Pane&) { return s->format("#{window_bell_flag}") == "1"; }, "a beep");
        expectSameShot(capture(*s), before);

        // The wait or the answer goes on as it stood.
        if (c.answered == 0) give(*s, card[0]);
        s->type(std::string("belmont").substr(c.typed.size()));
        s->press("Enter");
        awaitStep(*s, card[2]);
        EXPECT_EQ(row(s->lines(), 5), atColumn(20, kTrackQuestion + " belmont"));
        const std::vector<fs::path> kept = journals();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(journalAnswers(kept[0]), answersText(card, 0, 2));
    }
}

// After a printed report ------------------------------------------------------------

class AfterPrinting : public JournalRuns {
protected:
    // The card up to the question whether another race follows, its report
    // printed; what the paper then holds.
    std::string toTheNextRaceQuestion(TmuxSession& s, const std::vector<Step>& card) {
        play(s, card, 0, printStep() + 1);
        awaitStep(s, card[printStep() + 1]);
        const std::string printed = readAll(paper);
        EXPECT_EQ(occurrences(printed, kReportBanner), 1u) << printed;
        return printed;
    }
};

TEST_F(AfterPrinting, ThePrintQuestionTakenBackAndAnsweredAgainPrintsAgain) {
    const std::vector<Step> card = oneRaceCard();
    std::unique_ptr<TmuxSession> s = start({}, "err");
    const std::string report = toTheNextRaceQuestion(*s, card);

    s->press("Escape");
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, kPrintQuestion, "y"); },
        "the print question taken back");
    EXPECT_EQ(readAll(paper), report) << "the rebuild printed";

    s->press("Enter");
    awaitStep(*s, card[printStep() + 1]);
    EXPECT_EQ(readAll(paper), report + report);
    play(*s, card, printStep() + 1, card.size());
    expectExit(*s, 0);
    EXPECT_EQ(readAll(paper), report + report);
    EXPECT_EQ(finishedJournal(journals()), answersText(card));
}

TEST_F(AfterPrinting, ATakeBackRebuildingPastAPrintedReportDoesNotPrintItAgain) {
    const std::vector<Step> card = twoRaceCard();
    std::unique_ptr<TmuxSession> s = start({}, "err");
    const std::string report = toTheNextRaceQuestion(*s, card);
    play(*s, card, printStep() + 1, printStep() + 2);
    awaitStep(*s, card[printStep() + 2]);

    s->press("Escape");
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, kAnotherRace, "y"); },
        "the question of another race taken back");
    EXPECT_EQ(readAll(paper), report);
    s->press("Enter");
    awaitStep(*s, card[printStep() + 2]);
    EXPECT_EQ(readAll(paper), report);
}

TEST_F(AfterPrinting, TakenBackPastThePrintQuestionTheReportIsNotPrintedAgain) {
    std::vector<Step> card = oneRaceCard();
    std::unique_ptr<TmuxSession> s = start({}, "err");
    const std::string report = toTheNextRaceQuestion(*s, card);

    s->press("Escape");
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, kPrintQuestion, "y"); },
        "the print question taken back");
    s->press("Escape");
    awaitPane(
        *s, [&](const Pane& p) { return typedAtCursor(p, kAnotherHorse, "n"); },
        "the question of another horse taken back");
    s->press("Enter");
    // No copy this time: the paper keeps the one report printed before.
    card[printStep()].answer = "n";
    play(*s, card, printStep(), card.size());
    expectExit(*s, 0);
    EXPECT_EQ(readAll(paper), report);
    EXPECT_EQ(finishedJournal(journals()), answersText(card));
}

}  // namespace
}  // namespace furlo::e2e
