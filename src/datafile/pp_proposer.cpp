/*
 * Proposes answers to a session's questions out of the data file, and follows the session through
 * the answers that come back. propose classifies the question, lets rule and its helpers choose a
 * ruling, and keeps that ruling in current_. answered moves the state on, from the race in hand to
 * the horse in progress to the past race being rated. Rulings only read this state, so an answer
 * must be reported before the next question is put, or the proposal still belongs to the earlier
 * race or horse. sideTable lays out the horse in progress and marks the fields behind current_.
 */
#include "datafile/pp_proposer.h"

#include <algorithm>
#include <array>

#include "console/answers.h"
#include "datafile/values.h"

namespace furlo::datafile {

namespace {

constexpr int kCardRoom = 15;  // horses a race card holds
constexpr std::size_t kNoteWidth = 80;

// A name compared as the user may type it: capitals, no blanks.
std::string nameKey(std::string_view name) {
    // Only a to z are raised; other bytes, accented letters of code page 437 among them, are
    // compared as they stand. Blanks inside the name are dropped too, so "Red Oak" and "REDOAK"
    // give the same key.
    std::string key;
    for (const char c : name) {
        if (c == ' ' || c == '\t') continue;
        key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

// The -1 stands for no past race. sideTable compares it with race numbers that start at 0, so no
// row is shown as the current one.
Ruling noneBecause(std::string note) {
    return Ruling{Proposal{std::nullopt, std::move(note)}, -1, {}};
}

Ruling yesNo(bool yes, std::string note) {
    return Ruling{Proposal{std::string(yes ? "y" : "n"), std::move(note)}, -1, {}};
}

bool isYes(std::string_view answer) { return answer == "y" || answer == "Y"; }

// A whole number as the console reads the answer.
std::optional<long long> typedInteger(std::string_view answer) {
    // Going through the console's own reading keeps the proposer in step with the dialogue: where
    // the read is not ok, answered leaves its state as it was and waits for the question to come
    // again.
    const Answer<std::int16_t> read = interpretInteger(answer);
    if (!read.ok()) return std::nullopt;
    return read.value;
}

}  // namespace

// Records are held as offsets into the bytes, not as pointers, so moving the file in leaves them
// valid. Only the race and the name are taken from a record here; startHorse and rule split a
// whole record when they need one. first_ answers the track and date questions, and is kept even
// if that first record has no readable race.
PpProposer::PpProposer(PpFile file) : file_(std::move(file)), rated_(kPastRaces, false) {
    entries_.reserve(file_.records.size());
    if (!file_.records.empty()) first_ = horseRecord(file_, 0);
    for (std::size_t i = 0; i < file_.records.size(); ++i) {
        const std::optional<long long> race = wholeNumber(recordField(file_, i, field::kRace));
        if (!race) continue;  // a record of no race proposes nothing
        entries_.push_back(Entry{*race, std::string(trimmed(recordField(file_, i, field::kName))),
                                 i});
        races_.insert(*race);
    }
}

// Clears what the session has built up and keeps file_, entries_, races_ and first_, which depend
// on the file alone. A new state member that follows the answers has to be cleared here as well,
// or it leaks into the next run.
void PpProposer::restart() {
    handicapped_.clear();
    race_.reset();
    raceTyped_.clear();
    entered_.clear();
    horses_ = 0;
    horse_.reset();
    horseTyped_.clear();
    secondPass_ = false;
    rated_.assign(kPastRaces, false);
    ratedRace_.reset();
    ratedCode_ = 0;
    ratedUnmatched_ = false;
    current_ = Ruling{};
}

// Gives record numbers in the file's order. For a race found in races_ the result is never empty,
// because the constructor adds an entry and its race together; the RaceDistance case of rule
// relies on this when it takes front().
std::vector<std::size_t> PpProposer::raceRecords(long long race) const {
    std::vector<std::size_t> records;
    for (const Entry& entry : entries_)
        if (entry.race == race) records.push_back(entry.record);
    return records;
}

// The set is ordered, so the first race not yet handicapped is also the lowest. With races 1, 2
// and 3 in the file and 1 and 3 handicapped, this gives 2. A typed number that is not in the file
// also sits in handicapped_, but matches nothing here.
std::optional<long long> PpProposer::nextRace() const {
    for (const long long race : races_)
        if (!handicapped_.contains(race)) return race;
    return std::nullopt;
}

std::string PpProposer::typedName() const {
    return horseTyped_.empty() ? std::string("an empty name") : horseTyped_;
}

// Everything kept for one horse is reset before the name is looked up, so a name that is not found
// leaves horse_ empty and notInTheFile then explains why nothing is proposed. horses_ goes up even
// for such a name, since that horse still takes a place on the race card.
void PpProposer::startHorse(std::string_view name) {
    horse_.reset();
    horseTyped_ = std::string(trimmed(name));
    secondPass_ = false;
    rated_.assign(kPastRaces, false);
    ratedRace_.reset();
    ratedCode_ = 0;
    ratedUnmatched_ = false;
    ++horses_;
    if (!race_) return;
    const std::string key = nameKey(name);
    for (const Entry& entry : entries_) {
        // The search stays within the race in hand and stops at the first match, so of two records
        // with the same name in one race only the earlier is used. entered_ is a set: typing a
        // horse twice marks its record once, though horses_ counts both.
        if (entry.race != *race_ || nameKey(entry.name) != key) continue;
        horse_ = horseRecord(file_, entry.record);
        entered_.insert(entry.record);
        return;
    }
}

Proposal PpProposer::propose(std::string_view question) {
    // The whole ruling is stored before the note is shortened, because sideTable later needs its
    // past race and fields.
    current_ = rule(classify(question));
    Proposal proposal = current_.proposal;
    // The width is counted in bytes. Text from the file is in code page 437, one byte a character,
    // so the cut cannot split a letter.
    if (proposal.note.size() > kNoteWidth) proposal.note.resize(kNoteWidth);
    return proposal;
}

// Classifies the question again instead of trusting the last propose, so the state follows the
// question that was really answered. Questions with no case here leave the state alone.
void PpProposer::answered(std::string_view question, std::string_view answer) {
    const Asked asked = classify(question);
    switch (asked) {
    case Asked::RaceNumber: {
        const std::optional<long long> number = typedInteger(answer);
        if (!number) return;  // refused, and asked again
        // The typed number is kept even when the file lacks that race, because the notes have to
        // name it. race_ is set only for a race of the file, and every rule that dereferences it
        // tests it first.
        raceTyped_ = std::to_string(*number);
        race_.reset();
        if (races_.contains(*number)) race_ = *number;
        // Entering a race number already counts as handicapping it, so AnotherRace looks past the
        // race in hand. The horse is dropped too, which leaves the side table empty until a name
        // is typed.
        handicapped_.insert(*number);
        entered_.clear();
        horses_ = 0;
        horse_.reset();
        break;
    }
    case Asked::HorseName: startHorse(interpretText(answer).value); break;
    case Asked::Form19:
        // From here until the next horse, the questions on the last race are judged on the recent
        // dirt race; horseRule makes the switch.
        if (isYes(answer)) secondPass_ = true;
        break;
    case Asked::RatedDistance: {
        const std::optional<long long> code = typedInteger(answer);
        if (!code || *code == 1 || *code == 12) return;  // refused, and asked again
        // The match is assumed to fail until one is found, so a code with no race left to rate
        // cannot leave the previous rated race in place.
        ratedCode_ = static_cast<int>(*code);
        ratedRace_.reset();
        ratedUnmatched_ = true;
        if (!horse_) return;
        // The race is marked as rated as soon as its distance is accepted. If PP1 and PP3 share
        // code 5, the first 5 typed picks PP1 and the second picks PP3; a third finds nothing, and
        // ratedRule then proposes no times or lengths.
        ratedRace_ = ratedRaceOfCode(*horse_, rated_, ratedCode_);
        if (ratedRace_) {
            rated_[static_cast<std::size_t>(*ratedRace_)] = true;
            ratedUnmatched_ = false;
        }
        break;
    }
    default: break;
    }
}

// Decides by state only and changes none of it. Questions about the card are settled here, those
// on a rated race go to ratedRule, and the rest fall through to horseRule.
Ruling PpProposer::rule(Asked asked) const {
    switch (asked) {
    case Asked::Other: return Ruling{};
    case Asked::Print: return noneBecause("your judgement: the file has nothing to say of it");
    case Asked::Track: return first_ ? trackRule(*first_) : noneBecause("the file holds no record");
    case Asked::Date: return first_ ? dateRule(*first_) : noneBecause("the file holds no record");
    case Asked::RaceNumber: {
        const std::optional<long long> next = nextRace();
        if (!next) return noneBecause("every race of the file is handicapped: your judgement");
        return Ruling{Proposal{std::to_string(*next),
                               "the lowest race of the file not yet handicapped (" +
                                   std::to_string(races_.size()) + " races in the file)"},
                      -1,
                      {field::kRace}};
    }
    case Asked::RaceDistance: {
        if (!race_)
            return noneBecause("race " + raceTyped_ + " is not in the file: no proposals for it");
        // The distance is read from the race's first record, which speaks for the whole race.
        return raceDistanceRule(horseRecord(file_, raceRecords(*race_).front()));
    }
    case Asked::HorseName: {
        if (!race_)
            return noneBecause("race " + raceTyped_ + " is not in the file: no proposals for it");
        const std::vector<std::size_t> records = raceRecords(*race_);
        int post = 0;
        for (const std::size_t record : records) {
            // Counted before the skip, so the note gives the horse's place among all the race's
            // records: with the first two entered, the next is horse 3, not horse 1.
            ++post;
            if (entered_.contains(record)) continue;
            const HorseRecord horse = horseRecord(file_, record);
            return Ruling{Proposal{std::string(trimmed(horse.field(field::kName))),
                                   "race " + std::to_string(*race_) + ": horse " +
                                       std::to_string(post) + " of " +
                                       std::to_string(records.size()) + " in post order, post " +
                                       std::string(trimmed(horse.field(field::kPost)))},
                          -1,
                          {field::kName}};
        }
        return noneBecause("every horse of race " + std::to_string(*race_) + " is entered");
    }
    case Asked::AnotherHorse: {
        if (!race_)
            return noneBecause("race " + raceTyped_ + " is not in the file: your judgement");
        // The smaller of the two sizes is subtracted so that the unsigned difference cannot wrap
        // below zero.
        const std::size_t left =
            raceRecords(*race_).size() - std::min(raceRecords(*race_).size(), entered_.size());
        // The full card is tested first, since it ends the race even when horses are left. It goes
        // by horses_, which includes names the file does not have.
        if (horses_ >= kCardRoom) return yesNo(false, "the race card holds 15 horses: it is full");
        return yesNo(left > 0, std::to_string(left) + " horses of race " + std::to_string(*race_) +
                                   " not yet entered");
    }
    case Asked::AnotherRace: {
        const std::optional<long long> next = nextRace();
        if (!next) return yesNo(false, "every race of the file is handicapped");
        return yesNo(true, "race " + std::to_string(*next) + " is not yet handicapped");
    }
    case Asked::RatedDistance:
    case Asked::FirstTime:
    case Asked::SecondTime:
    case Asked::LengthsAt4:
    case Asked::SecondLengths:
    case Asked::AnotherRatedRace: return ratedRule(asked);
    default: return horseRule(asked);
    }
}

// Returns a ruling when there is nothing to propose from, and nothing when both race_ and horse_
// are set. horseRule and ratedRule call it first and may dereference both afterwards.
std::optional<Ruling> PpProposer::notInTheFile() const {
    if (!race_)
        return noneBecause("race " + raceTyped_ + " is not in the file: no proposals for it");
    if (!horse_)
        return noneBecause(typedName() + " is not a horse of race " + std::to_string(*race_) +
                           " in the file: no proposals for it");
    return std::nullopt;
}

Ruling PpProposer::horseRule(Asked asked) const {
    if (std::optional<Ruling> none = notInTheFile()) return *none;
    const HorseRecord& h = *horse_;
    // In the second pass the recent dirt race stands for the last race.
    std::optional<int> last = 0;
    // recentDirtRace can find nothing even in the second pass, because the user may answer yes to
    // Form19 against the file. lastRace then proposes nothing instead of falling back on PP1.
    if (secondPass_) last = recentDirtRace(h);
    const auto lastRace = [&](auto rule) {
        if (!last) return noneBecause("no dirt race in the 28 days before PP1: your judgement");
        return rule(*last);
    };
    switch (asked) {
    case Asked::Form1: return racedWithin28Rule(h);
    case Asked::Form2: return stakesRule(h);
    case Asked::Form3: return workoutsRule(h);
    case Asked::Form4: return todaySurfaceRule(h);
    case Asked::Form5: return lastSurfaceRule(h);
    case Asked::Form6: return everOnTurfRule(h);
    case Asked::Form7: return turfFormRule(h);
    case Asked::Form8: return lastRace([&](int r) { return wonRule(h, r); });
    case Asked::Form9: return lastRace([&](int r) { return wonByMoreThan3Rule(h, r); });
    case Asked::Form10: return lastRace([&](int r) { return aheadAtFirstCallRule(h, r); });
    case Asked::Form11: return lastRace([&](int r) { return gainRule(h, r, 5); });
    case Asked::Form12: return lastRace([&](int r) { return secondRule(h, r); });
    case Asked::Form13: return lastRace([&](int r) { return closeAtTwoCallsRule(h, r); });
    case Asked::Form14: return lastRace([&](int r) { return inContentionRule(h, r); });
    case Asked::Form15: return lastRace([&](int r) { return closeAtAnyPointRule(h, r); });
    case Asked::Form16:
        return lastRace([&](int r) { return classDropRule(h, r, ClassDrop::Moderate); });
    case Asked::Form17: return lastRace([&](int r) { return gainRule(h, r, 3); });
    case Asked::Form18: return lastRace([&](int r) { return classDropRule(h, r, ClassDrop::Any); });
    case Asked::Form19: return dirtRaceWithin28Rule(h);
    // Takes race 0 directly, not through lastRace, so a large class drop is measured from PP1 in
    // the second pass too.
    case Asked::Form20: return classDropRule(h, 0, ClassDrop::Large);
    case Asked::Form21: return secondLastWithin28Rule(h);
    case Asked::Form22: return decliningRule(h);
    case Asked::Form23: return improvingRule(h);
    case Asked::EarlySpeedWithin2: return earlySpeedRule(h, 2);
    case Asked::EarlySpeedWithin5: return earlySpeedRule(h, 5);
    default: return Ruling{};
    }
}

Ruling PpProposer::ratedRule(Asked asked) const {
    if (std::optional<Ruling> none = notInTheFile()) return *none;
    const HorseRecord& h = *horse_;
    // These two questions come before a past race is chosen, so they must be handled ahead of the
    // test on ratedRace_ below. The proposed distance is that of the next race nextRatedRace
    // finds; the user may type another code.
    if (asked == Asked::RatedDistance) return ratedDistanceRule(h, nextRatedRace(h, rated_));
    if (asked == Asked::AnotherRatedRace) return anotherRatedRaceRule(h, rated_);
    if (ratedUnmatched_ || !ratedRace_)
        return noneBecause("no past race of code " + std::to_string(ratedCode_) +
                           " left to rate: no proposals for this rated race");
    switch (asked) {
    case Asked::FirstTime: return firstTimeRule(h, *ratedRace_);
    case Asked::SecondTime: return secondTimeRule(h, *ratedRace_, ratedCode_);
    case Asked::LengthsAt4: return lengthsAt4Rule(h, *ratedRace_, ratedCode_);
    default: return secondLengthsRule(h, *ratedRace_, ratedCode_);
    }
}

// The side table ----------------------------------------------------------

namespace {

// A row built cell by cell; the cells of a field are recorded for marking.
class RowBuilder {
public:
    // Holds a reference, so the vector must outlive the builder; a temporary passed here would
    // dangle.
    explicit RowBuilder(const std::vector<int>& marked) : marked_(marked) {}

    // `text` in a cell `width` wide (wider text widens it), then a blank.
    void cell(std::string_view text, std::size_t width, int fieldNumber = 0) {
        // The span starts where the text is about to go and covers the text without its padding.
        // Field number 0 is for cells that belong to no field, and these are never marked, nor is
        // empty text.
        const std::size_t first = row_.text.size();
        row_.text += text;
        if (fieldNumber != 0 && !text.empty() &&
            std::find(marked_.begin(), marked_.end(), fieldNumber) != marked_.end())
            row_.marked.push_back(TableSpan{static_cast<int>(first),
                                            static_cast<int>(text.size())});
        if (text.size() < width) row_.text.append(width - text.size(), ' ');
        row_.text += ' ';
    }
    // Two fields in one cell, "2/1.5".
    void pair(std::string_view a, int fieldA, std::string_view b, int fieldB, std::size_t width) {
        // Both halves go through cell so that each is marked by its own field, and the blank cell
        // adds is taken off again. For "2" and "1.5" at width 8 the row grows by "2/1.5", three
        // blanks of padding and the closing blank.
        const std::size_t start = row_.text.size();
        cell(a, 0, fieldA);
        row_.text.pop_back();
        row_.text += '/';
        cell(b, 0, fieldB);
        row_.text.pop_back();
        const std::size_t used = row_.text.size() - start;
        if (used < width) row_.text.append(width - used, ' ');
        row_.text += ' ';
    }
    TableRow done(bool current) {
        while (!row_.text.empty() && row_.text.back() == ' ') row_.text.pop_back();
        // The row is moved out, so a builder is finished after this call.
        row_.current = current;
        return std::move(row_);
    }

private:
    const std::vector<int>& marked_;
    TableRow row_;
};

constexpr std::array<const char*, 7> kFractionNames = {"2f", "3f", "4f", "5f", "6f", "7f", "8f"};
constexpr std::array<const char*, 4> kCallHeads = {"1st call", "2nd call", "stretch", "finish"};

std::string timeCell(std::string_view text) {
    // Text that is no time is shown as the file has it, so the reader can still judge it.
    const std::optional<long long> time = raceHundredths(text);
    if (!time) return std::string(trimmed(text));
    return hundredthsText(*time) + "=" + toFifths(*time);
}

}  // namespace

std::vector<TableRow> PpProposer::sideTable() const {
    std::vector<TableRow> rows;
    if (!horse_) return rows;
    const HorseRecord& h = *horse_;
    // A named vector, because the heading's RowBuilder keeps a reference to it.
    const std::vector<int> none;
    const std::vector<int>& marked = current_.fields;
    {
        RowBuilder row(marked);
        row.cell(trimmed(h.field(field::kName)), 0, field::kName);
        row.cell("race " + std::string(trimmed(h.field(field::kRace))) + " post " +
                     std::string(trimmed(h.field(field::kPost))),
                 0);
        const std::optional<long long> yards = wholeNumber(h.field(field::kDistance));
        row.cell(yards ? distanceText(*yards) : "", 0, field::kDistance);
        row.cell(trimmed(h.field(field::kSurface)), 0, field::kSurface);
        row.cell(raceClass(h.field(field::kType), h.field(field::kClaimingPrice)), 0,
                 field::kClaimingPrice);
        row.cell("days " + std::string(trimmed(h.field(field::kDaysSinceLast))), 0,
                 field::kDaysSinceLast);
        // Three fields share this cell, and only the starts field is given for marking.
        row.cell("turf " + std::string(trimmed(h.field(field::kTurfStarts))) + "-" +
                     std::string(trimmed(h.field(field::kTurfWins))) + "-" +
                     std::string(trimmed(h.field(field::kTurfPlaces))),
                 0, field::kTurfStarts);
        rows.push_back(row.done(false));
    }
    const int count = pastRaceCount(h);
    // Only the fractions some race of the horse has get a column.
    std::vector<int> fractions;
    // The index f means the same as in kFractionNames, so f = 2 is the 4f column. Dropping empty
    // columns keeps the table narrow, and the heading and the race rows must both run over this
    // same list to stay aligned.
    for (int f = 0; f < 7; ++f)
        for (int race = 0; race < count; ++race)
            if (!blank(h.field(field::kPastFraction[f] + race))) {
                fractions.push_back(f);
                break;
            }
    {
        RowBuilder head(none);
        head.cell("", 3);
        head.cell("date", 9);
        head.cell("trk", 3);
        head.cell("dist", 7);
        head.cell("s", 1);
        head.cell("cd", 2);
        head.cell("class", 10);
        for (const char* call : kCallHeads) head.cell(call, 8);
        for (const int f : fractions) head.cell(kFractionNames[static_cast<std::size_t>(f)], 10);
        head.cell("final", 11);
        rows.push_back(head.done(false));
    }
    for (int race = 0; race < count; ++race) {
        const bool current = current_.pastRace == race;
        RowBuilder row(marked);
        row.cell("PP" + std::to_string(race + 1), 3);
        const std::optional<Date> date = readDate(h.field(field::kPastDate + race));
        // Adding 100 and dropping the first digit keeps two digits for the year: 2005 gives 105
        // and then "05". An unreadable date is shown as it stands.
        std::string day =
            date ? shortDate(*date) + " " + std::to_string(date->year % 100 + 100).substr(1)
                 : std::string(trimmed(h.field(field::kPastDate + race)));
        row.cell(day, 9, field::kPastDate + race);
        row.cell(trimmed(h.field(field::kPastTrack + race)), 3, field::kPastTrack + race);
        const std::optional<long long> yards = wholeNumber(h.field(field::kPastDistance + race));
        row.cell(yards ? distanceText(*yards)
                       : std::string(trimmed(h.field(field::kPastDistance + race))),
                 7, field::kPastDistance + race);
        row.cell(trimmed(h.field(field::kPastSurface + race)), 1, field::kPastSurface + race);
        row.cell(trimmed(h.field(field::kPastCondition + race)), 2, field::kPastCondition + race);
        row.cell(raceClass(h.field(field::kPastType + race),
                           h.field(field::kPastClaimingPrice + race)),
                 10, field::kPastClaimingPrice + race);
        for (int c = 0; c < 4; ++c) {
            const int behindField = field::kPastBehind[c] + race;
            std::string lengths(trimmed(h.field(behindField)));
            // Lengths that are negative or unreadable stay as the file's own text.
            if (const std::optional<long long> l = fixedPoint(lengths, 3); l && *l >= 0)
                lengths = lengthsText(*l);
            // With no lengths behind, the margin is shown with a plus sign, or "-" if that is
            // missing too. The cell is still marked under the lengths field, not the margin field.
            if (lengths.empty()) {
                const std::string_view margin = trimmed(h.field(field::kPastMargin[c] + race));
                const std::optional<long long> m = fixedPoint(margin, 3);
                lengths = m ? "+" + lengthsText(*m) : "-";
            }
            row.pair(trimmed(h.field(field::kPastPosition[c] + race)),
                     field::kPastPosition[c] + race, lengths, behindField, 8);
        }
        for (const int f : fractions)
            row.cell(timeCell(h.field(field::kPastFraction[f] + race)), 10,
                     field::kPastFraction[f] + race);
        row.cell(timeCell(h.field(field::kPastFinalTime + race)), 11, field::kPastFinalTime + race);
        rows.push_back(row.done(current));
    }
    return rows;
}

}  // namespace furlo::datafile
