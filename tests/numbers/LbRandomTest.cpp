/*
 * Checks a shift-register generator seeded from the time of day and a shared counter, and a second
 * generator that hashes a 16-byte pool with MD5. Seeding tests run under a fixture that freezes
 * the clock, so each stores a starting count before it constructs a generator. The bit and byte
 * tests pass an explicit state and need no clock. The digest tests rebuild the expected bytes
 * through Digest and compare them with the output or the pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "engine/LbCipher.h"
#include "numbers/LbRandom.h"
#include "platform/Clock.h"

namespace ruririvuda {
namespace {

// Fixes the time of day and the seed counter for one test, and puts both back afterwards.
class TFixedClock : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = TimeSeedCounter.load();
        // Midnight makes the time word 0, so seeds come from the counter alone until a test calls
        // Fix again.
        Fix({0, 0, 0, 0});
    }
    void TearDown() override {
        ResetClock();
        TimeSeedCounter.store(saved_);
    }
    static void Fix(TTimeOfDay now) {
        TClock clock;
        clock.timeOfDay = [now] { return now; };
        SetClock(clock);
    }

private:
    uint32 saved_ = 1;
};

TEST_F(TFixedClock, SeedingAtOneInstantMovesTheCounterOn) {
    TimeSeedCounter.store(1);
    TLbRanLFS first;
    // Counter 1 shifted left by 1 gives 2, and the counter then becomes the state plus one, 3.
    EXPECT_EQ(first.State(), 2u);
    EXPECT_EQ(TimeSeedCounter.load(), 3u);
    TLbRanLFS second;
    EXPECT_EQ(second.State(), 24u); // 3 shifted left by 3
    EXPECT_EQ(TimeSeedCounter.load(), 25u);
}

TEST_F(TFixedClock, TimeOfDayEntersAsHourOrSecondHighAndMinuteOrMillisecondLow) {
    Fix({13, 7, 42, 999});
    TimeSeedCounter.store(0x10); // shifted by 0 bits
    TLbRanLFS lfs;
    // The high half is 13 | 42 = 0x2F and the low half 7 | 999 = 0x3E7, so the state is 0x10 ^
    // 0x2F03E7 = 0x2F03F7.
    EXPECT_EQ(lfs.State(), 0x10u ^ ((uint32(13 | 42) << 16) | uint32(7 | 999)));
    EXPECT_EQ(TimeSeedCounter.load(), lfs.State() + 1);
}

TEST_F(TFixedClock, AZeroStateIsSeededAgain) {
    // Counter 0 at midnight gives state 0; the next attempt starts from counter 1.
    TimeSeedCounter.store(0);
    TLbRanLFS lfs;
    EXPECT_EQ(lfs.State(), 2u);
}

// Under a frozen clock each seed follows from the counter the previous one left, so a lost step
// would change the collected states. Threads interleave in no fixed order, hence multisets, which
// also keep duplicates.
TEST_F(TFixedClock, ConcurrentSeedingsLoseNoCounterStep) {
    constexpr int kThreads = 8, kEach = 250;
    TimeSeedCounter.store(1);
    std::vector<std::vector<uint32>> states(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&states, t] {
            for (int i = 0; i < kEach; ++i) states[t].push_back(TLbRanLFS().State());
        });
    for (auto& th : threads) th.join();
    std::multiset<uint32> seen;
    for (auto& s : states) seen.insert(s.begin(), s.end());

    // The same number of seedings one after another.
    TimeSeedCounter.store(1);
    std::multiset<uint32> sequential;
    for (int i = 0; i < kThreads * kEach; ++i) sequential.insert(TLbRanLFS().State());
    EXPECT_EQ(seen, sequential);
}

// In each row the returned bit is the low bit of the shifted state: 2 shifts to 1, returns 1, and
// gains bit 31 from the feedback.
TEST(LbRanLFS, NextBitFeedsBackIntoBit31) {
    struct {
        uint32 state, next, bit;
    } const cases[] = {
        {1, 0x80000000u, 0},
        {2, 0x80000001u, 1},
        {0x80000000u, 0x40000000u | 0x80000000u, 0}, // bit 31 alone feeds back
        {0x50u, 0x28u, 0},                           // bits 6 and 4 cancel
    };
    for (const auto& c : cases) {
        TLbRanLFS lfs(c.state);
        EXPECT_EQ(lfs.NextBit(), c.bit) << std::hex << c.state;
        EXPECT_EQ(lfs.State(), c.next) << std::hex << c.state;
    }
}

TEST(LbRanLFS, BytesTakeTheFirstBitAsTheMostSignificant) {
    TLbRanLFS bits(0x12345678u), bytes(0x12345678u);
    uint8 expected[5] = {};
    for (auto& b : expected)
        for (int i = 0; i < 8; ++i) b = static_cast<uint8>(b << 1 | bits.NextBit());
    uint8 got[5] = {};
    bytes.FillBytes(got, 5);
    EXPECT_EQ(0, std::memcmp(got, expected, 5));
    // Equal states show that five bytes use exactly 40 bits, with none drawn ahead.
    EXPECT_EQ(bytes.State(), bits.State());
}

std::vector<uint8> Digest(const uint8* pool, const void* tail, std::size_t tailSize) {
    std::vector<uint8> input(pool, pool + 16);
    input.insert(input.end(), static_cast<const uint8*>(tail), static_cast<const uint8*>(tail) + tailSize);
    TMD5Digest d;
    MD5OfBuffer(d, input.data(), input.size());
    return {d, d + 16};
}

TEST(LbRandomGenerator, OutputBlocksAreDigestsOfPoolAndCounter) {
    uint8 pool[16];
    for (int i = 0; i < 16; ++i) pool[i] = static_cast<uint8>(0xA0 + i);
    const uint8 counter0[4] = {0, 0, 0, 0}, counter1[4] = {1, 0, 0, 0};
    const auto d0 = Digest(pool, counter0, 4), d1 = Digest(pool, counter1, 4);

    TLbRandomGenerator g20(pool);
    uint8 out[20];
    g20.FillBytes(out, 20);
    EXPECT_EQ(0, std::memcmp(out, d0.data(), 16));
    // Twenty bytes take all of block 0 and four bytes of block 1, so the counter ends at 2.
    EXPECT_EQ(0, std::memcmp(out + 16, d1.data(), 4));
    EXPECT_EQ(g20.BlockCounter(), 2u);
    EXPECT_EQ(0, std::memcmp(g20.Pool(), pool, 16)); // output leaves the pool alone

    TLbRandomGenerator g16(pool);
    g16.FillBytes(out, 16);
    EXPECT_EQ(0, std::memcmp(out, d0.data(), 16));
    EXPECT_EQ(g16.BlockCounter(), 1u);

    TLbRandomGenerator g0(pool);
    uint8 untouched = 0x5A;
    g0.FillBytes(&untouched, 0);
    EXPECT_EQ(untouched, 0x5A);
    EXPECT_EQ(g0.BlockCounter(), 0u);
}

TEST(LbRandomGenerator, ReseedingHashesThePoolFiveTimesWithRegisterAndSystemBytes) {
    const uint8 zero[16] = {};
    uint8 r[16], s[32];
    for (int i = 0; i < 16; ++i) r[i] = static_cast<uint8>(i * 7 + 1);
    for (int i = 0; i < 32; ++i) s[i] = static_cast<uint8>(255 - i);
    uint8 tail[48];
    std::memcpy(tail, r, 16);
    std::memcpy(tail + 16, s, 32);
    std::vector<uint8> pool(zero, zero + 16);
    // Each round replaces the pool with the digest of 64 bytes: the current pool, then r, then s.
    for (int i = 0; i < 5; ++i) pool = Digest(pool.data(), tail, sizeof tail);

    TLbRandomGenerator g(zero);
    g.MixIntoPool(r, s);
    EXPECT_EQ(0, std::memcmp(g.Pool(), pool.data(), 16));
}

// With time and counter the same, the difference must come from another input to the pool.
TEST_F(TFixedClock, PoolsDifferEvenWhenClockAndCounterRepeat) {
    TimeSeedCounter.store(1);
    TLbRandomGenerator a;
    TimeSeedCounter.store(1);
    TLbRandomGenerator b;
    EXPECT_NE(0, std::memcmp(a.Pool(), b.Pool(), 16));
}

} // namespace
} // namespace ruririvuda
