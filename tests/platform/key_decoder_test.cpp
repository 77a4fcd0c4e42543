/*
 * Checks how raw terminal bytes become keys, in single buffers and across reads. The table tests
 * hand a whole buffer to decodeKeys and compare both the keys and the count of bytes used; bytes
 * left unused are the start of something that may still be arriving. The fixture tests go through
 * feedKeys and expireKeys, which share one KeyDecoder that holds such a start between calls. Times
 * are passed in as plain durations, so no test sleeps.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace furlo {

// Keys by name in failure messages.
void PrintTo(const Key& key, std::ostream* out) {
    // Indexed by the numeric value of the kind, so the names must stand in the order of the
    // Key::Kind enumerators. A kind added there needs its name at the same place here, or failures
    // print a wrong name or read past the array.
    static constexpr const char* kNames[] = {"Char",   "Enter", "Backspace", "Delete",   "Left",
                                             "Right",  "Home",  "End",       "PageUp",   "PageDown",
                                             "Escape", "Break", "Refused",   "Fraction", "Other"};
    *out << kNames[static_cast<int>(key.kind)];
    // Shown as a number because many code page 437 characters would be unreadable in a log: a ch
    // of 0x82 prints as Char(130).
    if (key.kind == Key::Kind::Char || key.kind == Key::Kind::Fraction)
        *out << "(" << static_cast<int>(key.ch) << ")";
}

namespace {

using namespace std::chrono_literals;
using Kind = Key::Kind;

const Key kEnter = Key::of(Kind::Enter);
const Key kBackspace = Key::of(Kind::Backspace);
const Key kDelete = Key::of(Kind::Delete);
const Key kLeft = Key::of(Kind::Left);
const Key kRight = Key::of(Kind::Right);
const Key kHome = Key::of(Kind::Home);
const Key kEnd = Key::of(Kind::End);
const Key kPageUp = Key::of(Kind::PageUp);
const Key kPageDown = Key::of(Kind::PageDown);
const Key kEscape = Key::of(Kind::Escape);
const Key kBreak = Key::of(Kind::Break);
const Key kRefused = Key::of(Kind::Refused);
const Key kOther = Key::of(Kind::Other);

Key ch(unsigned char c) { return Key::character(c); }

// The characters of plain text, one key each.
std::vector<Key> text(std::string_view typed) {
    std::vector<Key> keys;
    // Bytes are copied undecoded, so this suits ASCII only. An e acute in UTF-8 would give two
    // keys here, which is why the tables write it as ch(0x82).
    for (char c : typed) keys.push_back(ch(static_cast<unsigned char>(c)));
    return keys;
}

// Lets a table row join plain text and special keys. A bare braced list cannot be an operand of +,
// so rows spell out std::vector<Key>{...}. The left side is taken by value and serves as the
// result.
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One row of a decoding table. The defaults describe UTF-8 input that may continue and is used up
// entirely, so short rows give only the first three fields.
struct DecodeCase {
    const char* what;
    // A literal converted to std::string stops at its first NUL, so a row with a NUL inside must
    // pass the length, as in std::string("\t\0\x1c", 3).
    std::string bytes;
    std::vector<Key> keys;
    Encoding encoding = Encoding::Utf8;
    // True means no more bytes will come, so an unfinished start has to be settled now instead of
    // being left for later.
    bool final = false;
    // Optional because 0 is a real expectation: a lone escape that must wait uses no bytes, which
    // is not the same as leaving the field out.
    std::optional<std::size_t> used{};  // empty: all of them
};

void expectDecoded(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        // Puts the row's description into the failure message, since the checks below report the
        // same source line whichever row fails.
        SCOPED_TRACE(c.what);
        const DecodedKeys decoded = decodeKeys(c.bytes, c.encoding, c.final);
        EXPECT_EQ(decoded.keys, c.keys);
        // Catches what the keys alone cannot: a dropped report and one still waited for both give
        // no keys, but the first uses its bytes and the second leaves them.
        EXPECT_EQ(decoded.used, c.used.value_or(c.bytes.size()));
    }
}

TEST(KeyDecoder, CharactersAndControlBytes) {
    expectDecoded({
        {"plain text", "Ab 9,", text("Ab 9,")},
        {"carriage return", "\r", {kEnter}},
        {"line feed", "\n", {kEnter}},
        {"a pasted CR LF is two Enters, as it always was",
         "a\r\nb",
         {ch('a'), kEnter, kEnter, ch('b')}},
        {"control-H", "\x08", {kBackspace}},
        {"delete character", "\x7f", {kBackspace}},
        {"control-C", "x\x03y", {ch('x'), kBreak, ch('y')}},
        {"tab, NUL and control-backslash", std::string("\t\0\x1c", 3), {kOther, kOther, kOther}},
    });
}

// Malformed input is refused by the piece, not by the buffer. E2 82 before x is one cut character,
// hence one refusal; C0 can never lead, so C0 AF gives two; F4 allows a second byte only up to 8F,
// so F4 90 gives two as well. Some literals are split because a hex escape swallows every hex
// digit after it: "\xE9ab" would be a single escape.
TEST(KeyDecoder, Utf8CharactersBecomeCodePage437OrAreRefusedAlone) {
    expectDecoded({
        {"e acute", "caf\xC3\xA9", text("caf") + std::vector<Key>{ch(0x82)}},
        {"one half", "\xC2\xBD", {ch(0xAB)}},
        {"box piece", "\xE2\x95\x90", {ch(0xCD)}},
        {"euro sign: no code page 437 form", "\xE2\x82\xAC", {kRefused}},
        {"the fractions the PC lacks are keys of their own, to be typed as digits",
         "3\xC2\xBE\xE2\x85\x9B\xE2\x85\x9C\xE2\x85\x9D\xE2\x85\x9E",
         {ch('3'), Key::fraction(3, 4), Key::fraction(1, 8), Key::fraction(3, 8),
          Key::fraction(5, 8), Key::fraction(7, 8)}},
        {"one third is no eighth: refused", "\xE2\x85\x93", {kRefused}},
        {"four-byte character", "\xF0\x9F\x98\x80x", {kRefused, ch('x')}},
        {"a Latin-1 byte keeps the answers typed after it",
         "\xE9"
         "ab\rde\r5\r",
         std::vector<Key>{kRefused} + text("ab") + std::vector<Key>{kEnter} + text("de") +
             std::vector<Key>{kEnter, ch('5'), kEnter}},
        {"a lead cut short by a character", "\xE2\x82x", {kRefused, ch('x')}},
        {"a stray continuation byte",
         "\x80"
         "a",
         {kRefused, ch('a')}},
        {"an overlong form", "\xC0\xAF", {kRefused, kRefused}},
        {"past U+10FFFF", "\xF4\x90", {kRefused, kRefused}},
        {"a character still arriving waits", "ab\xE2\x95", text("ab"), Encoding::Utf8, false, 2},
        {"and is refused when no more comes", "ab\xE2\x95", text("ab") + std::vector<Key>{kRefused},
         Encoding::Utf8, true},
    });
}

// The same byte depends on the encoding: BD is one half in Latin-1 but oe in Latin-9, which code
// page 437 lacks. With Unknown, bytes that form a valid UTF-8 character are still grouped, so C3
// A9 is one refusal, while E9 E8 forms none and gives two.
TEST(KeyDecoder, OtherEncodings) {
    expectDecoded({
        {"Latin-1 e acute", "Caf\xE9", text("Caf") + std::vector<Key>{ch(0x82)}, Encoding::Latin1},
        {"Latin-1 one half", "\xBD", {ch(0xAB)}, Encoding::Latin1},
        {"Latin-1 three quarters", "\xBE", {Key::fraction(3, 4)}, Encoding::Latin1},
        {"Latin-1 C1 control", "\x85", {kRefused}, Encoding::Latin1},
        {"Latin-9 e acute", "\xE9", {ch(0x82)}, Encoding::Latin9},
        {"Latin-9 has oe where Latin-1 has one half", "\xBD", {kRefused}, Encoding::Latin9},
        {"Latin-9 euro sign", "\xA4", {kRefused}, Encoding::Latin9},
        {"no encoding: a UTF-8 character is one refusal", "Caf\xC3\xA9 Royal\r",
         text("Caf") + std::vector<Key>{kRefused} + text(" Royal") + std::vector<Key>{kEnter},
         Encoding::Unknown},
        {"no encoding: other bytes are refused one by one",
         "\xE9\xE8x",
         {kRefused, kRefused, ch('x')},
         Encoding::Unknown},
    });
}

// An escape joins the character after it into one Other key, so "\x1byes" is Alt-y followed by e
// and s. Control-C is the exception: it stays a Break after an Escape, so an earlier escape cannot
// hide it. Of two escapes only the first is settled while more may come, hence 1 byte used.
TEST(KeyDecoder, EscapeOnItsOwnAndWithAKey) {
    expectDecoded({
        {"a lone escape waits for what may follow", "\x1b", {}, Encoding::Utf8, false, 0},
        {"and is the Escape key when nothing does", "\x1b", {kEscape}, Encoding::Utf8, true},
        {"escape escape is two", "\x1b\x1b", {kEscape, kEscape}, Encoding::Utf8, true},
        {"the second may yet begin a sequence", "\x1b\x1b", {kEscape}, Encoding::Utf8, false, 1},
        {"Alt-y is one key", "\x1byes", std::vector<Key>{kOther} + text("es")},
        {"Alt-Backspace", "\x1b\x7f", {kOther}},
        {"Alt with a UTF-8 character", "\x1b\xC3\xA9x", {kOther, ch('x')}},
        {"Alt with a character still arriving", "\x1b\xC3", {}, Encoding::Utf8, false, 0},
        {"Alt-Enter is no Enter", "\x1b\rx", {kOther, ch('x')}},
        {"Alt-Tab", "\x1b\t", {kOther}},
        {"escape then Control-C", "\x1b\x03", {kEscape, kBreak}},
    });
}

// Parameters count as whole numbers, so 5~ is page up but 55~ is not. A modifier of 1 means none:
// 5;1~ is still page up, while 5;2~ becomes Other, so that a shifted key does not act as the plain
// one. Unknown sequences must still be consumed to their last byte, or the A of "\x1b[[A" would
// appear as typed text.
TEST(KeyDecoder, CursorAndEditingKeysOfTheCommonTerminals) {
    expectDecoded({
        {"right, left", "\x1b[C\x1b[D", {kRight, kLeft}},
        {"up, down", "\x1b[A\x1b[B", {kOther, kOther}},
        {"application mode right, left", "\x1bOC\x1bOD", {kRight, kLeft}},
        {"xterm home, end", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
        {"linux and screen home, end", "\x1b[1~\x1b[4~", {kHome, kEnd}},
        {"rxvt home, end", "\x1b[7~\x1b[8~", {kHome, kEnd}},
        {"unmodified parameter", "\x1b[1C\x1b[1;1H", {kRight, kOther}},
        {"delete", "\x1b[3~", {kDelete}},
        {"insert, F5", "\x1b[2~\x1b[15~", {kOther, kOther}},
        {"page up, page down", "\x1b[5~\x1b[6~", {kPageUp, kPageDown}},
        {"page keys, no modifier said", "\x1b[5;1~\x1b[6;1~", {kPageUp, kPageDown}},
        {"shifted and control page keys are none",
         "\x1b[5;2~\x1b[6;5~\x1b[5$\x1b[6^",
         {kOther, kOther, kOther, kOther}},
        {"F15 and F16 are no page keys", "\x1b[55~\x1b[56~\x1b[65~", {kOther, kOther, kOther}},
        {"alt-page up is escape, then page up", "\x1b\x1b[5~", {kEscape, kPageUp}},
        {"control-right is no right", "\x1b[1;5C", {kOther}},
        {"shift-delete is no delete", "\x1b[3;2~", {kOther}},
        {"linux console F1 and F5", "\x1b[[A\x1b[[E", {kOther, kOther}},
        {"F1 in application mode", "\x1bOP", {kOther}},
        {"back tab", "\x1b[Z", {kOther}},
        {"rxvt shifted home and arrow", "\x1b[7$\x1b[a", {kOther, kOther}},
        {"old xterm modified arrow", "\x1bO5C", {kOther}},
    });
}

// Apart from X for the equals sign, the final letter is the character's code plus 0x40: t is 0x74
// and gives 0x34, the digit 4, and M is 0x4D and gives 0x0D, the carriage return.
TEST(KeyDecoder, KeypadInApplicationModeTypesItsCharacters) {
    expectDecoded({
        {"digits", "\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
         text("0123456789")},
        {"operators and point", "\x1bOj\x1bOk\x1bOl\x1bOm\x1bOn\x1bOo\x1bOX", text("*+,-./=")},
        {"enter", "\x1bOM", {kEnter}},
        {"a time typed on the keypad", "\x1bOt\x1bOv\x1bOn\x1bOs\x1bOM",
         text("46.3") + std::vector<Key>{kEnter}},
    });
}

// An X10 mouse report carries three raw bytes after its M, here a space and two exclamation marks,
// so the b after them in the last row is typed text. Paste brackets vanish but what stands between
// them is kept.
TEST(KeyDecoder, TerminalReportsGiveNoKeyAndLeaveNothingBehind) {
    expectDecoded({
        {"X10 mouse click", "\x1b[M !!", {}},
        {"SGR mouse press and release", "\x1b[<0;10;5M\x1b[<0;10;5m", {}},
        {"urxvt mouse", "\x1b[32;10;5M", {}},
        {"colour reply ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\", {}},
        {"colour reply ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\x07", {}},
        {"device control string", "\x1bP>|term(1)\x1b\\", {}},
        {"device attributes", "\x1b[?1;2c", {}},
        {"focus in and out", "\x1b[I\x1b[O", {}},
        {"paste brackets", "\x1b[200~x\x1b[201~", text("x")},
        {"between typed characters",
         "a\x1b[M !!b\x1b[<0;10;5Mc\x1b]11;rgb:0/0/0\x07"
         "d\r",
         text("abcd") + std::vector<Key>{kEnter}},
    });
}

// With more to come, a cut sequence uses nothing. At the end of input, a bare "\x1b[" or "\x1bO"
// counts as an Alt key, since a person can type it, while a start with further bytes is consumed
// without a key. The last row is 72 bytes long and is dropped even though input may go on, so an
// endless sequence cannot hold up the keyboard.
TEST(KeyDecoder, SequencesCutShortWaitOrCountAsTheyStand) {
    expectDecoded({
        {"after text", "ab\x1b[", text("ab"), Encoding::Utf8, false, 2},
        {"CSI", "\x1b[1;5", {}, Encoding::Utf8, false, 0},
        {"SS3", "\x1bO", {}, Encoding::Utf8, false, 0},
        {"mouse", "\x1b[M !", {}, Encoding::Utf8, false, 0},
        {"string", "\x1b]11;rgb", {}, Encoding::Utf8, false, 0},
        {"string before its ST", "\x1b]11;rgb\x1b", {}, Encoding::Utf8, false, 0},
        {"Alt-[ when nothing follows", "\x1b[", {kOther}, Encoding::Utf8, true},
        {"Alt-O when nothing follows", "\x1bO", {kOther}, Encoding::Utf8, true},
        {"a cut CSI is dropped", "\x1b[1;5", {}, Encoding::Utf8, true},
        {"a cut mouse report is dropped", "\x1b[M !", {}, Encoding::Utf8, true},
        {"a cut string is dropped", "\x1b]11;rgb", {}, Encoding::Utf8, true},
        {"one longer than any sequence is not waited on", "\x1b[" + std::string(70, '1'), {}},
    });
}

// The byte that breaks a sequence is decoded afresh, so an Enter is not lost. An escape inside a
// string may begin its terminator, but followed by [ it starts a new sequence. The last row shows
// that length alone does not spoil a sequence whose final byte is present.
TEST(KeyDecoder, ABrokenSequenceKeepsTheKeysAfterIt) {
    expectDecoded({
        {"CSI broken by Enter", "\x1b[1\rx", {kEnter, ch('x')}},
        {"Alt-[ then Enter", "\x1b[\r", {kOther, kEnter}},
        {"SS3 broken by Enter", "\x1bO\rx", {kOther, kEnter, ch('x')}},
        {"string broken by Enter", "\x1b]11;rgb\rx", {kEnter, ch('x')}},
        {"string broken by an escape sequence", "\x1b]11\x1b[C", {kRight}},
        {"a long CSI is still one", "\x1b[" + std::string(70, '1') + "Cx", {kOther, ch('x')}},
    });
}

// Spellings with and without the hyphen after ISO, or in either case for UTF-8, must agree.
// ANSI_X3.4-1968, plain ASCII, counts as Unknown.
TEST(KeyDecoder, EncodingNamesOfTheLocales) {
    const struct {
        const char* codeset;
        Encoding encoding;
    } cases[] = {
        {"UTF-8", Encoding::Utf8},         {"utf8", Encoding::Utf8},
        {"ISO-8859-1", Encoding::Latin1},  {"ISO8859-1", Encoding::Latin1},
        {"ISO-8859-15", Encoding::Latin9}, {"ANSI_X3.4-1968", Encoding::Unknown},
        {"KOI8-R", Encoding::Unknown},     {"", Encoding::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(encodingNamed(c.codeset), c.encoding) << c.codeset;
}

// Across reads, on a clock of our own.
class Decoder : public ::testing::Test {
protected:
    std::vector<Key> feed(std::string_view bytes, Duration at) {
        // A fresh queue for each call, so the result holds only the keys this read released, not
        // earlier ones.
        std::deque<Key> keys;
        feedKeys(decoder, bytes, at, keys);
        return {keys.begin(), keys.end()};
    }
    std::vector<Key> expire(Duration at) {
        std::deque<Key> keys;
        expireKeys(decoder, at, keys);
        return {keys.begin(), keys.end()};
    }
    // Carries the pending bytes and the encoding from call to call. GoogleTest builds a new
    // fixture for each test, so nothing leaks between tests.
    KeyDecoder decoder;
};

// The deadline is inclusive: one nanosecond earlier gives nothing, the exact moment gives the
// Escape. Afterwards no deadline remains, and a later expiry must not give a second Escape.
TEST_F(Decoder, ALoneEscapeIsTheEscapeKeyOnceTheDelayHasPassed) {
    EXPECT_EQ(feed("\x1b", 100ms), std::vector<Key>{});
    EXPECT_EQ(pendingDeadline(decoder), 100ms + kEscapeDelay);
    EXPECT_EQ(expire(100ms + kEscapeDelay - 1ns), std::vector<Key>{});
    EXPECT_EQ(expire(100ms + kEscapeDelay), std::vector<Key>{kEscape});
    EXPECT_EQ(pendingDeadline(decoder), std::nullopt);
    EXPECT_EQ(expire(1s), std::vector<Key>{});
}

TEST_F(Decoder, KeysBeforeASequenceStartComeAtOnce) {
    EXPECT_EQ(feed("ab\x1b", 0ms), text("ab"));
    // Only the unfinished tail is held back; a and b have already been handed out.
    EXPECT_EQ(decoder.pending, "\x1b");
}

TEST_F(Decoder, ASequenceSplitAcrossReadsIsOneKey) {
    EXPECT_EQ(feed("\x1b", 0ms), std::vector<Key>{});
    EXPECT_EQ(feed("[C", 10ms), std::vector<Key>{kRight});
    // A completed sequence must clear the deadline, or a caller would wake for a start that no
    // longer exists.
    EXPECT_EQ(pendingDeadline(decoder), std::nullopt);
}

TEST_F(Decoder, EscapeAndALetterWithinTheDelayAreOneAltKey) {
    EXPECT_EQ(feed("\x1b", 0ms), std::vector<Key>{});
    EXPECT_EQ(feed("y", 5ms), std::vector<Key>{kOther});
}

TEST_F(Decoder, ACharacterSplitAcrossReadsIsOneCharacter) {
    EXPECT_EQ(feed("\xC3", 0ms), std::vector<Key>{});
    EXPECT_EQ(feed("\xA9", 1ms), std::vector<Key>{ch(0x82)});
}

// The 1 at 20ms moves the deadline on from the first read's, so expiring at kEscapeDelay is too
// early. The start survives, and ";5C" completes it as "\x1b[1;5C", control-right, which is Other.
TEST_F(Decoder, TheDelayCountsFromTheLatestByte) {
    feed("\x1b[", 0ms);
    feed("1", 20ms);
    EXPECT_EQ(pendingDeadline(decoder), 20ms + kEscapeDelay);
    EXPECT_EQ(expire(kEscapeDelay), std::vector<Key>{});
    EXPECT_EQ(feed(";5C", 30ms), std::vector<Key>{kOther});
}

// Expiry settles "\x1b[" as Alt-[ and empties the decoder. The C that comes later is then a plain
// letter and not the end of a right arrow.
TEST_F(Decoder, AfterAnExpiredStartTheNextBytesAreKeysOfTheirOwn) {
    feed("\x1b[", 0ms);
    EXPECT_EQ(expire(kEscapeDelay), std::vector<Key>{kOther});
    EXPECT_EQ(feed("C", 40ms), std::vector<Key>{ch('C')});
}

TEST_F(Decoder, TheLocaleEncodingIsUsed) {
    // In UTF-8 the byte E9 would only begin a three-byte character, so an e acute at once shows
    // that the decoder's own encoding is used.
    decoder.encoding = Encoding::Latin1;
    EXPECT_EQ(feed("\xE9", 0ms), std::vector<Key>{ch(0x82)});
}

}  // namespace
}  // namespace furlo
