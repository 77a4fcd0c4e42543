// The kept cards of the state folder, found without writing or locking
// anything: what each one is, for a list a user picks from. Which files are
// cards, their state and the one a bare --resume takes up are the card
// folder's (journal/card_folder.h); what each holds is found here, by
// playing it with no screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/card_folder.h"

namespace furlo {

struct KeptCard {
    std::filesystem::path path;
    std::string started;  // local time, to the minute; empty when the name does not say
    CardState state = CardState::Unfinished;
    std::string track, date;          // UTF-8
    std::vector<std::int16_t> races;  // the numbers of the races completed, in order
    int horses = 0;                   // rated in those races
    std::size_t answers = 0;
    std::string problem;         // why it cannot be read; empty when it can
    bool yours = true;           // a regular file of the user's, not a link
    bool resumeTakesIt = false;  // what `furlomatic --resume` alone takes up
};

struct KeptCards {
    // Why the state folder cannot be listed, for stderr after "furlomatic: ".
    std::string refusal;
    std::vector<KeptCard> cards;  // newest first
    bool empty() const { return cards.empty(); }
};

KeptCards keptCards(const std::filesystem::path& folder);
// The cards a scan found, each read: one removed since is left out.
KeptCards keptCards(const CardFolder& scan);
// The newest card of the user's own, found by its name alone: nothing is
// played. None, with `refusal` set when the folder cannot be used.
std::optional<std::filesystem::path> newestKeptCard(const std::filesystem::path& folder,
                                                    std::string& refusal);

// The list as furlomatic --list prints it: a header and a line a card, and
// which card `resume` (the command, as "furlomatic --resume") takes up.
std::string cardListing(const std::vector<KeptCard>& cards, std::string_view resume);

// When a run named `name` started, in local time to the minute ("2026-12-24 18:11").
std::string startedAt(const std::string& name);

}  // namespace furlo
