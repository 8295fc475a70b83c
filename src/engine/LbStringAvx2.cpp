// Base64 with AVX2, 32 characters or 24 bytes per step, for the stream codec here and the table codecs
// a layer above (whose decoder also takes '-' as 0). The characters are mapped to their 6-bit values by
// range comparisons, joined into 24-bit groups by multiply-adds and put in order by shuffles; the
// encoder spreads each group's bytes over four, cuts the fields out by masked multiplies and adds a
// per-range offset from a 16-entry shuffle table.
#include "engine/LbStringAvx2.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

namespace ruririvuda::base64_detail {

namespace {

RURIRIVUDA_TARGET_AVX2 inline __m256i InRange(__m256i c, char low, char high) {
    return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

template <bool Dash>
RURIRIVUDA_TARGET_AVX2 std::size_t Decode(const uint8* source, std::size_t length, uint8* dest) {
    const uint8* s = source;
    uint8* d = dest;
    // Bytes 2,1,0 of each 32-bit group value, per lane; the last four slots are cleared.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6,
                                           5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // The two lanes' twelve bytes side by side in the low 24 bytes.
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);  // first character x 64 + second
    const __m256i groupWeights = _mm256_set1_epi32(0x00011000); // first pair x 4096 + second
    while (length - static_cast<std::size_t>(s - source) >= 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i upper = InRange(c, 'A', 'Z');
        const __m256i lower = InRange(c, 'a', 'z');
        const __m256i digit = InRange(c, '0', '9');
        const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
        const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
        const __m256i dash = Dash ? _mm256_cmpeq_epi8(c, _mm256_set1_epi8('-')) : _mm256_setzero_si256();
        const __m256i valid =
            _mm256_or_si256(_mm256_or_si256(upper, lower),
                            _mm256_or_si256(_mm256_or_si256(digit, plus), _mm256_or_si256(slash, dash)));
        if (_mm256_movemask_epi8(valid) != -1) break;
        __m256i offset = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
        offset = _mm256_or_si256(offset, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
        offset = _mm256_or_si256(offset, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
        offset = _mm256_or_si256(offset, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
        offset = _mm256_or_si256(offset, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
        if constexpr (Dash) offset = _mm256_or_si256(offset, _mm256_and_si256(dash, _mm256_set1_epi8(-'-')));
        const __m256i values = _mm256_add_epi8(c, offset);
        const __m256i pairs = _mm256_maddubs_epi16(values, pairWeights);
        const __m256i groups = _mm256_madd_epi16(pairs, groupWeights);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), pack);
        // Exactly 24 bytes: the destination may end right after them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm256_extracti128_si256(bytes, 1));
        s += 32;
        d += 24;
    }
    return static_cast<std::size_t>(s - source);
}

} // namespace

RURIRIVUDA_TARGET_AVX2 std::size_t Avx2Decode(const uint8* source, std::size_t length, uint8* dest) {
    return Decode<false>(source, length, dest);
}

RURIRIVUDA_TARGET_AVX2 std::size_t Avx2DecodeDash(const uint8* source, std::size_t length, uint8* dest) {
    return Decode<true>(source, length, dest);
}

RURIRIVUDA_TARGET_AVX2 std::size_t Avx2Encode(const uint8* source, std::size_t n, char* dest) {
    const uint8* s = source;
    char* d = dest;
    // Per group of three bytes b0 b1 b2: b1 b0 b2 b1, so each 16-bit half holds two 6-bit fields.
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4,
                                            3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    // Offsets from a 6-bit value to its character, by range: 0 for 26-51, 1-10 for 52-61, 11 for 62,
    // 12 for 63, 13 for 0-25.
    const __m256i shift = _mm256_setr_epi8(
        'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    while (n - static_cast<std::size_t>(s - source) >= 28) {
        // Twelve bytes into each lane (each load reads sixteen).
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        const __m256i in =
            _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
        // Fields 0 and 2 of each group down to their bytes' low bits, fields 1 and 3 up.
        const __m256i f02 = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                               _mm256_set1_epi32(0x04000040));
        const __m256i f13 = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                               _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(f02, f13);
        __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        range = _mm256_or_si256(
            range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), values), _mm256_set1_epi8(13)));
        const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(shift, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), chars);
        s += 24;
        d += 32;
    }
    return static_cast<std::size_t>(s - source);
}

} // namespace ruririvuda::base64_detail
#endif
