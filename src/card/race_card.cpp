/*
 * Moves figures between the horse in progress and its row on the card. startHorse raises
 * horseCount, which selects the row the store functions write to, so it must come before them. In
 * the same way takeRatedRaceSlot raises the count that storeRatedRace uses as its slot.
 */
#include "card/race_card.h"

#include <algorithm>
#include <utility>

namespace furlo {

std::span<const HorseEntry> RaceCard::horses() const {
    // A count of -3 gives an empty span and 40 gives all 15 rows.
    const int entered = std::clamp<int>(horseCount, 0, kMaxHorses);
    return std::span(rows).first(static_cast<std::size_t>(entered));
}

std::string formRating(const HorseEntry& row) {
    const std::size_t first = row.formRating.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : row.formRating.substr(first);
}

void resetForRun(RaceCard& card) { card = RaceCard{}; }

void resetForNewRace(RaceCard& card) {
    // Names and the horse in progress are left alone here; startHorse replaces them when a row is
    // used again.
    card.horseCount = 0;
    card.ratedRaceCount = 0;
    for (HorseEntry& row : card.rows) {
        row.earlySpeedPoints = 0;
        row.formPoints = 0;
        row.abilityPoints.fill(0);
        row.formRating.clear();
        row.ratedRaces = 0;
    }
}

bool startHorse(RaceCard& card, std::string name) {
    if (raceIsFull(card)) return false;
    ++card.horseCount;
    card.horse = HorseInProgress{};
    // currentRow depends on horseCount, so it is fetched after the increment.
    HorseEntry& row = card.currentRow();
    row.abilityPoints.fill(0);
    row.ratedRaces = 0;
    row.name = std::move(name);
    return true;
}

std::int16_t takeRatedRaceSlot(RaceCard& card) {
    if (ratedRacesAreFull(card)) return 0;
    return ++card.ratedRaceCount;
}

void storeRatedRace(RaceCard& card) {
    if (card.ratedRaceCount < 1 || card.ratedRaceCount > kMaxRatedRaces) return;
    HorseEntry& row = card.currentRow();
    row.abilityPoints[static_cast<std::size_t>(card.ratedRaceCount - 1)] =
        card.horse.currentAbilityPoints;
    // The row keeps its own count because beforeNextHorse zeroes the card's.
    row.ratedRaces = card.ratedRaceCount;
}

void storeDismissedHorse(RaceCard& card) {
    card.horse.status = kNotQualified;
    HorseEntry& row = card.currentRow();
    // Ability points already stored stay in the row; only early speed and form are zeroed.
    row.earlySpeedPoints = 0;
    row.formPoints = 0;
    row.formRating = kNotQualified;
}

void storeFinishedHorse(RaceCard& card) {
    HorseEntry& row = card.currentRow();
    row.earlySpeedPoints = card.horse.earlySpeedPoints;
    row.formPoints = card.horse.formPoints;
    row.formRating = card.horse.status;
}

void beforeNextHorse(RaceCard& card) { card.ratedRaceCount = 0; }

// The new race's reset zeroes both counts too.
void anotherRace(RaceCard& card) { resetForNewRace(card); }

bool raceIsFull(const RaceCard& card) { return card.horseCount >= kMaxHorses; }
bool ratedRacesAreFull(const RaceCard& card) { return card.ratedRaceCount >= kMaxRatedRaces; }

}  // namespace furlo
