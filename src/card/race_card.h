// The race card: the program's whole memory for the run. Track and date serve
// every race; everything else belongs to the race being handicapped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace furlo {

using DistanceCode = std::int16_t;
// " Q", " U", "NQ", or empty before the verdict.
using FormRatingCode = std::string;

inline constexpr const char* kQualified = " Q";
inline constexpr const char* kUndecided = " U";
inline constexpr const char* kNotQualified = "NQ";

inline constexpr int kMaxHorses = 15;
inline constexpr int kMaxRatedRaces = 15;

struct HorseEntry {
    std::string name;
    std::array<std::int16_t, kMaxRatedRaces> abilityPoints{};  // slot j at index j - 1
    std::int16_t earlySpeedPoints = 0;
    std::int16_t formPoints = 0;
    FormRatingCode formRating;
    // How many of the slots hold a rated race (a race may score 0 points).
    std::int16_t ratedRaces = 0;
    bool operator==(const HorseEntry&) const = default;
};

// What the form interview remembers about the horse between its questions.
struct InterviewMemory {
    bool bigWin = false;
    std::string secondToLastRaceAnswer;
    bool dirtRaceRecheck = false;
    std::int16_t todaysSurface = 0;
    std::int16_t lastRaceSurface = 0;
    bool operator==(const InterviewMemory&) const = default;
};

struct HorseInProgress {
    std::int16_t currentAbilityPoints = 0;
    std::int16_t earlySpeedPoints = 0;
    std::int16_t formPoints = 0;
    FormRatingCode status;
    InterviewMemory memory;
    bool operator==(const HorseInProgress&) const = default;
};

struct RaceCard {
    std::string track;
    std::string date;
    std::int16_t raceNumber = 0;
    DistanceCode distance = 0;
    std::int16_t horseCount = 0;
    std::int16_t ratedRaceCount = 0;
    std::array<HorseEntry, kMaxHorses> rows{};  // row n at index n - 1
    HorseInProgress horse;

    // Row n, 1-based.
    HorseEntry& row(int n) { return rows[static_cast<std::size_t>(n - 1)]; }
    const HorseEntry& row(int n) const { return rows[static_cast<std::size_t>(n - 1)]; }
    // The row of the horse in progress; requires horseCount >= 1.
    HorseEntry& currentRow() { return row(horseCount); }
    const HorseEntry& currentRow() const { return row(horseCount); }
    // The rows of the horses entered, horse n at index n - 1: however wrong
    // horseCount is (a card read from anywhere), never a row past the card's.
    std::span<const HorseEntry> horses() const;

    bool operator==(const RaceCard&) const = default;
};

void resetForRun(RaceCard& card);
void resetForNewRace(RaceCard& card);
// False, and nothing changed, when the race already holds kMaxHorses horses.
bool startHorse(RaceCard& card, std::string name);
// The slot number of the rated race being entered; 0, and nothing changed,
// when the horse already has kMaxRatedRaces rated races.
std::int16_t takeRatedRaceSlot(RaceCard& card);
void storeRatedRace(RaceCard& card);
void storeDismissedHorse(RaceCard& card);
void storeFinishedHorse(RaceCard& card);
void beforeNextHorse(RaceCard& card);
void anotherRace(RaceCard& card);

// The rating as tables of results give it: without the blank that pads " Q".
std::string formRating(const HorseEntry& row);

bool raceIsFull(const RaceCard& card);
bool ratedRacesAreFull(const RaceCard& card);

}  // namespace furlo
