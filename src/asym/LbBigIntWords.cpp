// Word loops for the number record: 64-bit limbs for products and Montgomery powers, 32-bit limbs
// for the long division (two-limb estimates in 64-bit arithmetic). The record's byte buffer is read
// and written as it is; limbs are private, wiped temporaries.
#include "asym/LbBigIntWords.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "asym/LbBigIntMont.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

namespace ruririvuda::lbwords {

namespace {

using u32 = uint32;
using lbmont::u128;
using lbmont::u64;

template <class W>
class TWords {
public:
    explicit TWords(std::size_t n) : n_(n), p_(new W[n == 0 ? 1 : n]()) {}
    ~TWords() {
        SecureZero(p_, sizeof(W) * (n_ == 0 ? 1 : n_));
        delete[] p_;
    }
    TWords(const TWords&) = delete;
    TWords& operator=(const TWords&) = delete;
    W& operator[](std::size_t i) { return p_[i]; }
    const W& operator[](std::size_t i) const { return p_[i]; }
    W* Data() { return p_; }
    std::size_t Size() const { return n_; }

private:
    std::size_t n_;
    W* p_;
};

template <class W>
void Load(const uint8* bytes, int32 count, W* words, std::size_t n) {
    std::fill(words, words + n, W(0));
    for (int32 i = 0; i < count; ++i) words[i / sizeof(W)] |= W(bytes[i]) << (8 * (i % sizeof(W)));
}

template <class W>
void Store(const W* words, std::size_t n, uint8* bytes, int32 count) {
    for (int32 i = 0; i < count; ++i) {
        const std::size_t w = static_cast<std::size_t>(i) / sizeof(W);
        bytes[i] = w < n ? static_cast<uint8>(words[w] >> (8 * (i % sizeof(W)))) : uint8(0);
    }
}

std::size_t WordsFor(int32 bytes, std::size_t size) {
    return (static_cast<std::size_t>(bytes) + size - 1) / size;
}

// ---- Montgomery arithmetic on n 64-bit limbs ----
//
// The loops of LbBigIntMont.h are compiled here as the portable entry. Where the processor has MULX and
// ADX, 8 limbs (512-bit moduli) take the kernel of LbBigIntWordsAdx.cpp instead, for squares too; the
// same loops compiled for MULX alone measured no faster than the portable ones and are not built.

// The common sizes (DSA's 160-bit q, 512- and 1024-bit p) get loops of fixed length, which the compiler
// unrolls.
#define RURIRIVUDA_MONT_ENTRIES(ATTR, SUFFIX, MULX)                                                          \
    ATTR void MontMultiply##SUFFIX(u64* out, const u64* a, const u64* b, const u64* m, u64 m0inv,            \
                                   std::size_t n, u64* scratch) {                                            \
        switch (n) {                                                                                         \
        case 3:                                                                                              \
            return lbmont::MontMultiply<MULX, 3>(out, a, b, m, m0inv, n, scratch);                           \
        case 8:                                                                                              \
            return lbmont::MontMultiply<MULX, 8>(out, a, b, m, m0inv, n, scratch);                           \
        case 16:                                                                                             \
            return lbmont::MontMultiply<MULX, 16>(out, a, b, m, m0inv, n, scratch);                          \
        default:                                                                                             \
            return lbmont::MontMultiply<MULX, 0>(out, a, b, m, m0inv, n, scratch);                           \
        }                                                                                                    \
    }                                                                                                        \
    ATTR void MontSquare##SUFFIX(u64* out, const u64* a, const u64* m, u64 m0inv, std::size_t n,             \
                                 u64* scratch) {                                                             \
        switch (n) {                                                                                         \
        case 3:                                                                                              \
            return lbmont::MontSquare<MULX, 3>(out, a, m, m0inv, n, scratch);                                \
        case 8:                                                                                              \
            return lbmont::MontSquare<MULX, 8>(out, a, m, m0inv, n, scratch);                                \
        case 16:                                                                                             \
            return lbmont::MontSquare<MULX, 16>(out, a, m, m0inv, n, scratch);                               \
        default:                                                                                             \
            return lbmont::MontSquare<MULX, 0>(out, a, m, m0inv, n, scratch);                                \
        }                                                                                                    \
    }

