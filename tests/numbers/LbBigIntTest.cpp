/*
 * Checks numbers stored as base-256 digits, least significant byte first, with a separate sign
 * flag, at three levels: the record functions, the limb loops for Montgomery arithmetic, and the
 * TLbBigInt object. Fixed cases pin down signs, trimming, in-place use and error texts with small
 * worked values. The randomized and edge-case tests feed the same operands to the code under test
 * and to GMP, then compare the digits. The parameterized suites run their bodies once per listed
 * path, so the byte loops, the word loops and the Montgomery variants must give identical results.
 * Because digits are compared as whole byte vectors, a stray high zero byte fails a test just as a
 * wrong value does.
 */
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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
using test::ExpectThrowMessage;
using test::MpzDigits;
using test::TMpz;
using test::ToMpz;
using test::TRec;

// Builds the trimmed digit form that results are compared with. The loop body runs before the
// test, so 0 gives the single byte {0} rather than an empty vector, and 0x100 gives {0, 1}.
Bytes LE(uint64 v) {
    Bytes b;
    do {
        b.push_back(static_cast<uint8>(v));
        v >>= 8;
    } while (v != 0);
    return b;
}

// ---- Record basics ----

TEST(LbNumberRec, TrimmingAndByteAccess) {
    // Three zero bytes count as three used digits until a trim. Trimming stops at one zero byte,
    // so zero stays distinct from a record that holds no number.
    TRec zeros(Bytes{0, 0, 0});
    EXPECT_EQ(zeros.r.Used, 3);
    NumTrim(zeros);
    EXPECT_EQ(zeros.Digits(), Bytes{0});

    TRec v(Bytes{0x34, 0x12, 0x00});
    // Places count from 1 at the least significant byte, while bits below count from 0. A place
    // outside the digits, 0 included, reads as 0 instead of failing.
    EXPECT_EQ(NumByteAt(v, 2), 0x12);
    EXPECT_EQ(NumByteAt(v, 4), 0);
    EXPECT_EQ(NumByteAt(v, 0), 0);
    EXPECT_TRUE(NumBitIsSet(v, 2));   // 0x34 = 0011 0100
    EXPECT_TRUE(NumBitIsSet(v, 12));  // 0x12 = 0001 0010: bit 4 of place 2
    EXPECT_FALSE(NumBitIsSet(v, 64)); // beyond Used
    EXPECT_EQ(v.r.Used, 3);           // reading does not trim

    // Stores past the capacity grow the buffer; place 0 appends.
    TRec g(4);
    // Writing place 10 of an empty record also defines places 1 to 9, which must read as zero and
    // not as leftover buffer contents.
    NumSetByte(g, 10, 0xAB);
    EXPECT_EQ(g.r.Used, 10);
    EXPECT_GE(g.r.Capacity, 10);
    // With ten digits in use, place 0 means place 11. The append that follows then lands on places
    // 12 and 13, which gives the 13 digits expected below.
    NumSetByte(g, 0, 0xCD);
    NumAppendBytes(g, 0, Bytes{1, 2}.data(), 2);
    EXPECT_EQ(g.Digits(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 1, 2}));
    // Two bytes written from place 2 cover places 2 and 3, hence the 9 read back from place 3.
    NumAppendBytes(g, 2, Bytes{9, 9}.data(), 2); // inside: Used stays
    EXPECT_EQ(g.r.Used, 13);
    EXPECT_EQ(NumByteAt(g, 3), 9);
}

TEST(LbNumberRec, MissingBufferOrDigitsAreReported) {
    // Two different failures are kept apart here: a record that has a buffer but no digits says
    // "No Number", while a zero-initialised record without a buffer says "Buffer not assigned".
    TRec fresh;
    ExpectThrowMessage<Exception>([&] { NumCheck(fresh); }, "No Number");
    TLbNumberRec none{};
    ExpectThrowMessage<Exception>([&] { NumTrim(none); }, "Buffer not assigned");
    ExpectThrowMessage<Exception>([&] { NumCheck(none); }, "Buffer not assigned");
    TRec src(Bytes{1});
    ExpectThrowMessage<Exception>([&] { NumAppendBytes(none, 0, src.r, 1); }, "Buffer not assigned");
    TRec q, r;
    // The missing number is the dividend in the first call and the modulus in the second, so both
    // operand positions are checked.
    ExpectThrowMessage<Exception>([&] { NumDivMod(fresh, src, q, r); }, "No Number");
    ExpectThrowMessage<Exception>([&] { NumInverseMod(src, fresh, q); }, "No Number");
}

TEST(LbNumberRec, SignedAdditionSubtractionAndComparison) {
    struct {
        int64 a, b, sum, difference;
    } const cases[] = {
        {-5, 5, 0, -10}, {5, -5, 0, 10},     {3, 5, 8, -2},
        {-3, -5, -8, 2}, {255, 1, 256, 254}, {0x10000, -1, 0xFFFF, 0x10001},
        {0, -7, -7, 7},
    };
    // Takes the magnitude only. The sign goes to the record separately as its second argument, so
    // -7 becomes the digits {7} with the flag false.
    auto make = [](int64 v) { return Bytes(LE(static_cast<uint64>(v < 0 ? -v : v))); };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        TRec a(make(c.a), c.a >= 0), b(make(c.b), c.b >= 0), sum, difference;
        NumAdd(a, b, sum);
        NumSubtract(a, b, difference);
        EXPECT_EQ(sum.Digits(), make(c.sum));
        // A zero sum must come out positive whichever operand was negative: both -5 + 5 and 5 + -5
        // expect Positive to be 1.
        EXPECT_EQ(sum.r.Positive, c.sum >= 0 ? 1 : 0);
        EXPECT_EQ(difference.Digits(), make(c.difference));
        EXPECT_EQ(difference.r.Positive, c.difference >= 0 ? 1 : 0);
        EXPECT_EQ(NumCompare(a, b), c.a < c.b ? -1 : c.a > c.b ? 1 : 0);
        // Overwrites a with the sum, so it has to come after the subtraction and the comparison
        // that still need the original value.
        NumAdd(a, b); // in place
        EXPECT_EQ(a.Digits(), make(c.sum));
    }
    // The two zeros differ in both sign and length. Comparison must look at the value, or -0 would
    // sort below +0.
    TRec plusZero(Bytes{0}), minusZero(Bytes{0, 0}, false);
    EXPECT_EQ(NumCompare(plusZero, minusZero), 0);
    TRec small(Bytes{0xFF}), eight(Bytes{8});
    // 255 + 1 carries out of the only byte, so the number gains a digit: {0xFF} becomes {0, 1}.
    NumAddSmall(small, 1);
    EXPECT_EQ(small.Digits(), (Bytes{0, 1}));
    // 8 - 9 passes through zero. The digits must become the magnitude 1 with the sign flag
    // cleared, not the wrapped byte 0xFF.
    NumSubtractSmall(eight, 9);
    EXPECT_EQ(eight.Digits(), Bytes{1});
    EXPECT_EQ(eight.r.Positive, 0);
}

