/*
 * Checks the tables that turn a final time at another distance into a six furlong equivalent, and
 * the look-up that reads them. The first test pins the shape of four tables, so that their keys
 * run in steps of one fifth without a gap. The other two call the look-up, with listed times and
 * with the nearest floats beside every key, and expect a time that equals no key to come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "ability/equivalence.h"

namespace furlo {
namespace {

// A key in seconds and fifths as a count of fifths: 57.2 is 57 * 5 + 2.
long fifthsOf(float key) {
    // Rounding to whole tenths first absorbs the small binary error of the float, which truncation
    // could turn into a lost fifth. 59.4 gives 59 * 5 + 4 = 299 and 60.0 gives 300, so the step
    // across a full second is one fifth too.
    const long tenths = std::lround(double(key) * 10);
    return (tenths / 10) * 5 + tenths % 10;
}

TEST(EquivalenceTables, ShapeOfEachTable) {
    struct Case {
        std::int16_t code;
        std::size_t rows;
        float firstKey, lastKey, firstEquivalent, lastEquivalent;
    } cases[] = {
        {2, 26, 57.2f, 62.2f, 69.2f, 75.4f},
        {3, 31, 63.2f, 69.2f, 69.2f, 76.0f},
        {5, 38, 75.3f, 83.0f, 69.2f, 76.0f},
        {6, 42, 81.4f, 90.0f, 69.2f, 76.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto table = equivalenceTable(c.code);
        // ASSERT leaves the test on a wrong size, so front() and back() below are not called on an
        // empty table.
        ASSERT_EQ(table.size(), c.rows);
        EXPECT_EQ(table.front().key, c.firstKey);
        EXPECT_EQ(table.back().key, c.lastKey);
        EXPECT_EQ(table.front().equivalent, c.firstEquivalent);
        EXPECT_EQ(table.back().equivalent, c.lastEquivalent);
        for (std::size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(table[i].key);
            const long tenths = std::lround(double(table[i].key) * 10);
            // The digit after the point counts fifths, so 5 to 9 cannot occur.
            EXPECT_LE(tenths % 10, 4);
            // Each key is the binary32 nearest to its decimal.
            const std::string decimal =
                std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
            EXPECT_EQ(table[i].key, std::strtof(decimal.c_str(), nullptr));
            EXPECT_GE(table[i].equivalent, 69.2f);
            EXPECT_LE(table[i].equivalent, 76.0f);
            EXPECT_LE(std::lround(double(table[i].equivalent) * 10) % 10, 4);
            if (i > 0) {
                // With this step the row count follows from the ends: for code 2, 57.2 is 287
                // fifths and 62.2 is 312, and 312 - 287 + 1 = 26. Equivalents may repeat from row
                // to row but not fall.
                EXPECT_EQ(fifthsOf(table[i].key), fifthsOf(table[i - 1].key) + 1);
                EXPECT_GE(table[i].equivalent, table[i - 1].equivalent);
            }
        }
    }
    EXPECT_TRUE(equivalenceTable(4).empty());
    EXPECT_TRUE(equivalenceTable(1).empty());
}

TEST(EquivalentSixFurlongTime, ExactLookUpOnce) {
    struct Case {
        std::int16_t code;
        float time;
        float result;
    } cases[] = {
        {2, 58.0f, 70.2f},
        {2, 60.3f, 73.3f},
        {2, 62.2f, 75.4f},
        {2, 57.2f, 69.2f},
        {2, 62.3f, 62.3f},
        {2, 57.1f, 57.1f},
        {2, 57.5f, 57.5f},
        {2, 57.25f, 57.25f},
        {2, 56.4f, 56.4f},
        {2, 70.2f, 70.2f},
        {3, 63.2f, 69.2f},  // 69.2 is a key of the same table too, but is not looked up again
        {3, 69.2f, 76.0f},
        {5, 76.3f, 70.2f},
        {5, 76.4f, 70.2f},
        {5, 82.4f, 76.0f},
        {5, 83.0f, 76.0f},
        {5, 75.2f, 75.2f},
        {6, 81.4f, 69.2f},
        {6, 90.0f, 76.0f},
        {6, 90.1f, 90.1f},
        {6, 81.3f, 81.3f},
        // Codes without a table pass every time through, keys of other tables included.
        {4, 58.0f, 58.0f},
        {7, 58.0f, 58.0f},
        {8, 63.2f, 63.2f},
        {9, 76.3f, 76.3f},
        {10, 81.4f, 81.4f},
        {11, 58.0f, 58.0f},
        {1, 58.0f, 58.0f},
        {12, 58.0f, 58.0f},
        {0, 58.0f, 58.0f},
        {-1, 58.0f, 58.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", " << c.time);
        EXPECT_EQ(equivalentSixFurlongTime(c.code, c.time), c.result);
    }
}

TEST(EquivalentSixFurlongTime, OneUlpFromAKeyMatchesNothing) {
    for (const std::int16_t code :
         {std::int16_t{2}, std::int16_t{3}, std::int16_t{5}, std::int16_t{6}}) {
        for (const EquivalenceRow& row : equivalenceTable(code)) {
            SCOPED_TRACE(testing::Message() << "code " << code << ", " << row.key);
            // These are the adjacent floats on either side. All keys lie between 57.2 and 90.0, so
            // 1000 and 0 serve as directions for each of them.
            const float above = std::nextafter(row.key, 1000.0f);
            const float below = std::nextafter(row.key, 0.0f);
            EXPECT_EQ(equivalentSixFurlongTime(code, row.key), row.equivalent);
            EXPECT_EQ(equivalentSixFurlongTime(code, above), above);
            EXPECT_EQ(equivalentSixFurlongTime(code, below), below);
        }
    }
}

}  // namespace
}  // namespace furlo
