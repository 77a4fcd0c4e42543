/*
 * Checks that the card hands out just the rows of the horses entered, whatever the stored count
 * says, and that a form rating is shown without its padding.
 */
#include "card/race_card.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace furlo {
namespace {

TEST(RaceCard, TheHorsesOfARaceAreTheRowsEnteredNeverPastTheCard) {
    const std::pair<int, int> cases[] = {
        {-3, 0},
        {0, 0},
        {1, 1},
        {3, 3},
        {kMaxHorses, kMaxHorses},
        {kMaxHorses + 1, kMaxHorses},
        {32767, kMaxHorses},
    };
    for (const auto& [count, entered] : cases) {
        RaceCard card;
        // Every row gets a name, also those beyond the count, so a range that runs too far shows
        // up as extra names.
        for (int n = 1; n <= kMaxHorses; ++n) card.row(n).name = "H" + std::to_string(n);
        // A negative count must give no horses, and 32767, the largest value the field can hold,
        // no more than kMaxHorses.
        card.horseCount = static_cast<std::int16_t>(count);
        std::vector<std::string> want, got;
        for (int n = 1; n <= entered; ++n) want.push_back("H" + std::to_string(n));
        for (const HorseEntry& row : card.horses()) got.push_back(row.name);
        EXPECT_EQ(got, want) << count;
    }
}

TEST(RaceCard, FormRatingLosesOnlyItsPaddingBlank) {
    const std::pair<const char*, const char*> cases[] = {
        {kQualified, "Q"}, {kUndecided, "U"}, {kNotQualified, "NQ"}, {"", ""}, {"  ", ""},
    };
    for (const auto& [stored, shown] : cases) {
        HorseEntry row;
        // An empty rating and one of blanks alone both come out empty.
        row.formRating = stored;
        EXPECT_EQ(formRating(row), shown) << '"' << stored << '"';
    }
}

}  // namespace
}  // namespace furlo
