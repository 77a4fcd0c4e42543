// What a kept card produced, taken out of it: the results of a long card as
// against playing it with no screen, and the list of a folder of such cards.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct KeptCardTimes {
    std::size_t answers = 0;
    double answersMs = 0;  // furlomatic --answers FILE > /dev/null, median
    double resultsMs = 0;  // furlomatic --results FILE > /dev/null, median
    int cards = 0;
    double listMs = 0;  // furlomatic --list of `cards` copies, median
    // --results --xlsx -o FILE of the card, median, and of `cards` copies of it, against their CSV;
    // the peak resident memory of the workbook of a tenth of them and of all of them.
    double workbookMs = 0;
    double csvFileMs = 0;  // --results -o FILE, timed in turn with the workbook: like for like
    double manyCsvMs = 0, manyWorkbookMs = 0;
    long manyCsvKb = 0, tenthWorkbookKb = 0, manyWorkbookKb = 0;
    long workbookBytes = 0, csvBytes = 0;  // of the one card
};

// The card's answers kept as the program keeps them (each line naming its
// question), then timed.
KeptCardTimes keptCardTimes(const std::string& program, const std::vector<std::string>& answers,
                            int cards);

// The workbook of `cards` copies of the kept card by each program, `times` times in turn, so
// that what else the machine does falls on all alike: the medians, and the peaks of memory.
struct WorkbookRun {
    double ms = 0;
    long peakKb = 0;
};
std::vector<WorkbookRun> compareWorkbooks(const std::vector<std::string>& programs,
                                          const std::vector<std::string>& answers, int cards,
                                          int times);

}  // namespace bench
