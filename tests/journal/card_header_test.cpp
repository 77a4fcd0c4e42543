// The first line naming a card's data file: written and read back, refused
// when it is not one, and kept by the journal through every change of its file.
#include "journal/card_header.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "journal/answers_file.h"
#include "journal/journal.h"
#include "journal/shell_word.h"

namespace furlo {
namespace {

namespace fs = std::filesystem;

// Two round trips for each path: through the shell word alone in both escape styles, then through
// a whole header line and the journal's own parser.
TEST(CardHeader, EveryPathComesBackFromItsShellWord) {
    const std::string paths[] = {
        "/data/PEN0821.DRF",
        "/data/day one.drf",
        "/it's/here.drf",
        "/a'b'c/'quoted'",
        "/tab\there",
        "/line\nend",
        "/latin-1 \xe9t\xe9.drf",  // bytes that are not UTF-8
        "/caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.drf",
        "/back\\slash/$HOME/`cmd`/\"q\"",
        "/esc\x1b[31m/del\x7f/bell\a",
        "/*?[]{}~!#&;|<>()",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (const ShellEscapes escapes : {ShellEscapes::Hex, ShellEscapes::Named})
            EXPECT_EQ(unquotedShellWord(shellWord(path, escapes)), path);
        // The digest's leading digit is zero, so the line must pad it: written as 123456789abcdef
        // it would have 15 digits, which the reader refuses.
        const PastPerformancesRef ref{path, 612345, 0x0123456789abcdefULL};
        const std::string line = pastPerformancesLine(ref);
        ASSERT_EQ(line.front(), '\t');
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the path holds";
        // As the journal's reader gives it: the question after the tab, its end taken off.
        const ParsedAnswers parsed = parseAnswers(line + "\t\n");
        ASSERT_EQ(parsed.badLine, 0) << parsed.problem;
        EXPECT_EQ(parsed.headerLines, 1);
        EXPECT_EQ(parsed.lines.size(), 1u) << "the header is no answer";
        EXPECT_EQ(readPastPerformances(parsed.header), ref);
    }
}

TEST(CardHeader, WhatIsNotOneWholeWordOrHeaderIsRefused) {
    // Refused here: the empty word, a bare blank, quotes left open, escapes that are unknown or
    // lack their digits, a bare double quote, and a backslash with nothing after it.
    const std::string words[] = {"",       "a b",  "'open",   "$'open",
                                 "$'\\q'", "a\"b", "trail\\", "$'\\x'"};
    for (const std::string& word : words) EXPECT_EQ(unquotedShellWord(word), std::nullopt) << word;

    // Questions as the parser hands them over: no leading tab, no line end.
    const std::string questions[] = {
        "past performances: /a.drf 12",                    // no digest
        "past performances: /a.drf 12 0123456789abcde",    // 15 digits
        "past performances: /a.drf 12 0123456789abcdef0",  // 17 digits
        "past performances: /a.drf 12 0123456789abcdeg",   // not hex
        "past performances: /a.drf x2 0123456789abcdef",   // no size
        "past performances: /a.drf -12 0123456789abcdef",
        "past performances: /a.drf  0123456789abcdef",      // an empty size
        "past performances: a.drf 12 0123456789abcdef",     // not absolute
        "past performances: '/a 12 0123456789abcdef",       // an unclosed quote
        "past performances: /a b.drf 12 0123456789abcdef",  // two words
        "past performances:  12 0123456789abcdef",
        "Past performances: /a.drf 12 0123456789abcdef",
        "/a.drf 12 0123456789abcdef",
    };
    for (const std::string& question : questions)
        EXPECT_EQ(readPastPerformances(question), std::nullopt) << question;
    // A quoted blank belongs to the path, and the digest is read in capitals as well as in small
    // letters.
    EXPECT_EQ(readPastPerformances("past performances: '/a b.drf' 12 0123456789ABCDEF"),
              (PastPerformancesRef{"/a b.drf", 12, 0x0123456789abcdefULL}));
}

TEST(CardHeader, OnlyAnEmptyAnswerOnTheFirstLineIsAHeader) {
    const std::string header = "\tpast performances: /a.drf 12 0123456789abcdef\n";
    // In the first text three lines give one header and two answers, the empty one and belmont.
    // With x before its tab the same header line is an answer, and so it is on line two, so both
    // of those texts give two answers and no header.
    const struct {
        std::string text;
        int headerLines;
        std::size_t answers;
    } cases[] = {
        {header + "\t\nbelmont\n", 1, 2},
        {header, 1, 0},
        {"x" + header + "\t\n", 0, 2},  // an answer: a line as any other
        {"\t\n" + header, 0, 2},        // not the first line
    };
    for (const auto& c : cases) {
        const ParsedAnswers parsed = parseAnswers(c.text);
        EXPECT_EQ(parsed.badLine, 0) << c.text << parsed.problem;
        EXPECT_EQ(parsed.headerLines, c.headerLines) << c.text;
        EXPECT_EQ(parsed.lines.size(), c.answers) << c.text;
    }
    // A file that is refused gives no header with its problem.
    const ParsedAnswers refused = parseAnswers(header + "a\x01\n");
    EXPECT_EQ(refused.badLine, 2);
    EXPECT_EQ(refused.header, "");
    EXPECT_EQ(refused.headerLines, 0);
}

// Gives each test an empty folder, named after the process and the test so that tests run side by
// side do not share one, and a fixed start and header so that the bytes expected are known.
class HeaderedJournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("furlo-header-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process number can come round again, and a folder left by a run that died would bring
        // its old cards into the test.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Reads the raw bytes, line ends untouched. A file that cannot be opened also gives an empty
    // string, so its absence has to be checked with exists.
    static std::string contents(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir;
    const std::chrono::system_clock::time_point started =
        std::chrono::system_clock::time_point(std::chrono::microseconds(1798129871123456));
    const std::string header = pastPerformancesLine({"/data/PEN0821.DRF", 600, 0xfeedULL});
};

TEST_F(HeaderedJournalTest, TheHeaderStandsBeforeTheFirstEntryAndThroughEveryTakeBack) {
    Journal journal(dir, started);
    journal.beginWith(header);
    EXPECT_FALSE(fs::exists(journal.path())) << "nothing is written before the first entry";
    // An empty answer with its question gives a line that begins with a tab, as the header does;
    // its place after the first line makes it an entry.
    journal.append("", "Press any key");
    journal.append("PEN", "Track");
    EXPECT_EQ(contents(journal.path()), header + "\tPress any key\nPEN\tTrack\n");
    EXPECT_EQ(journal.entriesOnDisk(), 2u);
    // The argument is the number of entries to keep, without the header: 1 keeps the header and
    // one entry.
    journal.truncate(1);
    EXPECT_EQ(contents(journal.path()), header + "\tPress any key\n");
    // Taken back to nothing: the header stays, and the next entry follows it.
    journal.truncate(0);
    EXPECT_EQ(contents(journal.path()), header);
    EXPECT_EQ(journal.entriesOnDisk(), 0u);
    journal.append("", "Press any key");
    EXPECT_EQ(contents(journal.path()), header + "\tPress any key\n");
    EXPECT_EQ(journal.entriesOnDisk(), 1u);
}

TEST_F(HeaderedJournalTest, ACardTakenUpKeepsItsHeaderAndCountsOnlyItsEntries) {
    const fs::path card = dir / "card-20261224T171151.123456Z.txt";
    std::ofstream(card, std::ios::binary) << header << "\t\nPEN\t\n";
    std::vector<std::string> entries;
    std::string error;
    // No count of lines is -1, so a callback never called shows up below.
    int heardHeaderLines = -1;
    std::unique_ptr<Journal> taken =
        Journal::takeUp(card, entries, error,
                        [&](const std::vector<std::string>&, const std::vector<std::string>&,
                            int headerLines) {
                            heardHeaderLines = headerLines;
                            return true;
                        });
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(heardHeaderLines, 1);
    EXPECT_EQ(entries, (std::vector<std::string>{"", "PEN"}));
    // The header is told without its tab and line end, two bytes fewer than the line.
    EXPECT_EQ(taken->takenUpHeader(), header.substr(1, header.size() - 2));
    EXPECT_EQ(taken->entriesOnDisk(), 2u);
    // A header given to a journal taken up is not written: it keeps its own.
    taken->beginWith(pastPerformancesLine({"/other.drf", 1, 1}));
    // An entry given without a question is written without a tab, while the lines already there
    // keep theirs.
    taken->append("August 21 2025");
    EXPECT_EQ(contents(card), header + "\t\nPEN\t\nAugust 21 2025\n");
    taken->truncate(0);
    EXPECT_EQ(contents(card), header);
    // Lets go of the card first. The right side of the assignment below runs before the old
    // journal is destroyed, and a card still held is refused as in use.
    taken.reset();
    // Taken up again with only its header: no entries, the header still its own.
    taken = Journal::takeUp(card, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_TRUE(entries.empty());
    taken->append("");
    EXPECT_EQ(contents(card), header + "\n");

    // A journal with no header has none to tell.
    const fs::path plain = dir / "card-20261224T171152.123456Z.txt";
    std::ofstream(plain, std::ios::binary) << "\t\nPEN\t\n";
    taken = Journal::takeUp(plain, entries, error);
    ASSERT_NE(taken, nullptr) << error;
    EXPECT_EQ(taken->takenUpHeader(), "");
}

TEST_F(HeaderedJournalTest, ACardWrittenAnewUnderANewNameBeginsWithItsHeader) {
    Journal journal(dir, started);
    journal.beginWith(header);
    journal.append("");
    journal.append("PEN");
    const fs::path first = journal.path();
    // With its file gone, the next append writes the card anew under another name: the header, the
    // two earlier entries and then the new one.
    fs::remove(first);
    journal.append("August 21 2025");
    ASSERT_TRUE(journal.kept()) << journal.failure();
    ASSERT_NE(journal.path(), first);
    EXPECT_EQ(contents(journal.path()), header + "\nPEN\nAugust 21 2025\n");
    EXPECT_EQ(journal.entriesOnDisk(), 3u);
    journal.truncate(1);
    EXPECT_EQ(contents(journal.path()), header + "\n");
    journal.finish();
    EXPECT_EQ(contents(journal.path()), header + "\n");
}

}  // namespace
}  // namespace furlo
