// CRC-32 by carry-less multiplication: the message is folded 64 bytes at a time into four 128-bit
// accumulators with constants x^k mod P, folded down to 128 and then 64 bits, and reduced to 32 bits by
// Barrett reduction (the method of Gopal et al., "Fast CRC Computation for Generic Polynomials Using
// PCLMULQDQ Instruction", Intel, 2009). All constants are for the bit-reflected polynomial 0xEDB88320.
#include "codecs/SZCRC32Pclmul.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::crc32_detail {

namespace {
// Fold distances: 4 x 128 bits (x^(512+32), x^(512-32) mod P) and 128 bits (x^(128+32), x^(128-32)).
constexpr uint64 kFold512Lo = 0x0154442bd4, kFold512Hi = 0x01c6e41596;
constexpr uint64 kFold128Lo = 0x01751997d0, kFold128Hi = 0x00ccaa009e;
// 64 to 32 bits: x^64 mod P.
constexpr uint64 kFold64 = 0x0163cd6124;
// Barrett reduction: P itself (with its x^32 term) and floor(x^64 / P).
constexpr uint64 kPoly = 0x01db710641, kMu = 0x01f7011641;

RURIRIVUDA_TARGET_PCLMUL inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

RURIRIVUDA_TARGET_PCLMUL inline __m128i Load(const uint8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
} // namespace

RURIRIVUDA_TARGET_PCLMUL uint32 PclmulFold(const uint8* p, std::size_t blocks, uint32 crc) {
    // blocks counts 16-byte blocks, at least 4.
    __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = Load(p + 16), a2 = Load(p + 32), a3 = Load(p + 48);
    p += 64;
    blocks -= 4;
    const __m128i k512 =
        _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    for (; blocks >= 4; blocks -= 4, p += 64) {
        a0 = Fold(a0, k512, Load(p));
        a1 = Fold(a1, k512, Load(p + 16));
        a2 = Fold(a2, k512, Load(p + 32));
        a3 = Fold(a3, k512, Load(p + 48));
    }
    const __m128i k128 =
        _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    __m128i x = Fold(a0, k128, a1);
    x = Fold(x, k128, a2);
    x = Fold(x, k128, a3);
    for (; blocks > 0; --blocks, p += 16) x = Fold(x, k128, Load(p));

    // 128 to 64 bits, then to 32 bits.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, k128, 0x10));
    const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k64, 0x00), _mm_srli_si128(x, 4));

    // Barrett reduction to the 32-bit register.
    const __m128i pmu = _mm_set_epi64x(static_cast<long long>(kMu), static_cast<long long>(kPoly));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), pmu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), pmu, 0x00);
    return static_cast<uint32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

} // namespace ruririvuda::crc32_detail
#endif
