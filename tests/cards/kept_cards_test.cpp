// The list of kept cards: what each card of the state folder is, read
// without writing or locking anything.
#include "cards/kept_cards.h"

#include <gtest/gtest.h>

#include "cards/card_text.h"
#include "journal/journal.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace furlo {
namespace {

namespace fs = std::filesystem;

using testing::lines;

// One horse rated and the results shown; `more` decides what follows.
std::vector<std::string> oneRace(const std::string& race, std::vector<std::string> more) {
    // These are 18 lines in the order the program asks for them, and the counts expected below
    // rest on that: a card with nothing more has 18 answers, one with four more has 22.
    std::vector<std::string> card = {"",   "saratoga", "aug 1", race,   "4",    "dancer",
                                     "n",  "N",        "4",     "46.0", "70.1", "0",
                                     "10", "n",        "y",     "",     "n",    "n"};
    card.insert(card.end(), more.begin(), more.end());
    return card;
}

class KeptCards : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. A folder left by an earlier run under the same id is cleared first.
        dir = fs::temp_directory_path() / ("furlo-kept-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // its path is returned. Binary mode writes the bytes unchanged.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    fs::path dir;
};

// The order has to come from the start times in the file names, since the files are written in a
// different order. The names also differ in kind: finished, unfinished, held, unreadable, a
// symbolic link and a file that is no card.
TEST_F(KeptCards, EachCardIsListedNewestFirstWithWhatItHolds) {
    const fs::path finished =
        write("card-20261220T100000.000001Z-finished.txt", lines(oneRace("3", {"y", "4", "4"})));
    const fs::path older = write("card-20261221T100000.000001Z.txt", lines(oneRace("5", {"n"})));
    const fs::path free =
        write("card-20261222T093000.000001Z.txt", lines(oneRace("6", {"y", "7", "4", "prancer"})));
    const fs::path held = write("card-20261223T100000.000001Z.txt", lines(oneRace("8", {})));
    const fs::path bad = write("card-20261219T100000.000001Z.txt", "\nsaratoga\n\xff\n");
    // The link has the newest name and points to a good card, yet it must be listed as not yours
    // and be passed over by resume.
    fs::create_symlink(finished, dir / "card-20261225T100000.000001Z.txt");
    write("notes.txt", "not a card\n");
    // Held as a running furlomatic holds its card.
    std::vector<std::string> entries;
    std::string error;
    // The holder must live until the list has been read; the card is reported as in use just as
    // long as this object holds it.
    std::unique_ptr<Journal> holder = Journal::takeUp(held, entries, error);
    ASSERT_NE(holder, nullptr) << error;
    // Taken before the listing, to show afterwards that the free card was not written to.
    const auto before = fs::last_write_time(free);

    const std::vector<KeptCard> cards = keptCards(dir).cards;
    holder.reset();
    // Five cards and the link; notes.txt is left out.
    ASSERT_EQ(cards.size(), 6u);
    EXPECT_EQ(cards[0].path.filename(), "card-20261225T100000.000001Z.txt");
    EXPECT_EQ(cards[0].problem, "not a file of yours: it is not taken up");
    EXPECT_FALSE(cards[0].yours);
    EXPECT_FALSE(cards[0].resumeTakesIt);
    EXPECT_TRUE(cards[1].yours);
    EXPECT_EQ(cards[1].path, held);
    EXPECT_EQ(cards[1].state, CardState::InUse);
    EXPECT_FALSE(cards[1].resumeTakesIt);

    EXPECT_EQ(cards[2].path, free);
    EXPECT_EQ(cards[2].state, CardState::Unfinished);
    // Two newer entries come before it, but one is a link and the other is in use.
    EXPECT_TRUE(cards[2].resumeTakesIt) << "the newest unfinished card no run holds";
    EXPECT_EQ(cards[2].started, "2026-12-22 09:30");
    EXPECT_EQ(cards[2].track, "SARATOGA");
    EXPECT_EQ(cards[2].date, "aug 1");
    // Race 7 was begun with a horse named but not rated, so neither the race nor the horse is
    // counted. Its four lines do count as answers: 18 + 4 = 22.
    EXPECT_EQ(cards[2].races, (std::vector<std::int16_t>{6}));
    EXPECT_EQ(cards[2].horses, 1);
    EXPECT_EQ(cards[2].answers, 22u);

    EXPECT_EQ(cards[3].path, older);
    EXPECT_FALSE(cards[3].resumeTakesIt);
    EXPECT_EQ(cards[4].path, finished);
    EXPECT_EQ(cards[4].state, CardState::Finished);
    EXPECT_EQ(cards[4].races, (std::vector<std::int16_t>{3}));
    EXPECT_EQ(cards[5].path, bad);
    // The message gives the line of the file, and the bad byte stands on the third.
    EXPECT_EQ(cards[5].problem, bad.string() + ":3: byte 0xFF is not UTF-8");

    EXPECT_EQ(fs::last_write_time(free), before) << "listing writes nothing";
    // Taking the card up needs the lock, so success here means the listing did not keep one.
    EXPECT_NE(Journal::takeUp(free, entries, error), nullptr) << "listing locks nothing: " << error;

    const std::string listing = cardListing(cards, "furlomatic --resume");
    EXPECT_EQ(listing.substr(0, listing.find('\n')),
              "  STARTED           STATE       TRACK     DATE   RACES  HORSES  ANSWERS  FILE");
    EXPECT_NE(listing.find("* 2026-12-22 09:30  unfinished  "
                           "SARATOGA  aug 1  6           1       22  " +
                           free.string() + "\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("  2026-12-23 10:00  in use      "
                           "SARATOGA  aug 1  8           1       18  " +
                           held.string() + "\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("    cannot be read: " + bad.string() + ":3: byte 0xFF is not UTF-8\n"),
              std::string::npos)
        << listing;
    EXPECT_TRUE(listing.ends_with("* furlomatic --resume takes this card up\n")) << listing;
}

// Each state has its word in the STATE column, and columns are counted in
// characters: a track of accented letters pads as its letters, not its bytes.
TEST(CardListing, EachStateIsNamedInItsColumnAndColumnsAreCountedInCharacters) {
    // The words are padded to ten characters, the length of "unfinished", so that the columns
    // after them line up.
    const std::pair<CardState, const char*> words[] = {
        {CardState::Finished, "finished  "}, {CardState::Unfinished, "unfinished"},
        {CardState::InUse, "in use    "},    {CardState::Unreadable, "unreadable"},
        {CardState::NotYours, "not yours "},
    };
    for (const auto& [state, word] : words) {
        KeptCard card;
        card.path = "/k/card.txt";
        card.started = "2026-12-22 09:30";
        card.state = state;
        card.track = "S\u00C9VRES";  // 6 characters in 7 bytes
        card.date = "aug 1";
        card.races = {6};
        card.horses = 1;
        card.answers = 22;
        // The longer track sets the width of the column at 7 characters. The 6-character name then
        // gets one blank of padding and the two between columns, three in all; counted in bytes it
        // would get two.
        KeptCard wider = card;
        wider.track = "BELMONT";
        const std::string listing = cardListing({card, wider}, "furlomatic --resume");
        EXPECT_NE(listing.find(std::string("  2026-12-22 09:30  ") + word +
                               "  S\u00C9VRES   aug 1  6           1       22  /k/card.txt\n"),
                  std::string::npos)
            << listing;
        EXPECT_NE(listing.find("  BELMONT  aug 1  6  "), std::string::npos) << listing;
    }
}

// An unreadable newest card is not skipped in favor of the older one that can be read. It carries
// the mark, and the last line of the listing says that resume stops there.
TEST_F(KeptCards, ACardResumeCannotReadIsMarkedAsWhereResumeStops) {
    write("card-20261221T100000.000001Z.txt", lines(oneRace("5", {"n"})));
    const fs::path bad = write("card-20261222T100000.000001Z.txt", "\nsaratoga\n\xff\n");
    const std::vector<KeptCard> cards = keptCards(dir).cards;
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_TRUE(cards[0].resumeTakesIt);
    EXPECT_EQ(cards[0].state, CardState::Unreadable);
    EXPECT_FALSE(cards[1].resumeTakesIt);
    const std::string listing = cardListing(cards, "furlomatic --resume");
    EXPECT_NE(listing.find("* 2026-12-22 10:00  unreadable"), std::string::npos) << listing;
    EXPECT_NE(listing.find("    cannot be read: " + bad.string() + ":3: byte 0xFF is not UTF-8\n"),
              std::string::npos)
        << listing;
    EXPECT_TRUE(listing.ends_with("* furlomatic --resume stops at this card: it cannot be read\n"))
        << listing;
}

TEST_F(KeptCards, ACardRemovedWhileTheListIsReadIsLeftOut) {
    write("card-20261221T100000.000001Z.txt", lines(oneRace("5", {"n"})));
    const fs::path gone = write("card-20261222T100000.000001Z.txt", lines(oneRace("6", {"n"})));
    // Scanning the folder and reading its cards are separate steps, which lets the test remove a
    // file between them.
    const CardFolder scan = scanCardFolder(dir);
    ASSERT_EQ(scan.cards.size(), 2u);
    fs::remove(gone);
    const std::vector<KeptCard> cards = keptCards(scan).cards;
    // The vanished card leaves no entry, not even one with a problem, and the other is read as
    // usual.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].path.filename(), "card-20261221T100000.000001Z.txt");
    EXPECT_EQ(cards[0].problem, "");
    EXPECT_EQ(cards[0].races, (std::vector<std::int16_t>{5}));
}

TEST_F(KeptCards, AFolderOthersMayWriteToIsNotListed) {
    write("card-20261221T100000.000001Z.txt", lines(oneRace("5", {"n"})));
    // Write permission for others is enough to have the whole folder refused, although the card in
    // it is a good one.
    fs::permissions(dir, fs::perms::others_write, fs::perm_options::add);
    // Inside the test the plain name KeptCards means the fixture, so the type needs its namespace.
    const furlo::KeptCards kept = keptCards(dir);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(kept.refusal, dir.string() +
                                ": not used: others than you may write to it (chmod go-w " +
                                dir.string() + " lets it be used)");
    std::string refusal;
    // The search for the newest card applies the same rule: it finds none and gives the same
    // reason.
    EXPECT_EQ(newestKeptCard(dir, refusal), std::nullopt);
    EXPECT_EQ(refusal, kept.refusal);
}

TEST_F(KeptCards, AnEmptyOrMissingFolderHasNone) {
    EXPECT_TRUE(keptCards(dir).empty());
    // A folder that does not exist counts as one without cards.
    EXPECT_TRUE(keptCards(dir / "missing").empty());
}

}  // namespace
}  // namespace furlo
