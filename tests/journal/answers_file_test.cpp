/*
 * Checks both directions of the answers file format: UTF-8 text becomes one answer for each line,
 * in code page 437 bytes, with an optional question after a tab, and answers written as lines read
 * back the same. parseAnswers works on a string and reports the bad line and the problem; the file
 * readers put the path in front of that. A refused text yields no answers at all, so the tests
 * look at the error or the bad line before the answers.
 */
#include "journal/answers_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "journal/card_folder.h"
#include "journal/journal.h"

namespace furlo {
namespace {

// A quote in a message holds 255 characters at most, whole ones, then "…".
TEST(AnswersFile, AQuoteInAMessageIsCutAtWholeCharacters) {
    // These are 510 bytes but 255 characters: a limit counted in bytes would cut this text, and
    // could split a character in two.
    std::string e255, e256;
    for (int i = 0; i < 255; ++i) e255 += "\xC3\xA9";  // é, two bytes
    e256 = e255 + "\xC3\xA9";
    const std::string x255(255, 'x');
    const struct {
        std::string text, want;
    } cases[] = {
        {"", "\"\""},
        {"Race number?", "\"Race number?\""},
        {x255, "\"" + x255 + "\""},
        {x255 + "y", "\"" + x255 + "\u2026\""},
        {e255, "\"" + e255 + "\""},
        {e256, "\"" + e255 + "\u2026\""},
        {std::string(20u << 20, 'q'), "\"" + std::string(255, 'q') + "\u2026\""},
    };
    for (const auto& c : cases) EXPECT_EQ(inQuotes(c.text), c.want) << c.text.size() << " bytes";
}

TEST(AnswersFile, LinesAreAnswersAsTypedInCodePage437) {
    // A line end closes a line instead of separating two, so "\nbelmont\n5\n" is three answers,
    // not four. One half has a byte in code page 437, 0xAB, and is kept as that; three quarters
    // has none and becomes "3/4", with a blank put in after a digit so that 3 and 3/4 do not run
    // together as "33/4". After "x" or an existing blank none is added. The last case comes to 250
    // + 3 = 253 characters.
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {}},
        {"one line, no line end", "belmont", {"belmont"}},
        {"LF", "\nbelmont\n5\n", {"", "belmont", "5"}},
        {"CR LF", "\r\nbelmont\r\n5\r\n", {"", "belmont", "5"}},
        {"blanks kept", "  a b  \n\n", {"  a b  ", ""}},
        {"accents to their PC bytes",
         "Caf\xC3\xA9 Royal\n\xE2\x96\x91\n",
         {"Caf\x82 Royal", "\xB0"}},
        {"a byte order mark is no answer", "\xEF\xBB\xBFy\n", {"y"}},
        {"255 characters", std::string(255, 'x') + "\n", {std::string(255, 'x')}},
        {"a fraction the PC lacks is its digits, after a blank when a digit precedes",
         "3\xC2\xBE\n\xC2\xBE\n3 \xC2\xBE\n1\xE2\x85\x9B\nx\xE2\x85\x9E\n\xC2\xBD\n",
         {"3 3/4", "3/4", "3 3/4", "1 1/8", "x7/8", "\xAB"}},
        {"its digits count toward the 255",
         std::string(250, 'x') + "\xE2\x85\x9D\n",
         {std::string(250, 'x') + "5/8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedAnswers parsed = parseAnswers(c.text);
        EXPECT_EQ(parsed.badLine, 0) << parsed.problem;
        EXPECT_EQ(parsed.lines, c.lines);
    }
}

std::string repeated(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(AnswersFile, WhatCannotBeAnAnswerIsRefusedWithItsLine) {
    const struct {
        const char* what;
        std::string text;
        int line;
        std::string problem;
    } cases[] = {
        {"Latin-1 bytes", "ok\nCaf\xE9\n", 2, "byte 0xE9 is not UTF-8"},
        {"a cut sequence", "\xC3", 1, "byte 0xC3 is not UTF-8"},
        {"an overlong form", "a\n\xC0\xAF\n", 2, "byte 0xC0 is not UTF-8"},
        {"a surrogate", "\xED\xA0\x80\n", 1, "byte 0xED is not UTF-8"},
        {"no PC character", "\n\n\xE2\x82\xAC 5\n", 3, "U+20AC has no PC character"},
        {"a question that is not UTF-8", "5\tRace\xE9\n", 1,
         "byte 0xE9 of the question is not UTF-8"},
        {"a control character in a question", "5\tRace\x01\n", 1,
         "a control character (U+0001) in the question"},
        {"a NUL", std::string("a\0b\n", 4), 1, "a control character (U+0000)"},
        {"a lone CR inside", "a\rb\n", 1, "a control character (U+000D)"},
        {"DEL", "\x7F\n", 1, "a control character (U+007F)"},
        {"a C1 control", "\xC2\x85\n", 1, "a control character (U+0085)"},
        {"a PC glyph of a control code", "\xE2\x98\xBA\n", 1,
         "U+263A cannot be typed in an answer"},
        {"256 characters", "y\n" + repeated("\xE2\x96\x91", 256) + "\n", 2,
         "a line of 256 characters; an answer holds at most 255"},
        {"a fraction's digits past 255", std::string(253, '1') + "\xC2\xBE\n", 1,
         "a line of 257 characters; an answer holds at most 255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedAnswers parsed = parseAnswers(c.text);
        EXPECT_EQ(parsed.badLine, c.line);
        EXPECT_EQ(parsed.problem, c.problem);
        // Good lines before the bad one are dropped too, such as "ok" in the first case.
        EXPECT_TRUE(parsed.lines.empty());
    }
}

// A tab ends the answer; what follows is the question it answers, kept as
// written. Hand-written files and old journals have none.
TEST(AnswersFile, ATabEndsTheAnswerAndTheQuestionFollows) {
    const ParsedAnswers parsed = parseAnswers(
        "\tPress any key when you are ready to continue...\n"
        "belmont\tTrack where today's race is being run?\n"
        "june 9\n"
        " 5 \tRace number being handicapped? \r\n");
    ASSERT_EQ(parsed.badLine, 0) << parsed.problem;
    // Answers and questions run in step, so a line without a tab still adds an empty question.
    // Blanks before the tab and before the line end survive; only the CR is dropped.
    EXPECT_EQ(parsed.lines, (std::vector<std::string>{"", "belmont", "june 9", " 5 "}));
    EXPECT_EQ(parsed.questions,
              (std::vector<std::string>{"Press any key when you are ready to continue...",
                                        "Track where today's race is being run?", "",
                                        "Race number being handicapped? "}));
}

TEST(AnswersFile, ALineWrittenReadsBackAsTheSameAnswer) {
    // The 224 bytes from 32 up fit in one answer of at most 255. Byte 0x7F is among them: a DEL in
    // the file would be refused, so answersLine has to write it as the character code page 437
    // shows for it.
    std::string all;
    for (int b = 32; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string line = answersLine(all);
    EXPECT_EQ(line.back(), '\n');
    const ParsedAnswers parsed =
        parseAnswers(line + answersLine("") + answersLine("M\x81LLER", "Name of Horse?"));
    ASSERT_EQ(parsed.badLine, 0) << parsed.problem;
    EXPECT_EQ(parsed.lines, (std::vector<std::string>{all, "", "M\x81LLER"}));
    EXPECT_EQ(parsed.questions, (std::vector<std::string>{"", "", "Name of Horse?"}));
}

TEST(AnswersFile, AFileThatCannotBeReadIsNamedWithTheReason) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("furlo-answers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_EQ(readAnswersFile((dir / "missing.txt").string()).error,
              (dir / "missing.txt").string() + ": No such file or directory");
    EXPECT_EQ(readAnswersFile(dir.string()).error, dir.string() + ": Is a directory");
    { std::ofstream(dir / "bad.txt") << "\nx\x01\n"; }
    // For bad content the line number follows the path; a file that cannot be opened or read has
    // no line to name.
    EXPECT_EQ(readAnswersFile((dir / "bad.txt").string()).error,
              (dir / "bad.txt").string() + ":2: a control character (U+0001)");
    { std::ofstream(dir / "good.txt") << "\r\nsaratoga\r\n"; }
    const ReadAnswers good = readAnswersFile((dir / "good.txt").string());
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.lines, (std::vector<std::string>{"", "saratoga"}));
    std::filesystem::remove_all(dir);
}

// Only read, never written: unlike a journal, an answers file may be a link.
TEST(AnswersFile, AFileIsReadThroughALink) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("furlo-answers-link-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "card.txt") << "\nsaratoga\n";
    std::filesystem::create_symlink(dir / "card.txt", dir / "link.txt");
    const ReadAnswers read = readAnswersFile((dir / "link.txt").string());
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.lines, (std::vector<std::string>{"", "saratoga"}));
    std::filesystem::remove_all(dir);
}

// The answers files, the kept cards the list reads and the card --resume takes
// up are read by one reader: one size limit, one way of naming the file.
TEST(AnswersFile, EveryReaderOfAWholeFileChecksItsSizeAndNamesPathAndLine) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("furlo-whole-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Brings three readers that differ in arguments and results to one signature, so that the same
    // four files can be put to each.
    struct Reader {
        const char* name;
        std::function<ReadAnswers(const fs::path&)> read;
    };
    const Reader readers[] = {
        {"--answers", [](const fs::path& p) { return readAnswersFile(p.string()); }},
        {"a kept card", [](const fs::path& p) { return readKeptCard(p).answers; }},
        {"--resume",
         [](const fs::path& p) {
             ReadAnswers read;
             std::vector<std::string> entries;
             // takeUp reports through its arguments: the error goes straight into the result, the
             // answers are copied only when a journal came back. `taken` ends with the lambda, so
             // the card is let go before the next check.
             const std::unique_ptr<Journal> taken = Journal::takeUp(p, entries, read.error);
             if (taken) read.lines = entries;
             return read;
         }},
    };
    const fs::path huge = dir / "card-huge.txt", bad = dir / "card-bad.txt",
                   good = dir / "card-good.txt", edge = dir / "card-edge.txt";
    // Sparse: its size costs no disk, its reading only the one byte too many.
    std::ofstream(huge).close();
    // The file must exist before it can be resized, hence the stream opened and closed above. The
    // bytes added read as zeros.
    fs::resize_file(huge, kLongestAnswersFile + 1);
    std::ofstream(bad) << "\nsaratoga\nx\x7F\n";
    std::ofstream(good) << "\r\nsaratoga\r\n";
    // At the limit exactly: read whole, and refused only for what it holds.
    std::ofstream(edge).close();
    fs::resize_file(edge, kLongestAnswersFile);
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.read(huge).error, huge.string() + ": too large to be answers");
        EXPECT_EQ(r.read(bad).error, bad.string() + ":3: a control character (U+007F)");
        EXPECT_EQ(r.read(edge).error, edge.string() + ":1: a control character (U+0000)");
        const ReadAnswers read = r.read(good);
        EXPECT_EQ(read.error, "");
        EXPECT_EQ(read.lines, (std::vector<std::string>{"", "saratoga"}));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace furlo
