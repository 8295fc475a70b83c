/*
 * Takes the time of day from the wall clock and ticks from the monotonic one, which setting the
 * date leaves alone.
 */
#include "platform/Clock.h"

#include <ctime>

namespace ruririvuda {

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
    // The narrowing wraps the count: 4294967 s and 296 ms give 0.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(now.tv_nsec / 1000000));
}

} // namespace ruririvuda
