/*
 * Checks the arithmetic that turns a past race's figures into ability points, one step at a time
 * and then as a whole. Times typed in fifths become decimal seconds, and lengths behind are added
 * to give the horse's own four-furlong time, which picks a pace class. Lengths gained pick a gain
 * class. Both classes shift the split, and the shifted split is looked up on a scale of 0 to 26
 * points. The last test sorts a horse's points on its card. Infinities, NaN and values right at a
 * boundary are fed in throughout, since a result must still land in a defined class.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ability/ability_scale.h"
#include "ability/rated_races.h"
#include "card/race_card.h"

namespace furlo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN compares unequal even to itself, so a NaN result is tested with std::isnan, not EXPECT_EQ.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The decimal meaning; the exact binary32 results show in the whole races.
TEST(DecimalSeconds, FifthsDigitBecomesTenths) {
    // The whole part is the floor and the rest is doubled: 46.3 gives 46 + 0.6, and -46.3 gives
    // -47 + 1.4 = -45.6.
    struct Case {
        float typed;
        float decimal;
    } cases[] = {
        {46.3f, 46.6f},   {45.0f, 45.0f}, {70.1f, 70.2f}, {70.2f, 70.4f},
        {70.0f, 70.0f},   {46.7f, 47.4f},  // a digit above 4 is converted all the same
        {46.25f, 46.5f},                   // a second decimal is carried along
        {-46.3f, -45.6f},                  // rounded down: -47 and 0.7
        {1e30f, 1e30f},   {kInf, kInf},   {-kInf, -kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Tolerates four ulps, as doubling the fraction need not give the nearest float to the
        // decimal literal.
        EXPECT_FLOAT_EQ(toDecimalSeconds(c.typed), c.decimal);
    }
}

TEST(Binary32Storing, RoundsOnceAndOverflowsToInfinity) {
    // Exact equality matters here: the largest float and infinity are adjacent, so EXPECT_FLOAT_EQ
    // would take one for the other.
    constexpr float kMax = std::numeric_limits<float>::max();
    EXPECT_EQ(toBinary32(0.1), 0.1f);
    EXPECT_EQ(toBinary32(0x1.fffffefffffffp127), kMax);  // just under half an ulp above
    // Exactly half an ulp above the maximum: the tie goes to even, which is infinity.
    EXPECT_EQ(toBinary32(0x1.ffffffp127), kInf);
    EXPECT_EQ(toBinary32(1e300), kInf);
    EXPECT_EQ(toBinary32(-1e300), -kInf);
    EXPECT_TRUE(std::isnan(toBinary32(std::nan(""))));
}

TEST(LengthsGained, LossInFullGainWithinEightLengths) {
    // A gain counts only from eight lengths back: 12 to 5 gives 8 - 5 = 3, and 10 to 9 gives 0. A
    // loss counts whole: 10 to 12 gives -2.
    struct Case {
        float behindAtFour, behindAtSecondCall, gained;
    } cases[] = {
        {3, 1, 2},
        {12, 5, 3},
        {10, 9, 0},
        {10, 10, 0},
        {8, 8, 0},
        {3, 6.5f, -3.5f},
        {10, 12, -2},
        {20, 0, 8},
        {0, 0.4f, -0.4f},
        {-3e38f, 3e38f, -kInf},  // the loss overflows
        {1e30f, -1e30f, 1e30f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.behindAtFour << " to " << c.behindAtSecondCall);
        EXPECT_EQ(lengthsGained(c.behindAtFour, c.behindAtSecondCall), c.gained);
    }
}

TEST(GainClass, BandsGapsLossesAndAbsurdValues) {
    // Gains fall into bands that start at 1, 2, 3, 5, 6.5 and 7.5. Losses round to the nearest
    // whole number, ties to even, so -1.5 and -2.5 both give -2, and they stop at -32768, the
    // lowest 16-bit value.
    struct Case {
        float gained;
        int gainClass;
    } cases[] = {
        {0, 0},
        {0.99f, 0},
        {1, 1},
        {1.75f, 1},
        {1.9f, 1},
        {2, 2},
        {2.75f, 2},
        {2.9f, 2},
        {3, 3},
        {4.75f, 3},
        {4.9f, 3},
        {5, 4},
        {6.25f, 4},
        {6.4f, 4},
        {6.5f, 5},
        {7.25f, 5},
        {7.4f, 5},
        {7.5f, 6},
        {8, 6},
        {1e30f, 6},
        {kInf, 6},
        {-0.0f, 0},
        {-0.4f, 0},
        {-0.5f, 0},
        {-0.6f, -1},
        {-1.5f, -2},
        {-2.5f, -2},
        {-3.5f, -4},
        {-32767.5f, -32768},
        {-32768.5f, -32768},
        {-32769.5f, -32768},
        {-1e30f, -32768},
        {-kInf, -32768},
        {kNaN, 0},  // no number counts as no gain
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gained);
        EXPECT_EQ(gainClass(c.gained), c.gainClass);
    }
}

TEST(EarlyPace, OneClassPerWholeSecondFrom47) {
    struct Case {
        float h;
        int paceClass;
    } cases[] = {
        {46.99f, 0}, {47, 1},   {47.99f, 1}, {48, 2},   {49, 3},     {50, 4},
        {51, 5},     {52, 6},   {53, 7},     {54, 8},   {54.99f, 8}, {55, 9},
        {1e30f, 9},  {kInf, 9}, {-kInf, 0},  {kNaN, 9},  // no number counts as the slowest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        EXPECT_EQ(earlyPaceClass(c.h), c.paceClass);
    }
}

TEST(HorsesFourFurlongTime, OneStoredRoundingDecidesTheBoundary) {
    // A length costs a fifth of a second: 46 + 5/5 = 47.
    EXPECT_EQ(horsesFourFurlongTime(5, 46.0f), 47.0f);
    // 44.1 is 44.2 in decimal, and 14 lengths add 2.8. On paper that is 47.0, but the stored
    // result falls just below, so the pace class is 0, not 1.
    const float h = horsesFourFurlongTime(14, toDecimalSeconds(44.1f));
    EXPECT_LT(h, 47.0f);
    EXPECT_GT(h, 46.99f);
    EXPECT_EQ(horsesFourFurlongTime(3e38f, 3e38f), kInf);
    EXPECT_TRUE(std::isnan(horsesFourFurlongTime(-kInf, kInf)));
}

TEST(AbilityScale, EachThresholdBelongsToTheBandItEnds) {
    const float thresholds[] = {27.9f, 27.7f, 27.5f, 27.3f, 27.1f, 26.9f, 26.7f, 26.5f, 26.3f,
                                26.1f, 25.9f, 25.7f, 25.5f, 25.3f, 25.1f, 24.9f, 24.7f, 24.5f,
                                24.3f, 24.1f, 23.9f, 23.7f, 23.5f, 23.3f, 23.1f, 22.9f};
    for (int i = 0; i < 26; ++i) {
        const float t = thresholds[i];
        SCOPED_TRACE(t);
        // The very next float above a threshold still earns the lower score, so a threshold off by
        // one ulp fails.
        EXPECT_EQ(pointsForAdjustedSplit(std::nextafter(t, 100.0f)), i);
        EXPECT_EQ(pointsForAdjustedSplit(t), i + 1);
    }
    EXPECT_EQ(pointsForAdjustedSplit(1e30f), 0);
    EXPECT_EQ(pointsForAdjustedSplit(kInf), 0);
    EXPECT_EQ(pointsForAdjustedSplit(-kInf), 26);
    EXPECT_EQ(pointsForAdjustedSplit(kNaN), 0);  // no number earns nothing
}

TEST(AbilityScale, AdjustedSplitMovesAFifthPerClassStep) {
    // Two gain classes take off 0.4: 23.8 is within 23.9, the 21st threshold. Pace classes add
    // instead, so 24.6 earns 17.
    EXPECT_EQ(pointsForAdjustedSplit(adjustedSplit(24.2f, 2, 0)), 21);
    EXPECT_EQ(pointsForAdjustedSplit(adjustedSplit(24.2f, -4, 0)), 15);
    EXPECT_EQ(pointsForAdjustedSplit(adjustedSplit(24.2f, 0, 2)), 17);
    EXPECT_EQ(pointsForAdjustedSplit(adjustedSplit(24.2f, -32768, 0)), 0);
    EXPECT_EQ(adjustedSplit(kInf, 6, 0), kInf);
}

TEST(AbilityPoints, AbsurdFiguresStayOnTheScale) {
    // The first row adds infinity and minus infinity, giving NaN and pace class 9: 24.2 + 1.8 =
    // 26.0, worth 10 points.
    struct Case {
        const char* what;
        RatedRace race;
        int points;
    } cases[] = {
        {"h is inf - inf: slowest pace", {kInf, 24.2f, -kInf, 0}, 10},
        {"split is no number", {46.0f, kNaN, 0, 0}, 0},
        {"gain is no number: no gain", {46.0f, 24.2f, 0, kNaN}, 19},
        {"split -inf", {46.0f, -kInf, 0, 0}, 26},
        {"split +inf, gain +inf", {46.0f, kInf, 0, kInf}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(abilityPointsFor(c.race), c.points);
    }
}

TEST(OrderAbilityPoints, DescendingWithinTheRatedRaceCountOnly) {
    // Slots past the count must keep their place: with a count of 5, the 30 in the sixth slot
    // stays last although it is the highest.
    struct Case {
        std::vector<std::int16_t> slots;
        std::int16_t count;
        std::vector<std::int16_t> ordered;
    } cases[] = {
        {{12, 0, 19, 19, 7, 30}, 5, {19, 19, 12, 7, 0, 30}},
        {{3, 9}, 1, {3, 9}},
        {{3, 9}, 0, {3, 9}},
        {{5, 5}, 2, {5, 5}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         15,
         {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{0, 26, 0, 26, 13}, 5, {26, 26, 13, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        RaceCard card;
        // Gives the card the row that currentRow() fills and reads below.
        startHorse(card, "DANCER");
        card.ratedRaceCount = c.count;
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            card.currentRow().abilityPoints[i] = c.slots[i];
        orderAbilityPoints(card);
        // Compares the slots beyond the count too, so a sort that ran too far would show.
        for (std::size_t i = 0; i < c.ordered.size(); ++i) {
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(card.currentRow().abilityPoints[i], c.ordered[i]);
        }
    }
}

}  // namespace
}  // namespace furlo
