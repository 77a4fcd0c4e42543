// Fuzz target: the past-performance file, which the user buys and anyone may
// have damaged. Each line of the input is made up to 1,435 fields by commas at
// its end, so that most inputs reach the records. A file the check takes must
// split into 1,435 fields a record; a file it refuses is refused in one line
// naming it; and the proposer, playing a whole card over what it took, must
// keep every note within 80 columns and every proposal on one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "datafile/pp_file.h"
#include "datafile/pp_proposer.h"

namespace {

using namespace furlo::datafile;

// Ends the run by aborting, which libFuzzer reports as a crash and for which it keeps the input.
// The length goes in as the precision because a string_view need not end in a NUL.
[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "datafile: %s: %.*s\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// Gives each line just enough commas to reach kFieldCount fields: n fields need n - 1 commas, so
// the line "a,b", which has one, gets 1,433 more to make 1,434. Every comma counts, whatever
// stands around it. A line that already has enough or too many is left as it is, so records with
// too many fields still get through to the check.
std::string padded(std::string_view input) {
    std::string bytes;
    std::size_t start = 0;
    // The test is <= so that the empty piece after the last LF counts as a line too: empty input
    // gives one record of bare commas, and "a\n" gives two records. When no LF is left, end is the
    // input's size and start then passes it, which ends the loop.
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        bytes += line;
        std::size_t commas = 0;
        for (const char c : line) commas += c == ',' ? 1 : 0;
        // Written as c + 1 < kFieldCount, so a line with too many commas adds none; a count got by
        // subtracting unsigned numbers would wrap round to a huge one. In a line cut at CR LF the
        // CR stays where it was, ahead of the added commas, and so becomes part of a field.
        for (std::size_t c = commas; c + 1 < static_cast<std::size_t>(kFieldCount); ++c)
            bytes += ',';
        bytes += '\n';
        start = end + 1;
    }
    return bytes;
}

// Every question the proposer tells apart, with answers that move it.
const std::vector<std::pair<std::string, std::string>> kScript = {
    {"Track where today's race is being run?", ""},
    {"Today's date?", ""},
    {"Race number being handicapped?", "1"},
    {"Length of the race being Handicapped?", "4"},
    {"Name of Horse?", "*"},  // the proposed name
    {"Has this horse raced within the past 28 days (y/n)?", "y"},
    {"Is X a stakes horse or a high-priced allowance horse (y/n)?", "y"},
    {"Has this horse had four recent workouts, reasonably evenly spaced, with at least one that "
     "was fairly fast (12 seconds per furlong or less) among them (y/n)?",
     "n"},
    {"Is the surface for today's race (1) dirt or (2) turf?", "1"},
    {"Was the surface for this horse's last race (1) dirt or (2) turf?", "2"},
    {"Has this horse ever run on the turf before (y/n)?", "y"},
    {"Did this horse show good form (20% wins, or 33% wins + places) in those previous turf "
     "races (y/n)?",
     "y"},
    {"Did X win its last race (y/n)?", "n"},
    {"Was the win by more than 3 lengths (y/n)?", "y"},
    {"Was X ahead by more than 1 length at the first call (y/n)?", "n"},
    {"Did X, in its last race, make a gain of 5 (horses", "n"},
    {"Did X finish second in its last race (y/n)?", "n"},
    {"Was X less than 3 lengths behind the leader at any two calls of its last race (y/n)?", "n"},
    {"while never gaining or losing more than 2 lengths between any two successive calls (y/n)?",
     "n"},
    {"Was X less than 3 lengths behind the leader at any point in its last race (y/n)?", "y"},
    {"Is X dropping in class by at least 20% but less than 40% from its last race (y/n)?", "n"},
    {"Did X, in its last race, make a gain of 3 (horses", "n"},
    {"Is X dropping in class from its last race (y/n)?", "n"},
    {"Did X have a race on dirt within 28 days prior to its last turf race (y/n)?", "y"},
    {"Did X win its last race (y/n)?", "n"},
    {"Is X dropping in class from its last race by 40% or more (y/n)?", "n"},
    {"Was X's second-to-last race within 28 days of its last race (y/n)?", "y"},
    {"Specifically, was this horse as far or farther behind the leader", "n"},
    {"Specifically, did it run more than 1 length closer to the leader", "y"},
    {"Length of race for which Ability Speed is being computed?", "*"},
    {"Time after 4 furlongs (in seconds and fifths)?", "46.0"},
    {"Time after 6 furlongs (in seconds and fifths)?", "70.0"},
    {"Lengths behind leader after 4 furlongs?", "1"},
    {"Lengths behind leader after 6 furlongs?", "1"},
    {"Do you want to rate another race for this horse (y/n)?", "y"},
    {"Length of race for which Ability Speed is being computed?", "2"},
    {"Time at end of race (in seconds and fifths)?", "58.0"},
    {"Lengths behind leader after 4 furlongs?", "1"},
    {"Lengths behind leader at end of race?", "1"},
    {"Has X been within 2 lengths of the lead at the first call", "n"},
    {"Has X been within 5 lengths of the lead at the first call", "n"},
    {"Do you want to rate another horse in today's race (y/n)?", "y"},
    {"Name of Horse?", "*"},
    {"Do you want to handicap another race on today's card (y/n)?", "y"},
    {"Race number being handicapped?", "*"},
};

// Takes the proposer through kScript in order: propose, then the side table, then the answer for
// the same question. The order of the script matters, since questions such as "Name of Horse?"
// come more than once and what was answered before may bear on the next proposal. The side table's
// result is dropped; the call is there so that its code runs in each state.
void play(PpProposer& proposer) {
    for (const auto& [question, entered] : kScript) {
        const furlo::Proposal proposal = proposer.propose(question);
        if (proposal.note.size() > 80) fail("a note wider than 80 columns", proposal.note);
        if (proposal.answer && proposal.answer->find('\n') != std::string::npos)
            fail("a proposal of two lines", *proposal.answer);
        (void)proposer.sideTable();
        // A "*" in the script accepts what was proposed, so values from the damaged file flow back
        // in as answers; with no proposal the answer is empty. Other entries go in as they stand,
        // whatever was proposed.
        proposer.answered(question, entered == "*" ? proposal.answer.value_or("") : entered);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The raw bytes try the check itself, the padded ones mostly what comes after it. Both run for
    // every input, and each gets its own read and its own proposer.
    for (const std::string& bytes : {std::string(input), padded(input)}) {
        const PpRead read = checkPpBytes("PEN0821.DRF", bytes);
        if (!read.file) {
            // rfind with position 0 can match only at the very start, so this asks that the
            // refusal begin with the program's name and the file name passed in above.
            if (read.refusal.rfind("furlomatic: PEN0821.DRF", 0) != 0 ||
                read.refusal.find('\n') != std::string::npos)
                fail("a refusal not of one line naming the file", read.refusal);
            // Goes on to the padded form, which may be taken even though the raw one was refused.
            continue;
        }
        // Splits every record here, before the proposer sees any, so a wrong field count is
        // reported as such and not as some later failure in play.
        for (std::size_t r = 0; r < read.file->records.size(); ++r)
            if (horseRecord(*read.file, r).fields.size() != static_cast<std::size_t>(kFieldCount))
                fail("a record taken that does not split into 1,435 fields", "");
        PpProposer proposer(*read.file);
        play(proposer);
        // The second pass uses the same object, so anything that restart leaves behind from the
        // first pass must still keep to the limits on notes and proposals.
        proposer.restart();
        play(proposer);
    }
    return 0;
}
