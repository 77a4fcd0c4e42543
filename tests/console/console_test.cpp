#include <gtest/gtest.h>

#include "support/scripted.h"

namespace furlo::testing {
namespace {

TEST(ConsoleSmoke, PromptEchoesAnswer) {
    Rig rig;
    rig.terminal.typeLine("hello");
    EXPECT_EQ(rig.console.askText("Name"), "hello");
    EXPECT_EQ(rig.row(1), "Name? hello");
}

}  // namespace
}  // namespace furlo::testing
