// A mutex for a namespace-scope lock, usable from the first instruction of start-up: constant-initialised
// (constinit), so no static initialiser has to run before it. std::mutex is that on POSIX; the
// mingw-w64 std::mutex is not (its initialiser is no constant), so Windows gets a slim reader/writer
// lock, which is.
#pragma once

#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ruririvuda {

#if defined(_WIN32)
class TStaticMutex {
public:
    constexpr TStaticMutex() noexcept = default;
    TStaticMutex(const TStaticMutex&) = delete;
    TStaticMutex& operator=(const TStaticMutex&) = delete;
    void lock() noexcept { ::AcquireSRWLockExclusive(&lock_); }
    bool try_lock() noexcept { return ::TryAcquireSRWLockExclusive(&lock_) != 0; }
    void unlock() noexcept { ::ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using TStaticMutex = std::mutex;
#endif

} // namespace ruririvuda
