// The SHA-1 compression function on the x86 SHA extensions. SHA1RNDS4 runs four steps of FIPS 180-1 on
// A..D held in one register (A in the top lane) with W[t] + E of the first step in the top lane of its
// second operand; SHA1NEXTE forms the next group's W + E from the A that entered the previous group
// (four steps later that A, rotated by 30, has become E); SHA1MSG1, XOR and SHA1MSG2 produce four
// new schedule words W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]).
#include "engine/LbCipherSHA1Shani.h"

#include "engine/LbCipher.h"
#include "platform/Cpu.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::sha1_detail {

namespace {

// Four steps with function f (0 Ch, 1 Parity, 2 Maj, 3 Parity, each with its constant). previous is
// the A..D that entered the group before; it is replaced by the A..D entering this one.
template <int F>
RURIRIVUDA_TARGET_SHANI inline void FourSteps(__m128i& abcd, __m128i& previous, __m128i w) {
    const __m128i we = _mm_sha1nexte_epu32(previous, w);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, we, F);
}

// W[t..t+3] from the sixteen words before them, held as four groups of four (oldest first).
RURIRIVUDA_TARGET_SHANI inline __m128i NextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

} // namespace

RURIRIVUDA_TARGET_SHANI void ShaniCompress(uint32 (&state)[5], const uint8* blocks, std::size_t count) {
    // Message words are big-endian, W[t] in the top lane: reverse all sixteen bytes.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
    // H0..H3 with H0 in the top lane; H4 in the top lane of its own register.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abcdIn = abcd, eIn = e;
        const auto* p = reinterpret_cast<const __m128i*>(blocks);
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(p + 0), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), byteSwap);

        // Steps 0-3: E is the chaining value itself.
        __m128i previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, w0), 0);
        FourSteps<0>(abcd, previous, w1);
        FourSteps<0>(abcd, previous, w2);
        FourSteps<0>(abcd, previous, w3);
        w0 = NextWords(w0, w1, w2, w3);
        FourSteps<0>(abcd, previous, w0); // steps 16-19
        w1 = NextWords(w1, w2, w3, w0);
        FourSteps<1>(abcd, previous, w1);
        w2 = NextWords(w2, w3, w0, w1);
        FourSteps<1>(abcd, previous, w2);
        w3 = NextWords(w3, w0, w1, w2);
        FourSteps<1>(abcd, previous, w3);
        w0 = NextWords(w0, w1, w2, w3);
        FourSteps<1>(abcd, previous, w0);
        w1 = NextWords(w1, w2, w3, w0);
        FourSteps<1>(abcd, previous, w1); // steps 36-39
        w2 = NextWords(w2, w3, w0, w1);
        FourSteps<2>(abcd, previous, w2);
        w3 = NextWords(w3, w0, w1, w2);
        FourSteps<2>(abcd, previous, w3);
        w0 = NextWords(w0, w1, w2, w3);
        FourSteps<2>(abcd, previous, w0);
        w1 = NextWords(w1, w2, w3, w0);
        FourSteps<2>(abcd, previous, w1);
        w2 = NextWords(w2, w3, w0, w1);
        FourSteps<2>(abcd, previous, w2); // steps 56-59
        w3 = NextWords(w3, w0, w1, w2);
        FourSteps<3>(abcd, previous, w3);
        w0 = NextWords(w0, w1, w2, w3);
        FourSteps<3>(abcd, previous, w0);
        w1 = NextWords(w1, w2, w3, w0);
        FourSteps<3>(abcd, previous, w1);
        w2 = NextWords(w2, w3, w0, w1);
        FourSteps<3>(abcd, previous, w2);
        w3 = NextWords(w3, w0, w1, w2);
        FourSteps<3>(abcd, previous, w3); // steps 76-79

        // E after step 79 is the A that entered the last group, rotated by 30: add it to H4.
        e = _mm_sha1nexte_epu32(previous, eIn);
        abcd = _mm_add_epi32(abcd, abcdIn);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32>(_mm_extract_epi32(e, 3));
}

} // namespace ruririvuda::sha1_detail

#endif
