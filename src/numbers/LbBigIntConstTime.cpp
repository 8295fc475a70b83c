// Constant-time arithmetic for secret numbers. Carries, borrows and choices are computed as bits and
// masks (never a comparison the compiler could turn into a jump or a conditional move), and every
// mask passes through an empty asm statement so the optimiser cannot turn it back into a branch.
#include "numbers/LbBigIntConstTime.h"

#include <algorithm>
#include <atomic>

#include "platform/Secret.h"

namespace ruririvuda::lbct {

namespace {

std::atomic<void (*)(const void*, std::size_t)> declassifyHook{nullptr};

constexpr int kWindow = 4;
constexpr std::size_t kEntries = std::size_t(1) << kWindow;

// The value, hidden from the optimiser's reasoning about where it came from.
inline TLimb Opaque(TLimb v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// All ones for bit 1, zero for bit 0.
inline TLimb MaskOf(TLimb bit) {
    return Opaque(TLimb(0) - bit);
}

// 1 when v is not zero.
inline TLimb NonZeroBit(TLimb v) {
    return (v | (TLimb(0) - v)) >> (kLimbBits - 1);
}

// a - b - borrow; borrow becomes the borrow out.
inline TLimb SubBorrow(TLimb a, TLimb b, TLimb& borrow) {
    const TLimb d = a - b - borrow;
    borrow = ((~a & b) | (~(a ^ b) & d)) >> (kLimbBits - 1);
    return d;
}

// a + b + carry; carry becomes the carry out.
inline TLimb AddCarry(TLimb a, TLimb b, TLimb& carry) {
    const TLimb s = a + b + carry;
    carry = ((a & b) | ((a | b) & ~s)) >> (kLimbBits - 1);
    return s;
}

// Bit pos of a (pos public).
inline TLimb BitAt(const TLimb* a, int pos) {
    return (a[pos / kLimbBits] >> (pos % kLimbBits)) & 1;
}

// out := (mask ? a : b), n limbs.
inline void Choose(TLimb* out, TLimb mask, const TLimb* a, const TLimb* b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) out[j] = (a[j] & mask) | (b[j] & ~mask);
}

// out (n limbs) := bits [shift, shift + count) of a, which has na limbs. All positions are public.
void TakeBits(const TLimb* a, std::size_t na, int shift, int count, TLimb* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const int from = static_cast<int>(i) * kLimbBits;
        if (count <= from) {
            out[i] = 0;
            continue;
        }
        const int pos = shift + from;
        const std::size_t li = static_cast<std::size_t>(pos / kLimbBits);
        const int off = pos % kLimbBits;
        TLimb v = li < na ? a[li] >> off : 0;
        if (off != 0 && li + 1 < na) v |= a[li + 1] << (kLimbBits - off);
        if (count < from + kLimbBits) v &= (TLimb(1) << (count - from)) - 1;
        out[i] = v;
    }
}

// out := entry index of the table (entries of n limbs), every entry read.
void Select(TLimb* out, const TLimb* table, std::size_t n, TLimb index) {
    std::fill(out, out + n, TLimb(0));
    for (std::size_t e = 0; e < kEntries; ++e) {
        const TLimb mask = MaskOf(NonZeroBit(static_cast<TLimb>(e) ^ index) ^ 1);
        const TLimb* entry = table + e * n;
        for (std::size_t j = 0; j < n; ++j) out[j] |= entry[j] & mask;
    }
}

int32 TrimmedCount(const uint8* bytes, int32 count) {
    while (count > 1 && bytes[count - 1] == 0) --count;
    return count;
}

int BitLengthOf(const uint8* bytes, int32 count) {
    count = TrimmedCount(bytes, count);
    int bits = 8 * (count - 1);
    for (unsigned top = bytes[count - 1]; top != 0; top >>= 1) ++bits;
    return bits;
}

} // namespace

void Declassify(const void* bytes, std::size_t count) {
    if (auto hook = declassifyHook.load(std::memory_order_relaxed)) hook(bytes, count);
}

void SetDeclassifyHook(void (*hook)(const void*, std::size_t)) {
    declassifyHook.store(hook, std::memory_order_relaxed);
}

void LoadBytes(const uint8* bytes, std::size_t count, TLimb* limbs, std::size_t n) {
    lbwords::LoadLimbs(bytes, count, limbs, n);
}

void StoreBytes(const TLimb* limbs, std::size_t n, uint8* bytes) {
    lbwords::StoreLimbs(limbs, n, bytes, n * kLimbBytes);
}

