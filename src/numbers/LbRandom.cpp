/*
 * Produces random bytes in two stages: a shift register started from the clock and a shared atomic
 * counter, then an MD5 generator that hashes a pool with a block counter. Reseeding carries data
 * from the first stage to the second, joining register output and operating-system bytes in the
 * pool. Output is then drawn from the pool without changing it, so only the advancing block
 * counter makes successive blocks differ.
 */
#include "numbers/LbRandom.h"

#include <algorithm>
#include <cstring>

#include "engine/LbCipher.h"
#include "engine/LbUtils.h"
#include "platform/Clock.h"
#include "platform/Entropy.h"
#include "platform/Secret.h"

namespace ruririvuda {

constinit std::atomic<uint32> TimeSeedCounter{1};

// ---- TLbRanLFS ----

TLbRanLFS::TLbRanLFS() {
    SeedFromClock();
}

void TLbRanLFS::SeedFromClock() {
    for (;;) {
        const TTimeOfDay now = LocalTimeOfDay();
        const uint32 hour = static_cast<uint16>(now.hour), minute = static_cast<uint16>(now.minute);
        const uint32 second = static_cast<uint16>(now.second);
        const uint32 millisecond = static_cast<uint16>(now.millisecond);
        // At 13:05:09.250 this is (13 | 9) << 16 | (5 | 250), or 0x000D00FF.
        const uint32 clock = ((hour | second) << 16) | (minute | millisecond);
        // Read, derive and advance the counter as one step: a seeding that raced with another one
        // starts again from the counter the other left.
        uint32 s = TimeSeedCounter.load(std::memory_order_relaxed);
        uint32 state = 0;
        for (;;) {
            // The remainder keeps the shift at 15 or less. With s = 1 and clock 0x000D00FF the
            // state is 2 ^ 0x000D00FF = 0x000D00FD.
            state = (s << (s % 16)) ^ clock;
            // A failed exchange reloads s with the counter's current value, so the state must be
            // derived again inside the loop.
            if (TimeSeedCounter.compare_exchange_weak(s, state + 1, std::memory_order_relaxed)) break;
        }
        state_ = state;
        // A zero register would feed back zeros forever. The counter is 1 after such a round, so a
        // retry starts from a different s.
        if (state_ != 0) return;
    }
}

uint32 TLbRanLFS::NextBit() {
    const uint32 r = state_;
    const uint32 feedback = ((r >> 31) ^ (r >> 6) ^ (r >> 4) ^ (r >> 2) ^ (r >> 1) ^ r) & 1u;
    state_ = (feedback << 31) | (r >> 1);
    return state_ & 1u;
}

void TLbRanLFS::FillBytes(void* buffer, int32 n) {
    auto* out = static_cast<uint8*>(buffer);
    for (int32 i = 0; i < n; ++i) {
        uint32 b = 0;
        for (int bit = 0; bit < 8; ++bit) b = ((b << 1) | NextBit()) & 0xFFu;
        out[i] = static_cast<uint8>(b);
    }
}

// ---- TLbRandomGenerator ----

TLbRandomGenerator::TLbRandomGenerator() {
    Reseed();
}

TLbRandomGenerator::TLbRandomGenerator(const uint8 (&pool)[16]) {
    std::memcpy(pool_, pool, sizeof pool_);
}

TLbRandomGenerator::~TLbRandomGenerator() {
    blockCounter_ = 0;
    SecureZero(pool_, sizeof pool_);
}

void TLbRandomGenerator::Reseed() {
    uint8 r[16];
    uint8 s[32];
    TWipeOnExit<uint8[16]> wipeR(r);
    TWipeOnExit<uint8[32]> wipeS(s);
    {
        TLbRanLFS shiftRegister;
        shiftRegister.FillBytes(r, 16);
    }
    // If this throws, the pool is still untouched, because mixing comes last.
    OsRandomBytes(s, sizeof s);
    MixIntoPool(r, s);
}

void TLbRandomGenerator::MixIntoPool(const uint8 (&shiftRegisterBytes)[16], const uint8 (&systemBytes)[32]) {
    uint8 input[64];
    TWipeOnExit<uint8[64]> wipeInput(input);
    std::memcpy(input + 16, shiftRegisterBytes, 16);
    std::memcpy(input + 32, systemBytes, 32);
    for (int round = 0; round < 5; ++round) {
        // Only these 16 bytes change between rounds. The first round takes in the old pool, so
        // reseeding builds on earlier state.
        std::memcpy(input, pool_, 16);
        TMD5Digest digest;
        MD5OfBuffer(digest, input, sizeof input);
        std::memcpy(pool_, digest, 16);
        SecureZero(digest, sizeof digest);
    }
}

void TLbRandomGenerator::FillBytes(void* buffer, int32 n) {
    auto* out = static_cast<uint8*>(buffer);
    uint8 input[20];
    TWipeOnExit<uint8[20]> wipeInput(input);
    std::memcpy(input, pool_, 16);
    int32 written = 0;
    while (written < n) {
        StoreLE32(input + 16, blockCounter_);
        TMD5Digest digest;
        MD5OfBuffer(digest, input, sizeof input);
        ++blockCounter_;
        // A partial block's remainder is dropped: n = 20 takes 16 and 4 bytes and advances the
        // counter by 2, so two calls for 10 bytes differ from one for 20.
        const int32 take = std::min<int32>(16, n - written);
        std::memcpy(out + written, digest, static_cast<std::size_t>(take));
        SecureZero(digest, sizeof digest);
        written += take;
    }
}

} // namespace ruririvuda
