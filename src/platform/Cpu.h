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
#define RURIRIVUDA_TARGET_BMI1 __attribute__((target("bmi")))
#define RURIRIVUDA_TARGET_BMI2 __attribute__((target("bmi2")))
#define RURIRIVUDA_TARGET_ADX __attribute__((target("bmi2,adx")))
#define RURIRIVUDA_TARGET_AVX2 __attribute__((target("avx2")))
#define RURIRIVUDA_TARGET_AVX __attribute__((target("avx")))
#define RURIRIVUDA_TARGET_AVX512F __attribute__((target("avx512f")))
// The 52-bit multiply-add on 256-bit registers (with registers 16 to 31 and the mask registers).
#define RURIRIVUDA_TARGET_IFMA __attribute__((target("avx512f,avx512vl,avx512ifma")))
// The wide forms of the round and carry-less multiply instructions, on 256-bit or 512-bit registers;
// each includes the 128-bit form for the tails.
#define RURIRIVUDA_TARGET_VAES __attribute__((target("aes,vaes,avx2")))
#define RURIRIVUDA_TARGET_VAES512 __attribute__((target("aes,vaes,avx2,avx512f")))
#define RURIRIVUDA_TARGET_VPCLMUL __attribute__((target("pclmul,vpclmulqdq,sse4.1,avx2")))
#define RURIRIVUDA_TARGET_VPCLMUL512 __attribute__((target("pclmul,vpclmulqdq,sse4.1,avx2,avx512f")))
#else
#define RURIRIVUDA_X86 0
#endif

// Vaes and Vpclmulqdq mean their 256-bit forms (with AVX2 and the system saving the 256-bit registers);
// Avx512f means the system also saves the 512-bit registers. Adx: MULX with the two carry chains of
// ADCX and ADOX (BMI2 and ADX both). Avx512Ifma: the 52-bit multiply-adds with their 256-bit forms
// (AVX512F, AVX512VL and AVX512_IFMA, the system saving the 512-bit state).
enum class TCpuFeature { AesNi, ShaNi, Pclmul, Bmi1, Bmi2, Avx2, Vaes, Vpclmulqdq, Avx512f, Adx, Avx512Ifma };

// True when the processor has the feature and fast paths and the feature itself are allowed. Every
// fast path is chosen through here, so the two switches below reach all of them.
bool CpuHas(TCpuFeature feature);

// Test-only switch: with false, CpuHas answers false for the feature, so each path a unit has can be
// run in turn on one machine (the paths on the other features stay as chosen). Every feature starts
// allowed. Not thread-safe against running operations.
void SetCpuFeatureAllowed(TCpuFeature feature, bool allowed);

// Test-only switch: with false, every algorithm runs its portable code, so the same vectors can be run
// through both paths. Not for production use; not thread-safe against running operations.
void SetFastPathsAllowed(bool allowed);
bool FastPathsAllowed();

// Counts the calls of the two switches above: a unit that keeps the path it chose chooses again when
// this has moved.
unsigned CpuSwitchGeneration();

// A unit's chosen path, kept: Path(choose) calls choose (the unit's one chooser, which asks CpuHas)
// the first time and again only after a switch above was called, so choosing costs two relaxed loads
// per call. Meant for a constinit variable at namespace scope, so nothing runs before first use. Path
// and generation share one word, so a reader never pairs a path with another generation.
template <class TPath>
class TCpuPathCache {
public:
    constexpr TCpuPathCache() = default;
    TCpuPathCache(const TCpuPathCache&) = delete;
    TCpuPathCache& operator=(const TCpuPathCache&) = delete;

    TPath Path(TPath (*choose)()) {
        const unsigned generation = CpuSwitchGeneration() & (~0u >> kPathBits);
        const unsigned seen = word_.load(std::memory_order_relaxed);
        if (seen != 0 && (seen - 1) >> kPathBits == generation)
            return static_cast<TPath>((seen - 1) & ((1u << kPathBits) - 1));
        const TPath path = choose();
        word_.store((generation << kPathBits | static_cast<unsigned>(path)) + 1, std::memory_order_relaxed);
        return path;
    }

private:
    static constexpr unsigned kPathBits = 4; // up to 15 paths a unit
    std::atomic<unsigned> word_{0};          // 0: nothing chosen yet; else generation, path, plus one
};

// The vector registers the processor has and the system saves, whatever SetFastPathsAllowed says: what a
// wipe of them must cover, since the C library's copies use all of them (registers 16 to 31 and the
// upper lanes included) on the portable paths too.
enum class TVectorRegisters { Sse, Avx, Avx512 };
TVectorRegisters VectorRegisters();

} // namespace ruririvuda
