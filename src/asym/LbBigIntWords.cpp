// Word loops for the number record: 64-bit limbs for products and Montgomery powers, 32-bit limbs
// for the long division (two-limb estimates in 64-bit arithmetic). The record's byte buffer is read
// and written as it is; limbs are private, wiped temporaries.
#include "asym/LbBigIntWords.h"

#include <algorithm>
#include <cstddef>

#include "platform/Secret.h"

namespace ruririvuda::lbwords {

namespace {

using u32 = uint32;
using u64 = uint64;
__extension__ typedef unsigned __int128 u128; // GCC and clang on 64-bit targets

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

class TMontgomery {
public:
    TMontgomery(const u64* m, std::size_t n) : m_(m), n_(n), t_(n + 2) {
        u64 inv = m[0]; // correct to 3 bits for odd m[0]; each step doubles that
        for (int i = 0; i < 5; ++i) inv *= 2 - m[0] * inv;
        m0inv_ = ~inv + 1;
    }

    // out := a * b / R mod m for a, b < m (out may be a or b). The common sizes (512 and 1024 bits) get
    // loops of fixed length, which the compiler unrolls and keeps in registers.
    void Multiply(u64* out, const u64* a, const u64* b) {
        switch (n_) {
        case 8:
            Run<8>(out, a, b, m_, m0inv_);
            return;
        case 16:
            Run<16>(out, a, b, m_, m0inv_);
            return;
        default:
            Run<0>(out, a, b, m_, m0inv_, n_, t_.Data());
        }
    }

private:
    template <std::size_t N>
    static void Run(u64* out, const u64* a, const u64* b, const u64* mod, u64 m0inv, std::size_t count = N,
                    u64* heap = nullptr) {
        u64 local[N + 2];
        u64* t = N != 0 ? local : heap;
        const std::size_t n = N != 0 ? N : count;
        std::fill(t, t + n + 2, u64(0));
        for (std::size_t i = 0; i < n; ++i) {
            u64 carry = 0;
            const u64 bi = b[i];
            for (std::size_t j = 0; j < n; ++j) {
                const u128 s = u128(a[j]) * bi + t[j] + carry;
                t[j] = static_cast<u64>(s);
                carry = static_cast<u64>(s >> 64);
            }
            u128 s = u128(t[n]) + carry;
            t[n] = static_cast<u64>(s);
            t[n + 1] = static_cast<u64>(s >> 64);

            const u64 q = t[0] * m0inv;
            s = u128(q) * mod[0] + t[0];
            carry = static_cast<u64>(s >> 64);
            for (std::size_t j = 1; j < n; ++j) {
                s = u128(q) * mod[j] + t[j] + carry;
                t[j - 1] = static_cast<u64>(s);
                carry = static_cast<u64>(s >> 64);
            }
            s = u128(t[n]) + carry;
            t[n - 1] = static_cast<u64>(s);
            t[n] = t[n + 1] + static_cast<u64>(s >> 64);
        }
        // t < 2m: subtract m once when t >= m, chosen by mask rather than by branch.
        u64 borrow = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const u128 d = u128(t[j]) - mod[j] - borrow;
            out[j] = static_cast<u64>(d);
            borrow = static_cast<u64>(d >> 64) & 1;
        }
        const u64 keep = u64(0) - static_cast<u64>(borrow > t[n] ? 1 : 0); // all ones: t < m
        for (std::size_t j = 0; j < n; ++j) out[j] = (t[j] & keep) | (out[j] & ~keep);
        if (N != 0) SecureZero(local, sizeof local);
    }

    const u64* m_;
    std::size_t n_;
    u64 m0inv_;
    TWords<u64> t_;
};

// Table entry index, read without an index-dependent address.
void SelectEntry(const TWords<u64>& table, std::size_t n, std::size_t entries, std::size_t index, u64* out) {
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

void PowerOdd(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm, uint8* out) {
    const std::size_t n = WordsFor(nm, 8);
    TWords<u64> mod(n), x(n), acc(n), r2(n), one(n), entry(n);
    Load(m, nm, mod.Data(), n);
    TMontgomery mont(mod.Data(), n);

    // R^2 mod m with R = 2^(64n), through the division; the base reduced below m.
    {
        const int32 rBytes = static_cast<int32>(16 * n + 1);
        TWords<uint8> r(static_cast<std::size_t>(rBytes)), q(static_cast<std::size_t>(rBytes));
        TWords<uint8> rem(static_cast<std::size_t>(nm));
        r[static_cast<std::size_t>(rBytes - 1)] = 1;
        DivModMagnitudes(r.Data(), rBytes, m, nm, q.Data(), rem.Data());
        Load(rem.Data(), nm, r2.Data(), n);
        TWords<uint8> bq(static_cast<std::size_t>(std::max(nb, 1)));
        DivModMagnitudes(base, nb, m, nm, bq.Data(), rem.Data());
        Load(rem.Data(), nm, x.Data(), n);
    }
    one[0] = 1;
    mont.Multiply(x.Data(), x.Data(), r2.Data());     // base in Montgomery form
    mont.Multiply(acc.Data(), one.Data(), r2.Data()); // R mod m, the form of 1

    const int bits = BitLength(e, ne);
    const int window = bits > 256 ? 5 : 4;
    const std::size_t entries = std::size_t(1) << window;
    TWords<u64> table(entries * n);
    std::copy(acc.Data(), acc.Data() + n, &table[0]);
    std::copy(x.Data(), x.Data() + n, &table[n]);
    for (std::size_t i = 2; i < entries; ++i) mont.Multiply(&table[i * n], &table[(i - 1) * n], x.Data());

    // Fixed windows from the top, a multiplication for every window (also by the form of 1), so the
    // sequence of operations depends on the exponent's length only.
    const int windows = (bits + window - 1) / window;
    for (int w = windows - 1; w >= 0; --w) {
        if (w != windows - 1)
            for (int s = 0; s < window; ++s) mont.Multiply(acc.Data(), acc.Data(), acc.Data());
        std::size_t value = 0;
        for (int b = window - 1; b >= 0; --b)
            value = value << 1 | (ExponentBit(e, ne, w * window + b) ? 1 : 0);
        SelectEntry(table, n, entries, value, entry.Data());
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

uint32 RemainderSmall(const uint8* n, int32 count, uint32 p) {
    uint32 r = 0;
    for (int32 i = count - 1; i >= 0; --i) r = (r * 256 + n[i]) % p;
    return r;
}

} // namespace ruririvuda::lbwords