// The unrolling asked for is complete for the fixed lengths and partial at best for a length known
// only at run time; clang reports the latter as a failed transformation.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpass-failed"
#endif
RURIRIVUDA_MONT_ENTRIES(, Portable, false)
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#undef RURIRIVUDA_MONT_ENTRIES

// The scan below for a size known when compiled: the entry gathers in registers, several limbs to an
// instruction, where the general loop takes a limb at a time (a sixth of a 1024-bit power).
template <std::size_t N>
void SelectFixed(const u64* table, std::size_t entries, std::size_t index, u64* out) {
    u64 gathered[N] = {};
    for (std::size_t e = 0; e < entries; ++e) {
        const u64 mask = u64(0) - static_cast<u64>(e == index ? 1 : 0);
        for (std::size_t j = 0; j < N; ++j) gathered[j] |= table[e * N + j] & mask;
    }
    std::copy(gathered, gathered + N, out); // gathered has no address taken: it stays in registers
}

// Table entry index, read without an index-dependent address.
void SelectEntry(const TWords<u64>& table, std::size_t n, std::size_t entries, std::size_t index, u64* out) {
    if (n == 16) return SelectFixed<16>(&table[0], entries, index, out);
    if (n == 8) return SelectFixed<8>(&table[0], entries, index, out);
    std::fill(out, out + n, u64(0));
    for (std::size_t e = 0; e < entries; ++e) {
        const u64 mask = u64(0) - static_cast<u64>(e == index ? 1 : 0);
        const u64* entry = &table[e * n];
        for (std::size_t j = 0; j < n; ++j) out[j] |= entry[j] & mask;
    }
}

int BitLength(const uint8* e, int32 ne) {
    for (int32 i = ne - 1; i >= 0; --i)
        if (e[i] != 0) return i * 8 + 32 - __builtin_clz(static_cast<unsigned>(e[i]));
    return 0;
}

bool ExponentBit(const uint8* e, int32 ne, int bit) {
    return bit / 8 < ne && ((e[bit / 8] >> (bit % 8)) & 1) != 0;
}

// The window width with the fewest multiplications for an exponent of this many bits: 2^w - 2 to build
// the table and one per window.
int WindowFor(int bits) {
    int best = 1;
    int bestCost = bits;
    for (int w = 2; w <= 5; ++w) {
        const int cost = (1 << w) - 2 + (bits + w - 1) / w;
        if (cost < bestCost) {
            best = w;
            bestCost = cost;
        }
    }
    return best;
}

