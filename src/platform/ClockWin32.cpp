#include "platform/Clock.h"

#include <windows.h>

namespace ruririvuda {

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

} // namespace ruririvuda
