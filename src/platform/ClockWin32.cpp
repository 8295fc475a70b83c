#include "platform/Clock.h"
#include "platform/StaticMutex.h"

#include <mutex>

#include <windows.h>

namespace ruririvuda {

namespace {
TTimeOfDay SystemTimeOfDay() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

// Milliseconds from the performance counter, which never goes back, split so the product cannot
// overflow at any counter frequency.
std::uint32_t SystemTickCount() {
    LARGE_INTEGER count{}, frequency{};
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    const std::uint64_t c = static_cast<std::uint64_t>(count.QuadPart);
    const std::uint64_t f = static_cast<std::uint64_t>(frequency.QuadPart);
    return static_cast<std::uint32_t>(c / f * 1000u + c % f * 1000u / f);
}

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