TEST(LbNumberRec, MagnitudeSubtractionRejectsALargerSubtrahend) {
    struct {
        // The three pairs are 3 - 5, 5 - 256 and 511 - 512. The last has equal lengths and a
        // larger low byte in the minuend, so only a comparison that starts at the top byte rejects
        // it.
        Bytes a, b;
    } const cases[] = {{{3}, {5}}, {{5}, {0, 1}}, {{0xFF, 0x01}, {0x00, 0x02}}};
    for (const auto& c : cases) {
        TRec a(c.a), b(c.b), dest;
        ExpectThrowMessage<Exception>([&] { NumSubtractMagnitudes(a, b, dest); }, "Subtraction error");
        EXPECT_EQ(a.Digits(), c.a); // inputs unchanged
    }
    TRec a(Bytes{0, 1}), b(Bytes{1}), d, z(Bytes{0}), seven(Bytes{7});
    // 256 - 1 borrows from the top byte and leaves it zero; the result must be trimmed to the
    // single digit 0xFF.
    NumSubtractMagnitudes(a, b, d);
    EXPECT_EQ(d.Digits(), Bytes{0xFF});
    // A zero minuend is the exception to the rejection tested above: 0 and 7 give 7, with no
    // "Subtraction error".
    NumSubtractMagnitudes(z, seven, d); // a zero operand gives the other's digits
    EXPECT_EQ(d.Digits(), Bytes{7});
}

TEST(LbNumberRec, ShiftsKeepTheSignAndTrim) {
    TRec x(Bytes{0x80});
    // 0x80 shifted by one bit leaves its byte completely, so the number must grow to two digits.
    NumShiftLeft(x, 1);
    EXPECT_EQ(x.Digits(), (Bytes{0x00, 0x01}));
    NumShiftLeft(x, 12);
    EXPECT_EQ(x.Digits(), (Bytes{0x00, 0x00, 0x10})); // 0x100 << 12 = 0x100000
    // Undoes more than the last shift: 0x100000 is 2^20, and 20 - 13 = 7 gives 0x80. The two bytes
    // that become empty must be trimmed off.
    NumShiftRight(x, 13);
    EXPECT_EQ(x.Digits(), (Bytes{0x80}));

    TRec neg(Bytes{0x34, 0x12}, false);
    // The shift works on the magnitude: 0x1234 becomes 0x123 and the sign flag stays negative.
    NumShiftRight(neg, 4);
    EXPECT_EQ(neg.Digits(), (Bytes{0x23, 0x01}));
    EXPECT_EQ(neg.r.Positive, 0);
    NumShiftRight(neg, 16); // all bits out
    EXPECT_EQ(neg.Digits(), Bytes{0});
    TRec big(Bytes{1, 2, 3});
    // The count exceeds the 24 bits held, so the shift must stop at the end of the digits and
    // still leave one zero byte.
    NumShiftRight(big, 100);
    EXPECT_EQ(big.Digits(), Bytes{0});

    TRec untouched; // no digits: a count below 1 checks nothing
    NumShiftRight(untouched, 0);
    NumShiftLeft(untouched, -3);
    EXPECT_EQ(untouched.r.Used, 0);
    ExpectThrowMessage<Exception>([&] { NumShiftLeft(untouched, 1); }, "No Number");
}

TEST(LbNumberRec, BitwiseAndReversalAreNotTrimmed) {
    TRec a(Bytes{0x0F, 0xF0, 0x01}), b(Bytes{0x0F, 0xF0, 0x01}, false), dest;
    // Equal digits cancel, but all three zero bytes stay because the result keeps the operand
    // length. The operands have opposite signs and the result is still positive.
    NumXor(a, b, dest);
    EXPECT_EQ(dest.Digits(), (Bytes{0, 0, 0}));
    EXPECT_EQ(dest.r.Positive, 1);
    TRec c(Bytes{0xF0});
    // The missing upper bytes of the shorter operand count as zero: 0xF0 | 0x0F gives 0xFF, and
    // 0xF0 and 0x01 are taken over from a.
    NumOr(c, a); // in place, the longer operand's length
    EXPECT_EQ(c.Digits(), (Bytes{0xFF, 0xF0, 0x01}));

    TRec low(Bytes{0, 0, 5}, false), rev;
    // Reversal works on the digits as stored. Here the low zeros become high zeros and are kept,
    // so a second reversal would restore the original; the sign is carried over.
    NumReverseBytes(low, rev);
    EXPECT_EQ(rev.Digits(), (Bytes{5, 0, 0}));
    EXPECT_EQ(rev.r.Positive, 0);
    NumReverseBytes(low);
    EXPECT_EQ(low.Digits(), (Bytes{5, 0, 0}));
}

// ---- Multiplication, division and powers, through both loops ----

class LbNumberPaths : public test::TPathTest {};

// Each entry gives a path name and the flag that tests read as GetParam().fast. The name is also
// the exact text that NumProvider must return, so the two have to be changed together.
RURIRIVUDA_PATH_LIST(LbNumberPaths, {"bytes", false}, {"words", true});

TEST_P(LbNumberPaths, ProviderNamesTheLoops) {
    EXPECT_EQ(NumProvider(), GetParam().name);
}

TEST_P(LbNumberPaths, ProductsSignsAndSpecialCases) {
    struct {
        Bytes a;
        bool aPositive;
        Bytes b;
        bool bPositive;
        Bytes product;
        uint8 positive;
    } const cases[] = {
        {{0}, true, {7, 7}, true, {0}, 1},
        {{0}, true, {7}, false, {0}, 0}, // negative zero
        {{1}, true, {9, 8, 0}, true, {9, 8}, 1},
        {{1, 0}, false, {9, 8}, true, {9, 8}, 0},
        {{9, 8}, true, {1}, true, {9, 8}, 1},
        {{0xFF}, true, {0xFF}, true, {0x01, 0xFE}, 1},
        {{0xFF, 0xFF}, false, {0xFF, 0xFF}, false, {0x01, 0x00, 0xFE, 0xFF}, 1},
    };
    // The sign of a product depends only on whether the operand signs agree, not on the value. So
    // 0 times -7 is a zero with Positive 0, unlike a zero sum. The rows with a factor of 1 also
    // check that copying the other operand trims it: {9, 8, 0} gives {9, 8}.
    for (const auto& c : cases) {
        TRec a(c.a, c.aPositive), b(c.b, c.bPositive), dest;
        NumMultiply(a, b, dest);
        EXPECT_EQ(dest.Digits(), c.product);
        EXPECT_EQ(dest.r.Positive, c.positive);
    }
    TRec x(Bytes{0xFF}), y;
    NumMultiplyByByte(x, 0xFF, y);
    EXPECT_EQ(y.Digits(), (Bytes{0x01, 0xFE}));
    // Multiplying in place by zero must reduce the two digits to one zero byte, not leave {0, 0}.
    NumMultiplyByByte(y, 0);
    EXPECT_EQ(y.Digits(), Bytes{0});

    // Operands beyond the default capacity: the product grows its buffer.
    Bytes big(100, 0xFF);
    TRec p(big), q(big), r(8);
    // With p = 2^800 - 1, the product is 2^1600 - 2^801 + 1. It fills exactly 200 bytes and its
    // lowest byte is 1, which the two checks below rely on.
    NumMultiply(p, q, r);
    EXPECT_EQ(r.r.Used, 200);
    EXPECT_EQ(r.Digits()[0], 1);
    NumMultiply(p, p); // in place, the operand aliased
    EXPECT_EQ(p.Digits(), r.Digits());
}

