// Internal to the number unit: the Montgomery multiplication and squaring loops on n limbs (TLimb of
// LbBigIntLimb.h), as inline templates, with the carry steps and the final subtraction the kernels
// (LbBigIntWordsAdx.h, LbBigIntWordsIfma.h) share.
// LbBigIntWords.cpp compiles the templates into the portable entry (their Mulx form, one carry chain
// on MULX, measured no faster and is not compiled); other code reaches them through
// lbwords::TMontgomery.
//
// Product scanning: every column of a * b (or a * a) and of q * m is summed into a three-limb
// accumulator held in registers, q's limb for the column is chosen so the column's low limb becomes
// zero, and the accumulator moves down one limb. The squaring sums each cross product once and
// doubles the column.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "numbers/LbBigIntLimb.h"

namespace ruririvuda::lbwords_detail {

using lbwords::kLimbBits;
using lbwords::TLimb;
using lbwords::TWideLimb;
using u64 = uint64; // the MULX/ADX kernels' own limb

// -m0^-1 mod 2^kLimbBits for odd m0.
inline TLimb NegatedInverse(TLimb m0) {
    TLimb inv = m0; // correct to 3 bits for odd m0; each step doubles that
    for (int i = 0; i < 5; ++i) inv *= 2 - m0 * inv;
    return ~inv + 1;
}

// r2:r1:r0 += x * y. With 64-bit limbs on x86-64 the three limbs stay in registers through an
// add-with-carry chain; the Mulx form takes the product from MULX, which leaves the flags alone and
// names its outputs freely. Elsewhere the plain form on the double-width limb, which compilers turn
// into one multiply and an add-with-carry chain for 32-bit limbs.
template <bool Mulx>
[[gnu::always_inline]] inline void MulAdd(TLimb& r0, TLimb& r1, TLimb& r2, TLimb x, TLimb y) {
#if RURIRIVUDA_MULX_LOOPS
    if constexpr (Mulx) {
        u64 lo, hi;
        __asm__("mulx %[y], %[lo], %[hi]\n\t"
                "add %[lo], %[r0]\n\t"
                "adc %[hi], %[r1]\n\t"
                "adc $0, %[r2]"
                : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), [lo] "=&r"(lo), [hi] "=&r"(hi)
                : "d"(x), [y] "rm"(y)
                : "cc");
    } else {
        u64 hi;
        __asm__("mulq %[y]\n\t"
                "add %%rax, %[r0]\n\t"
                "adc %%rdx, %[r1]\n\t"
                "adc $0, %[r2]"
                : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2), "+a"(x), "=&d"(hi)
                : [y] "rm"(y)
                : "cc");
    }
#else
    const TWideLimb p = TWideLimb(x) * y;
    const TWideLimb sum = (TWideLimb(r1) << kLimbBits | r0) + p;
    r2 += sum < p ? 1 : 0;
    r0 = static_cast<TLimb>(sum);
    r1 = static_cast<TLimb>(sum >> kLimbBits);
#endif
}

// r2:r1:r0 += c2:c1:c0.
[[gnu::always_inline]] inline void AddTriple(TLimb& r0, TLimb& r1, TLimb& r2, TLimb c0, TLimb c1, TLimb c2) {
#if RURIRIVUDA_MULX_LOOPS
    __asm__("add %[c0], %[r0]\n\t"
            "adc %[c1], %[r1]\n\t"
            "adc %[c2], %[r2]"
            : [r0] "+r"(r0), [r1] "+r"(r1), [r2] "+r"(r2)
            : [c0] "r"(c0), [c1] "r"(c1), [c2] "r"(c2)
            : "cc");
#else
    const TWideLimb c = TWideLimb(c1) << kLimbBits | c0;
    const TWideLimb low = (TWideLimb(r1) << kLimbBits | r0) + c;
    r2 += c2 + (low < c ? 1 : 0);
    r0 = static_cast<TLimb>(low);
    r1 = static_cast<TLimb>(low >> kLimbBits);
#endif
}

// out := t - m when t (n limbs and the carry limb top) is at least m, else t; chosen by mask.
[[gnu::always_inline]] inline void FinalSubtract(TLimb* out, const TLimb* t, TLimb top, const TLimb* m,
                                                 std::size_t n) {
    TLimb borrow = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const TWideLimb d = TWideLimb(t[j]) - m[j] - borrow;
        out[j] = static_cast<TLimb>(d);
        borrow = static_cast<TLimb>(d >> kLimbBits) & 1;
    }
    // All ones when t < m (a borrow out and no carry limb; top is 0 or 1). The empty asm hides where the
    // mask came from, so the compiler cannot turn the choice into a branch or a chosen pointer.
    TLimb keep = TLimb(0) - (borrow & (top ^ 1));
