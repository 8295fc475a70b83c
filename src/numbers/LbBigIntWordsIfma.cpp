// The Montgomery multiplication for 16 64-bit limbs (1024-bit moduli) on the 52-bit multiply-adds of
// AVX512_IFMA, run where the words unit's chooser picks it, with a square of its own. The operands are
// cut into 20 digits of 52 bits held in five 256-bit registers, one digit per 64-bit lane, so a lane
// takes many products before it could overflow and no carry moves between lanes inside the loop.
//
// Word by word over b's digits (b taken times 2^16, so that the 20 steps of 2^52 divide by 2^1024,
// the R of the portable loops, and the result is the same number): the accumulator takes a * b[i],
// then q * m for the q that clears its low digit, and moves down one digit. The low digit and q are
// kept in a general register: q waits on that digit alone, and the vector lanes that feed it are ready
// a step ahead, so the steps overlap. With a, b < 2^1024 and m odd the result stays below a + m, so
// for a < m one final subtraction gives a b / R mod m exactly. Carries and that subtraction run on the
// digits in the registers; only the result goes back to limbs, so squares in a row stay in digits.
// Measured on a Zen 4 class processor: a 1024-bit power in about two thirds of the portable loops'
// time.
//
// Nothing branches or indexes on the operands (signing runs this on secrets). The digits pass through
// the caller's scratch block, which it wipes; the vector registers are wiped by the owner of the block
// when it goes (TMontgomery), not after every product.
#include "numbers/LbBigIntWordsIfma.h"

#include "numbers/LbBigIntMont.h"

#if RURIRIVUDA_MULX_LOOPS

#include <immintrin.h>

#include <type_traits>

