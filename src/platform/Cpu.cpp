#include "platform/Cpu.h"

#if RURIRIVUDA_X86
#include <cpuid.h>
#endif

namespace ruririvuda {

namespace {
constinit std::atomic<bool> fastPathsAllowed{true};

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
    static const bool adx = Detect(TCpuFeature::Adx);
    if (!fastPathsAllowed.load(std::memory_order_relaxed)) return false;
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
    case TCpuFeature::Adx:
        return adx;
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
}
bool FastPathsAllowed() {
    return fastPathsAllowed.load(std::memory_order_relaxed);
}

} // namespace ruririvuda
