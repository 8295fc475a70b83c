// Word loops for the number record, all on the limb of LbBigIntLimb.h: products, the long division
// (two-limb estimates in double-width arithmetic) and Montgomery powers. The record's byte buffer is
// read and written as it is; limbs are private, wiped temporaries.
#include "numbers/LbBigIntWords.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "numbers/LbBigIntMont.h"
#include "numbers/LbBigIntWordsAdx.h"
#include "numbers/LbBigIntWordsIfma.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

namespace ruririvuda::lbwords {

namespace {

using TWide = TWideLimb;

void Load(const uint8* bytes, int32 count, TLimb* limbs, std::size_t n) {
    LoadLimbs(bytes, static_cast<std::size_t>(count), limbs, n);
}

void Store(const TLimb* limbs, std::size_t n, uint8* bytes, int32 count) {
    StoreLimbs(limbs, n, bytes, static_cast<std::size_t>(count));
}

std::size_t LimbsFor(int32 bytes) {
    return LimbsForBytes(static_cast<std::size_t>(bytes));
}

// ---- Montgomery arithmetic on n limbs ----
//
// The loops of LbBigIntMont.h are compiled here as the portable entry. With 64-bit limbs, where the
// processor has MULX and ADX, 8 limbs (512-bit moduli) take the kernel of LbBigIntWordsAdx.cpp instead,
// for squares too; the same loops compiled for MULX alone measured no faster than the portable ones
// and are not built.

// The common sizes (DSA's 160-bit q, 512- and 1024-bit p) get loops of fixed length, which the compiler
// unrolls.
constexpr std::size_t kFixed160 = LimbsForBits(160), kFixed512 = LimbsForBits(512),
                      kFixed1024 = LimbsForBits(1024);
#define RURIRIVUDA_MONT_ENTRIES(ATTR, SUFFIX, MULX)                                                          \
    ATTR void MontMultiply##SUFFIX(TLimb* out, const TLimb* a, const TLimb* b, const TLimb* m, TLimb m0inv,  \
                                   std::size_t n, TLimb* scratch) {                                          \
        switch (n) {                                                                                         \
        case kFixed160:                                                                                      \
            return lbwords_detail::MontMultiply<MULX, kFixed160>(out, a, b, m, m0inv, n, scratch);           \
        case kFixed512:                                                                                      \
            return lbwords_detail::MontMultiply<MULX, kFixed512>(out, a, b, m, m0inv, n, scratch);           \
        case kFixed1024:                                                                                     \
            return lbwords_detail::MontMultiply<MULX, kFixed1024>(out, a, b, m, m0inv, n, scratch);          \
        default:                                                                                             \
            return lbwords_detail::MontMultiply<MULX, 0>(out, a, b, m, m0inv, n, scratch);                   \
        }                                                                                                    \
    }                                                                                                        \
    ATTR void MontSquare##SUFFIX(TLimb* out, const TLimb* a, const TLimb* m, TLimb m0inv, std::size_t n,     \
                                 TLimb* scratch) {                                                           \
        switch (n) {                                                                                         \
        case kFixed160:                                                                                      \
            return lbwords_detail::MontSquare<MULX, kFixed160>(out, a, m, m0inv, n, scratch);                \
        case kFixed512:                                                                                      \
            return lbwords_detail::MontSquare<MULX, kFixed512>(out, a, m, m0inv, n, scratch);                \
        case kFixed1024:                                                                                     \
            return lbwords_detail::MontSquare<MULX, kFixed1024>(out, a, m, m0inv, n, scratch);               \
        default:                                                                                             \
            return lbwords_detail::MontSquare<MULX, 0>(out, a, m, m0inv, n, scratch);                        \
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
void SelectFixed(const TLimb* table, std::size_t entries, std::size_t index, TLimb* out) {
    TLimb gathered[N] = {};
    for (std::size_t e = 0; e < entries; ++e) {
        const TLimb mask = TLimb(0) - static_cast<TLimb>(e == index ? 1 : 0);
        for (std::size_t j = 0; j < N; ++j) gathered[j] |= table[e * N + j] & mask;
    }
    std::copy(gathered, gathered + N, out); // gathered has no address taken: it stays in registers
}

// Table entry index, read without an index-dependent address.
void SelectEntry(const TLimbs& table, std::size_t n, std::size_t entries, std::size_t index, TLimb* out) {
    if (n == 16) return SelectFixed<16>(&table[0], entries, index, out);
    if (n == 8) return SelectFixed<8>(&table[0], entries, index, out);
    std::fill(out, out + n, TLimb(0));
    for (std::size_t e = 0; e < entries; ++e) {
        const TLimb mask = TLimb(0) - static_cast<TLimb>(e == index ? 1 : 0);
        const TLimb* entry = &table[e * n];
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
    const std::size_t n = LimbsFor(nm);
    TLimbs mod(n), x(n), acc(n), r2(n), one(n), entry(n);
    Load(m, nm, mod.Data(), n);
    TMontgomery mont(mod.Data(), n);
    mont.Constants(acc.Data(), r2.Data()); // acc: R mod m, the form of 1

    // The base reduced below m, into Montgomery form.
    {
        TWipedArray<uint8> rem(static_cast<std::size_t>(nm));
        TWipedArray<uint8> bq(static_cast<std::size_t>(std::max(nb, 1)));
        DivModMagnitudes(base, nb, m, nm, bq.Data(), rem.Data());
        Load(rem.Data(), nm, x.Data(), n);
    }
    one[0] = 1;
    mont.Multiply(x.Data(), x.Data(), r2.Data());

    const int bits = BitLength(e, ne);
    const int window = WindowFor(bits);
    const std::size_t entries = std::size_t(1) << window;
    TLimbs table(entries * n);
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
    TWipedArray<uint8> acc(static_cast<std::size_t>(nm)), b(static_cast<std::size_t>(nm)), product(size),
        q(size);
    TWipedArray<uint8> bq(static_cast<std::size_t>(std::max(nb, 1)));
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
#if RURIRIVUDA_MULX_LOOPS
std::size_t IfmaBlockAt(std::size_t n) {
    return std::max(2 * n, lbwords_detail::kAdxBlockLimbs);
}
#endif

std::size_t ScratchLimbs(std::size_t n) {
#if RURIRIVUDA_MULX_LOOPS
    return IfmaBlockAt(n) + (n == 16 ? lbwords_detail::kIfmaBlockLimbs : 0);
#else
    return 2 * n;
#endif
}
} // namespace

TMontgomery::TMontgomery(const TLimb* m, std::size_t n)
    : m_(m), n_(n), m0inv_(lbwords_detail::NegatedInverse(m[0])), scratch_(ScratchLimbs(n)) {
    const TMontgomeryPath path = MontgomeryPath();
    adx8_ = n == 8 && path != TMontgomeryPath::Portable;
    ifma16_ = n == 16 && path == TMontgomeryPath::Ifma;
#if RURIRIVUDA_MULX_LOOPS
    if (ifma16_) lbwords_detail::PrepareIfma16(m_, m0inv_, scratch_.Data() + IfmaBlockAt(n));
#endif
}

void TMontgomery::Constants(TLimb* one, TLimb* r2) {
    const std::size_t n = n_;
    // x := 2^(b - 1) < m for m's bit length b, then doubled modulo m up to R mod m.
    std::size_t top = n - 1;
    while (top > 0 && m_[top] == 0) --top;
    const int b = static_cast<int>(kLimbBits * top) + kLimbBits - std::countl_zero(m_[top]);
    std::fill(one, one + n, TLimb(0));
    one[(b - 1) / kLimbBits] = TLimb(1) << ((b - 1) % kLimbBits);
    const auto twice = [&](TLimb* x) { // x := 2 x mod m, x < m
        TLimb carry = 0, borrow = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const TLimb v = x[j];
            x[j] = v << 1 | carry;
            carry = v >> (kLimbBits - 1);
        }
        for (std::size_t j = 0; j < n; ++j) {
            const TWide d = TWide(x[j]) - m_[j] - borrow;
            scratch_[j] = static_cast<TLimb>(d);
            borrow = static_cast<TLimb>(d >> kLimbBits) & 1;
        }
        const TLimb keep = TLimb(0) - static_cast<TLimb>(borrow > carry ? 1 : 0); // all ones: 2x < m
        for (std::size_t j = 0; j < n; ++j) x[j] = (x[j] & keep) | (scratch_[j] & ~keep);
    };
    for (int i = b - 1; i < static_cast<int>(kLimbBits * n); ++i) twice(one);
    // R^2 = 2^(kLimbBits n) R: with kLimbBits n = k 2^s (k odd), k doublings give the form of 2^k, and
    // each Montgomery square doubles the power of 2 the form stands for.
    std::size_t k = kLimbBits * n;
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
}

void TMontgomery::Multiply(TLimb* out, const TLimb* a, const TLimb* b) {
#if RURIRIVUDA_MULX_LOOPS
    if (adx8_) return lbwords_detail::MontMultiply8Adx(out, a, b, m_, m0inv_, scratch_.Data());
    if (ifma16_) return lbwords_detail::MontMultiply16Ifma(out, a, b, scratch_.Data() + IfmaBlockAt(16));
#endif
    MontMultiplyPortable(out, a, b, m_, m0inv_, n_, scratch_.Data());
}

void TMontgomery::Square(TLimb* out, const TLimb* a) {
#if RURIRIVUDA_MULX_LOOPS
    if (adx8_) return lbwords_detail::MontMultiply8Adx(out, a, a, m_, m0inv_, scratch_.Data());
    if (ifma16_) return lbwords_detail::MontSquare16Ifma(out, a, scratch_.Data() + IfmaBlockAt(16));
#endif
    MontSquarePortable(out, a, m_, m0inv_, n_, scratch_.Data());
}

void TMontgomery::Squares(TLimb* out, const TLimb* a, int count) {
#if RURIRIVUDA_MULX_LOOPS
    if (ifma16_) return lbwords_detail::MontSquares16Ifma(out, a, count, scratch_.Data() + IfmaBlockAt(16));
#endif
    Square(out, a);
    for (int i = 1; i < count; ++i) Square(out, out);
}

void MultiplyMagnitudes(const uint8* a, int32 na, const uint8* b, int32 nb, uint8* out) {
    const std::size_t wa = LimbsFor(na), wb = LimbsFor(nb);
    TLimbs x(wa), y(wb), r(wa + wb);
    Load(a, na, x.Data(), wa);
    Load(b, nb, y.Data(), wb);
    for (std::size_t i = 0; i < wb; ++i) {
        TLimb carry = 0;
        const TLimb bi = y[i];
        if (bi == 0) continue;
        for (std::size_t j = 0; j < wa; ++j) {
            const TWide t = TWide(x[j]) * bi + r[i + j] + carry;
            r[i + j] = static_cast<TLimb>(t);
            carry = static_cast<TLimb>(t >> kLimbBits);
        }
        r[i + wa] = carry;
    }
    Store(r.Data(), wa + wb, out, na + nb);
}

void DivModMagnitudes(const uint8* u, int32 nu, const uint8* v, int32 nv, uint8* q, uint8* r) {
    const std::size_t m = LimbsFor(nu), n = LimbsFor(nv);
    TLimbs un(m + 1), vn(n), quot(m + 1);
    Load(u, nu, un.Data(), m);
    Load(v, nv, vn.Data(), n);
    if (m < n) { // u < v
        std::fill(q, q + nu, uint8(0));
        Store(un.Data(), m, r, nv);
        return;
    }
    if (n == 1) {
        const TWide d = vn[0];
        TWide rest = 0;
        for (std::size_t j = m; j-- > 0;) {
            const TWide cur = rest << kLimbBits | un[j];
            quot[j] = static_cast<TLimb>(cur / d);
            rest = cur % d;
        }
        Store(quot.Data(), m, q, nu);
        const TLimb rem = static_cast<TLimb>(rest);
        Store(&rem, 1, r, nv);
        return;
    }
    // Knuth's algorithm D: normalise so the divisor's top limb has its high bit set.
    const int s = std::countl_zero(vn[n - 1]);
    if (s != 0) {
        for (std::size_t i = n - 1; i > 0; --i) vn[i] = (vn[i] << s) | (vn[i - 1] >> (kLimbBits - s));
        vn[0] <<= s;
        un[m] = un[m - 1] >> (kLimbBits - s);
        for (std::size_t i = m - 1; i > 0; --i) un[i] = (un[i] << s) | (un[i - 1] >> (kLimbBits - s));
        un[0] <<= s;
    }
    const TWide base = TWide(1) << kLimbBits;
    for (std::size_t j = m - n + 1; j-- > 0;) {
        const TWide top = TWide(un[j + n]) << kLimbBits | un[j + n - 1];
        TWide qhat = top / vn[n - 1];
        TWide rhat = top % vn[n - 1];
        // qhat < base before the product is formed, and rhat < base before it is shifted: both fit.
        while (qhat >= base || qhat * vn[n - 2] > (rhat << kLimbBits | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) break;
        }
        // un[j .. j+n] -= qhat * vn; a borrow out of a limb leaves the high half all ones.
        TLimb borrow = 0, carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const TWide p = qhat * vn[i] + carry;
            carry = static_cast<TLimb>(p >> kLimbBits);
            const TWide t = TWide(un[i + j]) - static_cast<TLimb>(p) - borrow;
            un[i + j] = static_cast<TLimb>(t);
            borrow = static_cast<TLimb>(t >> kLimbBits) & 1;
        }
        const TWide t = TWide(un[j + n]) - carry - borrow;
        un[j + n] = static_cast<TLimb>(t);
        if ((t >> kLimbBits) != 0) { // qhat was one too large: add the divisor back
            --qhat;
            TLimb c = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const TWide sum = TWide(un[i + j]) + vn[i] + c;
                un[i + j] = static_cast<TLimb>(sum);
                c = static_cast<TLimb>(sum >> kLimbBits);
            }
            un[j + n] = static_cast<TLimb>(un[j + n] + c);
        }
        quot[j] = static_cast<TLimb>(qhat);
    }
    Store(quot.Data(), m - n + 1, q, nu);
    // Remainder: un[0 .. n-1] shifted back.
    if (s != 0) {
        for (std::size_t i = 0; i + 1 < n; ++i) un[i] = (un[i] >> s) | (un[i + 1] << (kLimbBits - s));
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

namespace {

// CpuHas is asked here alone; the answer is kept until a test switch is called.
TMontgomeryPath ChoosePath() {
#if RURIRIVUDA_MULX_LOOPS
    if (!CpuHas(TCpuFeature::Adx)) return TMontgomeryPath::Portable;
    if (CpuHas(TCpuFeature::Avx512Ifma)) return TMontgomeryPath::Ifma;
    return TMontgomeryPath::Mulx;
#else
    return TMontgomeryPath::Portable;
#endif
}

constinit TPathChoice<TMontgomeryPath> chosenPath;

} // namespace

TMontgomeryPath MontgomeryPath() {
    return chosenPath(ChoosePath);
}

const char* MontgomeryProvider() {
    switch (MontgomeryPath()) {
    case TMontgomeryPath::Ifma:
        return "ifma";
    case TMontgomeryPath::Mulx:
        return "mulx";
    case TMontgomeryPath::Portable:
        break;
    }
    return kLimbBits == 32 ? "portable-32" : "portable";
}

uint32 RemainderSmall(const uint8* n, int32 count, uint32 p) {
    uint32 r = 0;
    for (int32 i = count - 1; i >= 0; --i) r = (r * 256 + n[i]) % p;
    return r;
}

} // namespace ruririvuda::lbwords
