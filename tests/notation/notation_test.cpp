/*
 * Checks that race lengths and times typed in chart notation give the same float as the plain
 * decimal they stand for, and that the ability figures worked out from them agree too. The tables
 * come first: accepted forms go through the reader, its decimal text and interpretNumber, while
 * refused forms must end in Unreadable. Plain numbers, overflow and the margin table follow, then
 * whole rating calculations run once from notation and once from decimals. The last tests pin the
 * wording of the notes shown for doubtful or refused answers. No state passes between tests; each
 * builds its answers afresh.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "ability/ability_scale.h"
#include "ability/rated_races.h"
#include "notation/notation.h"

namespace furlo {
namespace {

// Bit for bit, so that -0 and 0 are told apart.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

struct Form {
    // Some rows hold the single bytes 0xAB and 0xAC, the code page 437 characters for one half and
    // one quarter, so the text is not valid UTF-8 and may print oddly in a failure trace.
    std::string line;
    const char* decimal;  // what the line stands for
};

// Each form is read as its decimal typed; `read` is the reader under test.
void expectFormsReadAsTheirDecimals(Answer<float> (*read)(std::string_view),
                                    std::optional<std::string> (*decimalOf)(std::string_view),
                                    std::initializer_list<Form> forms) {
    for (const Form& f : forms) {
        SCOPED_TRACE(f.line);
        // The decimal is compared as text, so its spelling counts: "03 1/2" must give "03.5" with
        // its leading zero, and "1:36" must give "96", not "96.0". A reader that refuses the form
        // returns an empty optional, which equals no string and fails here.
        EXPECT_EQ(decimalOf(f.line), std::optional<std::string>(f.decimal));
        const Answer<float> form = read(f.line);
        const Answer<float> typed = interpretNumber(f.decimal);
        // These ASSERTs return from this helper at once, leaving the rest of the table unchecked,
        // since the value of a failed answer is not worth comparing. ASSERT needs a void function,
        // so the helper must stay void.
        ASSERT_TRUE(typed.ok());
        ASSERT_TRUE(form.ok());
        EXPECT_EQ(bits(form.value), bits(typed.value));
    }
}

// The whole number and fraction may be parted by blanks, by a hyphen or, before a fraction
// character, by nothing. Large and tiny rows test the joining of digits: 16777216 is 2^24, above
// which binary32 steps by 2, so 16777216.5 cannot be held exactly and both routes must round
// alike. The denominator of 1 and 17 zeros has 18 digits, the longest accepted.
TEST(Lengths, FractionsAndShortMarginsReadAsTheirDecimals) {
    expectFormsReadAsTheirDecimals(
        interpretLengths, lengthsDecimal,
        {
            {"3 1/2", "3.5"},
            {"3  1/2", "3.5"},
            {"3-1/2", "3.5"},
            {"3 - 1/2", "3.5"},
            {"3\xAB", "3.5"},
            {"3 \xAB", "3.5"},
            {"3-\xAB", "3.5"},
            {"1\xAC", "1.25"},
            {"1 1/4", "1.25"},
            {"1 1/2", "1.5"},
            {"1/2", "0.5"},
            {"\xAB", "0.5"},
            {"\xAC", "0.25"},
            {"3/4", "0.75"},
            {"12 3/4", "12.75"},
            {"  3 1/2  ", "3.5"},
            {"0 1/2", "0.5"},
            {"03 1/2", "03.5"},
            {"01/04", "0.25"},
            {"2 3/8", "2.375"},
            {"7 15/16", "7.9375"},
            // Fifths and tenths end too; 4.4 has no exact binary32, so only the
            // decimal route gives the figure typing 4.4 gives.
            {"4 2/5", "4.4"},
            {"1 7/10", "1.7"},
            {"1 1/1024", "1.0009765625"},
            {"1/100000000000000000", "0.00000000000000001"},
            // Leading zeros are not counted against the 18 digits a fraction may have.
            {"1/0000000000000000000000002", "0.5"},
            {"16777216 1/2", "16777216.5"},
            {"ns", "0.05"},
            {"NS", "0.05"},
            {"nose", "0.05"},
            {"Nose", "0.05"},
            {"hd", "0.1"},
            {"Hd", "0.1"},
            {"HEAD", "0.1"},
            {"nk", "0.25"},
            {"nK", "0.25"},
            {"neck", "0.25"},
            {" neck ", "0.25"},
        });
}

TEST(Times, MinutesSecondsAndFifthsReadAsSecondsAndFifths) {
    expectFormsReadAsTheirDecimals(interpretTime, timeDecimal,
                                   {
                                       {"1:10.2", "70.2"},
                                       {":46.3", "46.3"},
                                       {"1:36", "96"},
                                       {":46", "46"},
                                       {"0:46.3", "46.3"},
                                       {"01:10.2", "70.2"},
                                       {"1:09.0", "69.0"},
                                       {"1:00", "60"},
                                       {"1:59.4", "119.4"},
                                       {"2:01.4", "121.4"},
                                       {"10:00.0", "600.0"},
                                       {"99:59.4", "5999.4"},
                                       {"  1:10.2  ", "70.2"},
                                   });
}

struct Refused {
    std::string line;
    // Shown in the trace of a failing row; no check depends on it.
    const char* why;
};

void expectRefused(Answer<float> (*read)(std::string_view), std::initializer_list<Refused> lines) {
    for (const Refused& r : lines) {
        SCOPED_TRACE(r.line + " (" + r.why + ")");
        // Checks the error alone, not the value left beside it. EXPECT lets the remaining rows run
        // after a failure.
        EXPECT_EQ(read(r.line).error, AnswerError::Unreadable);
    }
}

// A fraction is taken only if its decimal ends, so the lowest denominator may have no prime factor
// but 2 and 5: 2/5 passes, 1/6 does not. It must also lie strictly between 0 and 1, which is why
// 31/2 is refused instead of being read as 15.5. The row written as two literals, "\xAB" and "3",
// must stay split: a hex escape takes in every hex digit after it, so joined they would form one
// escape too large for a char.
TEST(Lengths, WhatNoChartWritesStaysRefused) {
    expectRefused(interpretLengths,
                  {
                      {"3 1/0", "no denominator"},
                      {"1/0", "no denominator"},
                      {"\xAB\xAB", "two fractions"},
                      {"3 1/2 1/4", "two fractions"},
                      {"3\xAC\xAB", "two fractions"},
                      {"hd3", "a margin runs into a number"},
                      {"3 hd", "a number before a margin"},
                      {"hd nk", "two margins"},
                      {"nose3", "a margin runs into a number"},
                      {"n s", "a margin with a blank inside"},
                      {"nk.", "a margin with a point"},
                      {"sh", "no American chart's margin"},
                      {"dh", "a dead heat is 0 lengths"},
                      {"1/3", "a third has no decimal"},
                      {"2 2/3", "two thirds have no decimal"},
                      {"1 1/6", "a sixth has no decimal"},
                      {"3 1/7", "a seventh has no decimal"},
                      {"3/2", "an improper fraction"},
                      {"31/2", "3 1/2 with the blank left out"},
                      {"2/2", "an improper fraction"},
                      {"3 5/4", "an improper fraction after a whole number"},
                      {"0/2", "no fraction at all"},
                      {"3 0/4", "no fraction at all"},
                      {"3 1 /2", "a blank inside the fraction"},
                      {"3 1/ 2", "a blank inside the fraction"},
                      {"-1/2", "a sign"},
                      {"+1/2", "a sign"},
                      {"-3 1/2", "a sign"},
                      {"-\xAB", "a sign"},
                      {"3.5 1/2", "a decimal before a fraction"},
                      {"3 1.5/2", "a decimal in a fraction"},
                      {"3--1/2", "two hyphens"},
                      {"3 -", "nothing after the hyphen"},
                      {"3-", "nothing after the hyphen"},
                      {"\xAB"
                       "3",
                       "a fraction before the whole number"},
                      {"1\xAB/2", "a fraction character in a fraction"},
                      {"/2", "no numerator"},
                      {"1/", "no denominator"},
                      {"3 /2", "no numerator"},
                      {"1/2/4", "two slashes"},
                      {"3\xC2\xBD", "one half as UTF-8 bytes, never code page 437"},
                      {"1:10.2", "a time"},
                      {"1/1000000000000000000", "a denominator of 19 digits"},
                  });
}

// After a colon the limits are strict: at most two digits of minutes, exactly two of seconds from
// 00 to 59, and one fifths digit from 0 to 4 if there is a point. Without a colon the line is a
// plain number, so 46.7 is still read while :46.7 is not. Margins and fractions belong to
// interpretLengths and are refused here.
TEST(Times, SecondsAndFifthsOutOfRangeAfterAColonStayRefused) {
    expectRefused(interpretTime, {
                                     {"1:60.0", "60 seconds"},
                                     {"1:99", "99 seconds"},
                                     {"1:10.5", "a fifths digit of 5"},
                                     {"1:10.9", "a fifths digit of 9"},
                                     {":46.7", "a fifths digit of 7"},
                                     {"1:5.2", "one digit of seconds"},
                                     {"1:100.2", "three digits of seconds"},
                                     {"123:00.0", "three digits of minutes"},
                                     {"1:10.", "a point with no fifths"},
                                     {"1:10.20", "two digits of fifths"},
                                     {"1:10.2.3", "two points"},
                                     {"1:10,2", "a comma"},
                                     {"1 : 10.2", "blanks around the colon"},
                                     {"1: 10.2", "a blank after the colon"},
                                     {"1:10 .2", "a blank before the point"},
                                     {"-1:10.2", "a sign"},
                                     {"+:46.3", "a sign"},
                                     {"1::10.2", "two colons"},
                                     {"1:10:20", "hours"},
                                     {":", "nothing"},
                                     {"1:", "no seconds"},
                                     {":4", "one digit of seconds"},
                                     {"1:10.2x", "a letter after"},
                                     {"1:1e1", "an exponent"},
                                     {"nk", "a margin"},
                                     {"3 1/2", "a fraction"},
                                     {"\xAB", "a fraction"},
                                 });
}

// Whatever reads as a plain number keeps its value, its sign and its error.
TEST(Notation, EveryPlainNumberKeepsItsMeaning) {
    // Rows are picked to sit close to the notation: "1 2" has a blank like "3 1/2" but is one
    // plain number, and "46.7" has a fifths digit that would be refused after a colon. Others
    // cover blank input, signed zero, exponents and magnitudes beyond binary32 at both ends.
    const char* const lines[] = {
        "",
        "   ",
        "46.3",
        "4 6 . 3",
        "46.7",
        "46.25",
        "70.",
        ".5",
        "-3",
        "+5",
        "-0",
        "-0.0",
        "1e3",
        "2.5e1",
        "1 2",
        "3.4028234e38",
        "1e-60",
        "-1e-60",
        "1e39",
        "-3.5e38",
        "1"
        "0000000000000000000000000000000000000000",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const Answer<float> today = interpretNumber(line);
        // A row must be a line that interpretNumber does not call Unreadable; otherwise it would
        // say nothing about plain numbers, and the test stops.
        ASSERT_NE(today.error, AnswerError::Unreadable);
        // Both readers share one signature, so each row runs through the two of them and neither
        // may claim a plain number for its own notation.
        for (Answer<float> (*read)(std::string_view) : {interpretLengths, interpretTime}) {
            const Answer<float> now = read(line);
            EXPECT_EQ(now.error, today.error);
            // Compared even when the error is an overflow or the like, so the value left beside an
            // error must match as well, down to the sign of a zero.
            EXPECT_EQ(bits(now.value), bits(today.value));
        }
    }
}

// A form too large for binary32 overflows as its decimal typed would.
TEST(Lengths, AWholeNumberTooLargeOverflowsAsItsDecimal) {
    // 1 followed by 40 zeros, or 1e40, against a binary32 maximum of about 3.4e38.
    const std::string huge = "1" + std::string(40, '0');
    EXPECT_EQ(interpretNumber(huge + ".5").error, AnswerError::Overflow);
    // Building the decimal text has no such range limit: it still succeeds here, and the overflow
    // appears when that text is turned into a float.
    EXPECT_EQ(lengthsDecimal(huge + " 1/2"), huge + ".5");
    EXPECT_EQ(interpretLengths(huge + " 1/2").error, AnswerError::Overflow);
    EXPECT_EQ(interpretLengths(huge + "\xAB").error, AnswerError::Overflow);
}

// The one table of margins, as the manual gives it.
TEST(Lengths, ShortMarginsAreTheChartEquivalents) {
    // A margin added to the table fails here first, as a reminder to give its value a line below.
    ASSERT_EQ(std::size(kShortMargins), 3u);
    // Literal values pin the table itself; comparing abbreviation with word, as the loop does,
    // would still pass if both were wrong together.
    EXPECT_EQ(interpretLengths("ns").value, 0.05f);
    EXPECT_EQ(interpretLengths("hd").value, 0.1f);
    EXPECT_EQ(interpretLengths("nk").value, 0.25f);
    for (const ShortMargin& m : kShortMargins) {
        SCOPED_TRACE(std::string(m.word));
        EXPECT_EQ(bits(interpretLengths(m.abbreviation).value),
                  bits(interpretLengths(m.word).value));
    }
}

// The figures of the ability rating -------------------------------------------------

struct LengthsPair {
    std::string form;
    const char* decimal;
};

// Feeds the rating test below. The lengths run from 0.05 to 12.75, so they fall on both sides of
// the 2 and 9 they are paired with there.
const LengthsPair kLengthsPairs[] = {
    {"3 1/2", "3.5"}, {"3-1/2", "3.5"},   {"3\xAB", "3.5"},    {"1\xAC", "1.25"}, {"1/2", "0.5"},
    {"\xAB", "0.5"},  {"3/4", "0.75"},    {"ns", "0.05"},      {"hd", "0.1"},     {"nk", "0.25"},
    {"4 2/5", "4.4"}, {"7 7/8", "7.875"}, {"12 3/4", "12.75"},
};

// A six-furlong race (split 24.2) and the rating that the lengths feed:
// ahead by the form at the first call, by the decimal, and the same behind.
TEST(Figures, ALengthsFormGivesTheAbilityPointsAndPaceClassOfItsDecimal) {
    // These read as 46.0 and 70.1 in seconds and fifths. 70 1/5 less 46 is 24 1/5 seconds, the
    // split of 24.2 named above in decimal seconds.
    const float timeAtFour = interpretTime(":46.0").value;
    const float finalTime = interpretTime("1:10.1").value;
    for (const LengthsPair& p : kLengthsPairs) {
        SCOPED_TRACE(p.form);
        const float form = interpretLengths(p.form).value;
        const float typed = interpretNumber(p.decimal).value;
        // Bits are compared before any rating, because points and classes could agree even where
        // the two lengths differ slightly.
        EXPECT_EQ(bits(form), bits(typed));
        for (const float other : {0.0f, 2.0f, 9.0f}) {
            SCOPED_TRACE(other);
            const RatedRace ahead = ratedRaceFigures(4, timeAtFour, finalTime, form, other);
            const RatedRace aheadTyped = ratedRaceFigures(4, timeAtFour, finalTime, typed, other);
            EXPECT_EQ(abilityPointsFor(ahead), abilityPointsFor(aheadTyped));
            EXPECT_EQ(gainClass(ahead.lengthsGained), gainClass(aheadTyped.lengthsGained));
            // The two lengths arguments change places, so the form is tried in each position
            // against the same other figure.
            const RatedRace behind = ratedRaceFigures(4, timeAtFour, finalTime, other, form);
            const RatedRace behindTyped = ratedRaceFigures(4, timeAtFour, finalTime, other, typed);
            EXPECT_EQ(abilityPointsFor(behind), abilityPointsFor(behindTyped));
        }
        // The reader leaves a time in seconds and fifths, so it is converted first. With 46.0 the
        // number stays the same, but a time such as 46.2 would become 46.4.
        const float leader = toDecimalSeconds(timeAtFour);
        EXPECT_EQ(earlyPaceClass(horsesFourFurlongTime(form, leader)),
                  earlyPaceClass(horsesFourFurlongTime(typed, leader)));
    }
}

// One race by distance code, its two times each given in notation and as the decimal expected to
// match.
struct TimesPair {
    std::int16_t code;
    const char* firstForm;
    const char* firstDecimal;
    const char* secondForm;
    const char* secondDecimal;
};

// Sprints through their tables, a mile at its six-furlong call, and the
// halved mile and a quarter.
TEST(Figures, TimesWithMinutesGiveTheSplitAndPointsOfTheirDecimals) {
    const TimesPair cases[] = {
        {4, ":46.0", "46.0", "1:10.1", "70.1"}, {2, ":45.3", "45.3", ":58.0", "58.0"},
        {3, ":46.0", "46.0", "1:03.2", "63.2"}, {5, ":46.0", "46.0", "1:16.3", "76.3"},
        {6, ":45.0", "45.0", "1:21.4", "81.4"}, {6, ":51.0", "51.0", "1:30", "90"},
        {7, ":46.2", "46.2", "1:10.4", "70.4"}, {11, ":46.0", "46.0", "1:35.4", "95.4"},
        {11, ":47", "47", "1:37.2", "97.2"},
    };
    for (const TimesPair& c : cases) {
        SCOPED_TRACE(std::string(c.firstForm) + " " + c.secondForm);
        // Lengths are fixed at 2 and 0 in both calls, so a difference can come only from how the
        // times were read.
        const RatedRace form = ratedRaceFigures(c.code, interpretTime(c.firstForm).value,
                                                interpretTime(c.secondForm).value, 2.0f, 0.0f);
        const RatedRace typed =
            ratedRaceFigures(c.code, interpretNumber(c.firstDecimal).value,
                             interpretNumber(c.secondDecimal).value, 2.0f, 0.0f);
        // The leader's time and split are compared bit for bit ahead of the points, which shows
        // whether a mismatch began in the times or in the rating built on them.
        EXPECT_EQ(bits(form.leadersFourFurlongTime), bits(typed.leadersFourFurlongTime));
        EXPECT_EQ(bits(form.leadersSplit), bits(typed.leadersSplit));
        EXPECT_EQ(abilityPointsFor(form), abilityPointsFor(typed));
        EXPECT_EQ(earlyPaceClass(horsesFourFurlongTime(2.0f, form.leadersFourFurlongTime)),
                  earlyPaceClass(horsesFourFurlongTime(2.0f, typed.leadersFourFurlongTime)));
    }
}

}  // namespace
}  // namespace furlo

namespace furlo {
namespace {

constexpr const char* kColonNote =
    "A time with a colon is typed M:SS.F, as 1:10.2, the F counting fifths (0 to 4).";

// A single digit of 5 or more is carried as fifths: 46.7 is 46 + 7/5 = 47 2/5, and 46.5 is exactly
// 47. Two or more digits are taken as a decimal fraction and rounded to the nearest fifth, halves
// upward: .37 * 5 = 1.85 gives 70.2, .10 * 5 = 0.5 gives 70.1, and .95 * 5 = 4.75 rounds to 5 and
// carries to 100.0. The note repeats the number without blanks or leading zeros.
TEST(TimeNotes, ATimeThatReadsOtherwiseThanMostLikelyMeantIsNoted) {
    const struct {
        const char* line;
        std::string note;
    } cases[] = {
        {"46.7", "46.7 means 47 2/5 seconds: fifths run 0 to 4. Escape takes the answer back."},
        {"46.5", "46.5 means 47 seconds: fifths run 0 to 4. Escape takes the answer back."},
        {" 4 6 . 9", "46.9 means 47 4/5 seconds: fifths run 0 to 4. Escape takes the answer back."},
        {"99.8", "99.8 means 100 3/5 seconds: fifths run 0 to 4. Escape takes the answer back."},
        {"070.37", "Fifths, not hundredths: 70.37 is typed 70.2. Escape takes the answer back."},
        {"70.09", "Fifths, not hundredths: 70.09 is typed 70.0. Escape takes the answer back."},
        {"70.10", "Fifths, not hundredths: 70.10 is typed 70.1. Escape takes the answer back."},
        {"99.95", "Fifths, not hundredths: 99.95 is typed 100.0. Escape takes the answer back."},
        {"70.372", "Fifths, not hundredths: 70.372 is typed 70.2. Escape takes the answer back."},
        {"1:10.9", kColonNote},
        {"1:1.2", kColonNote},
        {"fast", "Not a time: type seconds and fifths, as 70.2, or minutes too, as 1:10.2."},
        // As most likely meant: no note.
        {"46.4", ""},
        {"46.0", ""},
        {"46", ""},
        {"46.", ""},
        {"1:10.2", ""},
        {":46.3", ""},
        {"-46.7", ""},
        {"4.67e1", ""},
        {"1e39", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The note needs the typed line as well as the answer: 70.10 and 70.1 are the same float,
        // yet 70.10 earns the hundredths note.
        EXPECT_EQ(timeNote(c.line, interpretTime(c.line)), c.note);
    }
}

TEST(TimeNotes, LengthsAreNotedOnlyWhenRefused) {
    // "-0.5" is taken because it is a plain number, although the fraction "-1/2" is refused for
    // its sign.
    for (const char* taken : {"3", "3 1/2", "nk", "0", "-0.5"})
        EXPECT_EQ(lengthsNote(taken, interpretLengths(taken)), "") << taken;
    // A third has no finite decimal, so the reader refuses it, and the note lists forms that would
    // be accepted.
    EXPECT_EQ(lengthsNote("3 1/3", interpretLengths("3 1/3")),
              "Not lengths: type them as 3.5, 3 1/2 or 3-1/2, or a margin: ns, hd, nk.");
}

}  // namespace
}  // namespace furlo
