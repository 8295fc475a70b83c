#include "platform/Clock.h"

#include <mutex>

#include "platform/StaticMutex.h"

namespace ruririvuda {

namespace {
// Start-up never depends on the order of static initialisers: the lock is constant-initialised and the
// replaceable clock is made on first use.
constinit TStaticMutex clockLock;
TClock& Current() {
    static TClock current;
    return current;
}
} // namespace

TClock SystemClock() {
    return {SystemTimeOfDay, SystemTickCount};
}

TTimeOfDay LocalTimeOfDay() {
    std::function<TTimeOfDay()> f;
    {
        std::lock_guard<TStaticMutex> hold(clockLock);
        f = Current().timeOfDay;
    }
    return f ? f() : SystemTimeOfDay();
}

std::uint32_t TickCount() {
    std::function<std::uint32_t()> f;
    {
        std::lock_guard<TStaticMutex> hold(clockLock);
        f = Current().tickCount;
    }
    return f ? f() : SystemTickCount();
}

void SetClock(const TClock& clock) {
    std::lock_guard<TStaticMutex> hold(clockLock);
    Current() = clock;
}

void ResetClock() {
    SetClock({});
}

} // namespace ruririvuda
