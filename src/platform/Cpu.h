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

// One body compiled for two targets (two register widths, or two ways of one step) lives in
// <Unit><Name>Body.inc. The including file opens a namespace per target, names in it the target's
// traits type V (using V = ...) and its attribute RURIRIVUDA_BODY_TARGET, includes the body, and
// undefines the macro; every function of the body carries RURIRIVUDA_BODY_TARGET and reaches what
// differs through V.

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

namespace cpu_detail {
// Counts the calls of the two switches above (constant-initialised, so it holds before any start-up
// code runs).
extern constinit std::atomic<unsigned> switchChanges;
} // namespace cpu_detail

// A unit's choice of fast path, made by its one chooser: the first call asks choose() (which asks
// CpuHas), later calls answer the path kept, until one of the switches above is called and the next
// call asks again. Declared constinit at namespace scope or as a function's static, so a choice made
// during another unit's start-up finds it in place. Any thread may call it: threads racing on the first
// call each store the same answer.
template <class TPathEnum>
class TPathChoice {
public:
    template <class TChoose>
    TPathEnum operator()(TChoose choose) {
        // The low byte holds the path plus one (0: nothing chosen yet), the rest the switch count the
        // choice was made under.
        const unsigned changes = cpu_detail::switchChanges.load(std::memory_order_relaxed) << 8;
        const unsigned held = held_.load(std::memory_order_relaxed);
        if ((held & ~0xFFu) == changes && (held & 0xFFu) != 0)
            return static_cast<TPathEnum>((held & 0xFFu) - 1);
        const TPathEnum path = choose();
        held_.store(changes | (static_cast<unsigned>(path) + 1), std::memory_order_relaxed);
        return path;
    }

private:
    std::atomic<unsigned> held_{0};
};

// The vector registers the processor has and the system saves, whatever SetFastPathsAllowed says: what a
// wipe of them must cover, since the C library's copies use all of them (registers 16 to 31 and the
// upper lanes included) on the portable paths too.
enum class TVectorRegisters { Sse, Avx, Avx512 };
TVectorRegisters VectorRegisters();

} // namespace ruririvuda
