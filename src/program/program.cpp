#include "program/program.h"

#include "flow/driver.h"

namespace furlo {

ProgramEnd Program::run(std::string_view titleNotice) {
    try {
        session_.run(console_, terminal_, printer_, [&] {
            card_ = RaceCard{};
            runFurlomatic(console_, card_, titleNotice);
        });
    } catch (const ProgramEnd& end) {
        return end;
    }
    return {kExitInternal, "furlomatic: the dialogue ended without an end"};
}

}  // namespace furlo
