// A file of answers played with no screen, no printer and no journal: the
// check made before a file is played or a journal taken up, and the source
// of what a kept card produced.
#pragma once

#include <string>
#include <vector>

#include "card/race_card.h"
#include "console/program_end.h"

namespace furlo {

struct ReadAnswers;

struct Playback {
    // Where the file took the dialogue: 0 at the farewell, 3 where the file
    // ends first, 2 when a line answers another question than the one asked.
    ProgramEnd end;
    std::vector<std::string> refusals;  // lines for stderr
    std::vector<RaceCard> completedRaces;
    std::string track, date;  // as the card holds them (code page 437)
};

Playback playWithNoScreen(const ReadAnswers& file, const std::string& fileName);

}  // namespace furlo
