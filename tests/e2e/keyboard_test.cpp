// The keyboard as the real terminal backend reads it: bytes that cannot be
// decoded, the numeric keypad, Alt combinations and terminal reports, first
// through the console probe's answer lines, then at the program's own waits
// and questions.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/checks.h"
#include "e2e/scenario.h"
#include "e2e/tmux_harness.h"

namespace furlo::e2e {
namespace {

// A mouse click in the X10 form, an SGR mouse press, and colour replies
// ended by ST and by BEL: what a terminal may send that nobody typed.
const std::string kReports[] = {"\x1b[M !!", "\x1b[<0;10;5M", "\x1b]11;rgb:0000/0000/0000\x1b\\",
                                "\x1b]10;rgb:ffff/ffff/ffff\x07"};

// The answers the probe has echoed, in order.
std::vector<std::string> echoed(const std::vector<std::string>& rows) {
    const std::string mark = "You typed: [";
    std::vector<std::string> answers;
    for (const std::string& r : rows)
        if (r.rfind(mark, 0) == 0 && r.back() == ']')
            answers.push_back(r.substr(mark.size(), r.size() - mark.size() - 1));
    return answers;
}

class KeyboardProbe : public ::testing::Test {
protected:
    void start(const std::map<std::string, std::string>& env = {}) {
        session.reset();
        session =
            std::make_unique<TmuxSession>(std::vector<std::string>{consoleProbePath(), "line"},
                                          Options{.cols = 80, .rows = 25, .env = env});
        awaitText(*session, "Answer?");
        ASSERT_EQ(bells(), "0");
    }
    // Waits until the probe has echoed `answers` (the first ones of the run).
    void expectEchoed(const std::vector<std::string>& answers) {
        awaitRows(
            *session,
            [&](const std::vector<std::string>& rows) {
                return echoed(rows).size() >= answers.size();
            },
            std::to_string(answers.size()) + " answers echoed");
        EXPECT_EQ(echoed(session->lines()), answers) << joined(session->lines());
    }
    // "1" once the terminal has rung its bell.
    std::string bells() { return session->format("#{window_bell_flag}"); }

    std::unique_ptr<TmuxSession> session;
};

struct RefusalCase {
    const char* what;
    const char* lang;
    std::string bytes;  // typed in one burst
    std::vector<std::string> answers;
};

// Only the character that cannot be had is refused, with a beep; every key
// after it, the Enters included, still counts.
TEST_F(KeyboardProbe, AnUndecodableCharacterIsRefusedAloneWithABeep) {
    const RefusalCase cases[] = {
        {"a Latin-1 byte in a UTF-8 locale",
         "C.UTF-8",
         "\xE9"
         "ab\rde\r5\r",
         {"ab", "de", "5"}},
        {"a UTF-8 accent in the C locale",
         "C",
         "Caf\xC3\xA9 Royal\rMonday\r7\r",
         {"Caf Royal", "Monday", "7"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        start({{"LANG", c.lang}});
        if (HasFatalFailure()) return;
        session->typeBytes(c.bytes);
        expectEchoed(c.answers);
        EXPECT_EQ(bells(), "1");
    }
}

// The fractions the PC lacks are typed as their digits, with no beep: a
// length typed as the charts print it keeps its figure.
TEST_F(KeyboardProbe, AFractionThePcLacksIsTypedAsItsDigits) {
    start({{"LANG", "C.UTF-8"}});
    if (HasFatalFailure()) return;
    session->typeBytes("3\xC2\xBE\r\xC2\xBE\r1\xE2\x85\x9B\r2\xC2\xBD\r");
    expectEchoed({"3 3/4", "3/4", "1 1/8", "2\xC2\xBD"});
    EXPECT_EQ(bells(), "0");
}

// Times and lengths are typed on the keypad as often as not; the program puts
// it in application mode, where its keys come as escape sequences.
TEST_F(KeyboardProbe, KeypadTypesItsCharactersAndItsEnterEndsTheAnswer) {
    for (const char* term : {"xterm", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        start({{"TERM", term}});
        if (HasFatalFailure()) return;
        for (const char* key : {"KP4", "KP6", "KP.", "KP3", "KP+", "KP-", "KP*", "KP/", "KPEnter",
                                "KP0", "KP1", "KP2", "KP5", "KP7", "KP8", "KP9", "KPEnter"})
            session->press(key);
        expectEchoed({"46.3+-*/", "0125789"});
    }
}

TEST_F(KeyboardProbe, AnAltCombinationIsOneKeyThatTypesNothing) {
    start();
    session->type("ab");
    session->press("M-y");
    session->type("c");
    session->press("M-Enter");  // no Enter either
    session->press("Enter");
    expectEchoed({"abc"});
}

TEST_F(KeyboardProbe, TerminalReportsLeaveNothingInTheAnswer) {
    start();
    std::string bytes = "a";
    for (const std::string& report : kReports) bytes += report + "b";
    session->typeBytes(bytes + "\r");
    expectEchoed({"abbbb"});
    EXPECT_EQ(bells(), "0");
}

// The program's own waits and questions.
class Keyboard : public Scenario {
protected:
    // The title's key wait has ended and the track question is up; `typed`
    // answers it. The question's row, as it stands once the next is asked.
    std::string trackRowAfterAnswering(const std::string& typed) {
        waitFor(kTrackQuestion);
        session->type(typed);
        session->press("Enter");
        waitFor(kDateQuestion);
        for (const std::string& r : session->lines())
            if (r.find(kTrackQuestion) != std::string::npos)
                return r.substr(r.find(kTrackQuestion));
        return "";
    }
};

// At the early-speed pause an Alt-y used to start another horse: the Alt key
// ended the wait and its letter went on to the next answer.
TEST_F(Keyboard, AnAltKeyEndsAKeyWaitAndLeavesNoLetterBehind) {
    waitFor(kPressAnyKeyText);
    session->press("M-y");
    EXPECT_EQ(trackRowAfterAnswering("belmont"), kTrackQuestion + " belmont");
}

TEST_F(Keyboard, TerminalReportsDoNotEndAKeyWait) {
    waitFor(kPressAnyKeyText);
    std::string reports;
    for (const std::string& report : kReports) reports += report;
    session->typeBytes(reports);
    // Had a report ended the wait, this x would begin the track's answer.
    session->type("x");
    EXPECT_EQ(trackRowAfterAnswering("belmont"), kTrackQuestion + " belmont");
}

TEST_F(Keyboard, NumberQuestionsAreAnsweredOnTheKeypad) {
    for (const char* term : {"xterm", "tmux-256color", "screen", "linux"}) {
        SCOPED_TRACE(term);
        restartWith({{"TERM", term}});
        trackAndDate();
        waitFor(kRaceNumberQuestion);
        for (const char* key : {"KP1", "KP2", "KPEnter"}) session->press(key);
        waitFor(kRaceLengthQuestion);
        EXPECT_NE(joined(session->lines()).find(kRaceNumberQuestion + " 12\n"), std::string::npos)
            << joined(session->lines());
        for (const char* key : {"KP4", "KPEnter"}) session->press(key);
        waitFor(kNameQuestion);
    }
}

}  // namespace
}  // namespace furlo::e2e
