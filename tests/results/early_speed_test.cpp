/*
 * Drives scoreEarlySpeed through a scripted console and checks the points it gives, the rows it
 * leaves on the screen and the key it waits for at the end. A rig holds the console and the race
 * card; input is queued before the step starts, and runUntilEnd tells a normal return (-1) from
 * input that ran out. The expected rows are put together from shared text constants, since the
 * length of the horse's name decides where the sentence breaks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/race_card.h"
#include "results/early_speed.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Begins in mid-sentence because kWithin2 or kWithin5 stands on the row above and leads into it.
const std::string kQuestion =
    "call in at least half of the races shown in the past performances (y/n)? ";
const std::string kWithin2 = " been within 2 lengths of the lead at the first";
const std::string kWithin5 = " been within 5 lengths of the lead at the first";
const std::string kKeyPrompt = blanks(17) + "Press any key when you are ready to continue...";

// A horse that passed the interview with Form Points and a pending code, its
// rated races already in its row, and today's race of `distance`.
struct EarlySpeedRig {
    Rig rig;
    RaceCard card;

    EarlySpeedRig(DistanceCode distance, const std::string& name) {
        rig.console.setQuestionArea();
        card.distance = distance;
        startHorse(card, name);
        card.currentRow().abilityPoints[0] = 15;
        // These two are set on card.horse alone, while the ability points go straight into the
        // row. The table test later reads all three from the row, so the step has to carry these
        // over without disturbing the ability points.
        card.horse.formPoints = 4;
        card.horse.status = kUndecided;
    }

    // Answers the questions, then the key; true when the step returned.
    bool run(const std::vector<std::string>& answers) {
        for (const std::string& answer : answers) rig.terminal.typeLine(answer);
        // Queued after the answers, so it also guards against an extra question: that question
        // would take the k as text, find no Enter, and run would be false.
        rig.terminal.type("k");
        return runUntilEnd([&] { scoreEarlySpeed(rig.console, card); }) == -1;
    }
};

TEST(EarlySpeed, PointsAndQuestionsByRaceDistance) {
    struct Case {
        DistanceCode distance;
        std::vector<std::string> answers;
        // The expected rows index answers by this count, so answers needs at least as many
        // entries.
        int asked;  // questions shown
        std::int16_t points;
    };
    // The codes tried up to 5 give 6 points for a first yes and 3 for a second; 6 and 7 give 4 and
    // 2; from 8 on nothing is asked. Blanks around y are ignored, but "yes" and an empty answer
    // count as no.
    const Case cases[] = {
        {-1, {"y"}, 1, 6},  {0, {"n", "Y"}, 2, 3}, {1, {"Y"}, 1, 6},
        {5, {"y"}, 1, 6},   {5, {"", "y"}, 2, 3},  {5, {"yes", "yes"}, 2, 0},
        {5, {" y "}, 1, 6}, {6, {"Y"}, 1, 4},      {6, {"N", "y"}, 2, 2},
        {7, {"Y"}, 1, 4},   {7, {"n", "y"}, 2, 2}, {7, {"n", "n"}, 2, 0},
        {8, {}, 0, 0},      {12, {}, 0, 0},        {13, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("distance " + std::to_string(c.distance) + ", " +
                     std::to_string(c.answers.size()) + " answers");
        EarlySpeedRig t(c.distance, "SWIFT");
        ASSERT_TRUE(t.run(c.answers));
        Rig& rig = t.rig;

        EXPECT_EQ(t.card.horse.earlySpeedPoints, c.points);
        const HorseEntry& row = t.card.row(1);
        EXPECT_EQ(row.earlySpeedPoints, c.points);
        EXPECT_EQ(row.formPoints, 4);
        EXPECT_EQ(row.formRating, kUndecided);
        EXPECT_EQ(row.abilityPoints[0], 15);
        // An answer left over because too few questions were asked would have served as the key
        // and left input behind.
        EXPECT_TRUE(rig.terminal.scriptDone());  // the key was taken

        std::vector<std::string> expected;
        if (c.asked >= 1) {
            expected.push_back(blanks(4) + "Has SWIFT" + kWithin2);
            expected.push_back(blanks(4) + kQuestion + c.answers[0]);
        }
        if (c.asked == 2) {
            expected.push_back("");
            expected.push_back(blanks(4) + "Has SWIFT" + kWithin5);
            expected.push_back(blanks(4) + kQuestion + c.answers[1]);
        }
        if (c.asked >= 1) {
            expected.push_back("");
            expected.push_back(blanks(9) +
                               "Early Speed Points for SWIFT = " + std::to_string(c.points));
            expected.push_back("");
        }
        expected.push_back(kKeyPrompt);
        // The first expected line belongs on row 5. One question makes 6 lines, so the key prompt
        // is on row 10 and the cursor ends on row 11; without questions the prompt stands alone on
        // row 5.
        const int last = 4 + static_cast<int>(expected.size());
        for (int r = 5; r <= 19; ++r) {
            const std::size_t i = static_cast<std::size_t>(r - 5);
            const std::string want = i < expected.size() ? expected[i] : "";
            // Rows are compared without trailing blanks (an empty answer leaves "? ").
            std::string trimmedWant = want;
            while (!trimmedWant.empty() && trimmedWant.back() == ' ') trimmedWant.pop_back();
            EXPECT_EQ(rig.row(r), trimmedWant) << "row " << r;
        }
        EXPECT_EQ(rig.screen().row, last + 1);
        EXPECT_EQ(rig.screen().col, 1);
    }
}

TEST(EarlySpeed, LongNamePushesTheRestOfTheSentenceToTheNextRow) {
    // A row has 80 columns: 4 blanks, 4 for "Has ", the name, and 47 for the rest. A name of 25
    // fills it exactly; 26 would need 81, so the rest moves down whole.
    const std::string name25(25, 'A');
    const std::string name26(26, 'B');

    EarlySpeedRig fits(5, name25);
    ASSERT_TRUE(fits.run({"y"}));
    EXPECT_EQ(fits.rig.row(5), blanks(4) + "Has " + name25 + kWithin2);
    EXPECT_EQ(fits.rig.row(6), blanks(4) + kQuestion + "y");
    EXPECT_EQ(fits.card.row(1).earlySpeedPoints, 6);

    EarlySpeedRig pushed(5, name26);
    ASSERT_TRUE(pushed.run({"n", "y"}));
    EXPECT_EQ(pushed.rig.row(5), blanks(4) + "Has " + name26);
    // The moved text keeps its leading blank. Both questions grow by a row, which puts the key
    // prompt on row 15 instead of 13.
    EXPECT_EQ(pushed.rig.row(6), kWithin2);
    EXPECT_EQ(pushed.rig.row(7), blanks(4) + kQuestion + "n");
    EXPECT_EQ(pushed.rig.row(8), "");
    EXPECT_EQ(pushed.rig.row(9), blanks(4) + "Has " + name26);
    EXPECT_EQ(pushed.rig.row(10), kWithin5);
    EXPECT_EQ(pushed.rig.row(11), blanks(4) + kQuestion + "y");
    EXPECT_EQ(pushed.rig.row(13), blanks(9) + "Early Speed Points for " + name26 + " = 3");
    EXPECT_EQ(pushed.rig.row(15), kKeyPrompt);
    EXPECT_EQ(pushed.card.row(1).earlySpeedPoints, 3);

    // "Has " is an item of its own: it stays on the row when the name moves on.
    const std::string name73(73, 'C');
    EarlySpeedRig apart(5, name73);
    ASSERT_TRUE(apart.run({"y"}));
    EXPECT_EQ(apart.rig.row(5), blanks(4) + "Has");
    EXPECT_EQ(apart.rig.row(6), name73);
    EXPECT_EQ(apart.rig.row(7), kWithin2);
}

TEST(EarlySpeed, WaitsForTheKeyBeforeReturning) {
    EarlySpeedRig t(4, "SWIFT");
    t.rig.terminal.typeLine("y");
    // No key after the answer: the step must still be waiting when input ends.
    EXPECT_EQ(runUntilEnd([&] { scoreEarlySpeed(t.rig.console, t.card); }), kExitEndOfInput);
    EXPECT_EQ(t.rig.row(10), kKeyPrompt);
}

}  // namespace
}  // namespace furlo::testing
