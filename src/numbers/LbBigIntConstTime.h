// Internal to the number code: arithmetic on secret numbers (the signer's k and x). Every routine
// here takes the same steps and touches the same addresses whatever the secret values are: limb counts
// and loop counts follow public sizes only (the modulus, a stated bit count), table entries are read
// by mask, results are chosen by mask, nothing is trimmed and no zero limb is skipped. The record
// operations of LbBigInt.h are not like that (their steps follow the operands' lengths and digits) and
// are for public values.
//
// Limbs are TLimb, little-endian, in arrays of a stated count. Only the limb type and the Montgomery
// loops behind TOddModulus know the limb width, so a narrower limb can take its place.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "numbers/LbBigIntWords.h"

namespace ruririvuda::lbct {

using TLimb = lbwords::TLimb; // the limb of the Montgomery loops (lbwords::TMontgomery)
using lbwords::kLimbBits;
using lbwords::kLimbBytes;

inline constexpr std::size_t LimbsFor(std::size_t bytes) {
    return lbwords::LimbsForBytes(bytes);
}

// A value that came from secrets but is public by the time it is computed (r, s, g^k mod p, which any
// verifier recomputes, and the one bit that says whether k has an inverse) is passed here before code
// branches on it. It does nothing unless a test has set a hook: the constant-time test tells its
// checker through it which bytes are public from then on.
void Declassify(const void* bytes, std::size_t count);
// Test-only; nullptr removes the hook. Not thread-safe against running operations.
void SetDeclassifyHook(void (*hook)(const void* bytes, std::size_t count));

// Limbs wiped before they are freed; TLimbs(n, bytes, count) holds count little-endian bytes.
using TLimbs = lbwords::TLimbs;

// n limbs := count little-endian bytes (count <= n * kLimbBytes), the rest zero.
void LoadBytes(const uint8* bytes, std::size_t count, TLimb* limbs, std::size_t n);
// n * kLimbBytes little-endian bytes of n limbs, leading zeros included.
void StoreBytes(const TLimb* limbs, std::size_t n, uint8* bytes);
// All ones when the n limbs of a are zero, else 0.
TLimb ZeroMask(const TLimb* a, std::size_t n);
// All ones when a and b (n limbs each) are equal, else 0.
TLimb EqualMask(const TLimb* a, const TLimb* b, std::size_t n);

// Arithmetic modulo a public odd m > 1 of Limbs() limbs, R = 2^(kLimbBits * Limbs()). Operands and
// results are Limbs() limbs below m; out may be an operand.
class TOddModulus {
public:
    // count little-endian bytes; leading zero bytes are allowed. The caller has checked m odd and > 1.
    TOddModulus(const uint8* m, int32 count);
    TOddModulus(const TOddModulus&) = delete;
    TOddModulus& operator=(const TOddModulus&) = delete;

    std::size_t Limbs() const { return n_; }
    int Bits() const { return bits_; }
    const TLimb* Modulus() const { return m_.Data(); }
    const TLimb* One() const { return one_.Data(); } // R mod m, the Montgomery form of 1

    // out := a mod m, where a holds bits bits in LimbsFor-many limbs ((bits + kLimbBits - 1) / kLimbBits,
    // at least one) and any bits above are zero. One shift, compare and masked subtraction per bit
    // beyond m's length.
    void Reduce(TLimb* out, const TLimb* a, int bits) const;
    // out := (a + b) mod m.
    void Add(TLimb* out, const TLimb* a, const TLimb* b) const;
    // Montgomery forms: a R mod m and back.
    void ToMontgomery(TLimb* out, const TLimb* a);
    void FromMontgomery(TLimb* out, const TLimb* a);
    // out := a b / R mod m.
    void Multiply(TLimb* out, const TLimb* a, const TLimb* b);
    // out := base^e in Montgomery form, base in Montgomery form, e given as bits bits (LimbsFor-many
    // limbs as for Reduce; higher bits are ignored): fixed 4-bit windows over all bits from the top,
    // four squarings and one multiplication by a masked table read per window, zero windows included.
    void Power(TLimb* out, const TLimb* base, const TLimb* e, int bits);

private:
    std::size_t n_;
    int bits_;
    TLimbs m_, r2_, one_, unit_; // unit_: the plain 1
    lbwords::TMontgomery mont_;
};

} // namespace ruririvuda::lbct
