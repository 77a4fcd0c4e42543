/*
 * Runs the dialogue inside the session and turns the ProgramEnd thrown out of it into a return
 * value.
 */
#include "program/program.h"

#include "flow/driver.h"

namespace furlo {

ProgramEnd Program::run(std::string_view titleNotice) {
    try {
        session_.run(console_, terminal_, printer_, [&] {
            card_ = RaceCard{};
            completed_.clear();
            runFurlomatic(console_, card_, titleNotice,
                          [this](const RaceCard& card) { completed_.push_back(card); });
        });
    } catch (const ProgramEnd& end) {
        return end;
    }
    // Reached only when the session's run returns without throwing.
    return {kExitInternal, "furlomatic: the dialogue ended without an end"};
}

}  // namespace furlo
