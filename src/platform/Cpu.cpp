#include "platform/Cpu.h"

#if RURIRIVUDA_X86
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace ruririvuda {

constinit std::atomic<unsigned> cpu_detail::switchChanges{0};

namespace {
constinit std::atomic<bool> fastPathsAllowed{true};
// Bit f set: feature f is switched off for the tests.
constinit std::atomic<unsigned> featuresDenied{0};

unsigned BitOf(TCpuFeature feature) {
    return 1u << static_cast<unsigned>(feature);
}

#if RURIRIVUDA_X86
// Whether the system saves the register state named by the XCR0 bits in mask (OSXSAVE first, since
// XGETBV faults without it).
__attribute__((target("xsave"))) bool SystemSaves(unsigned mask) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || ((c >> 27) & 1) == 0) return false;
    return (_xgetbv(0) & mask) == mask;
}

// CPUID leaf 7, sub-leaf 0.
bool Leaf7(unsigned& b, unsigned& c) {
    unsigned a = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0;
}

constexpr unsigned kXmmYmm = 0x6;           // SSE and AVX state
constexpr unsigned kXmmYmmZmm = 0x6 | 0xE0; // and the opmask, upper zmm0-15 and zmm16-31 state
#endif

bool Detect(TCpuFeature feature) {
#if RURIRIVUDA_X86
    __builtin_cpu_init();
    switch (feature) {
    case TCpuFeature::AesNi:
        return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    case TCpuFeature::Pclmul:
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    case TCpuFeature::Bmi1:
        return __builtin_cpu_supports("bmi");
    case TCpuFeature::Bmi2:
        return __builtin_cpu_supports("bmi2");
    case TCpuFeature::Adx: {
        // ADX: CPUID leaf 7, sub-leaf 0, EBX bit 19.
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return ((b >> 19) & 1) != 0 && __builtin_cpu_supports("bmi2");
    }
    case TCpuFeature::Avx2:
        // The run-time check also asks whether the system saves the 256-bit registers.
        return __builtin_cpu_supports("avx2");
    case TCpuFeature::Vaes:
    case TCpuFeature::Vpclmulqdq: {
        // CPUID leaf 7 ECX bits 9 (VAES) and 10 (VPCLMULQDQ); the wide forms need AVX2 and the
        // 256-bit registers saved, and the paths also use the 128-bit instructions for their tails.
        unsigned b = 0, c = 0;
        if (!Leaf7(b, c) || !SystemSaves(kXmmYmm) || ((b >> 5) & 1) == 0) return false;
        if (feature == TCpuFeature::Vaes) return ((c >> 9) & 1) != 0 && Detect(TCpuFeature::AesNi);
        return ((c >> 10) & 1) != 0 && Detect(TCpuFeature::Pclmul);
    }
    case TCpuFeature::Avx512f: {
        // CPUID leaf 7 EBX bit 16, with the system saving the opmask and all 512-bit registers.
        unsigned b = 0, c = 0;
        return Leaf7(b, c) && ((b >> 16) & 1) != 0 && SystemSaves(kXmmYmmZmm);
    }
    case TCpuFeature::Avx512Ifma: {
        // CPUID leaf 7 EBX bits 21 (AVX512_IFMA) and 31 (AVX512VL), on top of AVX512F.
        unsigned b = 0, c = 0;
        return Detect(TCpuFeature::Avx512f) && Leaf7(b, c) && ((b >> 21) & 1) != 0 && ((b >> 31) & 1) != 0;
    }
    case TCpuFeature::ShaNi: {
        // SHA extensions: CPUID leaf 7, sub-leaf 0, EBX bit 29 (GCC 12 has no name for it).
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return ((b >> 29) & 1) != 0 && __builtin_cpu_supports("sse4.1");
    }
    }
#endif
    (void)feature;
    return false;
}
} // namespace

bool CpuHas(TCpuFeature feature) {
    static const bool aes = Detect(TCpuFeature::AesNi);
    static const bool sha = Detect(TCpuFeature::ShaNi);
    static const bool clmul = Detect(TCpuFeature::Pclmul);
    static const bool bmi1 = Detect(TCpuFeature::Bmi1);
    static const bool bmi2 = Detect(TCpuFeature::Bmi2);
    static const bool avx2 = Detect(TCpuFeature::Avx2);
    static const bool vaes = Detect(TCpuFeature::Vaes);
    static const bool vpclmulqdq = Detect(TCpuFeature::Vpclmulqdq);
    static const bool avx512f = Detect(TCpuFeature::Avx512f);
    static const bool adx = Detect(TCpuFeature::Adx);
    static const bool ifma = Detect(TCpuFeature::Avx512Ifma);
    if (!fastPathsAllowed.load(std::memory_order_relaxed)) return false;
    if ((featuresDenied.load(std::memory_order_relaxed) & BitOf(feature)) != 0) return false;
    switch (feature) {
    case TCpuFeature::AesNi:
        return aes;
    case TCpuFeature::ShaNi:
        return sha;
    case TCpuFeature::Pclmul:
        return clmul;
    case TCpuFeature::Bmi1:
        return bmi1;
    case TCpuFeature::Bmi2:
        return bmi2;
    case TCpuFeature::Avx2:
        return avx2;
    case TCpuFeature::Vaes:
        return vaes;
    case TCpuFeature::Vpclmulqdq:
        return vpclmulqdq;
    case TCpuFeature::Avx512f:
        return avx512f;
    case TCpuFeature::Adx:
        return adx;
    case TCpuFeature::Avx512Ifma:
        return ifma;
    }
    return false;
}

TVectorRegisters VectorRegisters() {
#if RURIRIVUDA_X86
    static const TVectorRegisters registers = [] {
        __builtin_cpu_init();
        // Both checks also ask whether the system saves the wider registers.
        if (__builtin_cpu_supports("avx512f")) return TVectorRegisters::Avx512;
        if (__builtin_cpu_supports("avx")) return TVectorRegisters::Avx;
        return TVectorRegisters::Sse;
    }();
    return registers;
#else
    return TVectorRegisters::Sse;
#endif
}

void SetFastPathsAllowed(bool allowed) {
    fastPathsAllowed.store(allowed, std::memory_order_relaxed);
    cpu_detail::switchChanges.fetch_add(1, std::memory_order_relaxed);
}
void SetCpuFeatureAllowed(TCpuFeature feature, bool allowed) {
    if (allowed)
        featuresDenied.fetch_and(~BitOf(feature), std::memory_order_relaxed);
    else
        featuresDenied.fetch_or(BitOf(feature), std::memory_order_relaxed);
    cpu_detail::switchChanges.fetch_add(1, std::memory_order_relaxed);
}

bool FastPathsAllowed() {
    return fastPathsAllowed.load(std::memory_order_relaxed);
}

} // namespace ruririvuda
