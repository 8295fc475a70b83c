#include "platform/Clock.h"

#include <ctime>
#include <mutex>

namespace ruririvuda {

namespace {
TTimeOfDay SystemTimeOfDay() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

std::uint32_t SystemTickCount() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec / 1000000));
}

// Start-up never depends on the order of static initialisers: the lock is constant-initialised and the
// replaceable clock is made on first use.
constinit std::mutex clockLock;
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
        std::lock_guard<std::mutex> hold(clockLock);
        f = Current().timeOfDay;
    }
    return f ? f() : SystemTimeOfDay();
}

std::uint32_t TickCount() {
    std::function<std::uint32_t()> f;
    {
        std::lock_guard<std::mutex> hold(clockLock);
        f = Current().tickCount;
    }
    return f ? f() : SystemTickCount();
}

void SetClock(const TClock& clock) {
    std::lock_guard<std::mutex> hold(clockLock);
    Current() = clock;
}

void ResetClock() {
    SetClock({});
}

} // namespace ruririvuda