void PowerOdd(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm, uint8* out) {
    const std::size_t n = WordsFor(nm, 8);
    TWords<u64> mod(n), x(n), acc(n), r2(n), one(n), entry(n);
    Load(m, nm, mod.Data(), n);
    TMontgomery mont(mod.Data(), n, MulxInUse());
    mont.Constants(acc.Data(), r2.Data()); // acc: R mod m, the form of 1

    // The base reduced below m, into Montgomery form.
    {
        TWords<uint8> rem(static_cast<std::size_t>(nm));
        TWords<uint8> bq(static_cast<std::size_t>(std::max(nb, 1)));
        DivModMagnitudes(base, nb, m, nm, bq.Data(), rem.Data());
        Load(rem.Data(), nm, x.Data(), n);
    }
    one[0] = 1;
    mont.Multiply(x.Data(), x.Data(), r2.Data());

    const int bits = BitLength(e, ne);
    const int window = WindowFor(bits);
    const std::size_t entries = std::size_t(1) << window;
    TWords<u64> table(entries * n);
    std::copy(acc.Data(), acc.Data() + n, &table[0]);
    std::copy(x.Data(), x.Data() + n, &table[n]);
    for (std::size_t i = 2; i < entries; ++i) {
        if (i % 2 == 0)
            mont.Square(&table[i * n], &table[(i / 2) * n]);
        else
            mont.Multiply(&table[i * n], &table[(i - 1) * n], x.Data());
    }

    // Fixed windows from the top, a multiplication for every window but the first (also by the form
    // of 1), so the sequence of operations depends on the exponent's length only.
    const int windows = (bits + window - 1) / window;
    for (int w = windows - 1; w >= 0; --w) {
        if (w != windows - 1) mont.Squares(acc.Data(), acc.Data(), window);
        std::size_t value = 0;
        for (int b = window - 1; b >= 0; --b)
            value = value << 1 | (ExponentBit(e, ne, w * window + b) ? 1 : 0);
        SelectEntry(table, n, entries, value, entry.Data());
        if (w == windows - 1)
            std::copy(entry.Data(), entry.Data() + n, acc.Data());
        else
            mont.Multiply(acc.Data(), acc.Data(), entry.Data());
    }
    mont.Multiply(acc.Data(), acc.Data(), one.Data()); // out of Montgomery form
    Store(acc.Data(), n, out, nm);
}

void PowerEven(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm, uint8* out) {
    const std::size_t size = static_cast<std::size_t>(2 * nm);
    TWords<uint8> acc(static_cast<std::size_t>(nm)), b(static_cast<std::size_t>(nm)), product(size), q(size);
    TWords<uint8> bq(static_cast<std::size_t>(std::max(nb, 1)));
    DivModMagnitudes(base, nb, m, nm, bq.Data(), b.Data());
    acc[0] = 1;
    for (int bit = BitLength(e, ne) - 1; bit >= 0; --bit) {
        MultiplyMagnitudes(acc.Data(), nm, acc.Data(), nm, product.Data());
        DivModMagnitudes(product.Data(), 2 * nm, m, nm, q.Data(), acc.Data());
        if (ExponentBit(e, ne, bit)) {
            MultiplyMagnitudes(acc.Data(), nm, b.Data(), nm, product.Data());
            DivModMagnitudes(product.Data(), 2 * nm, m, nm, q.Data(), acc.Data());
        }
    }
    std::copy(acc.Data(), acc.Data() + nm, out);
}

} // namespace

namespace {
// The loops' own limbs (which Constants borrows too), then for 16 limbs the IFMA block, which keeps
// the modulus's digits from the constructor on.
#if RURIRIVUDA_X86 && defined(__x86_64__)
std::size_t IfmaBlockAt(std::size_t n) {
    return std::max(2 * n, lbmont::kAdxBlockLimbs);
}
#endif

std::size_t ScratchLimbs(std::size_t n) {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    return IfmaBlockAt(n) + (n == 16 ? lbmont::kIfmaBlockLimbs : 0);
#else
    return 2 * n;
#endif
}
} // namespace

TMontgomery::TMontgomery(const u64* m, std::size_t n, bool mulx)
    : m_(m), n_(n), m0inv_(lbmont::NegatedInverse(m[0])), scratch_(new u64[ScratchLimbs(n)]()),
      adx8_(mulx && n == 8 && CpuHas(TCpuFeature::Adx)), ifma16_(n == 16 && IfmaInUse()) {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    if (ifma16_) lbmont::PrepareIfma16(m_, m0inv_, scratch_ + IfmaBlockAt(n));
#endif
}