TEST_P(LbNumberPaths, DivisionQuotientsRemaindersAndSigns) {
    struct {
        uint64 a;
        bool aPositive;
        uint64 b;
        bool bPositive;
        uint64 quotient;
        uint8 qPositive;
        uint64 remainder;
    } const cases[] = {
        {12345, true, 1, true, 12345, 1, 0},
        {0, true, 77, true, 0, 1, 0},
        {0x10000, true, 0x100, true, 0x100, 1, 0},      // normalisation factor 128
        {0xFFFF, true, 0x7F, true, 516, 1, 3},          // factor 2
        {0x7FFFFFFF, true, 0x8001, true, 0xFFFE, 1, 1}, // through the correction of digit estimates
        {7, false, 2, true, 3, 0, 1},
        {1, true, 2, false, 0, 0, 1}, // negative zero quotient
        {0xFEDCBA9876543210, true, 0x123456789, true, 0xFEDCBA9876543210 / 0x123456789, 1,
         0xFEDCBA9876543210 % 0x123456789},
        {5, true, 0x10000, true, 0, 1, 5},
    };
    // Division works on magnitudes: -7 / 2 gives the quotient digits {3} with a negative sign and
    // the remainder 1 with a positive one. The remainder belongs to 7 = 3 * 2 + 1, so it is not
    // the remainder of the signed dividend.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " / " << c.b);
        TRec a(LE(c.a), c.aPositive), b(LE(c.b), c.bPositive), q, r, m;
        NumDivMod(a, b, q, r);
        EXPECT_EQ(q.Digits(), LE(c.quotient));
        EXPECT_EQ(q.r.Positive, c.qPositive);
        EXPECT_EQ(r.Digits(), LE(c.remainder));
        EXPECT_EQ(r.r.Positive, 1);
        NumModulo(a, b, m);
        EXPECT_EQ(m.Digits(), LE(c.remainder));
    }
    TRec a(Bytes{5}), zero(Bytes{0, 0}), q, r;
    // The divisor is an untrimmed zero of two bytes, so the check has to look at its value and not
    // at its length.
    ExpectThrowMessage<Exception>([&] { NumDivMod(a, zero, q, r); }, "Division by zero");
    EXPECT_EQ(q.Digits(), Bytes{0}); // results settled also on failure
    ExpectThrowMessage<Exception>([&] { NumModulo(a, zero); }, "Division by zero");
    // The in-place form must leave its operand unchanged when it fails.
    EXPECT_EQ(a.Digits(), Bytes{5});
}

TEST_P(LbNumberPaths, PowersModulo) {
    struct {
        Bytes base, exponent, modulus, result;
    } const cases[] = {
        {{2}, {10}, LE(1000), {24}},
        {{2}, {10, 0, 0}, LE(1000), {24}}, // leading zero bytes in the exponent
        {{3}, {0}, {0}, {1}},              // x^0 = 1, not reduced, whatever the modulus
        {{3}, {0}, {1}, {1}},
        {{3}, {5}, {1}, {0}},
        {{0}, {5}, {7}, {0}},
        {{10}, {1}, {7}, {3}},
        {LE(0x1234567), LE(0x89ABCDEF), LE(1000000007), LE(0)}, // filled in below from arithmetic
        {LE(5), LE(117), LE(0x10000), LE(0)},                   // even modulus, filled in below
    };
    // Square-and-multiply on plain integers, as an independent reference. Both factors are below
    // m, so a modulus under 2^32 keeps each product within 64 bits and the reduction exact.
    auto slow = [](uint64 b, uint64 e, uint64 m) { // moduli below 2^32
        uint64 r = 1 % m;
        b %= m;
        while (e != 0) {
            if (e & 1) r = r * b % m;
            b = b * b % m;
            e >>= 1;
        }
        return r;
    };
    // The last two rows are found by their index, 7 and 8, and their results are replaced by
    // computed ones. A row inserted before them would shift those positions, and the indices would
    // have to follow.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        Bytes expected = c.result;
        if (i == 7) expected = LE(slow(0x1234567, 0x89ABCDEF, 1000000007));
        if (i == 8) expected = LE(slow(5, 117, 0x10000));
        // Base and modulus are marked negative on purpose. Their signs must have no effect: the
        // digits match the unsigned power and the result is positive, even with an odd exponent
        // such as 5.
        TRec base(c.base, false), e(c.exponent), m(c.modulus, false), dest;
        NumPowerMod(base, e, m, dest);
        EXPECT_EQ(dest.Digits(), expected) << i;
        EXPECT_EQ(dest.r.Positive, 1) << i;
        // Runs last because it replaces the base with the result.
        NumPowerMod(base, e, m); // in place
        EXPECT_EQ(base.Digits(), expected) << i;
    }
    // The exponent is 1, so the modulus is really needed and its zero is reported. With exponent 0
    // the table above expects 1 from the same zero modulus.
    TRec base(Bytes{2}), e(Bytes{1}), zero(Bytes{0}), none, dest;
    ExpectThrowMessage<Exception>([&] { NumPowerMod(base, e, zero, dest); }, "Division by zero");
    ExpectThrowMessage<Exception>([&] { NumPowerMod(base, e, none, dest); }, "No Number");
}

TEST_P(LbNumberPaths, Inverses) {
    struct {
        uint64 a, m;
        bool found;
        uint64 inverse;
    } const cases[] = {
        {1, 7, true, 1},  {2, 3, true, 2},
        {3, 7, true, 5},  {100, 101, true, 100},
        {4, 9, true, 7},  {0, 7, false, 0},
        {6, 9, false, 0}, {3, 8, true, 3}, // even modulus
        {10, 7, true, 5}, {4, 8, false, 0},
        {5, 1, false, 0}, {0xFEDCBA987, 0xFFFFFFFFFFFFFFC5, true, 0}, // checked by multiplying back
    };
    // An inverse exists only when a and m share no factor: 3 * 5 = 15 is 1 mod 7, while 6 and 9
    // share 3 and give false. The pair 10 and 7 has a above m, and must still give the reduced
    // inverse 5, since 50 = 7 * 7 + 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " mod " << c.m);
        TRec a(LE(c.a)), m(LE(c.m)), dest;
        ASSERT_EQ(NumInverseMod(a, m, dest), c.found);
        if (!c.found) {
            // Failure leaves the destination without digits, so a caller that ignores the return
            // value gets "No Number" from checked operations and not a stale result.
            EXPECT_EQ(dest.r.Used, 0);
            continue;
        }
        EXPECT_EQ(dest.r.Positive, 1);
        // An inverse of 0 in the table means that no value is stated there; such a row relies on
        // the multiplication below alone.
        if (c.inverse != 0) {
            EXPECT_EQ(dest.Digits(), LE(c.inverse));
        }
        TRec product, check;
        NumMultiply(a, dest, product);
        NumModulo(product, m, check);
        // Comparing with {1} works because the rows with an inverse all have a modulus above 1;
        // modulo 1 the product would reduce to 0.
        EXPECT_EQ(check.Digits(), Bytes{1});
    }
}

