// Time: the local time of day with milliseconds and a millisecond tick counter. Both can be replaced
// for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace ruririvuda {

struct TTimeOfDay {
    int hour, minute, second, millisecond;
};

struct TClock {
    std::function<TTimeOfDay()> timeOfDay;
    std::function<std::uint32_t()> tickCount; // milliseconds since an arbitrary start, wrapping
};

// The system clock.
TClock SystemClock();
// The system's own readings, one source per system (ClockPosix.cpp, ClockWin32.cpp); the replaceable
// clock of Clock.cpp falls back to them.
TTimeOfDay SystemTimeOfDay();
std::uint32_t SystemTickCount();

TTimeOfDay LocalTimeOfDay();
std::uint32_t TickCount();

// Replaces the clock the two functions above read; an empty member keeps the system's. Test-only.
void SetClock(const TClock& clock);
void ResetClock();

} // namespace ruririvuda
