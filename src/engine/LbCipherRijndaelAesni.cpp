// Rijndael rounds with the AES-NI instructions. AESENC / AESENCLAST do one encryption round (SubBytes,
// ShiftRows, MixColumns unless last, AddRoundKey); AESDEC / AESDECLAST one round of the equivalent
// inverse cipher, whose round keys the context already holds (InvRoundKeys).
//
// The round instructions have several cycles of latency but issue every cycle, so independent blocks
// (ECB in both directions, CBC decryption) go through the rounds eight at a time; CBC encryption is a
// chain and runs one block at a time.
#include "engine/LbCipherRijndaelAesni.h"

#include "engine/LbCipher.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::rijndael_detail {

namespace {

// Eight blocks in flight: on a core with two round units of four cycles' latency, eight independent
// blocks keep both busy every cycle.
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

// Wipes the round keys' memory and the vector registers that held them: the registers are not saved
// across calls, so whatever code runs next and stores vector registers (the lazy-binding resolver, a
// variadic call) would otherwise copy the key schedule onto the stack. The compiler may make LoadKeys a
// call to the C library's copy, which leaves the schedule in registers the rounds never name (16 to 31,
// where the processor has them).
RURIRIVUDA_TARGET_AESNI inline void WipeKeys(TRoundKeys& keys) {
    volatile __m128i* p = keys.k;
    for (int r = 0; r < 15; ++r) p[r] = _mm_setzero_si128();
    WipeVectorRegisters();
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

// ECB in either direction: eight blocks at a time, then one at a time.
template <bool Encrypt>
RURIRIVUDA_TARGET_AESNI void Ecb(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out,
                                 std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = Load(in + 16 * j);
        if constexpr (Encrypt)
            EncryptLanes(k, rounds, b);
        else
            DecryptLanes(k, rounds, b);
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) Store(out + 16 * j, b[j]);
    }
    for (; i < count; ++i, in += 16, out += 16)
        Store(out, Encrypt ? EncryptOne(k, rounds, Load(in)) : DecryptOne(k, rounds, Load(in)));
    WipeKeys(k);
}

} // namespace

// AESKEYGENASSIST answers SubWord of its source's second word in its first: with the word in every
// lane, that is SubWord(word). The round constant is XORed in by the caller, whose index is no
// instruction immediate.
RURIRIVUDA_TARGET_AESNI uint32 AesniSubWord(uint32 word) {
    const __m128i assisted = _mm_aeskeygenassist_si128(_mm_set1_epi32(static_cast<int>(word)), 0);
    return static_cast<uint32>(_mm_cvtsi128_si32(assisted));
}

RURIRIVUDA_TARGET_AESNI void AesniInvMixColumns(const uint8* in16, uint8* out16) {
    Store(out16, _mm_aesimc_si128(Load(in16)));
}

RURIRIVUDA_TARGET_AESNI void AesniEncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                             uint8* out, std::size_t count) {
    Ecb<true>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_AESNI void AesniDecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                             uint8* out, std::size_t count) {
    Ecb<false>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_AESNI void AesniEncryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                             const uint8* in, uint8* out, std::size_t count) {
    // The chain is the whole cost: one block's rounds each after the other. The XORs that start a block
    // (plain text and round key 0) join the previous block's last round key instead, since AESENCLAST
    // ends with AddRoundKey, so only the rounds themselves stay on the chain; a second AESENCLAST beside
    // it gives the cipher block to store.
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    const __m128i first = k.k[0], last = k.k[rounds];
    __m128i chain = Load(chain16);
    if (count > 0) {
        // state: the next block's input to round 1.
        __m128i state = _mm_xor_si128(_mm_xor_si128(Load(in), first), chain);
        for (std::size_t i = 0;; ++i, in += 16, out += 16) {
            for (uint32 r = 1; r < rounds; ++r) state = _mm_aesenc_si128(state, k.k[r]);
            chain = _mm_aesenclast_si128(state, last);
            Store(out, chain);
            if (i + 1 == count) break;
            state = _mm_aesenclast_si128(state, _mm_xor_si128(last, _mm_xor_si128(Load(in + 16), first)));
        }
    }
    Store(chain16, chain);
    WipeKeys(k);
}

RURIRIVUDA_TARGET_AESNI void AesniDecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                             const uint8* in, uint8* out, std::size_t count) {
    TRoundKeys k;
    LoadKeys(keys, rounds, k);
    const __m128i last = k.k[rounds];
    __m128i chain = Load(chain16);
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes, in += 16 * kLanes, out += 16 * kLanes) {
        __m128i b[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(Load(in + 16 * j), k.k[0]);
        for (uint32 r = 1; r < rounds; ++r) {
            const __m128i key = k.k[r];
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], key);
        }
        // AESDECLAST ends with AddRoundKey, so the XOR with the previous cipher block joins the last
        // round key (as fast as ECB then; a separate XOR after the round cost 14 % here). Every cipher
        // block is read before the first store, so out may be in.
        const __m128i next = Load(in + 16 * (kLanes - 1));
        b[0] = _mm_aesdeclast_si128(b[0], _mm_xor_si128(last, chain));
#pragma GCC unroll 8
        for (std::size_t j = 1; j < kLanes; ++j)
            b[j] = _mm_aesdeclast_si128(b[j], _mm_xor_si128(last, Load(in + 16 * (j - 1))));
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) Store(out + 16 * j, b[j]);
        chain = next;
    }
    for (; i < count; ++i, in += 16, out += 16) {
        const __m128i c = Load(in);
        Store(out, _mm_xor_si128(DecryptOne(k, rounds, c), chain));
        chain = c;
    }
    Store(chain16, chain);
    WipeKeys(k);
}

} // namespace ruririvuda::rijndael_detail

#endif
