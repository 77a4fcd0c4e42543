/*
 * Builds the list of kept cards and lays it out as text. A folder scan supplies paths, states and
 * the card to resume; each card without a problem is then played with no screen to learn its
 * track, date, races and horses. The plays are shared among threads, each writing only to its own
 * card's entries, and the cards that vanished meanwhile are dropped once all threads are done.
 * newestKeptCard needs only the scan and plays nothing.
 */
#include "cards/kept_cards.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "console/cp437.h"
#include "console/utf8.h"
#include "journal/answers_file.h"
#include "journal/journal_name.h"
#include "program/playback.h"

namespace furlo {

namespace {

std::string stateName(CardState state) {
    switch (state) {
    case CardState::Finished: return "finished";
    case CardState::Unfinished: return "unfinished";
    case CardState::InUse: return "in use";
    case CardState::Unreadable: return "unreadable";
    case CardState::NotYours: return "not yours";
    }
    return {};
}

std::string racesText(const std::vector<std::int16_t>& races) {
    // A dash stands for no completed race, so the column is not left blank; races 1, 2 and 5 read
    // "1 2 5".
    if (races.empty()) return "-";
    std::string text;
    for (const std::int16_t race : races) text += (text.empty() ? "" : " ") + std::to_string(race);
    return text;
}

// What playing the card with no screen shows of it; false when the card is
// gone, removed since the folder was read.
bool readCard(KeptCard& card) {
    const KeptFile file = readKeptCard(card.path);
    if (file.gone) return false;
    if (!file.answers.error.empty()) {
        // A file that is there but cannot be read returns true, so it stays in the list with its
        // reason.
        card.problem = file.answers.error;
        return true;
    }
    card.answers = file.answers.lines.size();
    const Playback played = playWithNoScreen(file.answers, card.path.string());
    if (played.end.status == kExitUsage) {
        constexpr std::string_view kOurs = "furlomatic: ";
        const std::string& reason = played.end.reason;
        // rfind from position 0 can match only at the start, so the program's own prefix is cut
        // off and any other reason stays whole.
        card.problem = reason.substr(reason.rfind(kOurs, 0) == 0 ? kOurs.size() : 0);
        return true;
    }
    card.track = cp437ToUtf8(played.track);
    card.date = cp437ToUtf8(played.date);
    // Only completed races count; a race still being entered adds neither its number nor its
    // horses.
    for (const RaceCard& race : played.completedRaces) {
        card.races.push_back(race.raceNumber);
        card.horses += static_cast<int>(race.horses().size());
    }
    return true;
}

std::string padded(const std::string& text, std::size_t width) {
    // Width is counted in characters, not bytes, because track and date are UTF-8. Text wider than
    // the column is kept whole.
    const std::size_t used = countCharacters(text);
    return text + std::string(width > used ? width - used : 0, ' ');
}

std::string flushRight(const std::string& text, std::size_t width) {
    // The min keeps the unsigned subtraction from wrapping when the text is wider than the column.
    return std::string(width - std::min(width, text.size()), ' ') + text;
}

}  // namespace

std::string startedAt(const std::string& name) {
    const std::optional<JournalName> named = parseJournalName(name);
    const std::optional<std::chrono::sys_seconds> start = named ? startOf(*named) : std::nullopt;
    // Every failure on the way, a name that does not parse, one that gives no start, or a failed
    // local time conversion, ends in an empty string.
    if (!start) return {};
    const std::time_t when = std::chrono::system_clock::to_time_t(*start);
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

KeptCards keptCards(const std::filesystem::path& folder) {
    return keptCards(scanCardFolder(folder));
}

KeptCards keptCards(const CardFolder& scan) {
    KeptCards kept;
    kept.refusal = scan.refusal;
    for (std::size_t i = 0; i < scan.cards.size(); ++i) {
        const FolderCard& found = scan.cards[i];
        KeptCard card;
        card.path = found.path;
        card.started = startedAt(found.path.filename().string());
        card.state = found.state;
        card.problem = found.problem;
        card.yours = found.state != CardState::NotYours;
        // The index is the card's place in the scan, so this is settled before the removal below
        // shifts any card.
        card.resumeTakesIt = scan.resumeTakes == i;
        kept.cards.push_back(std::move(card));
    }
    std::vector<KeptCard>& cards = kept.cards;
    std::vector<std::size_t> toRead;
    // A card the scan already found a problem with is not played and keeps that problem.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].problem.empty()) toRead.push_back(i);
    // One char per card, not vector<bool>, whose packed bits would make threads writing to
    // neighbouring entries race with each other.
    std::vector<char> gone(cards.size(), 0);
    // Each card is a play of its own, with nothing shared: a folder of many
    // long cards is read on every core.
    const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic increment hands each index to exactly one worker; a worker stops when its
        // index is past the end.
        for (std::size_t i; (i = next++) < toRead.size();) {
            KeptCard& card = cards[toRead[i]];
            try {
                gone[toRead[i]] = readCard(card) ? 0 : 1;
            } catch (const std::exception& failure) {
                // An exception leaving a thread's function would end the whole program, so a
                // failure becomes this card's problem and the worker goes on to the next.
                card.problem = failure.what();
            }
        }
    };
    {
        // The jthreads join at the end of this block, so every result is in before `gone` is read.
        // The calling thread works too, hence the count from 1: three cards to read and eight
        // workers start two threads.
        std::vector<std::jthread> threads;
        for (unsigned w = 1; w < std::min<std::size_t>(workers, toRead.size()); ++w)
            threads.emplace_back(work);
        work();
    }
    // A card removed while the list was read is no longer kept.
    std::size_t left = 0;
    // Closes the gaps in place and keeps the order: with the middle one of three cards gone, card
    // 2 moves to index 1 and `left` ends at 2. The comparison with i avoids moving a card onto
    // itself.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (gone[i] == 0 && left++ != i) cards[left - 1] = std::move(cards[i]);
    cards.resize(left);
    return kept;
}

std::optional<std::filesystem::path> newestKeptCard(const std::filesystem::path& folder,
                                                    std::string& refusal) {
    const CardFolder scan = scanCardFolder(folder, {.readResumeCard = false});
    refusal = scan.refusal;
    if (const FolderCard* card = scan.newestOwn()) return card->path;
    return std::nullopt;
}

std::string cardListing(const std::vector<KeptCard>& cards, std::string_view resume) {
    // The starting widths are the lengths of the headings TRACK, DATE and RACES, so a column is
    // never narrower than its heading.
    std::size_t trackWidth = 5, dateWidth = 4, racesWidth = 5;
    for (const KeptCard& card : cards) {
        // An unreadable card prints blanks in these columns, so it has no say in their width.
        if (!card.problem.empty()) continue;
        trackWidth = std::max(trackWidth, countCharacters(card.track));
        dateWidth = std::max(dateWidth, countCharacters(card.date));
        racesWidth = std::max(racesWidth, racesText(card.races).size());
    }
    struct Row {
        std::string mark, started, state, track, date, races, horses, answers, file;
    };
    const auto line = [&](const Row& row) {
        // The fixed widths fit their longest content: 16 for "2026-12-24 18:11", 10 for
        // "unfinished", 6 and 7 for the headings HORSES and ANSWERS.
        std::string text = row.mark + padded(row.started, 16) + "  " + padded(row.state, 10) +
                           "  " + padded(row.track, trackWidth) + "  " +
                           padded(row.date, dateWidth) + "  " + padded(row.races, racesWidth) +
                           "  " + flushRight(row.horses, 6) + "  " + flushRight(row.answers, 7) +
                           "  " + row.file;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + '\n';
    };
    std::string out =
        line({"  ", "STARTED", "STATE", "TRACK", "DATE", "RACES", "HORSES", "ANSWERS", "FILE"});
    const KeptCard* taken = nullptr;
    for (const KeptCard& card : cards) {
        const std::string mark = card.resumeTakesIt ? "* " : "  ";
        if (card.resumeTakesIt) taken = &card;
        if (!card.problem.empty()) {
            out += line({mark, card.started, stateName(card.state), "", "", "", "", "",
                         card.path.string()});
            out += "    cannot be read: " + card.problem + '\n';
            continue;
        }
        out += line({mark, card.started, stateName(card.state), card.track, card.date,
                     racesText(card.races), std::to_string(card.horses),
                     std::to_string(card.answers), card.path.string()});
    }
    if (taken != nullptr)
        out += "* " + std::string(resume) +
               (taken->problem.empty() ? " takes this card up\n"
                                       : " stops at this card: it cannot be read\n");
    return out;
}

}  // namespace furlo
