// Rated races in the whole program: the question area of each race, the points
// shown only after the pause, and the refusals of the distances not rated.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

using namespace std::chrono_literals;

struct RatedRaceCase {
    const char* code;
    std::vector<std::string> figures;  // first time, second time, two lengths
    const char* secondTime;            // the prompt of the second time
    const char* secondCall;            // the label of the second lengths
    const char* points;
};

class Ability : public Scenario {
protected:
    // Rates one race and checks its question area before and after the pause.
    void rateAndCheck(const RatedRaceCase& race) {
        SCOPED_TRACE(std::string("code ") + race.code);
        waitForRow(13, atColumn(10, kRatedDistanceQuestion));
        expectRows(session->lines(), 5, kDistanceMenu);
        rateRace(race.code, race.figures);

        const std::string result = atColumn(15, "Ability Points for SEABISCUIT for that race =");
        waitUntil(
            [&](const std::vector<std::string>& rows) { return row(rows, 11).starts_with(result); },
            "the result line");
        const auto shown = std::chrono::steady_clock::now();
        const std::vector<std::string> before = session->lines();
        const std::vector<std::string> entry = {
            atColumn(15, kFirstTimeQuestion + " " + race.figures[0]),
            atColumn(15, std::string(race.secondTime) + "? " + race.figures[1]),
            "",
            atColumn(15, "Lengths behind leader after 4 furlongs? " + race.figures[2]),
            atColumn(15, "Lengths behind leader " + std::string(race.secondCall) + "? " +
                             race.figures[3]),
            ""};
        expectRows(before, 5, entry);
        // The line ends at the "=" while the pause runs.
        EXPECT_EQ(row(before, 11), result);
        EXPECT_EQ(row(before, 14), "");

        waitForRow(11, result + " " + race.points);
        // A pause of two seconds, seen from outside with some slack for a busy machine.
        EXPECT_GE(std::chrono::steady_clock::now() - shown, 1s);
        waitForRow(14, atColumn(15, kAnotherRatedRace));
        const std::vector<std::string> after = session->lines();
        expectRows(after, 5, entry);
        expectRows(after, 11,
                   {result + " " + race.points, "", "", atColumn(15, kAnotherRatedRace)});
        expectFrame(after);
    }
};

TEST_F(Ability, TwoRatedRacesEachShowItsPointsAfterThePause) {
    trackAndDate();
    raceStart("1", "4");
    // Not raced lately and no stakes horse: " U", and on to rating at once.
    enterHorse("seabiscuit", {"n", "n"});
    rateAndCheck({"11",
                  {"47.0", "97.2", "1", "0"},
                  "Time after a mile (in seconds and fifths)",
                  "after a mile",
                  "13"});
    session->type("y");
    session->press("Enter");
    rateAndCheck({"4",
                  {"46.0", "70.1", "2", "0"},
                  "Time at end of race (in seconds and fifths)",
                  "at end of race",
                  "21"});
    session->type("n");
    session->press("Enter");
    // On to early speed, which starts on a cleared question area.
    waitForRow(5, atColumn(5, "Has SEABISCUIT been within 2 lengths of the lead at the first"));
}

// Typed as the past performances print them: the terminal sends one half as
// UTF-8; the answers stay on the screen as typed and rate as 3.5 and 0.25.
TEST_F(Ability, LengthsAndTimesTypedInTheNotationOfThePastPerformances) {
    trackAndDate();
    raceStart("1", "4");
    enterHorse("seabiscuit", {"n", "n"});
    // Split 70.2 - 46.0 = 24.2, gain 3.25 (class 3), at four furlongs 46.7
    // (pace class 0): adjusted 23.6, 22 points.
    rateAndCheck({"4",
                  {":46.0", "1:10.1", "3½", "nk"},
                  "Time at end of race (in seconds and fifths)",
                  "at end of race",
                  "22"});
}

TEST_F(Ability, RefusedDistancesAskTheDistanceAgain) {
    trackAndDate();
    raceStart("1", "4");
    enterHorse("whirlaway", {"n", "n"});
    const std::string prompt = atColumn(10, kRatedDistanceQuestion + " ");
    waitForRow(13, prompt.substr(0, prompt.size() - 1));

    session->type("12");
    session->press("Enter");
    waitFor("Don't use such a long race -- choose another...");
    {
        const std::vector<std::string> rows = session->lines();
        expectRows(rows, 5, kDistanceMenu);
        expectRows(rows, 11,
                   {"", "", prompt + "12", "",
                    atColumn(15, "Don't use such a long race -- choose another..."), "", "", "",
                    ""});
    }
    // After the pause the menu comes back on a cleared area with the question unanswered.
    waitUntil(
        [&](const std::vector<std::string>& rows) {
            return row(rows, 15).empty() && row(rows, 13) + " " == prompt;
        },
        "the distance asked again");
    expectRows(session->lines(), 5, kDistanceMenu);

    // A key typed during the pause of a refusal is not lost: it begins the next answer.
    session->type("1");
    session->press("Enter");
    waitFor("Don't use such a short race -- choose another...");
    EXPECT_EQ(row(session->lines(), 15),
              atColumn(15, "Don't use such a short race -- choose another..."));
    session->type("4");
    waitForRow(13, prompt + "4");
    EXPECT_EQ(row(session->lines(), 15), "");
    session->press("Enter");
    waitForRow(5, atColumn(15, kFirstTimeQuestion));
}

}  // namespace
}  // namespace furlo::e2e
