// Shared by the number tests: records released at the end of a test, and GMP as the independent
// reference (linked into the tests only).
#pragma once

#include <gmp.h>

#include <vector>

#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntLimb.h"

namespace ruririvuda::test {

using Bytes = std::vector<uint8>;

// The MULX Montgomery loops are x86-64 assembly on 64-bit limbs; a build with 32-bit limbs (every
// 32-bit target, and a 64-bit one that forces them) has only the portable ones, and the tests report
// the other path as skipped there.
inline constexpr bool kMulxLoopsBuilt = RURIRIVUDA_MULX_LOOPS != 0;

// A record released at the end of the test.
struct TRec {
    TLbNumberRec r;
    explicit TRec(int32 capacity = 64) { NumInit(r, capacity); }
    TRec(const Bytes& digits, bool positive = true, int32 capacity = 64) : TRec(capacity) {
        NumAppendBytes(r, 0, digits.data(), static_cast<int32>(digits.size()));
        r.Positive = positive ? 1 : 0;
    }
    ~TRec() { NumRelease(r); }
    TRec(const TRec&) = delete;
    operator TLbNumberRec&() { return r; }
    Bytes Digits() const { return Bytes(r.Digits, r.Digits + r.Used); }
};

struct TMpz {
    mpz_t v;
    TMpz() { mpz_init(v); }
    ~TMpz() { mpz_clear(v); }
    TMpz(const TMpz&) = delete;
};

// Little-endian digits as a non-negative GMP value.
inline void ToMpz(const Bytes& digits, mpz_t out) {
    mpz_import(out, digits.size(), -1, 1, 0, 0, digits.data());
}

// A record's value, its sign included.
inline void ToMpz(const TLbNumberRec& r, mpz_t out) {
    mpz_import(out, static_cast<std::size_t>(r.Used), -1, 1, 0, 0, r.Digits);
    if (r.Positive == 0) mpz_neg(out, out);
}

// Little-endian digits of a value's magnitude, trimmed (zero is one zero byte).
inline Bytes MpzDigits(const mpz_t v) {
    if (mpz_sgn(v) == 0) return Bytes{0};
    Bytes b((mpz_sizeinbase(v, 2) + 7) / 8);
    std::size_t count = 0;
    mpz_export(b.data(), &count, -1, 1, 0, 0, v);
    b.resize(count);
    return b;
}

} // namespace ruririvuda::test
