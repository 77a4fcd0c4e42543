// The rules that turn a horse's record into proposed answers: one function a
// question, each pure, each giving the answer it proposes (or none) and a
// one-line note saying where it came from or why there is none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/proposer.h"
#include "datafile/pp_file.h"

namespace furlo::datafile {

// Field numbers of the layout.
namespace field {
inline constexpr int kTrack = 1, kDate = 2, kRace = 3, kPost = 4, kDistance = 6, kSurface = 7,
                     kType = 9, kClassification = 11, kPurse = 12, kClaimingPrice = 13,
                     kProgram = 43, kMorningLineOdds = 44, kName = 45, kTurfStarts = 75,
                     kTurfWins = 76, kTurfPlaces = 77, kWorkDates = 102, kWorkTimes = 114,
                     kWorkDistances = 138, kDaysSinceLast = 224;
// Past races: the first field of a block of ten, PP1 first.
inline constexpr int kPastDate = 256, kPastTrack = 276, kPastCondition = 306, kPastDistance = 316,
                     kPastSurface = 326, kPastClaimingPrice = 546, kPastPurse = 556,
                     kPastFinalTime = 1036, kPastType = 1086;
// The four calls: first call, second call, stretch, finish.
inline constexpr int kPastPosition[4] = {576, 586, 606, 616};
inline constexpr int kPastBehind[4] = {666, 686, 726, 746};  // empty where the horse led
inline constexpr int kPastMargin[4] = {656, 676, 716, 736};  // the leader's margin there
// The leader's times at 2, 3, ... 8 furlongs.
inline constexpr int kPastFraction[7] = {876, 886, 896, 906, 916, 926, 936};
}  // namespace field

inline constexpr int kPastRaces = 10;

// A proposal and what it read: the past race (0 for PP1; -1 for none) and the
// fields, by number, that the side table picks out.
struct Ruling {
    Proposal proposal;
    int pastRace = -1;
    std::vector<int> fields;
};

// The horse's past races in the file: those with a date or a distance, newest first.
int pastRaceCount(const HorseRecord& horse);
// "PP1 Aug 1 PEN 1m70y T"
std::string raceLabel(const HorseRecord& horse, int race);

// A call of a past race: the position and the lengths behind the leader
// (thousandths; 0 where the horse led), or why one of them cannot be read.
struct CallRead {
    std::optional<long long> position;
    std::optional<long long> behind;
    std::string why;
};
CallRead readCall(const HorseRecord& horse, int race, int call);

// Today's race.
Ruling trackRule(const HorseRecord& horse);
Ruling dateRule(const HorseRecord& horse);
Ruling raceDistanceRule(const HorseRecord& horse);

// The form interview, by its question numbers. `last` is the past race that
// stands for the last race (PP1, or the dirt race of the second pass).
Ruling racedWithin28Rule(const HorseRecord& horse);               // 1
Ruling stakesRule(const HorseRecord& horse);                      // 2
Ruling workoutsRule(const HorseRecord& horse);                    // 3
Ruling todaySurfaceRule(const HorseRecord& horse);                // 4
Ruling lastSurfaceRule(const HorseRecord& horse);                 // 5
Ruling everOnTurfRule(const HorseRecord& horse);                  // 6
Ruling turfFormRule(const HorseRecord& horse);                    // 7
Ruling wonRule(const HorseRecord& horse, int last);               // 8
Ruling wonByMoreThan3Rule(const HorseRecord& horse, int last);    // 9
Ruling aheadAtFirstCallRule(const HorseRecord& horse, int last);  // 10
Ruling gainRule(const HorseRecord& horse, int last, int gain);    // 11 (5), 17 (3)
Ruling secondRule(const HorseRecord& horse, int last);            // 12
Ruling closeAtTwoCallsRule(const HorseRecord& horse, int last);   // 13
Ruling inContentionRule(const HorseRecord& horse, int last);      // 14
Ruling closeAtAnyPointRule(const HorseRecord& horse, int last);   // 15
enum class ClassDrop { Moderate, Any, Large };                    // 16, 18, 20
Ruling classDropRule(const HorseRecord& horse, int last, ClassDrop drop);
// The newest dirt race at most 28 days before PP1; none when there is none
// or a date on the way cannot be read.
std::optional<int> recentDirtRace(const HorseRecord& horse);
Ruling dirtRaceWithin28Rule(const HorseRecord& horse);    // 19
Ruling secondLastWithin28Rule(const HorseRecord& horse);  // 21
Ruling decliningRule(const HorseRecord& horse);           // 22
Ruling improvingRule(const HorseRecord& horse);           // 23

// The rated races. `rated` marks the past races already rated.
// The race the distance question proposes: the newest of the three newest
// not yet rated whose distance has a code from 2 to 11.
std::optional<int> nextRatedRace(const HorseRecord& horse, const std::vector<bool>& rated);
// The race a typed code takes: the newest not yet rated of that distance.
std::optional<int> ratedRaceOfCode(const HorseRecord& horse, const std::vector<bool>& rated,
                                   int code);
Ruling ratedDistanceRule(const HorseRecord& horse, std::optional<int> race);
Ruling firstTimeRule(const HorseRecord& horse, int race);
Ruling secondTimeRule(const HorseRecord& horse, int race, int code);
Ruling lengthsAt4Rule(const HorseRecord& horse, int race, int code);
Ruling secondLengthsRule(const HorseRecord& horse, int race, int code);
Ruling anotherRatedRaceRule(const HorseRecord& horse, const std::vector<bool>& rated);

// Early speed: first-call lengths at most `within` in at least half the past races.
Ruling earlySpeedRule(const HorseRecord& horse, int within);

// "Clm 10000", the type of a race and its claiming price.
std::string raceClass(std::string_view type, std::string_view price);

}  // namespace furlo::datafile
