// The fixed-length arithmetic for secrets against GMP, on both Montgomery loop sets: reduction of a
// value of a stated width, modular addition, and powers over a stated exponent width, where the width
// may exceed the value's length (leading zero bits and windows are worked like any other).
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FastPaths.h"
#include "numbers/LbBigIntConstTime.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/NumberSupport.h"
#include "platform/Cpu.h"

namespace ruririvuda {
namespace {

using lbct::TLimbs;
using test::Bytes;
using test::MpzDigits;
using test::TMpz;
using test::ToMpz;

Bytes Random(std::mt19937& random, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8>(random());
    return b;
}

// An odd modulus of n bytes whose top byte is not zero.
Bytes OddModulus(std::mt19937& random, std::size_t n) {
    Bytes m = Random(random, n);
    m[0] |= 1;
    m.back() = static_cast<uint8>(m.back() | (0x80u >> (random() % 8)));
    if (n == 1 && m[0] < 3) m[0] = 3;
    return m;
}

// Limbs as trimmed little-endian digits.
Bytes Digits(const TLimbs& limbs, std::size_t n) {
    Bytes b(n * lbct::kLimbBytes);
    lbct::StoreBytes(limbs.Data(), n, b.data());
    TMpz v;
    ToMpz(b, v.v);
    return MpzDigits(v.v);
}

Bytes GmpMod(const Bytes& a, const Bytes& m) {
    TMpz x, mod;
    ToMpz(a, x.v);
    ToMpz(m, mod.v);
    mpz_mod(x.v, x.v, mod.v);
    return MpzDigits(x.v);
}

class LbConstTime : public test::TPathTest {};

RURIRIVUDA_PATH_LIST(
    LbConstTime, {"portable", true, std::nullopt, {TCpuFeature::Adx, TCpuFeature::Avx512Ifma}},
    {"mulx", true, TCpuFeature::Adx, {TCpuFeature::Avx512Ifma}, std::nullopt, test::kMulxLoopsBuilt},
    {"ifma", true, TCpuFeature::Avx512Ifma, {}, std::nullopt, test::kMulxLoopsBuilt});

// Moduli of one limb, of q's 20 bytes, of 512 and 1024 bits, and given with leading zero bytes;
// values narrower than the modulus (whole limbs among them), of its width, and far wider, at the edges
// and random.
TEST_P(LbConstTime, ReduceAndAddAgreeWithGmp) {
    std::mt19937 random(4711);
    struct TShape {
        std::size_t mBytes, padding;
    };
    const TShape shapes[] = {{1, 0}, {8, 0}, {20, 0}, {20, 5}, {64, 0}, {128, 0}, {13, 3}};
    for (const TShape& shape : shapes) {
        Bytes m = OddModulus(random, shape.mBytes);
        const Bytes given = [&] {
            Bytes g = m;
            g.resize(m.size() + shape.padding, 0);
            return g;
        }();
        lbct::TOddModulus mod(given.data(), static_cast<int32>(given.size()));
        const std::size_t n = mod.Limbs();
        ASSERT_EQ(n, lbct::LimbsFor(shape.mBytes));
        TMpz mz;
        ToMpz(m, mz.v);
        ASSERT_EQ(mod.Bits(), static_cast<int>(mpz_sizeinbase(mz.v, 2)));

        // 8 and 16 bytes: whole limbs of either width, below the modulus's width or at it.
        for (const std::size_t aBytes : {std::size_t(1), std::size_t(8), std::size_t(16), shape.mBytes,
                                         std::size_t(20), 2 * shape.mBytes + 3}) {
            std::vector<Bytes> values = {Bytes(aBytes, 0), Bytes(aBytes, 0xFF), Random(random, aBytes),
                                         Random(random, aBytes)};
            if (aBytes >= m.size()) {
                Bytes mBelow = m, mAbove = m;
                mBelow.resize(aBytes, 0);
                mAbove.resize(aBytes, 0);
                mBelow[0] = static_cast<uint8>(mBelow[0] - 1); // m - 1 (m is odd)
                mAbove[0] = static_cast<uint8>(mAbove[0] + 1); // m + 1 (m is odd, no carry)
                values.push_back(m);
                values.back().resize(aBytes, 0);
                values.push_back(mBelow);
                values.push_back(mAbove);
            }
            for (const Bytes& a : values) {
                SCOPED_TRACE(testing::Message()
                             << "modulus bytes " << shape.mBytes << ", value bytes " << aBytes);
                TLimbs wide(lbct::LimbsFor(aBytes), a.data(), a.size()), out(n);
                mod.Reduce(out.Data(), wide.Data(), static_cast<int>(8 * aBytes));
                const Bytes reduced = Digits(out, n);
                ASSERT_EQ(reduced, GmpMod(a, m));

                // (a mod m) + (a mod m), and + (m - 1)
                TLimbs sum(n), top(n);
                mod.Add(sum.Data(), out.Data(), out.Data());
                TMpz x, expected;
                ToMpz(reduced, x.v);
                mpz_mul_2exp(expected.v, x.v, 1);
                mpz_mod(expected.v, expected.v, mz.v);
                EXPECT_EQ(Digits(sum, n), MpzDigits(expected.v));
                Bytes mMinus1 = m;
                mMinus1[0] = static_cast<uint8>(mMinus1[0] - 1);
                TLimbs below(n, mMinus1.data(), mMinus1.size());
                mod.Add(top.Data(), out.Data(), below.Data());
                mpz_sub_ui(expected.v, mz.v, 1);
                mpz_add(expected.v, expected.v, x.v);
                mpz_mod(expected.v, expected.v, mz.v);
                EXPECT_EQ(Digits(top, n), MpzDigits(expected.v));
            }
        }
    }
}

// base^e mod m through the Montgomery forms, e read over a stated width: zero, one window, widths
// that are not a multiple of the window, q's 160 bits with a short e (its top windows zero), and
// bases 0, 1, m - 1 and random.
TEST_P(LbConstTime, PowerOverAStatedWidthAgreesWithGmp) {
    std::mt19937 random(1024);
    for (const std::size_t mBytes : {std::size_t(3), std::size_t(20), std::size_t(64), std::size_t(128)}) {
        const Bytes m = OddModulus(random, mBytes);
        lbct::TOddModulus mod(m.data(), static_cast<int32>(m.size()));
        const std::size_t n = mod.Limbs();
        Bytes mMinus1 = m;
        mMinus1[0] = static_cast<uint8>(mMinus1[0] - 1);
        const std::vector<Bytes> bases = {Bytes{0}, Bytes{1}, mMinus1, GmpMod(Random(random, mBytes + 4), m)};
        struct TExponent {
            Bytes value;
            int bits;
        };
        const std::vector<TExponent> exponents = {
            {Bytes{0}, 0},          {Bytes{0}, 160},          {Bytes{1}, 160},
            {Bytes{0x0B}, 4},       {Bytes{0x5A, 0x01}, 9},   {Random(random, 20), 160},
            {Bytes(20, 0xFF), 160}, {Random(random, 3), 161}, {Random(random, 31), 255},
        };
        for (const Bytes& b : bases) {
            for (const TExponent& e : exponents) {
                SCOPED_TRACE(testing::Message()
                             << "modulus bytes " << mBytes << ", exponent bits " << e.bits);
                const std::size_t eLimbs = std::max(lbct::LimbsFor(e.value.size()),
                                                    lbct::LimbsFor(static_cast<std::size_t>(e.bits + 7) / 8));
                TLimbs base(n, b.data(), b.size()), exponent(eLimbs, e.value.data(), e.value.size());
                TLimbs out(n);
                mod.ToMontgomery(base.Data(), base.Data());
                mod.Power(out.Data(), base.Data(), exponent.Data(), e.bits);
                mod.FromMontgomery(out.Data(), out.Data());
                TMpz x, y, mz, expected;
                ToMpz(b, x.v);
                ToMpz(e.value, y.v);
                ToMpz(m, mz.v);
                mpz_powm(expected.v, x.v, y.v, mz.v); // 0^0 = 1
                ASSERT_EQ(Digits(out, n), MpzDigits(expected.v));
            }
        }
    }
}

// The masks decide whether k had an inverse: a difference in any limb counts.
TEST(LbConstTime, EqualAndZeroMasks) {
    const lbct::TLimb a[3] = {1, 0, 7}, b[3] = {1, 0, 7},
                      c[3] = {1, 0, 7 | lbct::TLimb(1) << (lbct::kLimbBits - 1)}, zero[3] = {};
    EXPECT_EQ(lbct::EqualMask(a, b, 3), ~lbct::TLimb(0));
    EXPECT_EQ(lbct::EqualMask(a, c, 3), lbct::TLimb(0));
    EXPECT_EQ(lbct::ZeroMask(zero, 3), ~lbct::TLimb(0));
    EXPECT_EQ(lbct::ZeroMask(c + 2, 1), lbct::TLimb(0));
}

} // namespace
} // namespace ruririvuda