namespace ruririvuda::lbwords_detail {

using u128 = TWideLimb; // the 64-bit limbs' product

namespace {

constexpr u64 kDigitMask = (u64(1) << 52) - 1;
constexpr int kDigits = 20;

// Block layout, in limbs. mLow: the digits m[2] .. m[19] at lanes 1 .. 18 (what q's low products add
// one digit down); mHigh: m[1] .. m[19] at lanes 1 .. 19 (q's high products). Lane 0 of both is zero:
// m[0] and m[1]'s part of the low digit are the general register's. The digit arrays have one zero
// digit past their end, so a load one digit on reads the digits shifted down.
constexpr std::size_t kMLow = 0, kMHigh = 20, kM0 = 40, kM1 = 41, kK = 42, kA = 44, kB = 68, kR = 88,
                      kMFull = 108, kD = 128, kEnd = 168;
static_assert(kEnd <= kIfmaBlockLimbs);

// Bits [shift, shift + 52) of x (16 limbs), shift from -52 on; the bits outside x are zero.
[[gnu::always_inline]] inline u64 DigitAt(const u64* x, int shift) {
    if (shift < 0) return (x[0] << -shift) & kDigitMask;
    const int limb = shift / 64, off = shift % 64;
    u64 v = x[limb] >> off;
    if (off > 12 && limb + 1 < 16) v |= x[limb + 1] << (64 - off);
    return v & kDigitMask;
}

// digits[k] := bits [52 k - shift, 52 k - shift + 52) of x, and a zero digit after the last.
[[gnu::always_inline]] inline void ToDigits(const u64* x, int shift, u64* digits) {
#pragma GCC unroll 20
    for (int k = 0; k < kDigits; ++k) digits[k] = DigitAt(x, 52 * k - shift);
    digits[kDigits] = 0;
}

} // namespace

void PrepareIfma16(const u64* m, u64 m0inv, u64* block) {
    u64 digits[kDigits + 1];
    ToDigits(m, 0, digits);
    for (int k = 0; k < kDigits; ++k) {
        block[kMLow + k] = k >= 1 && k + 1 < kDigits ? digits[k + 1] : 0;
        block[kMHigh + k] = k >= 1 ? digits[k] : 0;
    }
    block[kM0] = digits[0] << 12; // so that q's product with it has the high digit in its high limb
    block[kM1] = digits[1];
    for (int k = 0; k < kDigits; ++k) block[kMFull + k] = digits[k];
    block[kK] = m0inv & kDigitMask; // -m^-1 mod 2^52
}

namespace {

// Square: b is a, and each cross product a[i] a[j] (i < j) is summed once, in the step of a[i], and
// doubled. Both operands are then a times 2^8, which gives the same 2^16. The squares a[i]^2 of the
// diagonal join the low digit in the general register as it comes by (or the result, past the last
// step), where they cost no multiply-add in the vector.
// Square: count squares in a row (count >= 1), the digits staying in the registers between them.
template <bool Square>
[[gnu::always_inline]] RURIRIVUDA_TARGET_IFMA inline void Multiply(u64* out, const u64* a, const u64* b,
                                                                   u64* block, int count = 1) {
    u64* ad = block + kA;
    u64* bd = Square ? ad : block + kB;
    u64* diagonal = block + kD; // digit p of the sum of a[i]^2 2^(104 i), for the square
    if constexpr (Square) {
        ToDigits(a, 8, ad);
    } else {
        ToDigits(a, 0, ad);
        ToDigits(b, 16, bd);
    }
    const u64 m0 = block[kM0], m1 = block[kM1], k = block[kK];
    const __m256i zero = _mm256_setzero_si256();
    __m256i aLow[5], aHigh[5], mLow[5], mHigh[5], r[5];
#pragma GCC unroll 5
    for (int j = 0; j < 5; ++j) {
        mLow[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + kMLow + 4 * j));
        mHigh[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + kMHigh + 4 * j));
    }
    u64* rd = block + kR;
    for (int round = 0; round < count; ++round) {
        if constexpr (Square) {
#pragma GCC unroll 20
            for (int i = 0; i < kDigits; ++i) {
                const u128 p = u128(ad[i]) * ad[i];
                diagonal[2 * i] = static_cast<u64>(p) & kDigitMask;
                diagonal[2 * i + 1] = static_cast<u64>(p >> 52);
            }
        }
        const u64 a0 = ad[0];
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
            aHigh[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ad + 4 * j));
            r[j] = _mm256_setzero_si256();
        }
        // One digit on, from the registers (a load one digit on would straddle the stores just made).
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) aLow[j] = _mm256_alignr_epi64(aHigh[j + 1], aHigh[j], 1);
        aLow[4] = _mm256_alignr_epi64(zero, aHigh[4], 1);
        u64 s = Square ? diagonal[0] : 0; // the low digit, whole

        // One step for b[i] (i a run-time count: the steps are kept as loops, since the code written out
        // for all 20 is too large for the processor's decoded-instruction cache). Phase: i / 4, for the
        // square, where the registers below it have no cross products left and the one at it some.
        const auto step = [&](int i, auto phaseConstant) RURIRIVUDA_TARGET_IFMA {
            constexpr int phase = decltype(phaseConstant)::value;
            // Down one digit: the digit that leaves is s's.
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j) r[j] = _mm256_alignr_epi64(r[j + 1], r[j], 1);
            r[4] = _mm256_alignr_epi64(zero, r[4], 1);
            const u64 bi = bd[i];
            const __m256i bv = _mm256_set1_epi64x(static_cast<long long>(bi));
            u64 t = s;
            if constexpr (Square) {
                // Lane l holds a[l + 1]'s low product and a[l]'s high one: the cross products with a[i]
                // are the low ones from lane i and the high ones from lane i + 1.
                const int from = i - 4 * phase; // 0 .. 3
                const __mmask8 low = static_cast<__mmask8>((0xF << from) & 0xF);
                const __mmask8 high = static_cast<__mmask8>((0xF << (from + 1)) & 0xF);
                {
                    __m256i x = _mm256_maskz_madd52lo_epu64(low, zero, aLow[phase], bv);
                    x = _mm256_mask_madd52hi_epu64(x, high, aHigh[phase], bv);
                    r[phase] = _mm256_add_epi64(r[phase], _mm256_add_epi64(x, x));
                }
#pragma GCC unroll 4
                for (int j = phase + 1; j < 5; ++j) {
                    const __m256i x =
                        _mm256_madd52hi_epu64(_mm256_madd52lo_epu64(zero, aLow[j], bv), aHigh[j], bv);
                    r[j] = _mm256_add_epi64(r[j], _mm256_add_epi64(x, x));
                }
            } else {
                // a * b[i]: the low digit's product is s's; the lowest register takes its share as one sum,
                // so the digit read below waits on one addition.
                r[0] = _mm256_add_epi64(
                    r[0], _mm256_madd52hi_epu64(_mm256_madd52lo_epu64(zero, aLow[0], bv), aHigh[0], bv));
#pragma GCC unroll 4
                for (int j = 1; j < 5; ++j)
                    r[j] = _mm256_madd52hi_epu64(_mm256_madd52lo_epu64(r[j], aLow[j], bv), aHigh[j], bv);
                t += (a0 * bi) & kDigitMask;
            }
            const u64 next = static_cast<u64>(_mm_cvtsi128_si64(_mm256_castsi256_si128(r[0])));

            const u64 q = (t * k) & kDigitMask;
            // t + (m[0] q mod 2^52) is a multiple of 2^52: t's high part, and one more unless t's low
            // digit is zero.
            const u64 carry = (t + kDigitMask) >> 52;
            const u64 early = next + carry + (Square ? diagonal[i + 1] : 0);
            const __m256i qv = _mm256_set1_epi64x(static_cast<long long>(q));
            r[0] = _mm256_add_epi64(
                r[0], _mm256_madd52hi_epu64(_mm256_madd52lo_epu64(zero, mLow[0], qv), mHigh[0], qv));
