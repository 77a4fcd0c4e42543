/*
 * Drives a scripted console through questions, prints and key waits and reads row 25, where one
 * note at a time explains an answer or helps with the next. Typed lines and keys are queued on the
 * terminal first and consumed by the questions; when they run out, the run ends with
 * kExitEndOfInput and the screen can still be read. A note about an answer is owed until the next
 * question shows it, so tests often ask one question more than they answer. Answers, refusals,
 * hints, the proposer and the printer all compete for the one row, and the tests fix which of them
 * wins.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/notes.h"
#include "console/proposer.h"
#include "support/scripted.h"

namespace furlo::testing {
namespace {

// The note line as the user sees it when the keys run out at the next question.
std::string noteAtTheNextQuestion(Rig& rig, const std::function<void()>& ask) {
    // The ask callback has to use up the queued lines. A whole line left over would answer "Next",
    // and the run would then finish instead of ending for want of input.
    EXPECT_EQ(runUntilEnd([&] {
                  ask();
                  (void)rig.console.askText("Next");
              }),
              kExitEndOfInput);
    return rig.row(25);
}

TEST(Notes, AYesNoAnswerThatWillNotCountAsMeantIsNotedAtTheNextQuestion) {
    // Tested for y, any other answer counts as no; tested for N, any other counts as yes. A note
    // is due where the answer is empty or reads as the opposite of how it counts: "no" is silent
    // when tested for y but noted when tested for N. The long run of y is not quoted back, since
    // with its quotation the note would pass 80 characters.
    const struct {
        const char* typed;
        char letter1, letter2;
        bool matched;  // what askYesNo returns: the notes change no answer
        std::string note;
    } cases[] = {
        {"yes", 'y', 'Y', false,
         "\"yes\" counts as no here: only y or Y is yes. Escape takes the answer back."},
        {"Yes", 'Y', 'y', false,
         "\"Yes\" counts as no here: only y or Y is yes. Escape takes the answer back."},
        {"  YES  ", 'y', 'Y', false,
         "\"YES\" counts as no here: only y or Y is yes. Escape takes the answer back."},
        {"\"yes\"", 'y', 'Y', false,
         "\"yes\" counts as no here: only y or Y is yes. Escape takes the answer back."},
        {"no", 'N', 'n', false,
         "\"no\" counts as yes here: only n or N is no. Escape takes the answer back."},
        {"Nope", 'n', 'N', false,
         "\"Nope\" counts as yes here: only n or N is no. Escape takes the answer back."},
        {"", 'y', 'Y', false, "An empty answer counts as no here. Escape takes the answer back."},
        {"", 'N', 'n', false, "An empty answer counts as yes here. Escape takes the answer back."},
        {"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy", 'y', 'Y', false,
         "That answer counts as no here: only y or Y is yes. Escape takes the answer back."},
        // Counted as meant: no note.
        {"y", 'y', 'Y', true, ""},
        {" y", 'y', 'Y', true, ""},  // blanks around one letter are taken off
        {"Y ", 'y', 'Y', true, ""},
        {"n", 'y', 'Y', false, ""},
        {"no", 'y', 'Y', false, ""},
        {"yes", 'N', 'n', false, ""},
        {" n", 'N', 'n', true, ""},
        {"maybe", 'y', 'Y', false, ""},
        {"t", 'N', 'n', false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.typed + "] testing " + c.letter1);
        Rig rig;
        rig.terminal.typeLine(c.typed);
        // Starts as the opposite of the expected result, so the check below fails if askYesNo
        // never returns to set it.
        bool matched = !c.matched;
        EXPECT_EQ(noteAtTheNextQuestion(
                      rig, [&] { matched = rig.console.askYesNo("Sure", c.letter1, c.letter2); }),
                  c.note);
        EXPECT_EQ(matched, c.matched);
        // An empty answer leaves "Sure? " and "Y " ends in a blank, so the expected text is
        // trimmed before it is compared.
        EXPECT_EQ(rig.row(1), withoutTrailingBlanks(std::string("Sure? ") + c.typed));
        EXPECT_EQ(rig.row(2), "Next?");
    }
}

// Three looks at a refused answer: at the question asked again, after a key
// there, and once an answer is taken.
TEST(Notes, ARefusalSaysWhyBesideRedoFromStartUntilAnAnswerIsTaken) {
    using Ask = std::function<void(Console&)>;
    const Ask text = [](Console& c) { (void)c.askText("Name"); };
    const Ask integer = [](Console& c) { (void)c.askInteger("Count"); };
    const Ask number = [](Console& c) { (void)c.askNumber("Weight"); };
    // The good answer has to satisfy the same question that refused the first one, so the comma
    // case repeats its text inside double quotes. The numbers lie outside their types: 40000 and
    // -32769 do not fit 16 bits, and 1e39 is above the single precision limit of about 3.4e38.
    const struct {
        const char* what;
        Ask ask;
        const char* refused;
        const char* good;
        std::string note;
    } cases[] = {
        {"a comma ends a text", text, "SMITH, JR", "\"SMITH, JR\"",
         "A comma ends a text: type the text in double quotes, as \"SMITH, JR\"."},
        {"text after the closing quote", text, "\"SMITH\" JR", "SMITH",
         "Nothing may follow the closing double quote of a text."},
        {"a word for a whole number", integer, "six", "6",
         "Not a number: type the whole number in digits alone, as 6."},
        {"a second number after a comma", integer, "1,200", "1200",
         "Not a number: type the whole number in digits alone, as 6."},
        {"more than 32,767", integer, "40000", "4",
         "Whole numbers here run from -32,768 to 32,767."},
        {"less than -32,768", integer, "-32769", "4",
         "Whole numbers here run from -32,768 to 32,767."},
        {"a word for a number", number, "heavy", "3",
         "Not a number: type digits alone, with a point for a fraction, as 46.3."},
        {"beyond single precision", number, "1e39", "3", "The number is too large to be held."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            Rig rig;
            rig.terminal.typeLine(c.refused);
            // A key without Enter: the question asked again is still open when the input ends, and
            // the note has to outlast that key.
            rig.terminal.type("1");
            EXPECT_EQ(runUntilEnd([&] { c.ask(rig.console); }), kExitEndOfInput);
            EXPECT_EQ(rig.row(3), "Redo from start");
            EXPECT_EQ(rig.row(25), c.note) << "after a key at the question asked again";
            EXPECT_LE(rig.screen().rowText(25).size(), 80u);
        }
        // A second rig, because the first one stopped in the middle of an answer. Here the refused
        // line is followed by a complete good one.
        Rig rig;
        rig.terminal.typeLine(c.refused);
        rig.terminal.typeLine(c.good);
        // The result is -1 because the question returned with its answer before the input ran out.
        EXPECT_EQ(runUntilEnd([&] { c.ask(rig.console); }), -1);
        EXPECT_EQ(rig.row(25), "") << "the answer taken";
    }
}

TEST(Notes, AnAnswerTakenWithoutAWordLeavesTheNoteLineEmpty) {
    // Both ends of the 16-bit range, a leading blank and a fraction are accepted by askInteger, so
    // no refusal leaves a note behind.
    for (const char* typed : {"6", " 32767", "-32768", "0.5"}) {
        SCOPED_TRACE(typed);
        Rig rig;
        rig.terminal.typeLine(typed);
        EXPECT_EQ(noteAtTheNextQuestion(rig, [&] { (void)rig.console.askInteger("Count"); }), "");
    }
}

// Proposes a fixed note for the question "Next?".
struct NextProposer final : Proposer {
    Proposal propose(std::string_view question) override {
        // The comparison includes the question mark, which askText("Next") leaves to the console.
        // Other questions get an empty proposal, so "Sure" brings no note from the file.
        if (question == "Next?") return {std::nullopt, "from the file"};
        return {};
    }
    void answered(std::string_view, std::string_view) override {}
    void restart() override {}
    std::vector<TableRow> sideTable() const override { return {}; }
};

// A report of one line, whole.
void printOneLine(Console& console) {
    // The tests expect PrinterError from the function as a whole and do not depend on which of
    // these calls raises it.
    console.printText(OutputTarget::Printer, "x");
    console.endLine(OutputTarget::Printer);
    console.endPrintJob();
}

constexpr std::string_view kYesNote =
    "\"yes\" counts as no here: only y or Y is yes. Escape takes the answer back.";

TEST(Notes, OneNoteAtATimeInTheOrderTheyAreOwed) {
    // The answer's note comes first, then the file's, then the hint. A key at "Next" lets the
    // answer's note give way to another that is owed: after "yes", the key 4 brings up "from the
    // file". With nothing else owed, the answer's note stays through both keys of "45".
    const struct {
        const char* what;
        bool proposer;
        bool hint;
        const char* answer;  // to "Sure (y/n)", before "Next"
        const char* keys;    // typed at "Next"
        std::string note;
    } cases[] = {
        {"the answer's note wins over the file's", true, false, "yes", "", std::string(kYesNote)},
        {"the file's follows at the next key", true, false, "yes", "4", "from the file"},
        {"the answer's note wins over the hint", false, true, "yes", "", std::string(kYesNote)},
        {"the hint follows at the next key", false, true, "yes", "4", "Type the weight."},
        {"the file's note wins over the hint", true, true, "y", "", "from the file"},
        {"the file's note, with a hint, after an answer's note", true, true, "yes", "4",
         "from the file"},
        {"the answer's note stands without another", false, false, "yes", "45",
         std::string(kYesNote)},
        {"the hint alone", false, true, "y", "", "Type the weight."},
        {"the hint stands while the answer is typed", false, true, "y", "45", "Type the weight."},
        {"nothing owed", false, false, "y", "4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        NextProposer proposer;
        if (c.proposer) rig.console.propose(&proposer);
        rig.terminal.typeLine(c.answer);
        rig.terminal.type(c.keys);
        EXPECT_EQ(runUntilEnd([&] {
                      (void)rig.console.askYesNo("Sure", 'y', 'Y');
                      // Given after the yes/no question, because a hint goes with the question
                      // that follows it.
                      if (c.hint) rig.console.hint("Type the weight.");
                      (void)rig.console.askText("Next");
                  }),
                  kExitEndOfInput);
        EXPECT_EQ(rig.row(25), c.note);
    }
}

TEST(Notes, LookingBackIsNotTheNextKeyTheAnswersNoteStillStands) {
    Rig rig;
    NextProposer proposer;
    rig.console.propose(&proposer);
    rig.console.setQuestionArea();
    for (int i = 0; i < 20; ++i) {
        rig.console.printText("line");
        rig.console.endLine();
    }
    rig.terminal.typeLine("yes");
    // These keys come after the line "yes", so they are read at "Next". A character typed there
    // would bring up "from the file"; paging back and forth must not.
    rig.terminal.typeKey(Key::of(Key::Kind::PageUp));
    rig.terminal.typeKey(Key::of(Key::Kind::PageDown));
    EXPECT_EQ(runUntilEnd([&] {
                  (void)rig.console.askYesNo("Sure", 'y', 'Y');
                  (void)rig.console.askText("Next");
              }),
              kExitEndOfInput);
    EXPECT_EQ(rig.row(25), std::string(kYesNote));
}

TEST(Notes, ARefusalsNoteStandsOverTheFilesThroughTheKeys) {
    Rig rig;
    NextProposer proposer;
    rig.console.propose(&proposer);
    // The question is "Next", so the proposer has a note for it too. The refusal's note must win,
    // and it stays through the keys 1 and 2, unlike a yes/no note, which gives way at the first
    // key when another is owed.
    rig.terminal.typeLine("x");
    rig.terminal.type("12");
    EXPECT_EQ(runUntilEnd([&] { (void)rig.console.askInteger("Next"); }), kExitEndOfInput);
    EXPECT_EQ(rig.row(25), "Not a number: type the whole number in digits alone, as 6.");
}

TEST(Notes, AHintIsTakenOffWithItsAnswerAndIsForOneQuestionOnly) {
    Rig rig;
    // The hint is set before the question it belongs to, and taking the answer 4 uses it up.
    rig.console.hint("Type the weight.");
    rig.terminal.typeLine("4");
    (void)rig.console.askText("Weight");
    EXPECT_EQ(rig.row(25), "") << "the answer taken";
    // Asks nothing first, so "Next" directly follows the answered question and would show the hint
    // if it were still owed.
    EXPECT_EQ(noteAtTheNextQuestion(rig, [] {}), "");
}

TEST(Notes, AKeyWaitShowsTheNoteOwedAndTheKeyTakesItOff) {
    for (const bool hinted : {false, true}) {
        SCOPED_TRACE(hinted ? "a hint" : "an answer's note");
        Rig rig;
        // An empty line earns a note and "y" does not, so in either pass just one note is owed
        // when the key wait begins.
        rig.terminal.typeLine(hinted ? "y" : "");
        EXPECT_EQ(runUntilEnd([&] {
                      (void)rig.console.askYesNo("Sure", 'y', 'Y');
                      if (hinted) rig.console.hint("No points in a long race.");
                      rig.console.waitForKey();
                  }),
                  kExitEndOfInput);
        EXPECT_EQ(rig.row(25), hinted ? "No points in a long race."
                                      : "An empty answer counts as no here. Escape takes the "
                                        "answer back.");
        // The same rig carries on after its input ran out. With one more key queued the second
        // wait returns, and the note must be gone.
        rig.terminal.type(" ");
        rig.console.waitForKey();
        EXPECT_EQ(rig.row(25), "");
    }
}

TEST(Notes, WithNotesOffOnlyTheFilesNotesShow) {
    Rig rig;
    NextProposer proposer;
    rig.console.propose(&proposer);
    // Switches off the notes on answers, refusals, hints and failed prints; the proposer's note is
    // not affected.
    rig.console.notes(false);
    rig.console.printerNote("No printer set.");
    // Three lines serve two questions: "yes" answers the first, "x" is refused by askInteger, and
    // "3" answers it when asked again.
    rig.terminal.typeLine("yes");
    rig.terminal.typeLine("x");
    rig.terminal.typeLine("3");
    rig.printer.failOpens("Device unavailable");
    EXPECT_EQ(runUntilEnd([&] {
                  (void)rig.console.askYesNo("Sure", 'y', 'Y');
                  rig.console.hint("Type the weight.");
                  (void)rig.console.askInteger("Weight");
                  // By now a yes/no note, a hint and a refusal have each had their chance to show.
                  EXPECT_EQ(rig.row(25), "");
                  EXPECT_THROW(printOneLine(rig.console), PrinterError);
                  // These two calls offer notes directly, without a question. Neither may be kept
                  // for "Next", where only the file's note is expected.
                  rig.console.noteAnswer("noted");
                  rig.console.noteYesNo("no", 'N', 'n');
                  (void)rig.console.askText("Next");
              }),
              kExitEndOfInput);
    EXPECT_EQ(rig.row(25), "from the file");
    // One row lower than in the refusal test, because the yes/no question took the first row.
    EXPECT_EQ(rig.row(4), "Redo from start") << "the screen's own rows stay as they were";
}

TEST(Notes, AFailedPrintIsFollowedByThePrinterNote) {
    Rig rig;
    rig.console.printerNote("No printer set.");
    rig.printer.failOpens("Device unavailable");
    EXPECT_EQ(noteAtTheNextQuestion(rig,
                                    [&] { EXPECT_THROW(printOneLine(rig.console), PrinterError); }),
              "No printer set.");
    // Setting the text is not enough to show it: after a print that succeeds, the next question
    // has an empty note line.
    Rig printed;
    printed.console.printerNote("No printer set.");
    EXPECT_EQ(noteAtTheNextQuestion(printed, [&] { printOneLine(printed.console); }), "");
}

TEST(Notes, APrintersNoteTakesThePlaceOfTheNoteOnTheAnswerThatAskedForIt) {
    Rig rig;
    rig.console.printerNote("No printer set.");
    rig.printer.failOpens("Device unavailable");
    // An empty answer tested for N counts as yes and owes a note of its own, which the failed
    // print then has to replace.
    rig.terminal.typeLine("");
    EXPECT_EQ(noteAtTheNextQuestion(rig,
                                    [&] {
                                        (void)rig.console.askYesNo("Print", 'N', 'n');
                                        EXPECT_THROW(printOneLine(rig.console), PrinterError);
                                    }),
              "No printer set.");
}

TEST(Notes, AFreshScreenOwesNoNote) {
    Rig rig;
    rig.terminal.typeLine("yes");
    (void)rig.console.askYesNo("Sure", 'y', 'Y');
    // Both an answer's note and a hint are owed at this point, and restart has to drop the two of
    // them.
    rig.console.hint("Type the weight.");
    rig.console.restart();
    EXPECT_EQ(noteAtTheNextQuestion(rig, [] {}), "");
}

TEST(Notes, TheFirstNoteAboutAnAnswerStands) {
    Rig rig;
    rig.terminal.typeLine("");
    EXPECT_EQ(noteAtTheNextQuestion(rig,
                                    [&] {
                                        (void)rig.console.askYesNo("Sure", 'N', 'n');
                                        // A later noteAnswer does not displace the note already
                                        // owed, whereas a failed print's note does.
                                        rig.console.noteAnswer("later");
                                    }),
              "An empty answer counts as yes here. Escape takes the answer back.");
}

TEST(Notes, EveryNoteFitsItsLine) {
    // Fifty characters and the take-back sentence come to exactly 80 and are kept whole. With 51
    // the total would be 81, so the sentence is dropped altogether rather than cut short.
    EXPECT_EQ(withinNote(std::string(50, 'x'), kTakeBack).size(), 80u);
    EXPECT_EQ(withinNote(std::string(51, 'x'), kTakeBack), std::string(51, 'x'));
    // The list runs from an empty answer to one of 90 characters, which is longer than the whole
    // note line and so could not be quoted in full.
    for (const std::string& answer :
         std::vector<std::string>{"", "yes", "no", "yeah, sure", std::string(90, 'y')})
        for (const auto& [a, b] : {std::pair{'y', 'Y'}, std::pair{'N', 'n'}})
            EXPECT_LE(yesNoNote(answer, a, b).size(), 80u) << answer;
    for (AnswerKind kind : {AnswerKind::Text, AnswerKind::Integer, AnswerKind::Number})
        for (AnswerError error : {AnswerError::Unreadable, AnswerError::Overflow})
            EXPECT_LE(refusalNote(kind, error, "x").size(), 80u);
}

}  // namespace
}  // namespace furlo::testing