TLimb ZeroMask(const TLimb* a, std::size_t n) {
    TLimb any = 0;
    for (std::size_t j = 0; j < n; ++j) any |= a[j];
    return MaskOf(NonZeroBit(any) ^ 1);
}

TLimb EqualMask(const TLimb* a, const TLimb* b, std::size_t n) {
    TLimb diff = 0;
    for (std::size_t j = 0; j < n; ++j) diff |= a[j] ^ b[j];
    return MaskOf(NonZeroBit(diff) ^ 1);
}

TOddModulus::TOddModulus(const uint8* m, int32 count)
    : n_(LimbsFor(static_cast<std::size_t>(TrimmedCount(m, count)))), bits_(BitLengthOf(m, count)),
      m_(n_, m, static_cast<std::size_t>(TrimmedCount(m, count))), r2_(n_), one_(n_), unit_(n_),
      mont_(m_.Data(), n_) {
    unit_[0] = 1;
    mont_.Constants(one_.Data(), r2_.Data());
}

void TOddModulus::Reduce(TLimb* out, const TLimb* a, int bits) const {
    bits = std::max(bits, 0);
    const std::size_t na = std::max<std::size_t>(1, LimbsFor(static_cast<std::size_t>(bits + 7) / 8));
    // The top bits_ - 1 bits are below m as they stand; the others come in one at a time.
    const int direct = std::min(bits, bits_ - 1);
    TakeBits(a, na, bits - direct, direct, out, n_);
    TLimbs d(n_);
    for (int bit = bits - direct - 1; bit >= 0; --bit) {
        TLimb in = BitAt(a, bit);
        for (std::size_t j = 0; j < n_; ++j) {
            const TLimb next = out[j] >> (kLimbBits - 1);
            out[j] = out[j] << 1 | in;
            in = next;
        }
        // (in : out) < 2m; subtract m once when it is at least m
        TLimb borrow = 0;
        for (std::size_t j = 0; j < n_; ++j) d[j] = SubBorrow(out[j], m_[j], borrow);
        Choose(out, MaskOf(in | (borrow ^ 1)), d.Data(), out, n_);
    }
}

void TOddModulus::Add(TLimb* out, const TLimb* a, const TLimb* b) const {
    TLimbs sum(n_), d(n_);
    TLimb carry = 0, borrow = 0;
    for (std::size_t j = 0; j < n_; ++j) sum[j] = AddCarry(a[j], b[j], carry);
    for (std::size_t j = 0; j < n_; ++j) d[j] = SubBorrow(sum[j], m_[j], borrow);
    Choose(out, MaskOf(carry | (borrow ^ 1)), d.Data(), sum.Data(), n_);
}

void TOddModulus::ToMontgomery(TLimb* out, const TLimb* a) {
    mont_.Multiply(out, a, r2_.Data());
}

void TOddModulus::FromMontgomery(TLimb* out, const TLimb* a) {
    mont_.Multiply(out, a, unit_.Data());
}

void TOddModulus::Multiply(TLimb* out, const TLimb* a, const TLimb* b) {
    mont_.Multiply(out, a, b);
}

void TOddModulus::Power(TLimb* out, const TLimb* base, const TLimb* e, int bits) {
    if (bits <= 0) {
        std::copy(one_.Data(), one_.Data() + n_, out);
        return;
    }
    TLimbs table(kEntries * n_), entry(n_), acc(n_);
    std::copy(one_.Data(), one_.Data() + n_, &table[0]);
    std::copy(base, base + n_, &table[n_]);
    for (std::size_t i = 2; i < kEntries; ++i) {
        if (i % 2 == 0)
            mont_.Square(&table[i * n_], &table[(i / 2) * n_]);
        else
            mont_.Multiply(&table[i * n_], &table[(i - 1) * n_], base);
    }
    const int windows = (bits + kWindow - 1) / kWindow;
    for (int w = windows - 1; w >= 0; --w) {
        if (w != windows - 1) mont_.Squares(acc.Data(), acc.Data(), kWindow);
        TLimb index = 0;
        for (int b = kWindow - 1; b >= 0; --b) {
            const int pos = w * kWindow + b;
            index = index << 1 | (pos < bits ? BitAt(e, pos) : 0);
        }
        Select(entry.Data(), table.Data(), n_, index);
        if (w == windows - 1)
            std::copy(entry.Data(), entry.Data() + n_, acc.Data());
        else
            mont_.Multiply(acc.Data(), acc.Data(), entry.Data());
    }
    std::copy(acc.Data(), acc.Data() + n_, out);
}

} // namespace ruririvuda::lbct
