// The product of two powers under one odd modulus in a single pass (Shamir's trick over the Montgomery
// form): both exponents are read in sliding windows of up to 4 bits from the top, the squarings are
// shared, and each window multiplies by an odd power from its base's table. The exponents are public
// (verification's u1 and u2), so the steps may follow them. For two 160-bit exponents that is about
// 160 squarings and 80 multiplications (the tables included), where two separate powers take about 420.
#include <algorithm>
#include <cstring>

#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntWords.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

namespace ruririvuda {

namespace {

using lbwords::TLimb;
using lbwords::TLimbs;
using lbwords::TWipedArray;

void LoadLimbs(const uint8* bytes, int32 count, TLimb* limbs, std::size_t n) {
    lbwords::LoadLimbs(bytes, static_cast<std::size_t>(count), limbs, n);
}

int BitLength(const TLbNumberRec& e) {
    for (int32 i = e.Used - 1; i >= 0; --i)
        if (e.Digits[i] != 0) return i * 8 + 32 - __builtin_clz(static_cast<unsigned>(e.Digits[i]));
    return 0;
}

unsigned WindowAt(const TLbNumberRec& e, int bit, int width) {
    unsigned value = 0;
    for (int b = width - 1; b >= 0; --b) {
        const int at = bit + b;
        value = value << 1 | (at / 8 < e.Used ? (e.Digits[at / 8] >> (at % 8)) & 1u : 0u);
    }
    return value;
}

constexpr int kWindow = 4;
constexpr std::size_t kEntries = std::size_t(1) << (kWindow - 1); // the odd powers 1, 3, .., 15

// digits[i] := the odd window value that ends at bit i of e, or 0: sliding windows from the top, each
// starting at a set bit and ending at the lowest set bit within kWindow bits.
void SlidingDigits(const TLbNumberRec& e, int bits, uint8* digits) {
    std::fill(digits, digits + bits, uint8(0));
    for (int i = bits - 1; i >= 0;) {
        if (WindowAt(e, i, 1) == 0) {
            --i;
            continue;
        }
        int low = std::max(i - kWindow + 1, 0);
        while (WindowAt(e, low, 1) == 0) ++low;
        digits[low] = static_cast<uint8>(WindowAt(e, low, i - low + 1));
        i = low - 1;
    }
}

// out (m.Used bytes) := b1^e1 b2^e2 mod m. All records trimmed; m odd and above one.
void DualPower(const TLbNumberRec& b1, const TLbNumberRec& e1, const TLbNumberRec& b2, const TLbNumberRec& e2,
               const TLbNumberRec& m, uint8* out) {
    const std::size_t n = lbwords::LimbsForBytes(static_cast<std::size_t>(m.Used));
    TLimbs mod(n), r2(n), one(n), acc(n), square(n), tables(2 * kEntries * n);
    LoadLimbs(m.Digits, m.Used, mod.Data(), n);
    // The same loops the single power runs: the MULX/ADX ones where the number unit allows them.
    lbwords::TMontgomery mont(mod.Data(), n);
    mont.Constants(acc.Data(), r2.Data()); // acc: R mod m, the form of 1
    one[0] = 1;
    // Table k holds base_k^1, base_k^3 .. base_k^15 in Montgomery form.
    const TLbNumberRec* bases[2] = {&b1, &b2};
    for (int k = 0; k < 2; ++k) {
        TLimb* table = &tables[static_cast<std::size_t>(k) * kEntries * n];
        const TLbNumberRec& base = *bases[k];
        TWipedArray<uint8> bq(static_cast<std::size_t>(base.Used)), rem(static_cast<std::size_t>(m.Used));
        lbwords::DivModMagnitudes(base.Digits, base.Used, m.Digits, m.Used, bq.Data(), rem.Data());
        LoadLimbs(rem.Data(), m.Used, table, n);
        mont.Multiply(table, table, r2.Data());
        mont.Square(square.Data(), table);
        for (std::size_t i = 1; i < kEntries; ++i)
            mont.Multiply(table + i * n, table + (i - 1) * n, square.Data());
    }
    // The exponents are public: sliding windows, and the squarings start at the first multiplication.
    const int bits = std::max(BitLength(e1), BitLength(e2));
    const TLbNumberRec* exponents[2] = {&e1, &e2};
    TWipedArray<uint8> digits(2 * static_cast<std::size_t>(std::max(bits, 1)));
    for (int k = 0; k < 2; ++k)
        SlidingDigits(*exponents[k], bits, &digits[static_cast<std::size_t>(k * bits)]);
    bool started = false;
    for (int i = bits - 1; i >= 0; --i) {
        if (started) mont.Square(acc.Data(), acc.Data());
        for (int k = 0; k < 2; ++k) {
            const unsigned digit = digits[static_cast<std::size_t>(k * bits + i)];
            if (digit == 0) continue;
            const TLimb* entry = &tables[(static_cast<std::size_t>(k) * kEntries + digit / 2) * n];
            if (started)
                mont.Multiply(acc.Data(), acc.Data(), entry);
            else
                std::copy(entry, entry + n, acc.Data());
            started = true;
        }
    }
    mont.Multiply(acc.Data(), acc.Data(), one.Data()); // out of Montgomery form
    lbwords::StoreLimbs(acc.Data(), n, out, static_cast<std::size_t>(m.Used));
}

bool Usable(const TLbNumberRec& rec) {
    return rec.Digits != nullptr && rec.Used >= 1 && rec.Used <= rec.Capacity;
}

} // namespace

void NumDualPowerMod(const TLbNumberRec& b1, const TLbNumberRec& e1, const TLbNumberRec& b2,
                     const TLbNumberRec& e2, const TLbNumberRec& modulus, TLbNumberRec& dest) {
    bool fast = FastPathsAllowed() && Usable(b1) && Usable(e1) && Usable(b2) && Usable(e2) && Usable(modulus);
    TLbNumberRec m{}, views[4]{};
    if (fast) {
        m = modulus;
        NumTrim(m);
        fast = (m.Digits[0] & 1) != 0 && !NumIsOne(m);
    }
    if (!fast) {
        // The plain composition, which also meets every error.
        TLbNumberRec p1{}, p2{};
        NumInit(p1);
        NumInit(p2);
        try {
            NumPowerMod(b1, e1, modulus, p1);
            NumPowerMod(b2, e2, modulus, p2);
            NumMultiply(p1, p2);
            NumModulo(p1, modulus, dest);
        } catch (...) {
            NumRelease(p1);
            NumRelease(p2);
            throw;
        }
        NumRelease(p1);
        NumRelease(p2);
        return;
    }
    const TLbNumberRec* inputs[4] = {&b1, &e1, &b2, &e2};
    for (int i = 0; i < 4; ++i) {
        views[i] = *inputs[i];
        NumTrim(views[i]);
    }
    // Computed before dest is touched: dest may be one of the inputs.
    TWipedArray<uint8> out(static_cast<std::size_t>(m.Used));
    DualPower(views[0], views[1], views[2], views[3], m, out.Data());
    NumClear(dest);
    if (dest.Digits == nullptr || dest.Capacity < m.Used) NumReserve(dest, m.Used);
    std::memcpy(dest.Digits, out.Data(), static_cast<std::size_t>(m.Used));
    dest.Used = m.Used;
    NumTrim(dest);
}

} // namespace ruririvuda
