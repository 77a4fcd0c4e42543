// Monotonic time, and the PC timer tick that the pause counts in.
#pragma once

#include <chrono>
#include <cstdint>
#include <ratio>

namespace furlo {

// Monotonic time since an arbitrary start.
using Duration = std::chrono::nanoseconds;

// The PC timer tick: 1193182 / 65536 ticks per second, about 18.2.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<65536, 1193182>>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Duration now() = 0;
};

}  // namespace furlo