// ---- Randomized cross-check against GMP ----

Bytes RandomBytes(std::mt19937& random, int n) {
    Bytes b(static_cast<std::size_t>(n));
    for (auto& x : b) x = static_cast<uint8>(random());
    // About a quarter of the numbers get a zero top byte. A one-byte number then becomes zero, so
    // callers must allow for a zero operand.
    if (random() % 4 == 0) b.back() = 0; // sometimes untrimmed
    // Sets the low half to 0xFF in about one number of eight, which gives long carry and borrow
    // runs that uniform bytes seldom produce. For a single byte n / 2 is 0 and nothing changes.
    if (random() % 8 == 0) std::fill(b.begin(), b.begin() + n / 2, uint8(0xFF));
    return b;
}

TEST_P(LbNumberPaths, RandomizedCrossCheckAgainstGmp) {
    // The seed is new in each run and is printed with a failure, so the failing inputs can be
    // generated again by setting it here.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // The byte path gets smaller operands and fewer rounds in the power and inverse loops below.
    const bool words = GetParam().fast;
    // Yields 1 to max and never 0, since RandomBytes touches the last byte and needs at least one.
    auto size = [&](int max) { return 1 + static_cast<int>(random() % static_cast<unsigned>(max)); };
    TMpz x, y, expected, expected2, got;

    for (int i = 0; i < 150; ++i) { // products, quotients and remainders of 1 .. 260 bytes
        TRec a(RandomBytes(random, size(260)), random() % 2 == 0),
            b(RandomBytes(random, size(260)), random() % 2);
        TRec p, q, r;
        ToMpz(a.r, x.v);
        ToMpz(b.r, y.v);
        NumMultiply(a, b, p);
        mpz_mul(expected.v, x.v, y.v);
        ASSERT_EQ(p.Digits(), MpzDigits(expected.v)) << i;
        // Holds for a zero product as well, because the flag follows the operand signs and not the
        // value.
        ASSERT_EQ(p.r.Positive, a.r.Positive == b.r.Positive ? 1 : 0);
        // A zero divisor can come up by chance. It is skipped only here, after the product has
        // been checked.
        if (mpz_sgn(y.v) == 0) continue;
        NumDivMod(a, b, q, r);
        // This GMP division truncates toward zero, so its quotient and remainder have the
        // magnitudes that dividing the magnitudes gives.
        mpz_tdiv_qr(expected.v, expected2.v, x.v, y.v);
        ASSERT_EQ(q.Digits(), MpzDigits(expected.v)) << i;
        ASSERT_EQ(r.Digits(), MpzDigits(expected2.v)) << i;
        ASSERT_EQ(r.r.Positive, 1);
    }

    for (int i = 0; i < (words ? 40 : 12); ++i) { // powers, odd and even moduli
        Bytes mb = RandomBytes(random, words ? size(260) : size(96));
        // Makes the top byte nonzero, so the modulus is never zero and keeps its full length. Even
        // rounds then force it odd; the other rounds leave the parity of longer moduli to chance.
        mb.back() |= 1;
        if (i % 2 == 0) mb[0] |= 1;
        TRec base(RandomBytes(random, size(words ? 300 : 100))),
            e(RandomBytes(random, size(words ? 128 : 3))), m(mb), dest;
        NumPowerMod(base, e, m, dest);
        ToMpz(base.r, x.v);
        ToMpz(e.r, y.v);
        ToMpz(m.r, got.v);
        // Exponent zero is handled apart because the code under test returns an unreduced 1, while
        // GMP reduces it and gives 0 for modulus 1.
        if (mpz_sgn(y.v) == 0)
            mpz_set_ui(expected.v, 1);
        else
            mpz_powm(expected.v, x.v, y.v, got.v);
        ASSERT_EQ(dest.Digits(), MpzDigits(expected.v)) << i;
    }

    for (int i = 0; i < 30; ++i) { // inverses modulo odd m of 1 .. 260 bytes, a below m
        Bytes mb = RandomBytes(random, size(words ? 260 : 64));
        // An odd modulus with its top bit set, against a value of the same length with its top bit
        // cleared, guarantees a < m without a comparison. The value may still be zero or share a
        // factor with m, so GMP also decides whether an inverse exists.
        mb[0] |= 1;
        mb.back() |= 0x80;
        Bytes ab = RandomBytes(random, static_cast<int>(mb.size()));
        ab.back() &= 0x7F;
        TRec a(ab), m(mb), dest;
        ToMpz(a.r, x.v);
        ToMpz(m.r, y.v);
        const bool found = mpz_invert(expected.v, x.v, y.v) != 0;
        ASSERT_EQ(NumInverseMod(a, m, dest), found) << i;
        if (found) {
            ASSERT_EQ(dest.Digits(), MpzDigits(expected.v)) << i;
        }
    }
}

// Operands whose lengths sit at and around the 32- and 64-bit limb edges (one limb, one limb and a
// byte, a partial top limb) with limbs of all ones, where every product and subtraction carries
// across the limb, or of a lone top bit over a one: products, quotients and remainders, and powers
// modulo each odd or even one.
TEST_P(LbNumberPaths, LimbEdgeOperandsAgreeWithGmp) {
    const auto ones = [](std::size_t bytes) { return Bytes(bytes, 0xFF); };
    // For one byte both writes hit the same element and give 0x81. The low bit is added with an OR
    // so that it does not erase the top bit.
    const auto edge = [](std::size_t bytes) { // 2^(8 bytes - 1) + 1
        Bytes b(bytes, 0);
        b.back() = 0x80;
        b[0] |= 1;
        return b;
    };
    std::vector<Bytes> operands;
    // 4, 8 and 16 bytes fill whole limbs; 5, 9, 17 and 33 put a single byte into a new limb for at
    // least one limb width; 3, 7 and 12 leave a top limb partly filled for at least one width.
    for (const std::size_t bytes : {1, 3, 4, 5, 7, 8, 9, 12, 16, 17, 33}) {
        operands.push_back(ones(bytes));
        operands.push_back(edge(bytes));
    }
    // The value 0x1FFFF is 17 one-bits, so square-and-multiply has a multiplication to do at every
    // bit.
    const Bytes exponent = {0xFF, 0xFF, 0x01};
    TMpz x, y, e, expected, expected2;
    ToMpz(exponent, e.v);
    for (const Bytes& ab : operands)
        for (const Bytes& bb : operands) {
            SCOPED_TRACE(testing::Message() << ab.size() << " and " << bb.size() << " bytes, tops "
                                            << int(ab.back()) << " and " << int(bb.back()));
            TRec a(ab), b(bb), p, q, r, power, ex(exponent);
            ToMpz(ab, x.v);
            ToMpz(bb, y.v);
            NumMultiply(a, b, p);
            mpz_mul(expected.v, x.v, y.v);
            ASSERT_EQ(p.Digits(), MpzDigits(expected.v));
            // p is a * b, so dividing by a must return b exactly with a single zero byte as
            // remainder. The operands have nonzero top bytes, so bb is already in trimmed form.
            NumDivMod(p, a, q, r); // exact, then with a remainder
            ASSERT_EQ(q.Digits(), bb);
            ASSERT_EQ(r.Digits(), Bytes{0});
            NumDivMod(a, b, q, r);
            mpz_tdiv_qr(expected.v, expected2.v, x.v, y.v);
            ASSERT_EQ(q.Digits(), MpzDigits(expected.v));
            ASSERT_EQ(r.Digits(), MpzDigits(expected2.v));
            NumPowerMod(a, ex, b, power);
            mpz_powm(expected.v, x.v, e.v, y.v);
            ASSERT_EQ(power.Digits(), MpzDigits(expected.v));
        }
}

