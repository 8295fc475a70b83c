// The asymmetric engine's random generators. TLbRanLFS is a 32-bit shift register seeded from the local
// time of day and the process-wide TimeSeedCounter; it only seeds TLbRandomGenerator, which keeps a
// 16-byte pool and answers MD5 digests of the pool and a block counter. Every consumer creates a fresh
// generator per request.
//
// The pool is not predictable from the clock: each reseeding mixes 32 bytes from the operating
// system's generator into it together with the shift register's 16 bytes.
#pragma once

#include <RURirivuda/Types.h>

#include <atomic>

namespace ruririvuda {

// Shared by every TLbRanLFS in the process; 1 at load, never reset. Updated atomically, so two
// registers seeded at the same instant, also on different threads, start from different states.
extern constinit std::atomic<uint32> TimeSeedCounter;

class TLbRanLFS {
public:
    // Runs SeedFromClock.
    TLbRanLFS();
    // A register with the given state, not seeded (known-answer tests).
    explicit TLbRanLFS(uint32 state) : state_(state) {}

    // State = (s << (s mod 16)) ^ (((hour | second) << 16) | (minute | millisecond)) with
    // s = TimeSeedCounter, then TimeSeedCounter = State + 1; repeated while State is 0. The local time
    // of day comes from the platform clock (replaceable in tests).
    void SeedFromClock();
    // One step: feedback of bits 31, 6, 4, 2, 1, 0 into bit 31, the rest shifted right; answers bit 0
    // of the new state.
    uint32 NextBit();
    // n >= 1 bytes of 8 steps each, first bit drawn most significant. n < 1 writes nothing.
    void FillBytes(void* buffer, int32 n);

    uint32 State() const { return state_; }

private:
    uint32 state_ = 0;
};

class TLbRandomGenerator {
public:
    // BlockCounter 0, zero pool, then Reseed.
    TLbRandomGenerator();
    // A generator with the given pool and counter 0, not reseeded (known-answer tests).
    explicit TLbRandomGenerator(const uint8 (&pool)[16]);
    // BlockCounter := 0 and the pool wiped.
    ~TLbRandomGenerator();
    TLbRandomGenerator(const TLbRandomGenerator&) = delete;
    TLbRandomGenerator& operator=(const TLbRandomGenerator&) = delete;

    // Draws 16 bytes R from a fresh TLbRanLFS and 32 bytes S from the operating system, then five
    // times Pool = MD5(Pool || R || S). Raises Exception when the system generator cannot be read.
    void Reseed();
    // The mixing step of Reseed with given bytes.
    void MixIntoPool(const uint8 (&shiftRegisterBytes)[16], const uint8 (&systemBytes)[32]);
    // n >= 0 bytes: for each block MD5(Pool || BlockCounter as 4 bytes, least significant first),
    // BlockCounter + 1, min(16, missing) leading digest bytes. The pool does not change.
    void FillBytes(void* buffer, int32 n);

    uint32 BlockCounter() const { return blockCounter_; }
    const uint8 (&Pool() const)[16] { return pool_; }

private:
    uint32 blockCounter_ = 0;
    uint8 pool_[16] = {};
};

} // namespace ruririvuda
