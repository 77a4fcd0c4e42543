#include "cards/kept_cards.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "console/cp437.h"
#include "journal/answers_file.h"
#include "journal/journal.h"
#include "program/playback.h"

namespace furlo {

namespace {

std::string stateName(CardState state) {
    switch (state) {
    case CardState::Finished: return "finished";
    case CardState::Unfinished: return "unfinished";
    case CardState::InUse: return "in use";
    }
    return {};
}

std::string racesText(const std::vector<std::int16_t>& races) {
    if (races.empty()) return "-";
    std::string text;
    for (const std::int16_t race : races) text += (text.empty() ? "" : " ") + std::to_string(race);
    return text;
}

// What playing the card with no screen shows of it.
void readCard(KeptCard& card) {
    const ReadAnswers file = readAnswersFile(card.path.string());
    if (!file.error.empty()) {
        card.problem = file.error;
        return;
    }
    card.answers = file.lines.size();
    const Playback played = playWithNoScreen(file, card.path.string());
    if (played.end.status == kExitUsage) {
        constexpr std::string_view kOurs = "furlomatic: ";
        card.problem = played.end.reason.substr(played.end.reason.rfind(kOurs, 0) == 0 ? kOurs.size() : 0);
        return;
    }
    card.track = cp437ToUtf8(played.track);
    card.date = cp437ToUtf8(played.date);
    for (const RaceCard& race : played.completedRaces) {
        card.races.push_back(race.raceNumber);
        card.horses += race.horseCount;
    }
}

// How many columns a UTF-8 text takes: one a character.
std::size_t columns(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t used = columns(text);
    return text + std::string(width > used ? width - used : 0, ' ');
}

}  // namespace

std::string startedAt(const std::string& name) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(name.c_str(), "card-%4d%2d%2dT%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) != 6) return {};
    std::tm utc{};
    utc.tm_year = y - 1900;
    utc.tm_mon = mo - 1;
    utc.tm_mday = d;
    utc.tm_hour = h;
    utc.tm_min = mi;
    utc.tm_sec = s;
    const std::time_t when = ::timegm(&utc);
    std::tm local{};
    if (when == -1 || ::localtime_r(&when, &local) == nullptr) return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

bool heldByARun(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:02:5678 0 EOF": the device in hex, the inode in decimal.
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%" PRIuMAX, ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<std::uintmax_t>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;  // a waiter
        fields >> mode >> access >> pid >> where;
        if (kind == "FLOCK" && where == device) return true;
    }
    return false;
}

namespace {

// The cards of the folder as their names and files say, newest first, the one
// a bare --resume takes up marked; none of them read yet.
std::vector<KeptCard> findCards(const std::filesystem::path& folder) {
    std::vector<KeptCard> cards;
    std::vector<std::filesystem::path> takeable;  // as the newest-card search sees them
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const bool finished = name.starts_with("card-") && isMarkedFinished(name);
        if (!finished && !isUnfinishedJournalName(name)) continue;
        KeptCard card;
        card.path = entry.path();
        card.started = startedAt(name);
        card.state = finished ? CardState::Finished : CardState::Unfinished;
        struct stat st {};
        if (::lstat(card.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            card.problem = "not a file of yours: it is not taken up";
            card.yours = false;
        } else {
            if (!finished && heldByARun(card.path)) card.state = CardState::InUse;
            // Unfinished, free, with something in it.
            if (card.state == CardState::Unfinished && st.st_size > 0) takeable.push_back(card.path);
        }
        cards.push_back(std::move(card));
    }
    std::sort(cards.begin(), cards.end(),
              [](const KeptCard& a, const KeptCard& b) { return a.path.filename() > b.path.filename(); });
    std::sort(takeable.begin(), takeable.end());
    for (KeptCard& card : cards)
        if (!takeable.empty() && card.path == takeable.back()) card.resumeTakesIt = true;
    return cards;
}

}  // namespace

std::vector<KeptCard> keptCards(const std::filesystem::path& folder) {
    std::vector<KeptCard> cards = findCards(folder);
    std::vector<std::size_t> toRead;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (cards[i].yours) toRead.push_back(i);
    // Each card is a play of its own, with nothing shared: a folder of many
    // long cards is read on every core.
    const unsigned workers = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < toRead.size();) {
            KeptCard& card = cards[toRead[i]];
            try {
                readCard(card);
            } catch (const std::exception& failure) {
                card.problem = failure.what();
            }
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned w = 1; w < std::min<std::size_t>(workers, toRead.size()); ++w)
            threads.emplace_back(work);
        work();
    }
    return cards;
}

std::optional<std::filesystem::path> newestKeptCard(const std::filesystem::path& folder) {
    for (KeptCard& card : findCards(folder))
        if (card.yours) return std::move(card.path);
    return std::nullopt;
}

std::string cardListing(const std::vector<KeptCard>& cards) {
    std::size_t trackWidth = 5, dateWidth = 4, racesWidth = 5;
    for (const KeptCard& card : cards) {
        if (!card.problem.empty()) continue;
        trackWidth = std::max(trackWidth, columns(card.track));
        dateWidth = std::max(dateWidth, columns(card.date));
        racesWidth = std::max(racesWidth, racesText(card.races).size());
    }
    const auto line = [&](const std::string& mark, const std::string& started, const std::string& state,
                          const std::string& track, const std::string& date, const std::string& races,
                          const std::string& horses, const std::string& answers, const std::string& file) {
        std::string text = mark + padded(started, 16) + "  " + padded(state, 10) + "  " +
                           padded(track, trackWidth) + "  " + padded(date, dateWidth) + "  " +
                           padded(races, racesWidth) + "  " + std::string(6 - std::min<std::size_t>(6, horses.size()), ' ') +
                           horses + "  " + std::string(7 - std::min<std::size_t>(7, answers.size()), ' ') +
                           answers + "  " + file;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + '\n';
    };
    std::string out = line("  ", "STARTED", "STATE", "TRACK", "DATE", "RACES", "HORSES", "ANSWERS", "FILE");
    for (const KeptCard& card : cards) {
        const std::string mark = card.resumeTakesIt ? "* " : "  ";
        if (!card.problem.empty()) {
            out += line(mark, card.started, stateName(card.state), "", "", "", "", "", card.path.string());
            out += "    cannot be read: " + card.problem + '\n';
            continue;
        }
        out += line(mark, card.started, stateName(card.state), card.track, card.date,
                    racesText(card.races), std::to_string(card.horses), std::to_string(card.answers),
                    card.path.string());
    }
    if (std::any_of(cards.begin(), cards.end(), [](const KeptCard& c) { return c.resumeTakesIt; }))
        out += "* furlomatic --resume takes this card up\n";
    return out;
}

}  // namespace furlo
