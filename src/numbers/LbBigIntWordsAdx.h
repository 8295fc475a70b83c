// Internal to the words unit: the MULX/ADX Montgomery multiplication for 8 64-bit limbs (512-bit
// moduli), built only with 64-bit limbs on x86-64 and run only where MontgomeryPath() is Mulx or Ifma.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "numbers/LbBigIntLimb.h"

#if RURIRIVUDA_MULX_LOOPS

namespace ruririvuda::lbwords_detail {

// Limbs of scratch the kernel takes.
inline constexpr std::size_t kAdxBlockLimbs = 35;

// out := a * b / R mod m for a, b < m; out may be a or b. block: kAdxBlockLimbs limbs of scratch.
void MontMultiply8Adx(uint64* out, const uint64* a, const uint64* b, const uint64* m, uint64 m0inv,
                      uint64* block);

} // namespace ruririvuda::lbwords_detail

#endif
