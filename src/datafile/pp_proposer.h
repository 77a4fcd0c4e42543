// The data file's proposer: follows the dialogue through the questions it is
// asked and the answers given, as a reader of the sheets would, and proposes
// each answer the file holds.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/proposer.h"
#include "datafile/pp_file.h"
#include "datafile/questions.h"
#include "datafile/rules.h"

namespace furlo::datafile {

class PpProposer final : public Proposer {
public:
    explicit PpProposer(PpFile file);

    Proposal propose(std::string_view question) override;
    void answered(std::string_view question, std::string_view answer) override;
    void restart() override;
    std::vector<TableRow> sideTable() const override;

    const PpFile& file() const { return file_; }

private:
    struct Entry {
        long long race = 0;
        std::string name;  // as the file has it, code page 437
        std::size_t record = 0;
    };

    Ruling rule(Asked asked) const;
    // No proposals: the race or the horse typed is not one of the file's.
    std::optional<Ruling> notInTheFile() const;
    Ruling horseRule(Asked asked) const;
    Ruling ratedRule(Asked asked) const;
    std::vector<std::size_t> raceRecords(long long race) const;
    std::optional<long long> nextRace() const;
    void startHorse(std::string_view name);
    std::string typedName() const;

    PpFile file_;
    std::vector<Entry> entries_;  // every record, in the file's order
    std::set<long long> races_;
    std::optional<HorseRecord> first_;

    // The run so far.
    std::set<long long> handicapped_;
    std::optional<long long> race_;  // the race in hand, when it is one of the file's
    std::string raceTyped_;          // the race number as typed
    std::set<std::size_t> entered_;  // records of the race entered
    int horses_ = 0;                 // horses entered in this race
    // The horse in progress.
    std::optional<HorseRecord> horse_;
    std::string horseTyped_;
    bool secondPass_ = false;
    std::vector<bool> rated_;
    std::optional<int> ratedRace_;
    int ratedCode_ = 0;
    bool ratedUnmatched_ = false;
    Ruling current_;
};

}  // namespace furlo::datafile
