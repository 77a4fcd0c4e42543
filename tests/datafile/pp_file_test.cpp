/*
 * Checks how past-performance files are accepted, refused and taken apart. checkPpBytes judges
 * bytes already in memory, readPpFile starts from a path and so also judges what the path is and
 * how large, and horseRecord and recordField take fields out of an accepted file. A refusal is one
 * line of text, compared word for word, with the name or path given and the line number where a
 * line is at fault. The tests build sound records with RecordBuilder and spoil them in one place
 * at a time; files on disk live in a TempFolder.
 */
#include "datafile/pp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "datafile/record_builder.h"
#include "datafile/rules.h"

namespace furlo::datafile {
namespace {

namespace fs = std::filesystem;
using test::RecordBuilder;

// Owns a fresh directory for the length of one test and deletes it with all its contents on
// leaving scope, also when an ASSERT ends the test early.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/furlo_pp_XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = name;
    }
    ~TempFolder() {
        // The overload that takes an error code is used because an exception leaving a destructor
        // would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // With a copy there would be two owners, and the first to go would delete the folder under the
    // other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (path_ / name).string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed back.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

TEST(PpFile, FieldsAreUnquotedAndTextBecomesCodePage437) {
    RecordBuilder a = RecordBuilder::horse("THE MAN, TO SEE", 1, 1);
    a.set(field::kClassification, "Clm 10000n2l").set(field::kMorningLineOdds, "  4.00");
    // The hex escape ends at the blank; a letter from A to F straight after it would be read as
    // part of the number.
    RecordBuilder b = RecordBuilder::horse("CAF\xC9 \"OLE\"", 2, 3);  // Latin-1 E acute
    // A doubled quote stands for one inside quoted text.
    std::string second = b.line();
    // RecordBuilder does not double quotes inside a value, so the five characters "OLE" with their
    // quotes are replaced here by seven, as the format wants them.
    second.replace(second.find("\"OLE\""), 5, "\"\"OLE\"\"");
    const std::string bytes = a.line() + "\r\n" + second;  // CRLF, and no last line end
    const PpRead read = checkPpBytes("PEN0821.DRF", bytes);
    ASSERT_TRUE(read.file) << read.refusal;
    ASSERT_EQ(read.file->records.size(), 2u);
    EXPECT_EQ(read.file->records[0].line, 1);
    EXPECT_EQ(read.file->records[1].line, 2);
    const HorseRecord first = horseRecord(*read.file, 0);
    ASSERT_EQ(first.fields.size(), 1435u);
    EXPECT_EQ(first.field(field::kName), "THE MAN, TO SEE");
    EXPECT_EQ(first.field(field::kMorningLineOdds), "  4.00");
    EXPECT_EQ(first.field(kFieldCount), "");  // no CR left on the last field
    const HorseRecord other = horseRecord(*read.file, 1);
    EXPECT_EQ(other.field(field::kName), "CAF\x90 \"OLE\"");  // E acute is 144 in code page 437
    EXPECT_EQ(other.line, 2);
    EXPECT_EQ(latin1ToCp437("\xE9\xF1\xA3\xBE"), "\x82\xA4\x9C?");  // no three quarters in 437
}

// recordField and horseRecord have to agree on awkward fields: the first, the last with no comma
// after it, an empty one, and two that hold commas or doubled quotes inside their quotes.
TEST(PpFile, OneFieldTakenAloneIsTheFieldOfTheWholeRecord) {
    RecordBuilder horse = RecordBuilder::horse("THE MAN, TO SEE");
    horse.set(field::kClassification, "Alw \"\"A\"\", 2x").set(kFieldCount, "9");
    const PpFile file = test::ppFileOf({horse, RecordBuilder::horse("B")});
    const HorseRecord whole = horseRecord(file, 0);
    for (const int number : {1, 3, field::kClassification, field::kPurse, field::kName,
                             field::kName + 1, kFieldCount}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(recordField(file, 0, number), whole.field(number));
    }
    // Compared with literals too, since the loop above would also pass if both ways of reading
    // made the same mistake.
    EXPECT_EQ(recordField(file, 0, field::kClassification), "Alw \"A\", 2x");
    EXPECT_EQ(recordField(file, 1, field::kName), "B");
}

TEST(PpFile, BlankLinesAtTheEndHoldNoRecord) {
    const std::string good = RecordBuilder::horse("A").line();
    for (const std::string end : {"\n\n", "\r\n\r\n\r\n", "\n\n\n"}) {
        const PpRead read = checkPpBytes("PEN0821.DRF", good + end);
        ASSERT_TRUE(read.file) << read.refusal;
        EXPECT_EQ(read.file->records.size(), 1u);
    }
    // With nothing but blank lines there is no record left, and the refusal is the one that a file
    // of no bytes gets.
    EXPECT_EQ(checkPpBytes("PEN0821.DRF", "\n\n").refusal,
              "furlomatic: PEN0821.DRF: empty; a past-performance file has one record a line");
}

TEST(PpFile, TheDigestAndSizeAreTheFilesBytes) {
    // FNV-1a's published values.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
    TempFolder folder;
    const std::string bytes = RecordBuilder::horse("A").line() + "\n";
    const PpRead read = readPpFile(folder.write("PEN0821.DRF", bytes));
    ASSERT_TRUE(read.file) << read.refusal;
    // The size counts the newline after the record as well, so it is the length of the file and
    // not of its text.
    EXPECT_EQ(read.file->size, bytes.size());
    EXPECT_EQ(read.file->digest, fnv1a64(bytes));
    EXPECT_NE(read.file->digest, fnv1a64(bytes.substr(1)));
    EXPECT_EQ(withCommas(1435), "1,435");
    EXPECT_EQ(withCommas(999), "999");
    EXPECT_EQ(withCommas(67108865), "67,108,865");
    EXPECT_EQ(withCommas(0), "0");
}

// The table gives each kind of damage with its whole refusal. An empty line between records counts
// as a record of one field, unlike the blank lines at the end, which are dropped. Where a later
// line is the damaged one, the number in the refusal shows that lines are counted from 1.
TEST(PpFile, AFileThatCannotBeOneIsRefusedInOneLine) {
    const std::string good = RecordBuilder::horse("A").line();
    std::vector<std::string> eleven(11, good);
    // The cut at the last comma takes the comma and the empty field after it, which leaves 1,435 -
    // 1 = 1,434 fields.
    std::string short12 = good.substr(0, good.rfind(','));  // 1,434 fields on line 12
    std::vector<std::string> withShort = eleven;
    withShort.push_back(short12);
    // One more comma adds an empty field, the 1,436th.
    std::string longer = good + ",";
    std::string unclosed = good;
    // Only the horse's name is written as "A" with its quotes, so the search finds the name field.
    // Without the closing quote the text runs on to the end of the line.
    unclosed.replace(unclosed.find("\"A\""), 3, "\"A");
    std::string afterQuote = good;
    afterQuote.replace(afterQuote.find("\"A\""), 3, "\"A\"B");
    std::string nul = good;
    nul[10] = '\0';
    const struct {
        const char* what;
        // A std::string can hold zero bytes. The last case passes its length of 7, because a
        // string made from a bare pointer would stop at the first zero.
        std::string bytes;
        std::string refusal;
    } cases[] = {
        {"empty", "",
         "furlomatic: PEN0821.DRF: empty; a past-performance file has one record a line"},
        {"a record short", test::fileOf(withShort),
         "furlomatic: PEN0821.DRF:12: 1,434 fields; a past-performance record has 1,435"},
        {"a record long", test::fileOf({good, longer}),
         "furlomatic: PEN0821.DRF:2: 1,436 fields; a past-performance record has 1,435"},
        {"an empty line", test::fileOf({good, "", good}),
         "furlomatic: PEN0821.DRF:2: 1 field; a past-performance record has 1,435"},
        {"a quote left open", test::fileOf({unclosed}),
         "furlomatic: PEN0821.DRF:1: the quote that opens field 45 is not closed on its line"},
        {"text after a quote", test::fileOf({afterQuote}),
         "furlomatic: PEN0821.DRF:1: field 45: text after its closing quote"},
        {"a NUL byte", test::fileOf({good, nul}),
         "furlomatic: PEN0821.DRF:2: a NUL byte: not a text file"},
        {"not text at all",
         std::string("\x7f"
                     "ELF\0\0\0",
                     7),
         "furlomatic: PEN0821.DRF:1: a NUL byte: not a text file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PpRead read = checkPpBytes("PEN0821.DRF", c.bytes);
        EXPECT_FALSE(read.file);
        EXPECT_EQ(read.refusal, c.refusal);
    }
}

TEST(PpFile, WhatIsNoPlainFileIsRefusedByWhatItIs) {
    TempFolder folder;
    {
        const std::string path = (folder.path() / "cards").string();
        fs::create_directory(path);
        EXPECT_EQ(readPpFile(path).refusal,
                  "furlomatic: " + path + ": a folder, not a past-performance file");
    }
    {
        const std::string path = (folder.path() / "none.DRF").string();
        EXPECT_EQ(readPpFile(path).refusal, "furlomatic: " + path + ": No such file or directory");
    }
    {
        // Opens the controlling side of a pseudo-terminal, so that the test has a terminal to name
        // even when it runs without one. O_NOCTTY keeps it from becoming the process's own
        // controlling terminal.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        // The other side cannot be opened until it has been granted and unlocked.
        ASSERT_EQ(unlockpt(master), 0);
        const std::string path = ptsname(master);
        EXPECT_EQ(readPpFile(path).refusal,
                  "furlomatic: " + path + ": a terminal, not a past-performance file");
        // Closed only after the read, since the path that ptsname gave stands for a terminal only
        // while this side is open.
        close(master);
    }
    {
        // A pipe is refused unopened: opening it would wait for a writer.
        const std::string path = (folder.path() / "pipe.DRF").string();
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        EXPECT_EQ(readPpFile(path).refusal,
                  "furlomatic: " + path + ": not a plain file, so not a past-performance file");
    }
    {
        const std::string path = folder.write("empty.DRF", "");
        EXPECT_EQ(readPpFile(path).refusal,
                  "furlomatic: " + path + ": empty; a past-performance file has one record a line");
    }
}

TEST(PpFile, AFileOverTheLimitIsRefusedWithItsSizeUnread) {
    TempFolder folder;
    const std::string path = folder.write("big.DRF", "");
    // Sparse: the size is the file system's, and the bytes are never read.
    fs::resize_file(path, kSizeLimit + 1);
    // 64 MiB is 64 x 1024 x 1024 = 67,108,864 bytes, so the file is one byte over.
    EXPECT_EQ(readPpFile(path).refusal,
              "furlomatic: " + path +
                  ": 67,108,865 bytes; a past-performance file is at most 64 MiB");
    // The limit itself is allowed: this file passes the check on size and is refused for its
    // contents instead.
    fs::resize_file(path, kSizeLimit);
    // At the limit it is read, and its zeros are no text.
    EXPECT_EQ(readPpFile(path).refusal, "furlomatic: " + path + ":1: a NUL byte: not a text file");
}

}  // namespace
}  // namespace furlo::datafile