// ---- Montgomery powers through each of their loops ----

// Odd moduli of every limb count up to 33 and, more often, of 512 and 1024 bits (the sizes with loops
// of fixed length), with moduli whose top limb is all ones or nearly empty (the final subtraction and
// the carry limb), bases at, above and a multiple of the modulus, and exponents of 1 bit to 1024 bits.
class LbMontgomeryLoops : public test::TPathTest {};

// The row name is compared with the text of MontgomeryProvider in the test below, so a row and its
// provider have to be renamed together.
RURIRIVUDA_PATH_LIST(
    LbMontgomeryLoops, {"portable", true, std::nullopt, {TCpuFeature::Adx, TCpuFeature::Avx512Ifma}},
    {"mulx", true, TCpuFeature::Adx, {TCpuFeature::Avx512Ifma}, std::nullopt, test::kMulxLoopsBuilt},
    {"ifma", true, TCpuFeature::Avx512Ifma, {}, std::nullopt, test::kMulxLoopsBuilt});

TEST_P(LbMontgomeryLoops, PowersAgreeWithGmp) {
    // The portable loops name their limb when it is not the 64-bit one.
    const std::string portable = lbwords::kLimbBits == 64 ? "portable" : "portable-32";
    EXPECT_EQ(lbwords::MontgomeryProvider(), GetParam().name == "portable" ? portable : GetParam().name);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    TMpz x, y, mod, expected;
    // The list has seven positions, while modulus shape and base kind repeat every 5 and 4 rounds.
    // These periods share no factor, so within 120 rounds each position meets each shape and each
    // kind. The 0 stands for a random length of 1 to 264 bytes, and 264 bytes are 33 limbs of 64
    // bits.
    const int sizes[] = {64, 128, 64, 128, 57, 121, 0};
    for (int i = 0; i < 120; ++i) {
        int bytes = sizes[i % std::size(sizes)];
        if (bytes == 0) bytes = 1 + static_cast<int>(random() % 264);
        Bytes mb(static_cast<std::size_t>(bytes));
        for (auto& b : mb) b = static_cast<uint8>(random());
        switch (i % 5) {
        case 1: // top limb all ones
            // The minimum keeps the start of the range inside the vector when the modulus is
            // shorter than one 64-bit limb.
            std::fill(mb.end() - std::min<int>(bytes, 8), mb.end(), uint8(0xFF));
            break;
        case 2: // one byte in the top limb
            // Only lengths such as 57 = 7 * 8 + 1 and 121 = 15 * 8 + 1 have a lone byte in the top
            // 64-bit limb; for other lengths the modulus stays random.
            if (bytes % 8 == 1) mb.back() = 1;
            break;
        default:
            break;
        }
        mb.back() |= 1;
        // Montgomery reduction needs an odd modulus, because R is a power of two and must have an
        // inverse modulo m.
        mb[0] |= 1;
        TRec m(mb);
        ToMpz(m.r, mod.v);

        Bytes bb;
        switch (i % 4) {
        case 0: // m - 1
            // The largest reduced base. It is -1 modulo m, so its powers are only 1 or m - 1, and
            // a missed final subtraction shows at once.
            mpz_sub_ui(x.v, mod.v, 1);
            bb = MpzDigits(x.v);
            break;
        case 1: // a multiple of m
            // The factor is 1 to 1000, so the base can be m itself. It reduces to zero, and the
            // power must come out as a plain zero and not as m.
            mpz_mul_ui(x.v, mod.v, 1 + random() % 1000);
            bb = MpzDigits(x.v);
            break;
        default: // below or above m
            // Up to 20 bytes longer than the modulus, so the base often has to be reduced before
            // it fits the limbs of m.
            bb = RandomBytes(random, 1 + static_cast<int>(random() % static_cast<unsigned>(bytes + 20)));
        }
        const int eBits[] = {1, 2, 17, 160, 161, 512, 1024};
        const int bits = eBits[random() % std::size(eBits)];
        Bytes eb(static_cast<std::size_t>((bits + 7) / 8));
        for (auto& b : eb) b = static_cast<uint8>(random());
        // Cuts the exponent to the chosen bit count, and the next line sets its top bit. For 17
        // bits there are 3 bytes and 7 spare bits: 0xFF >> 7 and 0x80 >> 7 are both 1, so the top
        // byte becomes exactly 1. The exponent is therefore never zero, and GMP needs no special
        // case here.
        eb.back() &= static_cast<uint8>(0xFF >> (8 * eb.size() - static_cast<std::size_t>(bits)));
        eb.back() |= static_cast<uint8>(0x80 >> (8 * eb.size() - static_cast<std::size_t>(bits)));
        if (random() % 4 == 0) eb.push_back(0); // untrimmed
        TRec base(bb), e(eb), dest;
        NumPowerMod(base, e, m, dest);
        ToMpz(base.r, x.v);
        ToMpz(e.r, y.v);
        mpz_powm(expected.v, x.v, y.v, mod.v);
        ASSERT_EQ(dest.Digits(), MpzDigits(expected.v))
            << i << " modulus bytes " << bytes << " exponent bits " << bits;
        ASSERT_EQ(dest.r.Positive, 1);
    }
}