#pragma GCC unroll 4
            for (int j = 1; j < 5; ++j)
                r[j] = _mm256_madd52hi_epu64(_mm256_madd52lo_epu64(r[j], mLow[j], qv), mHigh[j], qv);
            const u64 high0 = static_cast<u64>((u128(m0) * q) >> 64);
            s = early + ((m1 * q) & kDigitMask) + high0;
        };
        if constexpr (Square) {
            const auto phase = [&](auto phaseConstant) RURIRIVUDA_TARGET_IFMA {
                constexpr int p = decltype(phaseConstant)::value;
#pragma GCC unroll 1
                for (int i = 4 * p; i < 4 * p + 4; ++i) step(i, phaseConstant);
            };
            phase(std::integral_constant<int, 0>{});
            phase(std::integral_constant<int, 1>{});
            phase(std::integral_constant<int, 2>{});
            phase(std::integral_constant<int, 3>{});
            phase(std::integral_constant<int, 4>{});
        } else {
#pragma GCC unroll 1
            for (int i = 0; i < kDigits; ++i) step(i, std::integral_constant<int, 0>{});
        }

        // The whole low digit in lane 0, and for the square the diagonal's upper digits.
        r[0] = _mm256_mask_broadcastq_epi64(r[0], 1, _mm_cvtsi64_si128(static_cast<long long>(s)));
        if constexpr (Square) {
            r[0] = _mm256_mask_add_epi64(
                r[0], 0xE, r[0], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(diagonal + kDigits)));
