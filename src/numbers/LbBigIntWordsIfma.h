// Internal to the words unit: the AVX512_IFMA Montgomery multiplication and squares for 16 64-bit limbs
// (1024-bit moduli), built only with 64-bit limbs on x86-64 and run only where MontgomeryPath() is Ifma.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "numbers/LbBigIntLimb.h"

#if RURIRIVUDA_MULX_LOOPS

namespace ruririvuda::lbwords_detail {

// Limbs of scratch the kernel takes: PrepareIfma16 sets them up for m once (the products read m from
// there), and the products keep their digits there too.
inline constexpr std::size_t kIfmaBlockLimbs = 168;

void PrepareIfma16(const uint64* m, uint64 m0inv, uint64* block);
// out := a * b / R mod m for a, b < m; out may be a or b. The vector registers hold operands
// afterwards: the block's owner wipes them.
void MontMultiply16Ifma(uint64* out, const uint64* a, const uint64* b, uint64* block);
// out := a * a / R mod m for a < m; out may be a. Sums each cross product once.
void MontSquare16Ifma(uint64* out, const uint64* a, uint64* block);
// out := a squared count times (count >= 1), with R divided out each time; out may be a.
void MontSquares16Ifma(uint64* out, const uint64* a, int count, uint64* block);

} // namespace ruririvuda::lbwords_detail

#endif
