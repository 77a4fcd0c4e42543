// The names of the journals in the state folder, made and read by this one
// grammar:
//     card-START[-N][-finished].txt
// START is when the run began, UTC to the microsecond ("20261224T163111.123456Z"),
// so that the names sort in the order the runs began, summer time or not; N
// (2 and up) a card written anew under a name of its own, newer than the one it
// lost; "-finished" that its run reached the farewell.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace furlo {

struct JournalName {
    std::string start;    // START, or what a name found holds in its place
    unsigned number = 1;  // 1 is written as no number
    bool finished = false;
    bool operator==(const JournalName&) const = default;
};

JournalName journalNameAt(std::chrono::system_clock::time_point started);
std::string fileName(const JournalName& name);
// What a file's name says of its journal; nothing for a file that is no
// journal. A card taken up under a name of the user's and marked finished may
// lack the ".txt".
std::optional<JournalName> parseJournalName(std::string_view name);
// When the run began, to the second, if START says so.
std::optional<std::chrono::sys_seconds> startOf(const JournalName& name);

// Any file's name once marked finished: "-finished" before a final ".txt", or
// at the end of any other name.
std::string finishedName(std::string_view name);
bool isMarkedFinished(std::string_view name);

// Newest first: by the start in the name, then a later "-2", "-3"... before
// an earlier one. Names that are no journal's sort by the whole name.
bool newerCardName(std::string_view a, std::string_view b);

}  // namespace furlo
