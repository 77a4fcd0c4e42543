// The terminal of a run played from an answers file with no screen: it shows
// nothing, and its keyboard has already ended.
#pragma once

#include "console/program_end.h"
#include "console/terminal.h"

namespace furlo {

class NoScreen final : public Terminal {
public:
    void show(const Screen&) override {}
    std::optional<Key> readKey(std::optional<Duration>) override {
        throw ProgramEnd{kExitEndOfInput, {}};
    }
    void beep() override {}
};

}  // namespace furlo