void TMontgomery::Constants(u64* one, u64* r2) {
    const std::size_t n = n_;
    // x := 2^(b - 1) < m for m's bit length b, then doubled modulo m up to R mod m.
    std::size_t top = n - 1;
    while (top > 0 && m_[top] == 0) --top;
    const int b = static_cast<int>(64 * top) + 64 - __builtin_clzll(m_[top]);
    std::fill(one, one + n, u64(0));
    one[(b - 1) / 64] = u64(1) << ((b - 1) % 64);
    const auto twice = [&](u64* x) { // x := 2 x mod m, x < m
        u64 carry = 0, borrow = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const u64 v = x[j];
            x[j] = v << 1 | carry;
            carry = v >> 63;
        }
        for (std::size_t j = 0; j < n; ++j) {
            const u128 d = u128(x[j]) - m_[j] - borrow;
            scratch_[j] = static_cast<u64>(d);
            borrow = static_cast<u64>(d >> 64) & 1;
        }
        const u64 keep = u64(0) - static_cast<u64>(borrow > carry ? 1 : 0); // all ones: 2x < m
        for (std::size_t j = 0; j < n; ++j) x[j] = (x[j] & keep) | (scratch_[j] & ~keep);
    };
    for (int i = b - 1; i < static_cast<int>(64 * n); ++i) twice(one);
    // R^2 = 2^(64 n) R: with 64 n = k 2^s (k odd), k doublings give the form of 2^k, and each
    // Montgomery square doubles the power of 2 the form stands for.
    std::size_t k = 64 * n;
    int s = 0;
    while (k % 2 == 0) {
        k /= 2;
        ++s;
    }
    std::copy(one, one + n, r2);
    for (std::size_t i = 0; i < k; ++i) twice(r2);
    for (int i = 0; i < s; ++i) Square(r2, r2);
}

TMontgomery::~TMontgomery() {
    if (ifma16_) WipeVectorRegisters(); // the IFMA kernel leaves operands' digits in them
    SecureZero(scratch_, sizeof(u64) * ScratchLimbs(n_));
    delete[] scratch_;
}

void TMontgomery::Multiply(u64* out, const u64* a, const u64* b) {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    if (adx8_) return lbmont::MontMultiply8Adx(out, a, b, m_, m0inv_, scratch_);
    if (ifma16_) return lbmont::MontMultiply16Ifma(out, a, b, scratch_ + IfmaBlockAt(16));
#endif
    MontMultiplyPortable(out, a, b, m_, m0inv_, n_, scratch_);
}

void TMontgomery::Square(u64* out, const u64* a) {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    if (adx8_) return lbmont::MontMultiply8Adx(out, a, a, m_, m0inv_, scratch_);
    if (ifma16_) return lbmont::MontSquare16Ifma(out, a, scratch_ + IfmaBlockAt(16));
#endif
    MontSquarePortable(out, a, m_, m0inv_, n_, scratch_);
}

void TMontgomery::Squares(u64* out, const u64* a, int count) {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    if (ifma16_) return lbmont::MontSquares16Ifma(out, a, count, scratch_ + IfmaBlockAt(16));
#endif
    Square(out, a);
    for (int i = 1; i < count; ++i) Square(out, out);
}

