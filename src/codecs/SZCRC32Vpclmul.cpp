// CRC-32 by carry-less multiplication on 256-bit and 512-bit registers: the folding of
// SZCRC32Pclmul.cpp, with every register holding two or four 128-bit accumulators and 256 bytes folded
// per step (eight 256-bit or four 512-bit registers, enough to cover the multiply's latency, so the
// loop runs at the speed the buffer is read). The accumulators are folded into one 128-bit value at
// the end, which goes on as in the 128-bit loop. Constants are x^k mod P for the bit-reflected
// polynomial 0xEDB88320, in the form the 128-bit loop uses.
#include "codecs/SZCRC32Vpclmul.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::crc32_detail {

namespace {
// Fold distances (x^(d+32), x^(d-32) mod P): the step's 2048 bits, and 512, 256 and 128 bits for
// folding the accumulators together.
constexpr uint64 kFold2048Lo = 0x011542778a, kFold2048Hi = 0x01322d1430;
constexpr uint64 kFold512Lo = 0x0154442bd4, kFold512Hi = 0x01c6e41596;
constexpr uint64 kFold256Lo = 0x00f1da05aa, kFold256Hi = 0x015a546366;
constexpr uint64 kFold128Lo = 0x01751997d0, kFold128Hi = 0x00ccaa009e;
// 64 to 32 bits: x^64 mod P.
constexpr uint64 kFold64 = 0x0163cd6124;
// Barrett reduction: P itself (with its x^32 term) and floor(x^64 / P).
constexpr uint64 kPoly = 0x01db710641, kMu = 0x01f7011641;

RURIRIVUDA_TARGET_VPCLMUL inline __m128i Pair(uint64 lo, uint64 hi) {
    return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

RURIRIVUDA_TARGET_VPCLMUL inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

RURIRIVUDA_TARGET_VPCLMUL inline __m256i Fold(__m256i acc, __m256i k, __m256i next) {
    const __m256i lo = _mm256_clmulepi64_epi128(acc, k, 0x00);
    const __m256i hi = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

RURIRIVUDA_TARGET_VPCLMUL512 inline __m512i Fold(__m512i acc, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(acc, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(acc, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96); // lo ^ hi ^ next
}

RURIRIVUDA_TARGET_VPCLMUL inline __m256i Load256(const uint8* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

RURIRIVUDA_TARGET_VPCLMUL inline __m128i Load128(const uint8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Asks for the bytes 8 KiB ahead (32 steps): on data from memory the loads then no longer wait, and
// the 512-bit loop runs at the speed of a plain read of the buffer (about 0.75 of it when asking 2 KiB
// ahead, 0.95 to 1.0 from 8 KiB on, here). Only while the buffer goes on that far, so each loop runs in
// two parts, with the hint and without (GCC drops the hint from a loop that tests for it): a hint
// never faults, but lines past the end would be fetched for nothing and push out ones that are used.
constexpr std::size_t kAhead = 8192;
constexpr std::size_t kAheadBlocks = kAhead / 16 + kWideBlocks;

RURIRIVUDA_TARGET_VPCLMUL inline void Prefetch(const uint8* p) {
    for (int line = 0; line < 4; ++line)
        _mm_prefetch(reinterpret_cast<const char*>(p + kAhead + 64 * line), _MM_HINT_T0);
}

// The two 128-bit accumulators of x folded into one, the remaining blocks folded in one at a time,
// and the result reduced to the 32-bit register.
RURIRIVUDA_TARGET_VPCLMUL inline uint32 Finish(__m256i y, const uint8* p, std::size_t blocks) {
    const __m128i k128 = Pair(kFold128Lo, kFold128Hi);
    __m128i x = Fold(_mm256_castsi256_si128(y), k128, _mm256_extracti128_si256(y, 1));
    for (; blocks > 0; --blocks, p += 16) x = Fold(x, k128, Load128(p));

    // 128 to 64 bits, then to 32 bits.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00), _mm_srli_si128(x, 4));

    // Barrett reduction to the 32-bit register.
    const __m128i pmu = Pair(kPoly, kMu);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), pmu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), pmu, 0x00);
    return static_cast<uint32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}
} // namespace

RURIRIVUDA_TARGET_VPCLMUL uint32 Vpclmul256Fold(const uint8* p, std::size_t blocks, uint32 crc) {
    constexpr std::size_t kRegisters = 8;
    __m256i a[kRegisters];
    a[0] = _mm256_xor_si256(Load256(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
#pragma GCC unroll 8
    for (std::size_t j = 1; j < kRegisters; ++j) a[j] = Load256(p + 32 * j);
    p += 256;
    blocks -= kWideBlocks;
    const __m256i k2048 = _mm256_broadcastsi128_si256(Pair(kFold2048Lo, kFold2048Hi));
    for (; blocks >= kAheadBlocks; blocks -= kWideBlocks, p += 256) {
        Prefetch(p);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kRegisters; ++j) a[j] = Fold(a[j], k2048, Load256(p + 32 * j));
    }
    for (; blocks >= kWideBlocks; blocks -= kWideBlocks, p += 256) {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kRegisters; ++j) a[j] = Fold(a[j], k2048, Load256(p + 32 * j));
    }
    const __m256i k256 = _mm256_broadcastsi128_si256(Pair(kFold256Lo, kFold256Hi));
    __m256i y = a[0];
    for (std::size_t j = 1; j < kRegisters; ++j) y = Fold(y, k256, a[j]);
    return Finish(y, p, blocks);
}

RURIRIVUDA_TARGET_VPCLMUL512 uint32 Vpclmul512Fold(const uint8* p, std::size_t blocks, uint32 crc) {
    constexpr std::size_t kRegisters = 4;
    __m512i a[kRegisters];
    a[0] = _mm512_xor_si512(_mm512_loadu_si512(p),
                            _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
#pragma GCC unroll 4
    for (std::size_t j = 1; j < kRegisters; ++j) a[j] = _mm512_loadu_si512(p + 64 * j);
    p += 256;
    blocks -= kWideBlocks;
    const __m512i k2048 = _mm512_maskz_broadcast_i32x4(0xFFFF, Pair(kFold2048Lo, kFold2048Hi));
    for (; blocks >= kAheadBlocks; blocks -= kWideBlocks, p += 256) {
        Prefetch(p);
#pragma GCC unroll 4
        for (std::size_t j = 0; j < kRegisters; ++j) a[j] = Fold(a[j], k2048, _mm512_loadu_si512(p + 64 * j));
    }
    for (; blocks >= kWideBlocks; blocks -= kWideBlocks, p += 256) {
#pragma GCC unroll 4
        for (std::size_t j = 0; j < kRegisters; ++j) a[j] = Fold(a[j], k2048, _mm512_loadu_si512(p + 64 * j));
    }
    const __m512i k512 = _mm512_maskz_broadcast_i32x4(0xFFFF, Pair(kFold512Lo, kFold512Hi));
    __m512i z = a[0];
    for (std::size_t j = 1; j < kRegisters; ++j) z = Fold(z, k512, a[j]);
    // The lower 256 bits (the earlier two accumulators) folded onto the upper.
    const __m256i k256 = _mm256_broadcastsi128_si256(Pair(kFold256Lo, kFold256Hi));
    const __m256i y =
        Fold(_mm512_maskz_extracti64x4_epi64(0xF, z, 0), k256, _mm512_maskz_extracti64x4_epi64(0xF, z, 1));
    return Finish(y, p, blocks);
}

} // namespace ruririvuda::crc32_detail
#endif