// R mod m and R^2 mod m without a division, on moduli of exactly 512 and 1024 bits, just below them,
// with the top limb all ones or holding one bit (for 32- and 64-bit limbs both), and of one limb.
TEST_P(LbMontgomeryLoops, ConstantsAgreeWithGmp) {
    // A length that is not a multiple of 8 gets a partial top byte: ones(511) is 64 bytes ending
    // in 0x7F.
    const auto ones = [](int bits) {
        Bytes b(static_cast<std::size_t>((bits + 7) / 8), 0xFF);
        if (bits % 8 != 0) b.back() = static_cast<uint8>(0xFF >> (8 - bits % 8));
        return b;
    };
    // The bit at position 1024 needs a 129th byte, so power(1024) holds a single one in an extra
    // limb. The added 1 keeps the modulus odd.
    const auto power = [](int bit) { // 2^bit + 1
        Bytes b(static_cast<std::size_t>(bit / 8 + 1), 0);
        b.back() = static_cast<uint8>(1 << (bit % 8));
        b[0] |= 1;
        return b;
    };
    // The seed is fixed, so the two random moduli are the same in every run.
    std::mt19937 random(512);
    Bytes random512(64), random1016(127);
    for (auto* v : {&random512, &random1016})
        for (auto& x : *v) x = static_cast<uint8>(random());
    random512[0] |= 1;
    random512.back() |= 0x80;
    random1016[0] |= 1;
    random1016.back() |= 0x80;
    const Bytes moduli[] = {ones(512),   power(511), ones(511),  power(510),  ones(1024),
                            power(1023), ones(1023), ones(1016), power(1024), random512,
                            random1016,  {3},        ones(64),   power(63),   ones(32),
                            power(31),   ones(96),   power(95),  ones(33)};
    for (const Bytes& digits : moduli) {
        // The limb count defines R = 2^(kLimbBits * n), so R can depend on the limb width: the
        // 33-bit modulus takes two 32-bit limbs or one 64-bit limb. The expected values are
        // derived from the same n.
        const std::size_t n = lbwords::LimbsForBytes(digits.size());
        std::vector<lbwords::TLimb> m(n), one(n), r2(n);
        lbwords::LoadLimbs(digits.data(), digits.size(), m.data(), n);
        lbwords::TMontgomery mont(m.data(), n);
        // Fills one with R mod m and r2 with R^2 mod m. For 2^512 - 1, R is 2^512 and leaves 1;
        // for 2^511 + 1 it equals 2m - 2 and leaves m - 2.
        mont.Constants(one.data(), r2.data());
        TMpz mod, r, expected, got;
        ToMpz(digits, mod.v);
        mpz_ui_pow_ui(r.v, 2, lbwords::kLimbBits * n);
        mpz_mod(expected.v, r.v, mod.v);
        // The -1 means least significant limb first, and the 0 after the limb size selects the
        // machine's own byte order, which matches how the limbs lie in memory.
        mpz_import(got.v, n, -1, lbwords::kLimbBytes, 0, 0, one.data());
        EXPECT_EQ(mpz_cmp(got.v, expected.v), 0) << "R mod m, modulus bytes " << digits.size();
        // Turns r from R into R^2, so this has to follow the check of R mod m.
        mpz_mul(r.v, r.v, r.v);
        mpz_mod(expected.v, r.v, mod.v);
        mpz_import(got.v, n, -1, lbwords::kLimbBytes, 0, 0, r2.data());
        EXPECT_EQ(mpz_cmp(got.v, expected.v), 0) << "R^2 mod m, modulus bytes " << digits.size();
    }
}

// Products and squares straight from the loops (the fixed 160-, 512- and 1024-bit ones, the MULX/ADX
// kernel for 8 limbs) against a b / R mod m from GMP: moduli of exactly 512 and 1024 bits and just
// below, of one and two limbs of either width, all-ones moduli (every limb all ones, the final
// subtraction's edge), operands 0, 1, m - 1, m - 2 and random, the result written over an operand.
TEST_P(LbMontgomeryLoops, ProductsAndSquaresAgreeWithGmp) {
    gmp_randstate_t state;
    gmp_randinit_default(state);
    // A fixed seed makes the moduli and operands repeat from run to run.
    gmp_randseed_ui(state, 1024);
    const int bitLengths[] = {512, 511, 1024, 1023, 1016, 160, 192, 504, 17, 32, 33, 64, 65, 96};
    for (const int bits : bitLengths) {
        for (const bool allOnes : {true, false}) {
            TMpz mod, r, rInverse, x, y, expected, got;
            if (allOnes) {
                mpz_ui_pow_ui(mod.v, 2, static_cast<unsigned long>(bits));
                mpz_sub_ui(mod.v, mod.v, 1);
            } else {
                // Draws the lower bits, then sets the top and the bottom bit, which makes the
                // modulus odd and exactly the wanted length.
                mpz_urandomb(mod.v, state, static_cast<mp_bitcnt_t>(bits - 1));
                mpz_setbit(mod.v, static_cast<mp_bitcnt_t>(bits - 1));
                mpz_setbit(mod.v, 0);
            }
            const std::size_t n = lbwords::LimbsForBits(static_cast<std::size_t>(bits));
            const auto limbs = [n](const mpz_t v) {
                // The export writes only the limbs the value needs, and none for 0. The zero fill
                // supplies the upper limbs, so results can be compared as whole vectors of n
                // limbs.
                std::vector<lbwords::TLimb> out(n, 0);
                std::size_t count = 0;
                mpz_export(out.data(), &count, -1, lbwords::kLimbBytes, 0, 0, v);
                return out;
            };
            mpz_ui_pow_ui(r.v, 2, lbwords::kLimbBits * n);
            // Montgomery multiplication yields a * b / R mod m. The reference does that division
            // by multiplying with the inverse of R, which exists because m is odd.
            ASSERT_NE(mpz_invert(rInverse.v, r.v, mod.v), 0);
            std::vector<lbwords::TLimb> m = limbs(mod.v);
            lbwords::TMontgomery mont(m.data(), n);
            std::vector<std::vector<lbwords::TLimb>> operands;
            // Zero and positive entries are the operands themselves, negative ones count down from
            // the modulus: 0, 1, m - 1 and m - 2.
            for (const long delta : {0L, 1L, -1L, -2L}) {
                if (delta >= 0)
                    mpz_set_ui(x.v, static_cast<unsigned long>(delta));
                else
                    mpz_sub_ui(x.v, mod.v, static_cast<unsigned long>(-delta));
                operands.push_back(limbs(x.v));
            }
            for (int i = 0; i < 6; ++i) {
                mpz_urandomm(x.v, state, mod.v);
                operands.push_back(limbs(x.v));
            }
            for (const auto& a : operands)
                for (const auto& b : operands) {
                    mpz_import(x.v, n, -1, lbwords::kLimbBytes, 0, 0, a.data());
                    mpz_import(y.v, n, -1, lbwords::kLimbBytes, 0, 0, b.data());
                    mpz_mul(expected.v, x.v, y.v);
                    mpz_mul(expected.v, expected.v, rInverse.v);
                    mpz_mod(expected.v, expected.v, mod.v);
                    // Works on a copy because the product is written over its first operand; a
                    // itself is still needed for the other pairs.
                    std::vector<lbwords::TLimb> out = a;
                    mont.Multiply(out.data(), out.data(), b.data());
                    ASSERT_EQ(out, limbs(expected.v)) << "product, " << bits << " bits, all ones " << allOnes;
                    // Compares addresses, so squaring is tested once per operand, against the
                    // product already computed for the pair of the operand with itself.
                    if (&a == &b) {
                        out = a;
                        mont.Square(out.data(), out.data());
                        ASSERT_EQ(out, limbs(expected.v))
                            << "square, " << bits << " bits, all ones " << allOnes;
                    }
                }
        }
    }
    gmp_randclear(state);
}