#pragma GCC unroll 4
            for (int j = 1; j < 5; ++j)
                r[j] = _mm256_add_epi64(
                    r[j], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(diagonal + kDigits + 4 * j)));
        }
        const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(kDigitMask));
        // Each lane's part above 52 bits moves up one lane; the digits are then below 2^53, so a carry
        // still to come is 1 and runs on through digits that are all ones: found for all lanes at once
        // from two bit masks, as in a binary addition.
        __m256i d[5];
        {
            __m256i high[5];
#pragma GCC unroll 5
            for (int j = 0; j < 5; ++j) high[j] = _mm256_srli_epi64(r[j], 52);
            d[0] = _mm256_add_epi64(_mm256_and_si256(r[0], mask), _mm256_alignr_epi64(high[0], zero, 3));
#pragma GCC unroll 4
            for (int j = 1; j < 5; ++j)
                d[j] = _mm256_add_epi64(_mm256_and_si256(r[j], mask),
                                        _mm256_alignr_epi64(high[j], high[j - 1], 3));
        }
        unsigned generate = 0, propagate = 0;
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
            generate |= unsigned(_mm256_cmpgt_epu64_mask(d[j], mask)) << (4 * j);
            propagate |= unsigned(_mm256_cmpeq_epu64_mask(d[j], mask)) << (4 * j);
        }
        const unsigned carries = ((generate << 1) + propagate) ^ propagate;
        const __m256i one = _mm256_set1_epi64x(1);
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j)
            d[j] = _mm256_and_si256(
                _mm256_mask_add_epi64(d[j], static_cast<__mmask8>((carries >> (4 * j)) & 0xF), d[j], one),
                mask);

        // Less m, its borrows found the same way; the difference is kept unless the last borrows.
        __m256i e[5];
        generate = 0;
        propagate = 0;
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
            const __m256i mj = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + kMFull + 4 * j));
            e[j] = _mm256_sub_epi64(d[j], mj);
            generate |= unsigned(_mm256_cmplt_epu64_mask(d[j], mj)) << (4 * j);
            propagate |= unsigned(_mm256_cmpeq_epu64_mask(d[j], mj)) << (4 * j);
        }
        const unsigned borrows = ((generate << 1) + propagate) ^ propagate;
        // All lanes when d < m (the borrow out of the top digit), none otherwise.
        unsigned keep = 0u - ((borrows >> kDigits) & 1);
        __asm__("" : "+r"(keep)); // the choice stays a mask, never a branch
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
            e[j] = _mm256_and_si256(
                _mm256_mask_sub_epi64(e[j], static_cast<__mmask8>((borrows >> (4 * j)) & 0xF), e[j], one),
                mask);
            d[j] = _mm256_mask_blend_epi64(static_cast<__mmask8>(keep & 0xF), e[j], d[j]);
        }
        if (!Square || round + 1 == count) {
#pragma GCC unroll 5
            for (int j = 0; j < 5; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(rd + 4 * j), d[j]);
            break;
        }
        // The next square's operand: the result times 2^8, each digit's top 8 bits moved up one digit.
        {
            __m256i top[5];
#pragma GCC unroll 5
            for (int j = 0; j < 5; ++j) top[j] = _mm256_srli_epi64(d[j], 44);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ad),
                                _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(d[0], 8), mask),
                                                _mm256_alignr_epi64(top[0], zero, 3)));
#pragma GCC unroll 4
            for (int j = 1; j < 5; ++j)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(ad + 4 * j),
                                    _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(d[j], 8), mask),
                                                    _mm256_alignr_epi64(top[j], top[j - 1], 3)));
        }
    }
    // The result is below m, so 16 limbs hold it.
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l) {
        const int at = 64 * l / 52, off = 64 * l % 52;
        u64 v = rd[at] >> off | rd[at + 1] << (52 - off);
        if (104 - off < 64) v |= rd[at + 2] << (104 - off);
        out[l] = v;
    }
}

} // namespace

RURIRIVUDA_TARGET_IFMA void MontMultiply16Ifma(u64* out, const u64* a, const u64* b, u64* block) {
    Multiply<false>(out, a, b, block);
}

RURIRIVUDA_TARGET_IFMA void MontSquare16Ifma(u64* out, const u64* a, u64* block) {
    Multiply<true>(out, a, a, block);
}

RURIRIVUDA_TARGET_IFMA void MontSquares16Ifma(u64* out, const u64* a, int count, u64* block) {
    Multiply<true>(out, a, a, block, count);
}

} // namespace ruririvuda::lbwords_detail

#endif
