/*
 * Works out, from one horse's record, an answer to a question or the reason there is none. The
 * rules share one pattern: read the fields, give up with a note if something needed is missing or
 * unreadable, otherwise compare whole numbers and return the answer with the past race and the
 * fields it rests on. Past races are numbered from 0, the newest, and shown as PP1 upward; calls
 * run from 0 to 3, the finish. Lengths are compared in thousandths, so limits such as 3000 are
 * exact. No state is kept between calls.
 */
#include "datafile/rules.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "datafile/values.h"

namespace furlo::datafile {

namespace {

constexpr std::array<const char*, 4> kCallNames = {"1st call", "2nd call", "stretch", "finish"};

// Past-race fields lie in runs, one field number per race, so the race number is simply added to
// the first field's number.
int past(int first, int race) { return first + race; }

std::string_view at(const HorseRecord& h, int number) { return trimmed(h.field(number)); }

// A race of -1 means that the answer rests on no single past race.
Ruling yes(bool answer, std::string note, int race = -1, std::vector<int> fields = {}) {
    return Ruling{Proposal{std::string(answer ? "y" : "n"), std::move(note)}, race,
                  std::move(fields)};
}

Ruling none(std::string note, int race = -1, std::vector<int> fields = {}) {
    return Ruling{Proposal{std::nullopt, std::move(note)}, race, std::move(fields)};
}

Ruling answer(std::string text, std::string note, int race, std::vector<int> fields) {
    return Ruling{Proposal{std::move(text), std::move(note)}, race, std::move(fields)};
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string noPastRace() { return "no past race in the file"; }

// The lengths of a call as the notes give them: "2nd by 1", "led by 2", "won".
std::string callText(const HorseRecord& h, int race, int call, const CallRead& read) {
    // A leader is described by the margin and the others by lengths behind. Position 2 with 1000
    // behind gives "2nd by 1"; a missing number shortens the text and does not fail.
    if (!read.position) return "?";
    if (*read.position == 1) {
        const std::optional<long long> margin =
            fixedPoint(at(h, past(field::kPastMargin[call], race)), 3);
        const std::string led = call == 3 ? "won" : "led";
        return margin ? led + " by " + lengthsText(*margin) : led;
    }
    if (!read.behind) return ordinal(*read.position);
    return ordinal(*read.position) + " by " + lengthsText(*read.behind);
}

std::string named(const HorseRecord& h, int race, int call) {
    const CallRead read = readCall(h, race, call);
    // A win reads "won by 4" without "finish" in front, which would say the same thing twice.
    if (call == 3 && read.position == 1) return callText(h, race, call, read);  // "won by 4"
    return std::string(kCallNames[static_cast<std::size_t>(call)]) + " " +
           callText(h, race, call, read);
}

// The four calls read, or the first reason one cannot be.
struct Calls {
    std::array<CallRead, 4> calls;
    std::string why;
};

Calls readCalls(const HorseRecord& h, int race) {
    Calls all;
    for (int c = 0; c < 4; ++c) {
        all.calls[static_cast<std::size_t>(c)] = readCall(h, race, c);
        // Only the first reason is kept. When why is empty, both the position and the lengths of
        // all four calls are set, because readCall gives a reason whenever it leaves either out.
        if (all.why.empty()) all.why = all.calls[static_cast<std::size_t>(c)].why;
    }
    return all;
}

// Dereferences without a test, as position does below. Callers must first have checked why, or the
// lengths themselves, for the calls they ask about.
long long behind(const Calls& calls, int c) {
    return *calls.calls[static_cast<std::size_t>(c)].behind;
}
long long position(const Calls& calls, int c) {
    return *calls.calls[static_cast<std::size_t>(c)].position;
}

// With positions false only the lengths are listed, for rules whose answer does not depend on the
// places.
std::vector<int> callFields(int race, std::initializer_list<int> calls, bool positions = true) {
    std::vector<int> fields;
    for (const int c : calls) {
        if (positions) fields.push_back(past(field::kPastPosition[c], race));
        fields.push_back(past(field::kPastBehind[c], race));
    }
    return fields;
}

// "2nd by 1, 2nd by 0.5, 3rd by 2, 6th by 13.25"
std::string runningLine(const HorseRecord& h, int race, const Calls& calls) {
    std::string text;
    for (int c = 0; c < 4; ++c) {
        if (c > 0) text += ", ";
        text += callText(h, race, c, calls.calls[static_cast<std::size_t>(c)]);
    }
    return text;
}

bool hasRace(const HorseRecord& h, int race) { return race >= 0 && race < pastRaceCount(h); }

std::optional<long long> raceDay(const HorseRecord& h, int race) {
    const std::optional<Date> date = readDate(at(h, past(field::kPastDate, race)));
    if (!date) return std::nullopt;
    return dayNumber(*date);
}

// Main and inner tracks share a code. Any other letter gives nothing, so a steeplechase has a name
// in surfaceName but no answer in surfaceRule.
std::optional<int> surfaceCode(std::string_view surface) {
    if (surface == "D" || surface == "d") return 1;
    if (surface == "T" || surface == "t") return 2;
    return std::nullopt;
}

std::string surfaceName(std::string_view surface) {
    if (surface == "D") return "dirt";
    if (surface == "d") return "inner dirt";
    if (surface == "T") return "turf";
    if (surface == "t") return "inner turf";
    if (surface == "s") return "steeplechase";
    if (surface == "h") return "hunt";
    return "unknown";
}

Ruling surfaceRule(std::string_view surface, std::string where, int race, int number) {
    const std::optional<int> code = surfaceCode(surface);
    std::string shown = surface.empty() ? "none" : std::string(surface);
    if (!code)
        return none(where + " surface " + shown + " (" + surfaceName(surface) + "): your judgement",
                    race, {number});
    return answer(std::to_string(*code),
                  where + " surface " + shown + " (" + surfaceName(surface) + ")", race, {number});
}

std::string classOf(const HorseRecord& h, int typeField, int priceField, int purseField) {
    std::string text = raceClass(at(h, typeField), at(h, priceField));
    if (!at(h, purseField).empty()) text += " $" + std::string(at(h, purseField));
    return text;
}

std::string todayClass(const HorseRecord& h) {
    return classOf(h, field::kType, field::kClaimingPrice, field::kPurse);
}

std::string pastClass(const HorseRecord& h, int race) {
    return classOf(h, past(field::kPastType, race), past(field::kPastClaimingPrice, race),
                   past(field::kPastPurse, race));
}

std::string lastName(int last) { return last == 0 ? "last race" : "PP" + std::to_string(last + 1); }

}  // namespace

// A known type code is replaced by its short name and an unknown one shown as it is: "C" with
// price "10000" gives "Clm 10000". The comparison is exact, and no type at all gives "?".
std::string raceClass(std::string_view type, std::string_view price) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> names = {{
        {"G1", "G1"},
        {"G2", "G2"},
        {"G3", "G3"},
        {"N", "Stk"},
        {"A", "Alw"},
        {"AO", "AOC"},
        {"C", "Clm"},
        {"CO", "OC"},
        {"S", "Msw"},
        {"M", "Mcl"},
        {"R", "Str"},
        {"T", "Trl"},
    }};
    type = trimmed(type);
    price = trimmed(price);
    std::string text = type.empty() ? "?" : std::string(type);
    for (const auto& [code, name] : names)
        if (code == type) text = name;
    if (!price.empty()) text += " " + std::string(price);
    return text;
}

// Counts up to the first slot that has neither a date nor a distance, so races after such a gap
// are not seen. A race with only one of the two still counts, which is why rules must allow for a
// date or distance they cannot read.
int pastRaceCount(const HorseRecord& h) {
    int count = 0;
    while (count < kPastRaces && (!at(h, past(field::kPastDate, count)).empty() ||
                                  !at(h, past(field::kPastDistance, count)).empty()))
        ++count;
    return count;
}

// Every label begins with "PP" and the race number; secondLastWithin28Rule cuts the first three
// characters of PP1's label and depends on that.
std::string raceLabel(const HorseRecord& h, int race) {
    std::string label = "PP" + std::to_string(race + 1) + " ";
    const std::optional<Date> date = readDate(at(h, past(field::kPastDate, race)));
    label += date ? shortDate(*date) : "date " + quoted(at(h, past(field::kPastDate, race)));
    label += " " + std::string(at(h, past(field::kPastTrack, race)));
    const std::optional<long long> yards = wholeNumber(at(h, past(field::kPastDistance, race)));
    if (yards && *yards != 0) label += " " + distanceText(*yards);
    const std::string_view surface = at(h, past(field::kPastSurface, race));
    if (!surface.empty()) label += " " + std::string(surface);
    return label;
}

// Position and lengths are read separately, so one may be set while the other is missing. The
// position's reason comes first and is not overwritten by one about the lengths, which lets
// finishRule use why when it lacks only the position.
CallRead readCall(const HorseRecord& h, int race, int call) {
    CallRead read;
    const std::string name = kCallNames[static_cast<std::size_t>(call)];
    const std::string_view pos = at(h, past(field::kPastPosition[call], race));
    const std::string_view lengths = at(h, past(field::kPastBehind[call], race));
    if (pos.empty()) {
        read.why = "no position at the " + name;
    } else if (const std::optional<long long> p = wholeNumber(pos); p && *p >= 1) {
        read.position = p;
    } else if (call == 3) {
        read.why = "finish " + std::string(pos) + ", no plain place";
    } else {
        read.why = name + " position " + quoted(pos) + " unreadable";
    }
    if (lengths.empty()) {
        // A leader with no lengths is 0 behind. For any other horse an empty field is a gap, not a
        // zero, and taking it as zero would make the horse look level with the lead.
        if (read.position && *read.position == 1)
            read.behind = 0;
        else if (read.why.empty())
            read.why = "no lengths at the " + name;
    } else if (const std::optional<long long> l = fixedPoint(lengths, 3); l && *l >= 0) {
        read.behind = l;
    } else if (read.why.empty()) {
        read.why = name + " lengths " + quoted(lengths) + " unreadable";
    }
    return read;
}

// Today's race -------------------------------------------------------------

Ruling trackRule(const HorseRecord& h) {
    const std::string_view track = at(h, field::kTrack);
    if (track.empty()) return none("the file names no track");
    return answer(std::string(track), "the file's track: " + std::string(track), -1,
                  {field::kTrack});
}

Ruling dateRule(const HorseRecord& h) {
    const std::optional<Date> date = readDate(at(h, field::kDate));
    if (!date) return none("the file's date " + quoted(at(h, field::kDate)) + " is no date");
    return answer(longDate(*date), "the file's date " + std::string(at(h, field::kDate)), -1,
                  {field::kDate});
}

Ruling raceDistanceRule(const HorseRecord& h) {
    const std::string race = "race " + std::string(at(h, field::kRace));
    const std::optional<long long> yards = wholeNumber(at(h, field::kDistance));
    // A zero distance is turned away along with an unreadable one. A negative value passes: the
    // note gives its size with "(about)", so -1870 is shown as 1870 yards (about), while the
    // signed value goes to distanceCode and distanceText.
    if (!yards || *yards == 0)
        return none(race + ": distance " + quoted(at(h, field::kDistance)) + " is no distance");
    const std::optional<int> code = distanceCode(*yards);
    const std::string where = race + ": " + std::to_string(*yards < 0 ? -*yards : *yards) +
                              " yards" + (*yards < 0 ? " (about)" : "") + " = " +
                              distanceText(*yards);
    if (!code) return none(where + ", which has no code: your judgement");
    return answer(std::to_string(*code), where, -1, {field::kDistance});
}

// The form interview --------------------------------------------------------

Ruling racedWithin28Rule(const HorseRecord& h) {
    const std::string_view days = at(h, field::kDaysSinceLast);
    // An empty field is taken to mean that the horse has never raced, which answers the question
    // with "n"; text that is no number proposes nothing. The limit is inclusive: 28 days is "y"
    // and 29 is "n".
    if (days.empty()) return yes(false, noPastRace(), -1, {field::kDaysSinceLast});
    const std::optional<long long> n = wholeNumber(days);
    if (!n || *n < 0) return none("days since the last race " + quoted(days) + " unreadable");
    return yes(*n <= 28, std::to_string(*n) + " days since the last race", 0,
               {field::kDaysSinceLast, past(field::kPastDate, 0)});
}

// Never proposes an answer. It only gathers today's class and the last race's class for the user
// to weigh.
Ruling stakesRule(const HorseRecord& h) {
    std::string note = "your judgement: today " + todayClass(h);
    const std::string_view classification = at(h, field::kClassification);
    if (!classification.empty()) note += " (" + std::string(classification) + ")";
    if (pastRaceCount(h) > 0) note += ", last race " + pastClass(h, 0);
    return none(note, pastRaceCount(h) > 0 ? 0 : -1);
}

Ruling workoutsRule(const HorseRecord& h) {
    std::string works;
    int shown = 0;
    // Slots without a readable date are passed over and do not count toward the four works shown.
    for (int w = 0; w < 12 && shown < 4; ++w) {
        const std::optional<Date> date = readDate(at(h, field::kWorkDates + w));
        if (!date) continue;
        std::string work = shortDate(*date);
        // Position 3 is the blank after a three-letter month; taking it out leaves more room in
        // the note.
        work.erase(3, 1);  // "Aug14"
        const std::optional<long long> yards = wholeNumber(at(h, field::kWorkDistances + w));
        if (yards && *yards > 0) work += " " + distanceText(*yards);
        const std::optional<long long> time = fixedPoint(at(h, field::kWorkTimes + w), 2);
        // A negative time is shown without its sign and with a "b" after it; zero is treated as no
        // time.
        if (time && *time != 0)
            work += " " + hundredthsText(std::llabs(*time)) + (*time < 0 ? "b" : "");
        const std::string more = (works.empty() ? "" : ", ") + work;
        // Stops before the note would pass 80 characters, so a work is left out whole and never
        // cut in the middle. It breaks off instead of trying a shorter later work, which keeps the
        // list free of holes.
        if (std::string("your judgement: ").size() + works.size() + more.size() > 80) break;
        works += more;
        ++shown;
    }
    return none("your judgement: " + (works.empty() ? std::string("no works in the file") : works));
}

Ruling todaySurfaceRule(const HorseRecord& h) {
    return surfaceRule(at(h, field::kSurface), "today's", -1, field::kSurface);
}

Ruling lastSurfaceRule(const HorseRecord& h) {
    if (pastRaceCount(h) == 0) return none(noPastRace() + ": your judgement");
    return surfaceRule(at(h, field::kPastSurface), raceLabel(h, 0) + ":", 0, field::kPastSurface);
}

namespace {

struct TurfRecord {
    std::optional<long long> starts, wins, places;
};

TurfRecord turfRecord(const HorseRecord& h) {
    return {wholeNumber(at(h, field::kTurfStarts)), wholeNumber(at(h, field::kTurfWins)),
            wholeNumber(at(h, field::kTurfPlaces))};
}

}  // namespace

Ruling everOnTurfRule(const HorseRecord& h) {
    const TurfRecord turf = turfRecord(h);
    // An unreadable count proposes nothing, because "n" would claim that the horse has never run
    // on turf.
    if (!turf.starts)
        return none("turf starts " + quoted(at(h, field::kTurfStarts)) + " unreadable");
    return yes(*turf.starts > 0, std::to_string(*turf.starts) + " turf starts", -1,
               {field::kTurfStarts});
}

Ruling turfFormRule(const HorseRecord& h) {
    const TurfRecord turf = turfRecord(h);
    if (!turf.starts || !turf.wins || !turf.places)
        return none("the turf record (starts, wins, places) is unreadable");
    const long long s = *turf.starts, w = *turf.wins, p = *turf.places;
    const std::string note = "turf: " + std::to_string(w) + " wins, " + std::to_string(p) +
                             " places in " + std::to_string(s) + " starts";
    // Returns before the percentages are worked out, since they divide by the starts.
    if (s <= 0) return yes(false, note);
    // At least 20% wins, or 33% wins and places, in whole numbers.
    const bool good = 5 * w >= s || 100 * (w + p) >= 33 * s;
    // The verdict uses the products, not the rounded percentages shown. With 1 win and 2 places in
    // 9 starts, 5 is below 9 but 300 reaches 297, so the answer is "y" and the note says 11% and
    // 33%.
    return yes(good,
               note + ": " + std::to_string(100 * w / s) + "% wins, " +
                   std::to_string(100 * (w + p) / s) + "% with places",
               -1, {field::kTurfStarts, field::kTurfWins, field::kTurfPlaces});
}

namespace {

// A rule on the finish of the last race.
Ruling finishRule(const HorseRecord& h, int last, long long place) {
    if (!hasRace(h, last)) return none(noPastRace() + ": your judgement");
    const CallRead finish = readCall(h, last, 3);
    const std::string label = raceLabel(h, last) + ": ";
    if (!finish.position) return none(label + finish.why, last, callFields(last, {3}));
    return yes(*finish.position == place, label + named(h, last, 3), last, callFields(last, {3}));
}

}  // namespace

Ruling wonRule(const HorseRecord& h, int last) { return finishRule(h, last, 1); }
Ruling secondRule(const HorseRecord& h, int last) { return finishRule(h, last, 2); }

Ruling wonByMoreThan3Rule(const HorseRecord& h, int last) {
    if (!hasRace(h, last)) return none(noPastRace() + ": your judgement");
    const std::string label = raceLabel(h, last) + ": ";
    const std::vector<int> fields = {past(field::kPastPosition[3], last),
                                     past(field::kPastMargin[3], last)};
    const std::string_view text = at(h, past(field::kPastMargin[3], last));
    const std::optional<long long> margin = fixedPoint(text, 3);
    if (!margin || *margin < 0)
        return none(label + "finish margin " + quoted(text) + " unreadable", last, fields);
    // Strictly more: a win by exactly 3 lengths, 3000, is "n".
    return yes(*margin > 3000, label + named(h, last, 3), last, fields);
}

Ruling aheadAtFirstCallRule(const HorseRecord& h, int last) {
    if (!hasRace(h, last)) return none(noPastRace() + ": your judgement");
    const std::string label = raceLabel(h, last) + ": ";
    const std::vector<int> fields = {past(field::kPastPosition[0], last),
                                     past(field::kPastMargin[0], last)};
    const CallRead first = readCall(h, last, 0);
    if (!first.position) return none(label + first.why, last, fields);
    // A horse that did not lead is answered at once, so its margin field may be empty or
    // unreadable without harm.
    if (*first.position != 1) return yes(false, label + named(h, last, 0), last, fields);
    const std::string_view text = at(h, past(field::kPastMargin[0], last));
    const std::optional<long long> margin = fixedPoint(text, 3);
    if (!margin || *margin < 0)
        return none(label + "led at the 1st call by " + quoted(text) + ": unreadable", last,
                    fields);
    // A lead of exactly one length is "n".
    return yes(*margin > 1000, label + named(h, last, 0), last, fields);
}

// Looks for the best gain between any earlier and any later call, not only neighbouring ones. A
// gain is the places made up, at one length a place, plus the lengths made up. From 5th by 6 to
// 2nd by 1.5 is 3000 + 4500 = 7500, enough for a gain of 5.
Ruling gainRule(const HorseRecord& h, int last, int gain) {
    if (!hasRace(h, last)) return none(noPastRace() + ": your judgement");
    const std::string label = raceLabel(h, last) + ": ";
    const std::vector<int> fields = callFields(last, {0, 1, 2, 3});
    const Calls calls = readCalls(h, last);
    if (!calls.why.empty()) return none(label + calls.why, last, fields);
    // Stands for no pair of calls that counted. It keeps the answer at "n" and the gain out of the
    // note.
    long long best = -1'000'000;
    for (int i = 0; i < 4; ++i) {
        for (int j = i + 1; j < 4; ++j) {
            // A gain counts only if the horse is then less than 6 lengths behind; exactly 6 is too
            // far.
            if (behind(calls, j) >= 6000) continue;
            const long long made = (position(calls, i) - position(calls, j)) * 1000 +
                                   behind(calls, i) - behind(calls, j);
            best = std::max(best, made);
        }
    }
    const bool found = best >= gain * 1000LL;
    std::string note = label + runningLine(h, last, calls);
    if (best > -1'000'000)
        note += "; gain " + std::string(best < 0 ? "-" : "") + lengthsText(std::llabs(best));
    return yes(found, note, last, fields);
}

namespace {

// A rule on the lengths behind at the four calls.
template <class Test>
Ruling callsRule(const HorseRecord& h, int last, Test test) {
    if (!hasRace(h, last)) return none(noPastRace() + ": your judgement");
    const std::string label = raceLabel(h, last) + ": ";
    const std::vector<int> fields = callFields(last, {0, 1, 2, 3}, false);
    const Calls calls = readCalls(h, last);
    for (const CallRead& call : calls.calls)
        if (!call.behind) return none(label + call.why, last, fields);
    std::array<long long, 4> lengths{};
    for (std::size_t c = 0; c < 4; ++c) lengths[c] = *calls.calls[c].behind;
    return yes(test(lengths), label + runningLine(h, last, calls), last, fields);
}

}  // namespace

Ruling closeAtTwoCallsRule(const HorseRecord& h, int last) {
    return callsRule(h, last, [](const std::array<long long, 4>& l) {
        // The two calls need not follow each other, and exactly 3 lengths is not close enough.
        return std::count_if(l.begin(), l.end(), [](long long x) { return x < 3000; }) >= 2;
    });
}

Ruling inContentionRule(const HorseRecord& h, int last) {
    // Here both limits are inclusive. Lengths of 3, 4.5, 6 and 4 pass, since none is over 6 and
    // the changes are 1.5, 1.5 and 2; going from 3 to 5.5 fails on the change of 2.5.
    return callsRule(h, last, [](const std::array<long long, 4>& l) {
        for (std::size_t c = 0; c < 4; ++c) {
            if (l[c] > 6000) return false;
            if (c > 0 && std::llabs(l[c] - l[c - 1]) > 2000) return false;
        }
        return true;
    });
}

Ruling closeAtAnyPointRule(const HorseRecord& h, int last) {
    return callsRule(h, last, [](const std::array<long long, 4>& l) {
        return std::any_of(l.begin(), l.end(), [](long long x) { return x < 3000; });
    });
}

// Judged on claiming prices alone. A race without one on either side leaves the class to the user,
// and the same test keeps zero out of the division below. The note always names the race compared,
// since the second pass may hand in one other than PP1.
Ruling classDropRule(const HorseRecord& h, int last, ClassDrop drop) {
    if (!hasRace(h, last))
        return none("your judgement: today " + todayClass(h) + ", " + noPastRace());
    const std::string both =
        "today " + todayClass(h) + ", " + lastName(last) + " " + pastClass(h, last);
    const std::vector<int> fields = {past(field::kPastType, last),
                                     past(field::kPastClaimingPrice, last)};
    const std::optional<long long> today = wholeNumber(at(h, field::kClaimingPrice));
    const std::optional<long long> before =
        wholeNumber(at(h, past(field::kPastClaimingPrice, last)));
    if (!today || !before || *today <= 0 || *before <= 0)
        return none("your judgement: " + both, last, fields);
    // drop = (before - today) / before, compared in whole numbers.
    const long long fall = *before - *today;
    bool answer = false;
    switch (drop) {
    // Multiplying by 5 keeps the limits of 20% and 40% exact. From 10000 to 8000 the fall is 2000
    // and 5 times that equals 10000, so it is moderate; from 10000 to 6000 it is 20000, which is
    // large and no longer moderate.
    case ClassDrop::Moderate: answer = 5 * fall >= *before && 5 * fall < 2 * *before; break;
    case ClassDrop::Any: answer = fall > 0; break;
    case ClassDrop::Large: answer = 5 * fall >= 2 * *before; break;
    }
    // Rounds toward zero and serves the note only, so a fall of 39.99% reads 39%. A rise in price
    // comes out as a negative drop.
    const long long percent = fall * 100 / *before;
    return yes(answer, both + ": a drop of " + std::to_string(percent) + "%", last, fields);
}

// Gives the race that takes the place of the last one in the second pass. Starts at race 1, since
// PP1 is the race counted back from, and gives up at the first race that is undated or more than
// 28 days older. This relies on the races standing newest first.
std::optional<int> recentDirtRace(const HorseRecord& h) {
    const int count = pastRaceCount(h);
    if (count < 2) return std::nullopt;
    const std::optional<long long> last = raceDay(h, 0);
    if (!last) return std::nullopt;
    for (int race = 1; race < count; ++race) {
        const std::optional<long long> day = raceDay(h, race);
        if (!day || *last - *day > 28) return std::nullopt;
        if (surfaceCode(at(h, past(field::kPastSurface, race))) == 1) return race;
    }
    return std::nullopt;
}

// Walks the races as recentDirtRace does, so a "y" here names the same race that the second pass
// will use; the two must be changed together. The difference is that an unreadable date gets its
// own note here.
Ruling dirtRaceWithin28Rule(const HorseRecord& h) {
    const int count = pastRaceCount(h);
    if (count == 0) return none(noPastRace() + ": your judgement");
    const std::optional<long long> last = raceDay(h, 0);
    if (!last) return none(raceLabel(h, 0) + ": its date is no date", 0);
    for (int race = 1; race < count; ++race) {
        const std::optional<long long> day = raceDay(h, race);
        if (!day) return none(raceLabel(h, race) + ": its date is no date", race);
        const long long days = *last - *day;
        // Exactly 28 days still counts. Leaving the loop leads to the "n" below, as does running
        // out of races.
        if (days > 28) break;
        if (surfaceCode(at(h, past(field::kPastSurface, race))) == 1)
            return yes(true,
                       raceLabel(h, race) + ": dirt, " + std::to_string(days) + " days before PP1",
                       race, {past(field::kPastDate, race), past(field::kPastSurface, race)});
    }
    return yes(false, "no dirt race in the 28 days before " + raceLabel(h, 0), 0);
}

Ruling secondLastWithin28Rule(const HorseRecord& h) {
    const int count = pastRaceCount(h);
    if (count == 0) return none(noPastRace() + ": your judgement");
    // A single past race is a definite "n", not a gap in the file, because there is no earlier
    // race that could fall within the 28 days.
    if (count == 1) return yes(false, "no race before " + raceLabel(h, 0), 0);
    const std::optional<long long> last = raceDay(h, 0);
    const std::optional<long long> before = raceDay(h, 1);
    if (!last) return none(raceLabel(h, 0) + ": its date is no date", 0);
    if (!before) return none(raceLabel(h, 1) + ": its date is no date", 1);
    // Whole day numbers are subtracted, so month ends need no special care: from 5 August to 2
    // September is 28 days and still "y".
    return yes(*last - *before <= 28,
               raceLabel(h, 1) + " to " + raceLabel(h, 0).substr(0, 3) + ": " +
                   std::to_string(*last - *before) + " days",
               1, {past(field::kPastDate, 0), past(field::kPastDate, 1)});
}

namespace {

// The last two races' calls for the Declining and Improving rules, or why not.
struct TwoRaces {
    Calls last, before;
    std::string why;
};

// Checks only the calls the rule wants, so decliningRule works without the 2nd call or the
// stretch. When why is empty, the lengths of those calls are set in both races and may be read
// with behind.
TwoRaces twoRaces(const HorseRecord& h, std::initializer_list<int> wanted) {
    TwoRaces two;
    if (pastRaceCount(h) < 2) {
        two.why = pastRaceCount(h) == 0 ? noPastRace() : "no race before the last";
        return two;
    }
    two.last = readCalls(h, 0);
    two.before = readCalls(h, 1);
    for (const int c : wanted) {
        for (int race = 0; race < 2; ++race) {
            const CallRead& call =
                (race == 0 ? two.last : two.before).calls[static_cast<std::size_t>(c)];
            if (!call.behind && two.why.empty())
                two.why = "PP" + std::to_string(race + 1) + " " + call.why;
        }
    }
    return two;
}

std::string lengthsOf(const Calls& calls, std::initializer_list<int> wanted) {
    std::string text;
    for (const int c : wanted) {
        if (!text.empty()) text += " ";
        text += lengthsText(behind(calls, c));
    }
    return text;
}

}  // namespace

// Worse means no closer at the 1st call and more than 1 length farther back at the finish. With
// PP2 at 4 and 6.5, a PP1 of 4 and 8 is "y", while 4 and 7.5 is "n". The change of class does not
// enter into the answer; the note leaves it to the user as a question.
Ruling decliningRule(const HorseRecord& h) {
    const TwoRaces two = twoRaces(h, {0, 3});
    std::vector<int> fields = callFields(0, {0, 3}, false);
    const std::vector<int> more = callFields(1, {0, 3}, false);
    fields.insert(fields.end(), more.begin(), more.end());
    if (!two.why.empty()) return none(two.why + ": your judgement", 0, fields);
    const bool worse = behind(two.last, 0) >= behind(two.before, 0) &&
                       behind(two.last, 3) > behind(two.before, 3) + 1000;
    return yes(worse,
               "1st call, finish: PP1 " + lengthsOf(two.last, {0, 3}) + ", PP2 " +
                   lengthsOf(two.before, {0, 3}) + "; up in class? " +
                   raceClass(at(h, past(field::kPastType, 1)),
                             at(h, past(field::kPastClaimingPrice, 1))) +
                   " to " + raceClass(at(h, field::kPastType), at(h, field::kPastClaimingPrice)),
               0, fields);
}

Ruling improvingRule(const HorseRecord& h) {
    const TwoRaces two = twoRaces(h, {0, 1, 2, 3});
    std::vector<int> fields = callFields(0, {0, 1, 2, 3}, false);
    const std::vector<int> more = callFields(1, {0, 1, 2, 3}, false);
    fields.insert(fields.end(), more.begin(), more.end());
    if (!two.why.empty()) return none(two.why + ": your judgement", 0, fields);
    // At a call the horse must be within 6 lengths in PP1 and more than 1 length closer than in
    // PP2.
    const auto closer = [&](int c) {
        return behind(two.last, c) <= 6000 && behind(two.before, c) - behind(two.last, c) > 1000;
    };
    // Three calls in a row have to be closer, the first three or the last three. With PP2 at 5, 6,
    // 7, 8 and PP1 at 3.5, 4, 5.5, 7.5 the first three are, so the answer is "y" even though the
    // finish is beyond 6 lengths.
    const bool better =
        (closer(0) && closer(1) && closer(2)) || (closer(1) && closer(2) && closer(3));
    return yes(better,
               "calls: PP1 " + lengthsOf(two.last, {0, 1, 2, 3}) + ", PP2 " +
                   lengthsOf(two.before, {0, 1, 2, 3}) + "; down in class? " +
                   raceClass(at(h, past(field::kPastType, 1)),
                             at(h, past(field::kPastClaimingPrice, 1))) +
                   " to " + raceClass(at(h, field::kPastType), at(h, field::kPastClaimingPrice)),
               0, fields);
}

// The rated races --------------------------------------------------------------

namespace {

std::optional<int> codeOf(const HorseRecord& h, int race) {
    const std::optional<long long> yards = wholeNumber(at(h, past(field::kPastDistance, race)));
    if (!yards) return std::nullopt;
    return distanceCode(*yards);
}

// Codes 1 and 12 are left out to match the proposer, which treats them as refused. A race beyond
// the end of rated counts as not yet rated, so a short vector is no error.
bool ratable(const HorseRecord& h, int race, const std::vector<bool>& rated) {
    const std::optional<int> code = codeOf(h, race);
    return code && *code >= 2 && *code <= 11 &&
           !(static_cast<std::size_t>(race) < rated.size() &&
             rated[static_cast<std::size_t>(race)]);
}

// The answer is the time turned into fifths; the note shows the file's hundredths beside it so
// that the rounding can be seen.
Ruling timeRule(const HorseRecord& h, int race, int number, std::string what) {
    const std::string label = raceLabel(h, race) + ": ";
    const std::string_view text = at(h, number);
    if (text.empty()) return none(label + "no " + what + " in the file", race, {number});
    const std::optional<long long> time = raceHundredths(text);
    if (!time) return none(label + what + " " + quoted(text) + " is no time", race, {number});
    return answer(toFifths(*time),
                  label + what + " " + hundredthsText(*time) + " = " + toFifths(*time) +
                      " (nearest fifth)",
                  race, {number});
}

Ruling lengthsRule(const HorseRecord& h, int race, int call) {
    const std::string label = raceLabel(h, race) + ": ";
    const CallRead read = readCall(h, race, call);
    const std::vector<int> fields = callFields(race, {call});
    // Only the lengths are needed. If the position alone is missing there is still an answer, with
    // "?" in the note.
    if (!read.behind) return none(label + read.why, race, fields);
    return answer(lengthsText(*read.behind), label + named(h, race, call), race, fields);
}

}  // namespace

// Proposals keep to the three newest races, so a race passed over for its code is not made up for
// by an older one.
std::optional<int> nextRatedRace(const HorseRecord& h, const std::vector<bool>& rated) {
    const int newest = std::min(3, pastRaceCount(h));
    for (int race = 0; race < newest; ++race)
        if (ratable(h, race, rated)) return race;
    return std::nullopt;
}

// Searches all the past races, unlike nextRatedRace, because the user may choose to rate an older
// one. The newest unrated race of the code wins; a race without a code matches nothing.
std::optional<int> ratedRaceOfCode(const HorseRecord& h, const std::vector<bool>& rated, int code) {
    const int count = pastRaceCount(h);
    for (int race = 0; race < count; ++race)
        if (codeOf(h, race) == code && ratable(h, race, rated)) return race;
    return std::nullopt;
}

Ruling ratedDistanceRule(const HorseRecord& h, std::optional<int> race) {
    if (!race) {
        if (pastRaceCount(h) == 0) return none(noPastRace() + ": your judgement");
        return none("no race of the three newest left to rate with a code from 2 to 11");
    }
    // The race comes from nextRatedRace, which returns only races with a code, so the dereference
    // below holds. A caller passing any other race would have to check this first.
    const std::optional<int> code = codeOf(h, *race);
    return answer(std::to_string(*code),
                  raceLabel(h, *race) + " (code " + std::to_string(*code) + ")", *race,
                  {past(field::kPastDistance, *race)});
}

Ruling firstTimeRule(const HorseRecord& h, int race) {
    // Index 2 of the fractions is the 4f time, the order kFractionNames of the side table also
    // follows.
    return timeRule(h, race, past(field::kPastFraction[2], race), "leader at 4f");
}

Ruling secondTimeRule(const HorseRecord& h, int race, int code) {
    // The second time is taken at the end for codes 2 to 6, at 6f for 7 to 10 and at 8f for 11.
    // secondLengthsRule splits the codes between finish and 2nd call to go with this, so a change
    // to one needs the other.
    if (code >= 2 && code <= 6)
        return timeRule(h, race, past(field::kPastFinalTime, race), "final time");
    if (code >= 7 && code <= 10)
        return timeRule(h, race, past(field::kPastFraction[4], race), "leader at 6f");
    if (code == 11) return timeRule(h, race, past(field::kPastFraction[6], race), "leader at 8f");
    return none("no second time for code " + std::to_string(code), race);
}

Ruling lengthsAt4Rule(const HorseRecord& h, int race, int code) {
    // The call that lies at 4f depends on the distance: the 2nd call for codes 4 to 6 and the 1st
    // call for 7 to 11.
    if (code >= 4 && code <= 6) return lengthsRule(h, race, 1);
    if (code >= 7 && code <= 11) return lengthsRule(h, race, 0);
    if (code == 2 || code == 3)
        return none("a 5 and 5\xAB furlong race has no call at 4f: your judgement", race);
    return none("no call at 4f for code " + std::to_string(code), race);
}

// Reads the finish where secondTimeRule reads the final time, and the 2nd call where it reads the
// leader's fraction.
Ruling secondLengthsRule(const HorseRecord& h, int race, int code) {
    if (code >= 2 && code <= 6) return lengthsRule(h, race, 3);
    if (code >= 7 && code <= 11) return lengthsRule(h, race, 1);
    return none("no second call for code " + std::to_string(code), race);
}

// An "n" speaks for the three newest races only; older ones may still be rated if the user says
// so.
Ruling anotherRatedRaceRule(const HorseRecord& h, const std::vector<bool>& rated) {
    const std::optional<int> next = nextRatedRace(h, rated);
    if (next) return yes(true, raceLabel(h, *next) + " is not yet rated", *next);
    return yes(false, "the three newest races with a code from 2 to 11 are rated");
}

// Asks whether the horse was close at the 1st call in at least half of its past races. The
// distance is inclusive, so exactly 2 lengths counts for a limit of 2.
Ruling earlySpeedRule(const HorseRecord& h, int within) {
    const int count = pastRaceCount(h);
    if (count == 0) return none(noPastRace() + ": your judgement");
    int close = 0;
    int unread = 0;
    std::vector<int> fields;
    for (int race = 0; race < count; ++race) {
        const CallRead first = readCall(h, race, 0);
        fields.push_back(past(field::kPastBehind[0], race));
        // A race without lengths is not close but stays in the total, so gaps weigh toward "n".
        // The note gives their number so the user can allow for them.
        if (!first.behind)
            ++unread;
        else if (*first.behind <= within * 1000LL)
            ++close;
    }
    std::string note = "within " + std::to_string(within) + " at the 1st call in " +
                       std::to_string(close) + " of " + std::to_string(count) + " past races";
    if (unread > 0) note += " (" + std::to_string(unread) + " without lengths)";
    // Doubling avoids rounding the half: 3 of 5 gives 6 against 5 and is "y", 2 of 5 gives 4 and
    // is "n".
    return yes(2 * close >= count, note, -1, fields);
}

}  // namespace furlo::datafile
