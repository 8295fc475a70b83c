// Rijndael rounds on 256-bit and 512-bit registers (VAES): each round instruction does one round on two
// or four independent blocks, so ECB in both directions and CBC decryption go through the rounds
// kLanes registers at a time (16 or 32 blocks), enough to cover the round latency on both round units.
// CBC encryption is a chain of single blocks and stays with the AES-NI rounds. The key schedule is
// broadcast to every 128-bit lane; the rounds are those of LbCipherRijndaelAesni.cpp.
//
// The same code serves both widths (LbCipherRijndaelVaesBody.inc, once per width, as platform/Cpu.h
// describes): only the register traits and the target attribute differ, so the 256-bit code never
// holds an instruction the processor without AVX-512 lacks.
#include "engine/LbCipherRijndaelVaes.h"

#include "platform/Cpu.h"
#include "platform/Secret.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::rijndael_detail {

namespace {

// Eight registers in flight: the rounds have four cycles of latency and two units issue one each per
// cycle, so eight independent registers keep both busy.
constexpr std::size_t kLanes = 8;

struct TYmm {
    using T = __m256i;
    static constexpr std::size_t kBlocks = 2;
    RURIRIVUDA_TARGET_VAES static T Load(const uint8* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    RURIRIVUDA_TARGET_VAES static void Store(uint8* p, T v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    }
    // count (below kBlocks) is 1.
    RURIRIVUDA_TARGET_VAES static T LoadPart(const uint8* p, std::size_t) {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    RURIRIVUDA_TARGET_VAES static void StorePart(uint8* p, std::size_t, T v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    }
    RURIRIVUDA_TARGET_VAES static T Broadcast(const uint8* key) { return LoadPart(key, 1); }
    RURIRIVUDA_TARGET_VAES static T Zero() { return _mm256_setzero_si256(); }
    RURIRIVUDA_TARGET_VAES static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    RURIRIVUDA_TARGET_VAES static T Enc(T b, T k) { return _mm256_aesenc_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES static T EncLast(T b, T k) { return _mm256_aesenclast_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES static T Dec(T b, T k) { return _mm256_aesdec_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES static T DecLast(T b, T k) { return _mm256_aesdeclast_epi128(b, k); }
    // The cipher blocks one back from c's: chain, then c's first block.
    RURIRIVUDA_TARGET_VAES static T FirstPrevious(__m128i chain, T c) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(chain), _mm256_castsi256_si128(c), 1);
    }
};

struct TZmm {
    using T = __m512i;
    static constexpr std::size_t kBlocks = 4;
    RURIRIVUDA_TARGET_VAES512 static T Load(const uint8* p) { return _mm512_loadu_si512(p); }
    RURIRIVUDA_TARGET_VAES512 static void Store(uint8* p, T v) { _mm512_storeu_si512(p, v); }
    // Masked: the 64-bit elements of blocks beyond count are neither read nor written.
    RURIRIVUDA_TARGET_VAES512 static __mmask8 Mask(std::size_t count) {
        return static_cast<__mmask8>((1u << (2 * count)) - 1);
    }
    RURIRIVUDA_TARGET_VAES512 static T LoadPart(const uint8* p, std::size_t count) {
        return _mm512_maskz_loadu_epi64(Mask(count), p);
    }
    RURIRIVUDA_TARGET_VAES512 static void StorePart(uint8* p, std::size_t count, T v) {
        _mm512_mask_storeu_epi64(p, Mask(count), v);
    }
    // The zero-masked forms: GCC 12's plain forms warn of an undefined register inside the intrinsic.
    RURIRIVUDA_TARGET_VAES512 static T BroadcastBlock(__m128i block) {
        return _mm512_maskz_broadcast_i32x4(0xFFFF, block);
    }
    RURIRIVUDA_TARGET_VAES512 static T Broadcast(const uint8* key) {
        return BroadcastBlock(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
    }
    RURIRIVUDA_TARGET_VAES512 static T Zero() { return _mm512_setzero_si512(); }
    RURIRIVUDA_TARGET_VAES512 static T Xor(T a, T b) { return _mm512_xor_si512(a, b); }
    RURIRIVUDA_TARGET_VAES512 static T Enc(T b, T k) { return _mm512_aesenc_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES512 static T EncLast(T b, T k) { return _mm512_aesenclast_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES512 static T Dec(T b, T k) { return _mm512_aesdec_epi128(b, k); }
    RURIRIVUDA_TARGET_VAES512 static T DecLast(T b, T k) { return _mm512_aesdeclast_epi128(b, k); }
    // chain, then c's first three blocks: the 64-bit elements of (c : chain, chain, chain, chain) from
    // the seventh on.
    RURIRIVUDA_TARGET_VAES512 static T FirstPrevious(__m128i chain, T c) {
        return _mm512_maskz_alignr_epi64(0xFF, c, BroadcastBlock(chain), 6);
    }
};

namespace ymm {
using V = TYmm;
#define RURIRIVUDA_BODY_TARGET RURIRIVUDA_TARGET_VAES
#include "engine/LbCipherRijndaelVaesBody.inc"
#undef RURIRIVUDA_BODY_TARGET
} // namespace ymm

namespace zmm {
using V = TZmm;
#define RURIRIVUDA_BODY_TARGET RURIRIVUDA_TARGET_VAES512
#include "engine/LbCipherRijndaelVaesBody.inc"
#undef RURIRIVUDA_BODY_TARGET
} // namespace zmm

} // namespace

RURIRIVUDA_TARGET_VAES void Vaes256EncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                              uint8* out, std::size_t count) {
    ymm::Ecb<true>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_VAES void Vaes256DecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                              uint8* out, std::size_t count) {
    ymm::Ecb<false>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_VAES void Vaes256DecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                              const uint8* in, uint8* out, std::size_t count) {
    ymm::CbcDecrypt(keys, rounds, chain16, in, out, count);
}

RURIRIVUDA_TARGET_VAES512 void Vaes512EncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                                 uint8* out, std::size_t count) {
    zmm::Ecb<true>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_VAES512 void Vaes512DecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in,
                                                 uint8* out, std::size_t count) {
    zmm::Ecb<false>(keys, rounds, in, out, count);
}

RURIRIVUDA_TARGET_VAES512 void Vaes512DecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16,
                                                 const uint8* in, uint8* out, std::size_t count) {
    zmm::CbcDecrypt(keys, rounds, chain16, in, out, count);
}

} // namespace ruririvuda::rijndael_detail

#endif
