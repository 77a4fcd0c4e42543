/*
 * Fixes the grammar of card file names: a start, a number and a finished mark are turned into a
 * name and read back, and found names that do not fit give nothing. The same parts then give the
 * date of the start and the order of cards from newest to oldest. These checks work on strings and
 * touch no files.
 */
#include "journal/journal_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace furlo {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr const char* kStart = "20261224T163111.123456Z";

TEST(JournalName, ARunsNameIsItsStartInUtcToTheMicrosecond) {
    const JournalName name = journalNameAt(system_clock::time_point(1798129871123456us));
    // Number 1 and an unfinished state leave no trace in the name; a second card of the same start
    // would carry -2.
    EXPECT_EQ(name, (JournalName{kStart, 1, false}));
    EXPECT_EQ(fileName(name), "card-20261224T163111.123456Z.txt");
    // Microseconds are written whole: an earlier run's name sorts first.
    EXPECT_EQ(journalNameAt(system_clock::time_point(1798129871000007us)).start,
              "20261224T163111.000007Z");
}

TEST(JournalName, WhatIsMadeIsReadBackAsIt) {
    const JournalName names[] = {
        {kStart, 1, false}, {kStart, 2, false}, {kStart, 10, false},
        {kStart, 1, true},  {kStart, 3, true},  {"", 1, false},
    };
    for (const JournalName& name : names) {
        const std::string file = fileName(name);
        EXPECT_EQ(parseJournalName(file), name) << file;
        EXPECT_EQ(isMarkedFinished(file), name.finished) << file;
        if (!name.finished) {
            // finishedName works from the file name alone and has to agree with setting the mark
            // and making the name again.
            JournalName finished = name;
            finished.finished = true;
            EXPECT_EQ(finishedName(file), fileName(finished)) << file;
        }
    }
}

TEST(JournalName, NamesFoundAreReadByTheSameGrammar) {
    struct Case {
        const char* file;
        std::optional<JournalName> name;
    };
    // Number 1 may be written out when read, so card-X.txt and card-X-1.txt have the same parts. A
    // number with a leading zero, with a letter after it or with too large a value is not refused
    // but stays in the start.
    const Case cases[] = {
        {"card-20261224T163111.123456Z-2-finished.txt", JournalName{kStart, 2, true}},
        // Taken up under a name of the user's, then finished: no ".txt" to keep.
        {"card-mine-finished", JournalName{"mine", 1, true}},
        {"card-X.txt", JournalName{"X", 1, false}},
        {"card-X-1.txt", JournalName{"X", 1, false}},
        // Not a number of the grammar's: part of the start.
        {"card-X-02.txt", JournalName{"X-02", 1, false}},
        {"card-X-2a.txt", JournalName{"X-2a", 1, false}},
        {"card-X-.txt", JournalName{"X-", 1, false}},
        {"card-X-99999999999.txt", JournalName{"X-99999999999", 1, false}},
        {"card-.txt", JournalName{"", 1, false}},
        {"card-X", std::nullopt},  // unfinished needs ".txt"
        {"card-X.txt.swp", std::nullopt},
        {"card-finished.txt", std::nullopt},
        {"card.txt", std::nullopt},
        {"notes.txt", std::nullopt},
        {"Card-X.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJournalName(c.file), c.name) << c.file;
}

TEST(JournalName, TheStartIsReadToTheSecondOnlyWhenItIsADate) {
    // The fraction is dropped: 16:31:11.123456 gives 16:31:11. A start without one is read too, as
    // the next line shows.
    EXPECT_EQ(startOf({kStart}), sys_days(2026y / 12 / 24) + 16h + 31min + 11s);
    EXPECT_EQ(startOf({"20240229T235959Z"}), sys_days(2024y / 2 / 29) + 23h + 59min + 59s);
    const char* notDates[] = {
        "",
        "X",
        "2026122",
        "20261224",
        "20261224T16311",
        "20261224X163111.123456Z",
        "2026-1224T163111.123456Z",
        "20261324T163111.123456Z",  // month 13
        "20230229T000000.000000Z",  // not a leap year
        "20261224T243111.123456Z",
        "20261224T166011.123456Z",
        "20261224T163160.123456Z",
    };
    for (const char* start : notDates) EXPECT_EQ(startOf({start}), std::nullopt) << start;
}

TEST(JournalName, NewerFirstByStartThenNumber) {
    // The number is compared as a number: 10 comes after 9, where text order would put it first.
    // Of two cards alike in start and number the finished one counts as older.
    const char* oldestFirst[] = {
        "card-20261224T000000.000000Z-finished.txt", "card-20261224T000000.000000Z.txt",
        "card-20261224T000000.000000Z-2.txt",        "card-20261224T000000.000000Z-9-finished.txt",
        "card-20261224T000000.000000Z-10.txt",       "card-20261224T000000.000001Z.txt",
        "card-20261225T000000.000000Z.txt",
    };
    for (std::size_t i = 0; i + 1 < std::size(oldestFirst); ++i) {
        EXPECT_TRUE(newerCardName(oldestFirst[i + 1], oldestFirst[i])) << oldestFirst[i + 1];
        EXPECT_FALSE(newerCardName(oldestFirst[i], oldestFirst[i + 1])) << oldestFirst[i];
    }
    // A name is not newer than itself, as a sort needs of its order.
    EXPECT_FALSE(newerCardName(oldestFirst[0], oldestFirst[0]));
}

}  // namespace
}  // namespace furlo