// Results whose digits in any radix up to 2^64 are runs of ones, or which end just below the modulus:
// a kernel that carries or borrows lane by lane in a wider radix must ripple a carry through such a
// run and get the choice of the final subtraction right at its edge. The result is set up as
// x (R mod m) / R = x, and the product and square of x are checked against GMP too.
TEST_P(LbMontgomeryLoops, ResultsWithRunsOfOnesAgreeWithGmp) {
    // With a low bit given, the value is all ones except for a single zero at that position:
    // 2^1024 - 2^520 - 1 lacks only bit 520. Bit 0 stays set, so the modulus is odd as the
    // Montgomery code needs.
    const auto pow2Minus = [](int bits, int lowBits) { // 2^bits - 2^lowBits - 1, or 2^bits - 1
        TMpz v, low;
        mpz_ui_pow_ui(v.v, 2, static_cast<unsigned long>(bits));
        if (lowBits > 0) {
            mpz_ui_pow_ui(low.v, 2, static_cast<unsigned long>(lowBits));
            mpz_sub(v.v, v.v, low.v);
        }
        mpz_sub_ui(v.v, v.v, 1);
        return MpzDigits(v.v);
    };
    const Bytes moduli[] = {pow2Minus(1024, 0), pow2Minus(1024, 520), pow2Minus(1024, 52), pow2Minus(512, 0),
                            pow2Minus(512, 260)};
    for (const Bytes& digits : moduli) {
        const std::size_t n = (digits.size() + sizeof(lbwords::TLimb) - 1) / sizeof(lbwords::TLimb);
        TMpz mod, r, rInverse, x, expected;
        ToMpz(digits, mod.v);
        mpz_ui_pow_ui(r.v, 2, lbwords::kLimbBits * n);
        ASSERT_NE(mpz_invert(rInverse.v, r.v, mod.v), 0);
        const auto limbs = [n](const mpz_t v) {
            std::vector<lbwords::TLimb> out(n, 0);
            std::size_t count = 0;
            mpz_export(out.data(), &count, -1, sizeof(lbwords::TLimb), 0, 0, v);
            return out;
        };
        std::vector<lbwords::TLimb> m = limbs(mod.v), one(n), r2(n);
        lbwords::TMontgomery mont(m.data(), n);
        mont.Constants(one.data(), r2.data());
        std::vector<std::vector<lbwords::TLimb>> targets;
        for (const long delta : {1L, 2L, 3L}) { // m - 1 .. m - 3
            mpz_sub_ui(x.v, mod.v, static_cast<unsigned long>(delta));
            targets.push_back(limbs(x.v));
        }
        // Lengths that do not fit are dropped by the comparison: the 512-bit moduli skip 1023,
        // 1000 and 520 and start with 511. An operand must be below m for the result to equal it.
        for (const int bits : {1023, 1000, 520, 511, 260, 104, 52, 1}) { // 2^bits - 1 below m
            mpz_ui_pow_ui(x.v, 2, static_cast<unsigned long>(bits));
            mpz_sub_ui(x.v, x.v, 1);
            if (mpz_cmp(x.v, mod.v) < 0) targets.push_back(limbs(x.v));
        }
        for (const auto& target : targets) {
            std::vector<lbwords::TLimb> out(n);
            // one is R mod m, so the product is x * R / R = x, and the exact limbs of the result
            // are known in advance. Any value at or above m left unreduced would differ from x.
            mont.Multiply(out.data(), target.data(), one.data());
            ASSERT_EQ(out, target) << "x times the form of 1, modulus bytes " << digits.size();
            // The same product with the operands swapped, since a kernel may treat its two inputs
            // differently.
            mont.Multiply(out.data(), one.data(), target.data());
            ASSERT_EQ(out, target) << "the form of 1 times x, modulus bytes " << digits.size();
            mpz_import(x.v, n, -1, sizeof(lbwords::TLimb), 0, 0, target.data());
            mpz_mul(expected.v, x.v, x.v);
            mpz_mul(expected.v, expected.v, rInverse.v);
            mpz_mod(expected.v, expected.v, mod.v);
            mont.Multiply(out.data(), target.data(), target.data());
            ASSERT_EQ(out, limbs(expected.v)) << "product, modulus bytes " << digits.size();
            out = target;
            mont.Square(out.data(), out.data());
            ASSERT_EQ(out, limbs(expected.v)) << "square, modulus bytes " << digits.size();
            // Squares in a row, which a kernel may chain without leaving its own form.
            std::vector<lbwords::TLimb> chained(n), stepwise = out;
            mont.Squares(chained.data(), target.data(), 4);
            // stepwise starts from out, which already holds the first square, so three more
            // squarings match the count of 4 given to Squares.
            for (int i = 1; i < 4; ++i) mont.Square(stepwise.data(), stepwise.data());
            ASSERT_EQ(chained, stepwise) << "four squares, modulus bytes " << digits.size();
        }
    }
}

// ---- The big-integer object ----

Bytes DigitsOf(const TLbBigInt& v) {
    // Copies exactly ByteCount bytes, so high zeros that were not trimmed show up in comparisons,
    // and an object without digits gives an empty vector.
    return Bytes(v.DigitBuffer(), v.DigitBuffer() + v.ByteCount());
}

TEST(LbBigInt, BufferImportsKeepTheirLengthUntilTrimmed) {
    Bytes twenty(20, 0x11);
    twenty.back() = 0;
    TLbBigInt v;
    v.AssignBytes(twenty.data(), 20);
    EXPECT_EQ(v.ByteCount(), 20);
    v.Normalize();
    EXPECT_EQ(v.ByteCount(), 19);

    const uint8 be[] = {1, 2, 0};
    v.AssignBytes(be, 3);
    // Without the trim the reversal would give {0, 2, 1}. Dropping the high zero first keeps it
    // from turning into a low digit that changes the value.
    v.ReverseByteOrder(); // trimmed first
    EXPECT_EQ(DigitsOf(v), (Bytes{2, 1}));

    uint8 out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    v.AssignUInt32(0x04030201);
    // Copies the three lowest bytes and returns how many were written; the 0xEE after them shows
    // that nothing beyond the limit is touched.
    EXPECT_EQ(v.ExportBytes(out, 3), 3);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 0xEE}));
    // The count is capped at the four bytes the number has, which is also all that the buffer can
    // take.
    EXPECT_EQ(v.ExportBytes(out, 10), 4);
}

TEST(LbBigInt, HexTextIsLeastSignificantByteFirst) {
    TLbBigInt v;
    v.Reset();
    EXPECT_EQ(v.ToHexText(), "");
    v.AssignByte(0);
    EXPECT_EQ(v.ToHexText(), "00");
    // A 32-bit assignment keeps all four bytes, so the text has eight digits until Normalize
    // removes the high zeros.
    v.AssignUInt32(5);
    EXPECT_EQ(v.ToHexText(), "05000000");
    v.AssignUInt32(0x1234);
    v.Normalize();
    EXPECT_EQ(v.ToHexText(), "3412");
}

