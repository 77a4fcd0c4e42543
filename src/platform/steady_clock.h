// The real clock: monotonic time from the system's steady clock.
#pragma once

#include <chrono>

#include "console/clock.h"

namespace furlo {

class SteadyClock : public Clock {
public:
    Duration now() override {
        return std::chrono::duration_cast<Duration>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace furlo
