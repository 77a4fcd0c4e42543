// What the gates let through: a rebuild reaches neither the terminal nor the
// printer, whatever the console asks of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/program_end.h"
#include "journal/gates.h"
#include "journal/session.h"
#include "support/scripted.h"

namespace furlo {
namespace {

using testing::RecordingPrinter;
using testing::ScriptedTerminal;
using testing::VirtualClock;

TEST(TerminalGate, TheWholeDisplayPassesOnlyWhenOpen) {
    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    TerminalGate gate(terminal);
    Display display;
    display.screen.at(2, 3) = {'A', 0x1E};
    display.waiting = Waiting::Line;
    display.border = 3;
    display.question = "Track?";
    display.asked = 1;
    display.beeps = 2;
    display.refusals = {"Redo from start"};
    display.side = {{"1 Dancer", {{2, 6}}, true}};
    gate.pass(false);
    gate.show(display);
    EXPECT_EQ(terminal.shows, 0);
    EXPECT_EQ(terminal.told, std::vector<std::string>{});
    gate.pass(true);
    gate.show(display);
    // The terminal records these four in the order refusal, question, wait and border; beeps,
    // cells and the side list are not among them and are checked on their own.
    EXPECT_EQ(terminal.told, (std::vector<std::string>{"refusal Redo from start", "question Track?",
                                                       "waiting line", "border 3"}));
    EXPECT_EQ(terminal.lastShown.at(2, 3), (Cell{'A', 0x1E}));
    EXPECT_EQ(terminal.beepsShown, 2);
    ASSERT_EQ(terminal.lastDisplay.side.size(), 1u);
    EXPECT_EQ(terminal.lastDisplay.side[0].text, "1 Dancer");
}

TEST(TerminalGate, ClosedItShowsNothingAndNoWaitWaits) {
    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    // A key is already waiting, so a gate that read through to the terminal would return it
    // instead of nothing.
    terminal.type("x");
    TerminalGate gate(terminal);
    gate.pass(false);
    gate.show(Display{});
    gate.beep();
    // A timed wait through a closed gate gives no key at once and leaves the two seconds unspent
    // on the virtual clock.
    EXPECT_EQ(gate.readKey(std::chrono::seconds(2)), std::nullopt);
    EXPECT_EQ(clock.now(), Duration{0}) << "a closed gate must not let a pause take time";
    // A wait without a limit has no such answer to give, so it ends the run by throwing.
    // ADD_FAILURE is reached only when nothing is thrown, and lets the checks below still run.
    try {
        (void)gate.readKey(std::nullopt);
        ADD_FAILURE() << "a wait for a key with nobody to answer must end the run";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, kExitEndOfInput);
    }
    EXPECT_EQ(terminal.shows, 0);
    EXPECT_EQ(terminal.beeps, 0);
    EXPECT_EQ(terminal.keysLeft(), 1u) << "the keys typed stay for when the gate opens";

    gate.pass(true);
    gate.show(Display{});
    EXPECT_EQ(gate.readKey(std::nullopt), Key::character('x'));
    EXPECT_EQ(terminal.shows, 1);
}

// A rebuild shows nothing, but what it leaves in the display (the colours set)
// is in the first one shown after it; a refusal of an answer handed back is
// not said again.
TEST(TerminalGate, WhatARebuildLeavesIsInTheFirstDisplayShownAfterIt) {
    VirtualClock clock;
    ScriptedTerminal terminal(clock);
    RecordingPrinter printer;
    TerminalGate gate(terminal);
    PrinterGate printerGate(printer);
    Session session;
    // Both answers go to askInteger: x is no number and is refused, then 5 is taken. With none
    // left, askText has to read the t typed at the terminal.
    session.resume({"x", "5"});
    Console console(gate, clock, printerGate, &session);
    terminal.typeLine("t");
    std::int16_t number = 0;
    std::string text;
    session.run(console, gate, printerGate, [&] {
        number = console.askInteger("N");
        console.setColors(14, 1, 3);
        text = console.askText("T");
    });
    EXPECT_EQ(number, 5);
    EXPECT_EQ(text, "t");
    // Nothing of N is told, neither its question nor the refusal of x. The border was set before T
    // was asked and still arrives, with the display of T.
    EXPECT_EQ(terminal.told, (std::vector<std::string>{"question T?", "waiting line", "border 3"}));
    EXPECT_EQ(terminal.lastDisplay.border, 3);
}

TEST(PrinterGate, ClosedNothingReachesThePortAndItOpensWhenSomethingPasses) {
    RecordingPrinter printer;
    PrinterGate gate(printer);
    gate.pass(false);
    gate.open();
    gate.write("report\r\n");
    gate.endJob();
    EXPECT_EQ(printer.opens, 0);
    EXPECT_EQ(printer.jobs, 0);
    EXPECT_EQ(printer.bytes, "");

    gate.pass(true);
    // No open is asked for after the gate begins to pass; the port is opened all the same, and
    // only once.
    gate.write("next\r\n");
    gate.endJob();
    EXPECT_EQ(printer.opens, 1);
    EXPECT_EQ(printer.jobs, 1);
    EXPECT_EQ(printer.bytes, "next\r\n");
    gate.close();
    EXPECT_FALSE(printer.isOpen);
    gate.open();
    EXPECT_EQ(printer.opens, 2);
}

TEST(PrinterGate, AFailureOfThePortPassesThrough) {
    RecordingPrinter printer;
    printer.failOpens(std::string(kDeviceUnavailable));
    PrinterGate gate(printer);
    EXPECT_THROW(gate.write("x"), PrinterError);
    printer.heal();
    // The failed open leaves the gate ready to try again: this second write opens the port and
    // prints only its own byte.
    gate.write("x");
    EXPECT_EQ(printer.bytes, "x");
}

}  // namespace
}  // namespace furlo