TEST(LbBigInt, OtherOperandsContributeTheirMagnitude) {
    TLbBigInt five, seven, minusThree;
    five.AssignByte(5);
    seven.AssignByte(7);
    minusThree.AssignByte(3);
    // A byte assignment gives a non-negative number, so -3 is made by subtracting: 3 - 6.
    minusThree.SubtractSmall(6);
    ASSERT_TRUE(minusThree.IsNegative());

    // 5 - 7 = -2. The object's own sign counts in the next step, while the operand's sign does
    // not, so adding -3 gives -2 + 3 = 1 and not -5.
    five.SubtractValue(seven);
    EXPECT_TRUE(five.IsNegative());
    EXPECT_EQ(DigitsOf(five), Bytes{2});
    five.AddValue(minusThree); // -2 + |-3|
    EXPECT_FALSE(five.IsNegative());
    EXPECT_EQ(DigitsOf(five), Bytes{1});
    EXPECT_EQ(seven.CompareTo(minusThree), 1);
    EXPECT_TRUE(minusThree.IsNegative()); // B untouched

    TLbBigInt copy;
    // The sign is dropped on assignment too: the copy of -3 is 3.
    copy.AssignFrom(minusThree);
    EXPECT_FALSE(copy.IsNegative());

    seven.MultiplyBy(seven); // B may be the object itself
    EXPECT_EQ(DigitsOf(seven), Bytes{49});
    // Divides by the magnitude 3: 49 = 16 * 3 + 1. The reduction that follows acts on the
    // quotient, and 16 mod 3 is 1.
    seven.DivideBy(minusThree);
    EXPECT_EQ(DigitsOf(seven), Bytes{16});
    seven.ReduceModulo(minusThree);
    EXPECT_EQ(DigitsOf(seven), Bytes{1});

    TLbBigInt x, m;
    x.AssignByte(3);
    m.AssignByte(7);
    EXPECT_TRUE(x.InvertModulo(m));
    EXPECT_EQ(DigitsOf(x), Bytes{5});
    x.AssignByte(14);
    // 14 is a multiple of 7 and has no inverse. The object is emptied, so its old value is gone
    // after a failed call.
    EXPECT_FALSE(x.InvertModulo(m));
    EXPECT_EQ(x.ByteCount(), 0);

    TLbBigInt base, e;
    base.AssignByte(2);
    e.AssignByte(10);
    m.AssignUInt32(1000);
    base.RaisePowerMod(e, m);
    EXPECT_EQ(DigitsOf(base), Bytes{24});

    TLbBigInt a, b;
    a.AssignBytes(Bytes{0x0F, 0x01}.data(), 2);
    b.AssignBytes(Bytes{0x0F, 0x01}.data(), 2);
    a.XorWith(b);
    // Both bytes cancel, and the text still shows two of them because the object's XOR does not
    // trim either.
    EXPECT_EQ(a.ToHexText(), "0000");
}

TEST(LbBigInt, CheckedMethodsRejectAnObjectWithoutDigits) {
    // empty is never given digits, while one holds a valid digit, so a failure in the table can
    // only come from the empty object, whether it is the target or the operand.
    TLbBigInt empty, one;
    one.AssignByte(1);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"SubtractValue", [&] { empty.SubtractValue(one); }},
        {"MultiplyBy", [&] { empty.MultiplyBy(one); }},
        {"DivideBy", [&] { empty.DivideBy(one); }},
        {"ReduceModulo", [&] { empty.ReduceModulo(one); }},
        {"AddSmall", [&] { empty.AddSmall(1); }},
        {"Normalize", [&] { empty.Normalize(); }},
        {"CompareTo", [&] { empty.CompareTo(one); }},
        {"IsZeroValue", [&] { empty.IsZeroValue(); }},
        {"TestComposite", [&] { empty.TestComposite(1); }},
        {"ReverseByteOrder", [&] { empty.ReverseByteOrder(); }},
        {"ShiftLeft", [&] { empty.ShiftLeft(1); }},
        {"XorWith", [&] { empty.XorWith(one); }},
        {"ByteAt", [&] { empty.ByteAt(1); }},
        {"AddValue of an empty B", [&] { one.AddValue(empty); }},
        {"InvertModulo by an empty M", [&] { one.InvertModulo(empty); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        ExpectThrowMessage<Exception>(call, "No Number");
    }
    TLbBigInt zero;
    zero.AssignByte(0);
    // one must still hold its digit after the failed calls in the table; had they emptied it, "No
    // Number" would be expected here instead.
    ExpectThrowMessage<Exception>([&] { one.DivideBy(zero); }, "Division by zero");
    // The exponent is 1 and not 0, so the zero modulus is really used and reported.
    ExpectThrowMessage<Exception>([&] { one.RaisePowerMod(one, zero); }, "Division by zero");
}

TEST(LbBigInt, RandomFillIsUntrimmedAndNonNegative) {
    TLbBigInt v(4);
    v.FillRandom(300);
    // The count must be exact even when the random top byte happens to be zero, about once in 256
    // fills, so the fill may not trim.
    EXPECT_EQ(v.ByteCount(), 300);
    EXPECT_FALSE(v.IsNegative());
    TLbBigInt w;
    w.FillRandom(300);
    // Two independent fills of 300 bytes agree with a chance of 2^-2400, so a match means that the
    // generator repeats itself.
    EXPECT_NE(DigitsOf(v), DigitsOf(w));
}

// Loads the digits of a GMP value and returns the same object, so a test can be called on the
// result directly. Only the digits are passed on, so it suits non-negative values.
TLbBigInt& FromMpz(TLbBigInt& v, const mpz_t value) {
    const Bytes b = MpzDigits(value);
    v.AssignBytes(b.data(), static_cast<int32>(b.size()));
    return v;
}

TEST(LbBigInt, CompositenessTest) {
    struct {
        uint64 n;
        bool composite;
    } const cases[] = {
        {2003ull * 2003, true},
        {2003, false},
        {65537, false},
        {2, false},
        {3, false},
        {4, true},
        {1, true},
        {0, true},
        {561, true},            // Carmichael number: trial division finds 3
        {2053ull * 2063, true}, // no factor below 2005: Miller-Rabin decides
        {4294967291ull, false},
    };
    // Not prime counts as composite here, so 0 and 1 give true. The small primes 2, 3 and 2003
    // must not be rejected as multiples of themselves, while 2003 * 2003 must be.
    for (const auto& c : cases) {
        TLbBigInt v;
        const Bytes b = LE(c.n);
        v.AssignBytes(b.data(), static_cast<int32>(b.size()));
        EXPECT_EQ(v.TestComposite(20), c.composite) << c.n;
        EXPECT_EQ(v.TestComposite(0), c.composite) << c.n; // still one round
    }
    // 1024-bit numbers: a prime, and a product of two 512-bit primes.
    TMpz p, q, n;
    // The search starts at 2^1023, which already has 1024 bits, so the next prime has that length.
    mpz_ui_pow_ui(p.v, 2, 1023);
    mpz_nextprime(p.v, p.v);
    mpz_ui_pow_ui(q.v, 2, 511);
    mpz_nextprime(q.v, q.v);
    mpz_mul(n.v, q.v, q.v);
    mpz_nextprime(q.v, q.v);
    TLbBigInt prime, product;
    EXPECT_FALSE(FromMpz(prime, p.v).TestComposite(20));
    EXPECT_TRUE(FromMpz(product, n.v).TestComposite(1));
}

} // namespace
} // namespace ruririvuda
