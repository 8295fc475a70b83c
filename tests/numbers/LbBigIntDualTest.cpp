// The dual power b1^e1 b2^e2 mod m against GMP on every loop set (portable and MULX Montgomery loops,
// and the byte loops), its special moduli and exponents, aliasing and errors.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/NumberSupport.h"
#include "platform/Cpu.h"

namespace ruririvuda {
namespace {

using test::Bytes;
using test::MpzDigits;
using test::TMpz;
using test::ToMpz;
using test::TRec;

// (b1^e1 mod m) (b2^e2 mod m) mod m, with 0^0 = 1 as the records have it.
Bytes Expected(const Bytes& b1, const Bytes& e1, const Bytes& b2, const Bytes& e2, const Bytes& m) {
    TMpz x1, y1, x2, y2, mod, p1, p2;
    ToMpz(b1, x1.v);
    ToMpz(e1, y1.v);
    ToMpz(b2, x2.v);
    ToMpz(e2, y2.v);
    ToMpz(m, mod.v);
    mpz_powm(p1.v, x1.v, y1.v, mod.v);
    mpz_powm(p2.v, x2.v, y2.v, mod.v);
    mpz_mul(p1.v, p1.v, p2.v);
    mpz_mod(p1.v, p1.v, mod.v);
    return MpzDigits(p1.v);
}

Bytes Random(std::mt19937& random, int n) {
    Bytes b(static_cast<std::size_t>(n));
    for (auto& x : b) x = static_cast<uint8>(random());
    return b;
}

class LbDualPower : public test::TPathTest {};

RURIRIVUDA_PATH_LIST(
    LbDualPower, {"bytes", false},
    {"portable", true, std::nullopt, {TCpuFeature::Adx, TCpuFeature::Avx512Ifma}},
    {"mulx", true, TCpuFeature::Adx, {TCpuFeature::Avx512Ifma}, std::nullopt, test::kMulxLoopsBuilt},
    {"ifma", true, TCpuFeature::Avx512Ifma, {}, std::nullopt, test::kMulxLoopsBuilt});

// Odd moduli of 512 and 1024 bits and of other lengths, bases below, at and above the modulus, and
// exponents of different lengths, zero among them (the DSA's u1 and u2 are 160 bits or shorter).
TEST_P(LbDualPower, AgreesWithGmp) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const bool bytes = !GetParam().fast; // the byte loops are slow: fewer, shorter cases
    const int sizes[] = {64, 128, 64, 128, 20, 0};
    for (int i = 0; i < (bytes ? 12 : 80); ++i) {
        int mBytes = sizes[i % std::size(sizes)];
        if (mBytes == 0) mBytes = 1 + static_cast<int>(random() % 150);
        if (bytes) mBytes = std::min(mBytes, 64);
        Bytes m = Random(random, mBytes);
        if (i % 3 == 1) std::fill(m.end() - std::min(mBytes, 8), m.end(), uint8(0xFF)); // top limb all ones
        m.back() |= 1;
        m[0] |= 1;
        if (m.size() == 1 && m[0] == 1) m[0] = 3;
        Bytes b1 = Random(random, 1 + static_cast<int>(random() % static_cast<unsigned>(mBytes + 8)));
        Bytes b2 = i % 7 == 3 ? m : Random(random, mBytes); // a base equal to the modulus gives 0
        const int eLengths[] = {20, 20, 1, 0, 21, 64};
        Bytes e1 = Random(random, eLengths[i % std::size(eLengths)]);
        Bytes e2 = Random(random, eLengths[(i / 2) % std::size(eLengths)]);
        if (bytes)
            e1.resize(std::min<std::size_t>(e1.size(), 20)), e2.resize(std::min<std::size_t>(e2.size(), 20));
        if (e1.empty()) e1 = {0};
        if (e2.empty()) e2 = {0, 0}; // zero, untrimmed
        TRec rb1(b1), re1(e1), rb2(b2), re2(e2), rm(m), dest(Bytes{0x55, 0x55});
        NumDualPowerMod(rb1.r, re1.r, rb2.r, re2.r, rm.r, dest.r);
        ASSERT_EQ(dest.Digits(), Expected(b1, e1, b2, e2, m)) << i << ": modulus bytes " << mBytes;
        ASSERT_EQ(dest.r.Positive, 1);
    }
}

// Exponents whose sliding windows take every shape: all ones (full windows back to back), a single
// top or bottom bit, runs of zeros longer than a window, a window cut short by the exponent's end,
// and one exponent much longer than the other.
TEST_P(LbDualPower, SlidingWindowShapesAgreeWithGmp) {
    std::mt19937 random(18);
    const Bytes exponents[] = {Bytes(20, 0xFF),
                               {0x01},
                               Bytes{0, 0, 0, 0x80},
                               {0x21, 0x84, 0x10, 0x42},
                               {0x0F, 0x00, 0xF0},
                               {0x11, 0x11, 0x11},
                               {0x03},
                               {0x9B, 0x6D, 0xB6, 0x6D, 0x01}};
    for (const int mBytes : {64, 128}) {
        Bytes m = Random(random, mBytes);
        m.back() |= 0x80;
        m[0] |= 1;
        const Bytes b1 = Random(random, mBytes), b2 = Random(random, mBytes - 1);
        for (const Bytes& e1 : exponents)
            for (const Bytes& e2 : {exponents[0], exponents[1], exponents[3], exponents[6]}) {
                TRec rb1(b1), re1(e1), rb2(b2), re2(e2), rm(m), dest;
                NumDualPowerMod(rb1.r, re1.r, rb2.r, re2.r, rm.r, dest.r);
                ASSERT_EQ(dest.Digits(), Expected(b1, e1, b2, e2, m))
                    << "modulus bytes " << mBytes << ", exponent bytes " << e1.size() << " and " << e2.size();
            }
    }
}

// Moduli the Montgomery pass does not take (even, one, zero), the result written over an input, and
// signs that do not count.
TEST_P(LbDualPower, SpecialModuliAliasingAndErrors) {
    struct TCase {
        const char* what;
        Bytes m;
    };
    const TCase cases[] = {
        {"even", {0x10, 0x32, 0x54, 0x76}}, {"one", {1}}, {"untrimmed", {0xF1, 0xE2, 0, 0}}};
    const Bytes b1{0x07, 0x81}, e1{0x35, 0x02}, b2{0xFF, 0xFF, 0xFF, 0x7F}, e2{0x11};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TRec rb1(b1), re1(e1), rb2(b2), re2(e2), rm(c.m), dest;
        NumDualPowerMod(rb1.r, re1.r, rb2.r, re2.r, rm.r, dest.r);
        TMpz mod;
        ToMpz(c.m, mod.v);
        EXPECT_EQ(dest.Digits(), Expected(b1, e1, b2, e2, MpzDigits(mod.v)));
    }
    // dest is the first base; negative operands count with their magnitude
    const Bytes m{0x3B, 0x9A, 0xCA, 0x07};
    TRec rb1(b1), re1(e1), rb2(b2), re2(e2), rm(m);
    rb2.r.Positive = 0;
    rm.r.Positive = 0;
    NumDualPowerMod(rb1.r, re1.r, rb2.r, re2.r, rm.r, rb1.r);
    EXPECT_EQ(rb1.Digits(), Expected(b1, e1, b2, e2, m));
    EXPECT_EQ(rb1.r.Positive, 1);

    TRec zero(Bytes{0, 0}), dest;
    test::ExpectThrowMessage<Exception>([&] { NumDualPowerMod(rb2.r, re1.r, rb2.r, re2.r, zero.r, dest.r); },
                                        "Division by zero");
}

} // namespace
} // namespace ruririvuda