#if defined(__GNUC__)
    __asm__("" : "+r"(keep));
#endif
    for (std::size_t j = 0; j < n; ++j) out[j] = (t[j] & keep) | (out[j] & ~keep);
}

// out := a * b / R mod m for a, b < m; out may be a or b. scratch: 2n limbs. N = 0: n limbs at run time.
template <bool Mulx, std::size_t N>
[[gnu::always_inline]] inline void MontMultiply(TLimb* out, const TLimb* a, const TLimb* b, const TLimb* m,
                                                TLimb m0inv, std::size_t count, TLimb* scratch) {
    const std::size_t n = N != 0 ? N : count;
    TLimb* q = scratch;
    TLimb* t = scratch + n;
    TLimb r0 = 0, r1 = 0, r2 = 0;
#pragma GCC unroll 32
    for (std::size_t k = 0; k < n; ++k) {
#pragma GCC unroll 32
        for (std::size_t j = 0; j < k; ++j) {
            MulAdd<Mulx>(r0, r1, r2, a[j], b[k - j]);
            MulAdd<Mulx>(r0, r1, r2, q[j], m[k - j]);
        }
        MulAdd<Mulx>(r0, r1, r2, a[k], b[0]);
        const TLimb qk = r0 * m0inv;
        q[k] = qk;
        MulAdd<Mulx>(r0, r1, r2, qk, m[0]); // the low limb becomes zero
        r0 = r1;
        r1 = r2;
        r2 = 0;
    }
#pragma GCC unroll 32
    for (std::size_t k = n; k < 2 * n - 1; ++k) {
#pragma GCC unroll 32
        for (std::size_t j = k - n + 1; j < n; ++j) {
            MulAdd<Mulx>(r0, r1, r2, a[j], b[k - j]);
            MulAdd<Mulx>(r0, r1, r2, q[j], m[k - j]);
        }
        t[k - n] = r0;
        r0 = r1;
        r1 = r2;
        r2 = 0;
    }
    t[n - 1] = r0;
    FinalSubtract(out, t, r1, m, n);
}

// out := a * a / R mod m for a < m; out may be a. scratch: 2n limbs.
template <bool Mulx, std::size_t N>
[[gnu::always_inline]] inline void MontSquare(TLimb* out, const TLimb* a, const TLimb* m, TLimb m0inv,
                                              std::size_t count, TLimb* scratch) {
    const std::size_t n = N != 0 ? N : count;
    TLimb* q = scratch;
    TLimb* t = scratch + n;
    TLimb r0 = 0, r1 = 0, r2 = 0;
#pragma GCC unroll 32
    for (std::size_t k = 0; k < 2 * n - 1; ++k) {
        const std::size_t low = k < n ? 0 : k - n + 1;
        TLimb c0 = 0, c1 = 0, c2 = 0; // the cross products a[j] * a[k - j], j < k - j
#pragma GCC unroll 32
        for (std::size_t j = low; j < k - j; ++j) MulAdd<Mulx>(c0, c1, c2, a[j], a[k - j]);
        // r += 2 c as two additions: two short carry chains cost less than shifting c across its limbs.
        AddTriple(r0, r1, r2, c0, c1, c2);
        AddTriple(r0, r1, r2, c0, c1, c2);
        if (k % 2 == 0) MulAdd<Mulx>(r0, r1, r2, a[k / 2], a[k / 2]);
        if (k < n) {
#pragma GCC unroll 32
            for (std::size_t j = 0; j < k; ++j) MulAdd<Mulx>(r0, r1, r2, q[j], m[k - j]);
            const TLimb qk = r0 * m0inv;
            q[k] = qk;
            MulAdd<Mulx>(r0, r1, r2, qk, m[0]);
        } else {
#pragma GCC unroll 32
            for (std::size_t j = low; j < n; ++j) MulAdd<Mulx>(r0, r1, r2, q[j], m[k - j]);
            t[k - n] = r0;
        }
        r0 = r1;
        r1 = r2;
        r2 = 0;
    }
    t[n - 1] = r0;
    FinalSubtract(out, t, r1, m, n);
}

} // namespace ruririvuda::lbwords_detail
