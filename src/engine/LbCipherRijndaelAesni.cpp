// Rijndael rounds with the AES-NI instructions. AESENC / AESENCLAST do one encryption round (SubBytes,
// ShiftRows, MixColumns unless last, AddRoundKey); AESDEC / AESDECLAST one round of the equivalent
// inverse cipher, whose round keys the context already holds (InvRoundKeys).
//
// The round instructions have several cycles of latency but issue every cycle, so independent blocks
// (ECB in both directions, CBC decryption) go through the rounds eight at a time; CBC encryption is a
// chain and runs one block at a time.
#include "engine/LbCipher.h"
#include "engine/LbCpu.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::rijndael_detail {

namespace {

constexpr std::size_t kLanes = 8;

RURIRIVUDA_TARGET_AESNI inline __m128i Load(const uint8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

RURIRIVUDA_TARGET_AESNI inline void Store(uint8* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

struct TRoundKeys {
    __m128i k[15];
};

RURIRIVUDA_TARGET_AESNI inline void LoadKeys(const uint8 (*keys)[16], uint32 rounds, TRoundKeys& out) {
    for (uint32 r = 0; r <= rounds; ++r) out.k[r] = Load(keys[r]);
}

RURIRIVUDA_TARGET_AESNI inline void WipeKeys(TRoundKeys& keys) {
    volatile __m128i* p = keys.k;
    for (int r = 0; r < 15; ++r) p[r] = _mm_setzero_si128();
}

RURIRIVUDA_TARGET_AESNI inline __m128i EncryptOne(const TRoundKeys& keys, uint32 rounds, __m128i b) {
    b = _mm_xor_si128(b, keys.k[0]);
    for (uint32 r = 1; r < rounds; ++r) b = _mm_aesenc_si128(b, keys.k[r]);
    return _mm_aesenclast_si128(b, keys.k[rounds]);
}

RURIRIVUDA_TARGET_AESNI inline __m128i DecryptOne(const TRoundKeys& keys, uint32 rounds, __m128i b) {
    b = _mm_xor_si128(b, keys.k[0]);
    for (uint32 r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, keys.k[r]);
    return _mm_aesdeclast_si128(b, keys.k[rounds]);
}

RURIRIVUDA_TARGET_AESNI inline void EncryptLanes(const TRoundKeys& keys, uint32 rounds, __m128i* b) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(b[j], keys.k[0]);
    for (uint32 r = 1; r < rounds; ++r) {
        const __m128i k = keys.k[r];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], k);
    }
    const __m128i last = keys.k[rounds];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenclast_si128(b[j], last);
}

RURIRIVUDA_TARGET_AESNI inline void DecryptLanes(const TRoundKeys& keys, uint32 rounds, __m128i* b) {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(b[j], keys.k[0]);
    for (uint32 r = 1; r < rounds; ++r) {
        const __m128i k = keys.k[r];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], k);
    }
    const __m128i last = keys.k[rounds];
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdeclast_si128(b[j], last);
}

} // namespace

RURIRIVUDA_TARGET_AESNI void AesniEncryptECB(const uint8 (*keys)[16], uint32 rounds, uint8* data,
                                             std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes, data += 16 * kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = Load(data + 16 * j);
        EncryptLanes(k, rounds, b);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) Store(data + 16 * j, b[j]);
    }
    for (; i < count; ++i, data += 16) Store(data, EncryptOne(k, rounds, Load(data)));
    WipeKeys(k);
}

RURIRIVUDA_TARGET_AESNI void AesniDecryptECB(const uint8 (*keys)[16], uint32 rounds, uint8* data,
                                             std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes, data += 16 * kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = Load(data + 16 * j);
        DecryptLanes(k, rounds, b);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) Store(data + 16 * j, b[j]);
    }
    for (; i < count; ++i, data += 16) Store(data, DecryptOne(k, rounds, Load(data)));
    WipeKeys(k);
}

RURIRIVUDA_TARGET_AESNI void AesniEncryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                             uint8* data, std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    __m128i chain = Load(chain16);
    for (std::size_t i = 0; i < count; ++i, data += 16) {
        chain = EncryptOne(k, rounds, _mm_xor_si128(Load(data), chain));
        Store(data, chain);
    }
    Store(chain16, chain);
    WipeKeys(k);
}

RURIRIVUDA_TARGET_AESNI void AesniDecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                             uint8* data, std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    __m128i chain = Load(chain16);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes, data += 16 * kLanes) {
        __m128i c[kLanes], b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = c[j] = Load(data + 16 * j);
        DecryptLanes(k, rounds, b);
        Store(data, _mm_xor_si128(b[0], chain));
#pragma GCC unroll 8
        for (std::size_t j = 1; j < kLanes; ++j) Store(data + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
        chain = c[kLanes - 1];
    }
    for (; i < count; ++i, data += 16) {
        const __m128i c = Load(data);
        Store(data, _mm_xor_si128(DecryptOne(k, rounds, c), chain));
        chain = c;
    }
    Store(chain16, chain);
    WipeKeys(k);
}

} // namespace ruririvuda::rijndael_detail

#endif
