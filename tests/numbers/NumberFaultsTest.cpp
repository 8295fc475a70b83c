// The number paths random inputs almost never reach: the add-back step of long division and the
// composites Miller-Rabin must catch on every call.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "TestSupport.h"
#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/NumberSupport.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

using lbwords::TLimb;

// Limbs of the division's own width, least significant first, as little-endian bytes trimmed of zero
// top bytes.
Bytes FromLimbs(const std::vector<TLimb>& limbs) {
    Bytes b;
    for (const TLimb l : limbs)
        for (std::size_t i = 0; i < lbwords::kLimbBytes; ++i) b.push_back(static_cast<uint8>(l >> (8 * i)));
    while (b.size() > 1 && b.back() == 0) b.pop_back();
    return b;
}

// Divides on the word path and compares quotient and remainder with GMP's.
void ExpectDivisionAsGmp(const Bytes& u, const Bytes& v) {
    Bytes q(u.size()), r(v.size());
    lbwords::DivModMagnitudes(u.data(), static_cast<int32>(u.size()), v.data(), static_cast<int32>(v.size()),
                              q.data(), r.data());
    TMpz mu, mv, mq, mr, got;
    ToMpz(u, mu.v);
    ToMpz(v, mv.v);
    mpz_tdiv_qr(mq.v, mr.v, mu.v, mv.v);
    ToMpz(q, got.v);
    EXPECT_EQ(mpz_cmp(got.v, mq.v), 0)
        << "quotient of " << mpz_get_str(nullptr, 16, mu.v) << " / " << mpz_get_str(nullptr, 16, mv.v);
    ToMpz(r, got.v);
    EXPECT_EQ(mpz_cmp(got.v, mr.v), 0)
        << "remainder of " << mpz_get_str(nullptr, 16, mu.v) << " / " << mpz_get_str(nullptr, 16, mv.v);
}

TEST(LongDivision, TheAddBackStepAgainstGmp) {
    // Operands where the estimated quotient digit survives its two-digit correction one too large,
    // so the multiply-and-subtract goes negative and the divisor is added back. Written in terms of the
    // limb (top: its high bit; all: all ones), so they reach that step with 32- and 64-bit limbs alike.
    constexpr TLimb top = TLimb(1) << (lbwords::kLimbBits - 1), all = ~TLimb(0);
    const struct {
        std::vector<TLimb> u, v;
    } built[] = {
        {{0, 0, top, top - 1}, {1, 0, top}},         {{3, 0, top}, {1, 0, top >> 2}},
        {{3, 0, top >> 16}, {1, 0, top >> 18}},      {{0, 0, top >> 16, (top >> 16) - 1}, {1, 0, top >> 16}},
        {{0, all - 1, 0, top}, {all >> 16, 0, top}}, {{0, all - 1, 0, top}, {all, 0, top}},
    };
    for (const auto& c : built) ExpectDivisionAsGmp(FromLimbs(c.u), FromLimbs(c.v));

    // Operands made of the limbs the correction misjudges (near 0, half the limb range and all of it),
    // where the step comes about once in a few hundred divisions rather than once in 2^32 or 2^64.
    const TLimb edges[] = {0, 1, 2, top - 1, top, top + 1, all - 1, all};
    std::mt19937 random(20261224);
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t nv = 2 + random() % 3, nu = nv + random() % 3;
        std::vector<TLimb> u(nu), v(nv);
        for (auto& l : u) l = edges[random() % 8];
        for (auto& l : v) l = edges[random() % 8];
        if (v.back() == 0) v.back() = top >> (random() % lbwords::kLimbBits);
        ExpectDivisionAsGmp(FromLimbs(u), FromLimbs(v));
        if (HasFailure()) break;
    }
}

Bytes Le(uint64 value) {
    Bytes b;
    for (; value != 0; value >>= 8) b.push_back(static_cast<uint8>(value));
    return b;
}

bool Composite(uint64 value, int32 rounds) {
    TLbBigInt n;
    const Bytes b = Le(value);
    n.AssignBytes(b.data(), static_cast<int32>(b.size()));
    return n.TestComposite(rounds);
}

TEST(MillerRabin, StrongPseudoprimeBuiltNumbersAreCompositeOnEveryCall) {
    // Products of primes above the trial divisors, built so that many bases are liars: a quarter of
    // them for 2011 * 4021 (n - 1 has one factor 2), about one in thirteen for the Carmichael number
    // 2221 * 4441 * 6661. One round alone lets some of the calls through. 3067 * 6133 * 9199 is a
    // Carmichael number whose n - 1 holds more factors 2 than any p - 1: every base reaches 1 by
    // squaring before the last step, so taking such a 1 as a pass passes every round of every call.
    for (const uint64 composite : {uint64(8086231), uint64(65700513721), uint64(173032371289)}) {
        SCOPED_TRACE(composite);
        int passed = 0;
        for (int call = 0; call < 300; ++call)
            if (!Composite(composite, 20)) ++passed;
        EXPECT_EQ(passed, 0);
    }
    for (const uint64 prime : {uint64(2011), uint64(4021), uint64(6661), uint64(9199), uint64(4294967291)}) {
        SCOPED_TRACE(prime);
        for (int call = 0; call < 20; ++call) EXPECT_FALSE(Composite(prime, 20));
    }
}

} // namespace
