/*
 * Builds past-performance records for the tests, field by field, and writes them out as the
 * comma-separated lines of the file format. horse() gives a sound record to start from, set() and
 * past() change it, and line() turns it into text. record() and ppFileOf() pass that text through
 * checkPpBytes, so the tests work on what the reader makes of a file and not on a structure filled
 * in by hand.
 */
#include "datafile/record_builder.h"

#include <set>
#include <stdexcept>

#include "datafile/rules.h"

namespace furlo::datafile::test {

namespace {

// The layout's text fields, written in double quotes.
const std::set<int>& quotedFields() {
    // Built on the first call and then shared, since line() looks up the set for each of the 1,435
    // fields.
    static const std::set<int> fields = [] {
        std::set<int> f = {field::kTrack,          field::kDate,    field::kSurface, field::kType,
                           field::kClassification, field::kProgram, field::kName};
        // The values of one kind for successive past races lie in neighbouring fields, so past
        // race r is found at the first field's number plus r.
        for (int r = 0; r < kPastRaces; ++r) {
            f.insert(field::kPastDate + r);
            f.insert(field::kPastTrack + r);
            f.insert(field::kPastCondition + r);
            f.insert(field::kPastSurface + r);
            f.insert(field::kPastType + r);
            f.insert(field::kPastPosition[3] + r);  // a finish may be a letter
        }
        for (int w = 0; w < 12; ++w) f.insert(field::kWorkDates + w);
        return f;
    }();
    return fields;
}

}  // namespace

RecordBuilder::RecordBuilder() : fields_(kFieldCount) {}

// Gives the fields that the tests rely on and leaves the rest empty. The race and post numbers get
// a leading blank, so the reader has to cope with padded numbers.
RecordBuilder RecordBuilder::horse(std::string name, int race, int post) {
    RecordBuilder b;
    b.set(field::kTrack, "PEN")
        .set(field::kDate, "20250821")
        .set(field::kRace, " " + std::to_string(race))
        .set(field::kPost, " " + std::to_string(post))
        .set(field::kDistance, "1320")
        .set(field::kSurface, "D")
        .set(field::kType, "C")
        .set(field::kClassification, "Clm 10000")
        .set(field::kPurse, "18000")
        .set(field::kClaimingPrice, "10000")
        .set(field::kProgram, std::to_string(post))
        .set(field::kName, std::move(name))
        .set(field::kTurfStarts, "0")
        .set(field::kTurfWins, "0")
        .set(field::kTurfPlaces, "0");
    return b;
}

RecordBuilder& RecordBuilder::set(int field, std::string value) {
    // Fields are numbered from 1, as in the layout, and stored from 0. Field 1435 is therefore the
    // last one allowed and goes to index 1434.
    if (field < 1 || field > kFieldCount) throw std::out_of_range("no such field");
    fields_[static_cast<std::size_t>(field - 1)] = std::move(value);
    return *this;
}

// Race 0 is the newest. An empty date also empties the track, whatever the spec holds for it.
RecordBuilder& RecordBuilder::past(int race, const PastRaceSpec& s) {
    set(field::kPastDate + race, s.date);
    set(field::kPastTrack + race, s.date.empty() ? "" : s.track);
    set(field::kPastDistance + race, s.distance);
    set(field::kPastSurface + race, s.surface);
    set(field::kPastCondition + race, s.condition);
    set(field::kPastType + race, s.type);
    set(field::kPastClaimingPrice + race, s.claimingPrice);
    set(field::kPastPurse + race, s.purse);
    // at() throws if a spec has fewer than four calls, so a short list stops the test instead of
    // giving a wrong record.
    for (std::size_t c = 0; c < 4; ++c) {
        set(field::kPastPosition[c] + race, s.positions.at(c));
        set(field::kPastBehind[c] + race, s.behind.at(c));
        set(field::kPastMargin[c] + race, s.margins.at(c));
    }
    for (std::size_t f = 0; f < 7; ++f) set(field::kPastFraction[f] + race, s.fractions.at(f));
    set(field::kPastFinalTime + race, s.finalTime);
    return *this;
}

// Writes an empty text field bare, without quotes. Quotes inside a value are not doubled, so a
// caller who wants them has to double them beforehand.
std::string RecordBuilder::line() const {
    std::string text;
    for (int f = 1; f <= kFieldCount; ++f) {
        // A comma goes before each field but the first, which makes 1,434 commas and none at the
        // end of the line.
        if (f > 1) text += ',';
        const std::string& value = fields_[static_cast<std::size_t>(f - 1)];
        if (quotedFields().contains(f) && !value.empty())
            text += "\"" + value + "\"";
        else
            text += value;
    }
    return text;
}

HorseRecord RecordBuilder::record() const {
    const PpRead read = checkPpBytes("test.DRF", line() + "\n");
    // A record that the reader refuses is a mistake in the test, so its refusal is thrown as the
    // message.
    if (!read.file) throw std::runtime_error(read.refusal);
    return horseRecord(*read.file, 0);
}

// The line end follows the last line too.
std::string fileOf(const std::vector<std::string>& lines, const std::string& end) {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    return text;
}

PpFile ppFileOf(const std::vector<RecordBuilder>& records) {
    std::vector<std::string> lines;
    for (const RecordBuilder& r : records) lines.push_back(r.line());
    PpRead read = checkPpBytes("test.DRF", fileOf(lines));
    if (!read.file) throw std::runtime_error(read.refusal);
    // Moved out, because read is a local that ends here and the file need not be copied.
    return std::move(*read.file);
}

}  // namespace furlo::datafile::test