void MultiplyMagnitudes(const uint8* a, int32 na, const uint8* b, int32 nb, uint8* out) {
    const std::size_t wa = WordsFor(na, 8), wb = WordsFor(nb, 8);
    TWords<u64> x(wa), y(wb), r(wa + wb);
    Load(a, na, x.Data(), wa);
    Load(b, nb, y.Data(), wb);
    for (std::size_t i = 0; i < wb; ++i) {
        u64 carry = 0;
        const u64 bi = y[i];
        if (bi == 0) continue;
        for (std::size_t j = 0; j < wa; ++j) {
            const u128 t = u128(x[j]) * bi + r[i + j] + carry;
            r[i + j] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        r[i + wa] = carry;
    }
    Store(r.Data(), wa + wb, out, na + nb);
}

void DivModMagnitudes(const uint8* u, int32 nu, const uint8* v, int32 nv, uint8* q, uint8* r) {
    const std::size_t m = WordsFor(nu, 4), n = WordsFor(nv, 4);
    TWords<u32> un(m + 1), vn(n), quot(m + 1);
    Load(u, nu, un.Data(), m);
    Load(v, nv, vn.Data(), n);
    if (m < n) { // u < v
        std::fill(q, q + nu, uint8(0));
        Store(un.Data(), m, r, nv);
        return;
    }
    if (n == 1) {
        const u64 d = vn[0];
        u64 rest = 0;
        for (std::size_t j = m; j-- > 0;) {
            const u64 cur = rest << 32 | un[j];
            quot[j] = static_cast<u32>(cur / d);
            rest = cur % d;
        }
        Store(quot.Data(), m, q, nu);
        const u32 rem = static_cast<u32>(rest);
        Store(&rem, 1, r, nv);
        return;
    }
    // Knuth's algorithm D: normalise so the divisor's top limb has its high bit set.
    const int s = __builtin_clz(vn[n - 1]);
    if (s != 0) {
        for (std::size_t i = n - 1; i > 0; --i) vn[i] = (vn[i] << s) | (vn[i - 1] >> (32 - s));
        vn[0] <<= s;
        un[m] = un[m - 1] >> (32 - s);
        for (std::size_t i = m - 1; i > 0; --i) un[i] = (un[i] << s) | (un[i - 1] >> (32 - s));
        un[0] <<= s;
    }
    const u64 base = u64(1) << 32;
    for (std::size_t j = m - n + 1; j-- > 0;) {
        const u64 top = u64(un[j + n]) << 32 | un[j + n - 1];
        u64 qhat = top / vn[n - 1];
        u64 rhat = top % vn[n - 1];
        while (qhat >= base || qhat * vn[n - 2] > (rhat << 32 | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) break;
        }
        // un[j .. j+n] -= qhat * vn
        int64 borrow = 0;
        u64 carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const u64 p = qhat * vn[i] + carry;
            carry = p >> 32;
            const int64 t = int64(un[i + j]) - int64(p & 0xFFFFFFFFu) + borrow;
            un[i + j] = static_cast<u32>(t);
            borrow = t >> 32;
        }
        const int64 t = int64(un[j + n]) - int64(carry) + borrow;
        un[j + n] = static_cast<u32>(t);
        if (t < 0) { // qhat was one too large: add the divisor back
            --qhat;
            u64 c = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const u64 sum = u64(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<u32>(sum);
                c = sum >> 32;
            }
            un[j + n] = static_cast<u32>(un[j + n] + c);
        }
        quot[j] = static_cast<u32>(qhat);
    }
    Store(quot.Data(), m - n + 1, q, nu);
    // Remainder: un[0 .. n-1] shifted back.
    if (s != 0) {
        for (std::size_t i = 0; i + 1 < n; ++i) un[i] = (un[i] >> s) | (un[i + 1] << (32 - s));
        un[n - 1] >>= s;
    }
    Store(un.Data(), n, r, nv);
}

void PowerModMagnitudes(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm,
                        uint8* out) {
    if ((m[0] & 1) != 0)
        PowerOdd(base, nb, e, ne, m, nm, out);
    else
        PowerEven(base, nb, e, ne, m, nm, out);
}

bool MulxInUse() {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    return CpuHas(TCpuFeature::Adx);
#else
    return false;
#endif
}

bool IfmaInUse() {
#if RURIRIVUDA_X86 && defined(__x86_64__)
    return CpuHas(TCpuFeature::Avx512Ifma);
#else
    return false;
#endif
}

const char* MontgomeryLoops() {
    if (IfmaInUse()) return "ifma";
    return MulxInUse() ? "mulx" : "portable";
}

uint32 RemainderSmall(const uint8* n, int32 count, uint32 p) {
    uint32 r = 0;
    for (int32 i = count - 1; i >= 0; --i) r = (r * 256 + n[i]) % p;
    return r;
}

} // namespace ruririvuda::lbwords
