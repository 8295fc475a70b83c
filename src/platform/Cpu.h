// Run-time choice of the x86 fast paths (AES-NI, SHA-NI, carry-less multiply, BEXTR, MULX, AVX2). Fast-path
// functions carry their target attribute from here, so no source file needs its own -m flags and the portable
// code is always compiled beside them.
#pragma once

#include <atomic>

namespace ruririvuda {

#if defined(__x86_64__) || defined(__i386__)
#define RURIRIVUDA_X86 1
#define RURIRIVUDA_TARGET_AESNI __attribute__((target("aes,sse4.1")))
#define RURIRIVUDA_TARGET_SHANI __attribute__((target("sha,sse4.1")))
#define RURIRIVUDA_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))
#define RURIRIVUDA_TARGET_BMI2 __attribute__((target("bmi2")))
#define RURIRIVUDA_TARGET_ADX __attribute__((target("bmi2,adx")))
#define RURIRIVUDA_TARGET_AVX2 __attribute__((target("avx2")))
#define RURIRIVUDA_TARGET_AVX __attribute__((target("avx")))
#define RURIRIVUDA_TARGET_AVX512F __attribute__((target("avx512f")))
#else
#define RURIRIVUDA_X86 0
#endif

// Adx: MULX with the two carry chains of ADCX and ADOX (BMI2 and ADX both).
enum class TCpuFeature { AesNi, ShaNi, Pclmul, Bmi1, Bmi2, Avx2, Adx };

// True when the processor has the feature and fast paths are allowed.
bool CpuHas(TCpuFeature feature);

// Test-only switch: with false, every algorithm runs its portable code, so the same vectors can be run
// through both paths. Not for production use; not thread-safe against running operations.
void SetFastPathsAllowed(bool allowed);
bool FastPathsAllowed();

// The vector registers the processor has and the system saves, whatever SetFastPathsAllowed says: what a
// wipe of them must cover, since the C library's copies use all of them (registers 16 to 31 and the
// upper lanes included) on the portable paths too.
enum class TVectorRegisters { Sse, Avx, Avx512 };
TVectorRegisters VectorRegisters();

} // namespace ruririvuda
