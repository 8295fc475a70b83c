// Internal to the number unit: the word loops behind NumMultiply, NumDivMod and NumPowerMod. They
// work on magnitudes given as little-endian byte strings (the records' own digit buffers) and compute
// in 32- and 64-bit words; every temporary is wiped. Callers have handled zero, one and the errors.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda::lbwords {

// out (na + nb bytes, any content) := a * b.
void MultiplyMagnitudes(const uint8* a, int32 na, const uint8* b, int32 nb, uint8* out);

// u = q * v + r. v's top byte is non-zero and nv >= 1. q gets nu bytes, r gets nv bytes (any content).
void DivModMagnitudes(const uint8* u, int32 nu, const uint8* v, int32 nv, uint8* q, uint8* r);

// out (nm bytes) := base^e mod m for m > 1 (top byte non-zero), e > 0. Montgomery multiplication with
// a fixed window for odd m, square-and-multiply with word division otherwise.
void PowerModMagnitudes(const uint8* base, int32 nb, const uint8* e, int32 ne, const uint8* m, int32 nm,
                        uint8* out);

// Which loops Montgomery powers run: "mulx" (the BMI2 entry, where the processor has it) or "portable".
const char* MontgomeryLoops();
// Test-only: false keeps Montgomery powers on the portable loops on every processor. Not thread-safe
// against running operations.
void SetMulxAllowed(bool allowed);

// |n| mod p for a small p (1 .. 65535).
uint32 RemainderSmall(const uint8* n, int32 count, uint32 p);

} // namespace ruririvuda::lbwords
