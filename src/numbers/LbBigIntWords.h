// Internal to the number unit: the word loops behind NumMultiply, NumDivMod and NumPowerMod. They
// work on magnitudes given as little-endian byte strings (the records' own digit buffers) and compute
// in limbs (LbBigIntLimb.h); every temporary is wiped. Callers have handled zero, one and the errors.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "numbers/LbBigIntLimb.h"

namespace ruririvuda::lbwords {

// out (na + nb bytes, any content) := a * b.
void MultiplyMagnitudes(const uint8* a, int32 na, const uint8* b, int32 nb, uint8* out);

// u = q * v + r. v's top byte is non-zero and nv >= 1. q gets nu bytes, r gets nv bytes (any content).
void DivModMagnitudes(const uint8* u, int32 nu, const uint8* v, int32 nv, uint8* q, uint8* r);

// out (nm bytes) := base^e mod m for m > 1 (top byte non-zero), e > 0. Montgomery multiplication with
// a fixed window for odd m, square-and-multiply with word division otherwise. The window width and
// count follow e's bit length, so e is meant to be public (LbBigIntConstTime.h has the secret form).
void PowerModMagnitudes(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm,
                        uint8* out);

// The loops Montgomery arithmetic runs on. Portable: the loops of LbBigIntMont.h at every size. Mulx:
// 8 limbs (512-bit moduli, squares included) on the MULX/ADX kernel (LbBigIntWordsAdx.h), other sizes
// portable. Ifma: as Mulx, and 16 limbs (1024-bit moduli) on the AVX512_IFMA kernel
// (LbBigIntWordsIfma.h). The kernels exist only with 64-bit limbs on x86-64; elsewhere the path is
// Portable.
enum class TMontgomeryPath { Portable, Mulx, Ifma };

// The one chooser: Mulx where the processor has MULX and ADX (TCpuFeature::Adx), Ifma where
// it also has AVX512_IFMA. Asks CpuHas once and again only after a test switch of platform/Cpu.h
// (SetCpuFeatureAllowed, SetFastPathsAllowed) was called.
TMontgomeryPath MontgomeryPath();
// The name of MontgomeryPath(): "ifma", "mulx", "portable", or "portable-32" when the limbs are 32 bits.
const char* MontgomeryProvider();

// Montgomery arithmetic modulo an odd m of n limbs (R = 2^(kLimbBits n)) on the path MontgomeryPath()
// gives when the object is made. m is kept by pointer and must outlive the object; the scratch limbs
// are wiped, and the vector registers where the IFMA kernel ran.
class TMontgomery {
public:
    TMontgomery(const TLimb* m, std::size_t n);
    ~TMontgomery();
    TMontgomery(const TMontgomery&) = delete;
    TMontgomery& operator=(const TMontgomery&) = delete;

    // one := R mod m and r2 := R^2 mod m (n limbs each), by doublings and squares, with no division.
    void Constants(TLimb* one, TLimb* r2);

    // out := a * b / R mod m for a, b < m; out may be a or b.
    void Multiply(TLimb* out, const TLimb* a, const TLimb* b);
    // out := a * a / R mod m for a < m; out may be a.
    void Square(TLimb* out, const TLimb* a);
    // Square count times in a row (count >= 1; the IFMA kernel keeps its digits between them).
    void Squares(TLimb* out, const TLimb* a, int count);

private:
    const TLimb* m_;
    std::size_t n_;
    TLimb m0inv_;
    TLimbs scratch_; // 2n limbs, at least the MULX/ADX and IFMA blocks
    bool adx8_;      // 8 limbs on the MULX/ADX multiplication (squares included)
    bool ifma16_;    // 16 limbs on the IFMA multiplication (squares included)
};

// |n| mod p for a small p (1 .. 65535).
uint32 RemainderSmall(const uint8* n, int32 count, uint32 p);

} // namespace ruririvuda::lbwords
