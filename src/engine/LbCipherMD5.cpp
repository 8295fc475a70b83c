// MD5 as published in RFC 1321.
#include <bit>

#include "engine/LbCipher.h"
#include "platform/Secret.h"
#include "engine/LbUtils.h"

namespace ruririvuda {

namespace {

// The four round functions, each in a form whose longest chain starts at b, the value the previous
// step has just produced: the parts without b can be computed while that step is still running.
// F(b,c,d) = (b AND c) OR (NOT b AND d), as d XOR (b AND (c XOR d)).
// G(b,c,d) = (b AND d) OR (c AND NOT d); the two terms never share a bit, so OR is ADD and the c term
// joins the sum early.
// H(b,c,d) = b XOR c XOR d.
// I(b,c,d) = c XOR (b OR NOT d).
template <int S>
inline void StepF(uint32& a, uint32 b, uint32 c, uint32 d, uint32 xt) {
    a += xt;
    a += d ^ (b & (c ^ d));
    a = std::rotl(a, S) + b;
}

template <int S>
inline void StepG(uint32& a, uint32 b, uint32 c, uint32 d, uint32 xt) {
    a += xt;
    a += c & ~d;
    a += b & d;
    a = std::rotl(a, S) + b;
}

template <int S>
inline void StepH(uint32& a, uint32 b, uint32 c, uint32 d, uint32 xt) {
    a += xt;
    a += b ^ (c ^ d);
    a = std::rotl(a, S) + b;
}

template <int S>
inline void StepI(uint32& a, uint32 b, uint32 c, uint32 d, uint32 xt) {
    a += xt;
    a += c ^ (b | ~d);
    a = std::rotl(a, S) + b;
}

// The RFC 1321 compression function over count whole blocks, read where they lie: MD5Update hands it the
// caller's bytes directly whenever a block boundary allows. GCC keeps A..D in registers through the 64
// steps and folds a + X[k] + T[i] into one lea per step (checked in the generated loop); about 600 MB/s
// here.
void Compress(uint32 (&state)[4], const uint8* block, std::size_t count) {
    uint32 a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count > 0; --count, block += 64) {
        const auto X = [block](int k) { return LoadLE32(block + 4 * k); };
        const uint32 aa = a, bb = b, cc = c, dd = d;

        // Round 1.
        StepF<7>(a, b, c, d, X(0) + 0xd76aa478);
        StepF<12>(d, a, b, c, X(1) + 0xe8c7b756);
        StepF<17>(c, d, a, b, X(2) + 0x242070db);
        StepF<22>(b, c, d, a, X(3) + 0xc1bdceee);
        StepF<7>(a, b, c, d, X(4) + 0xf57c0faf);
        StepF<12>(d, a, b, c, X(5) + 0x4787c62a);
        StepF<17>(c, d, a, b, X(6) + 0xa8304613);
        StepF<22>(b, c, d, a, X(7) + 0xfd469501);
        StepF<7>(a, b, c, d, X(8) + 0x698098d8);
        StepF<12>(d, a, b, c, X(9) + 0x8b44f7af);
        StepF<17>(c, d, a, b, X(10) + 0xffff5bb1);
        StepF<22>(b, c, d, a, X(11) + 0x895cd7be);
        StepF<7>(a, b, c, d, X(12) + 0x6b901122);
        StepF<12>(d, a, b, c, X(13) + 0xfd987193);
        StepF<17>(c, d, a, b, X(14) + 0xa679438e);
        StepF<22>(b, c, d, a, X(15) + 0x49b40821);

        // Round 2.
        StepG<5>(a, b, c, d, X(1) + 0xf61e2562);
        StepG<9>(d, a, b, c, X(6) + 0xc040b340);
        StepG<14>(c, d, a, b, X(11) + 0x265e5a51);
        StepG<20>(b, c, d, a, X(0) + 0xe9b6c7aa);
        StepG<5>(a, b, c, d, X(5) + 0xd62f105d);
        StepG<9>(d, a, b, c, X(10) + 0x02441453);
        StepG<14>(c, d, a, b, X(15) + 0xd8a1e681);
        StepG<20>(b, c, d, a, X(4) + 0xe7d3fbc8);
        StepG<5>(a, b, c, d, X(9) + 0x21e1cde6);
        StepG<9>(d, a, b, c, X(14) + 0xc33707d6);
        StepG<14>(c, d, a, b, X(3) + 0xf4d50d87);
        StepG<20>(b, c, d, a, X(8) + 0x455a14ed);
        StepG<5>(a, b, c, d, X(13) + 0xa9e3e905);
        StepG<9>(d, a, b, c, X(2) + 0xfcefa3f8);
        StepG<14>(c, d, a, b, X(7) + 0x676f02d9);
        StepG<20>(b, c, d, a, X(12) + 0x8d2a4c8a);

        // Round 3.
        StepH<4>(a, b, c, d, X(5) + 0xfffa3942);
        StepH<11>(d, a, b, c, X(8) + 0x8771f681);
        StepH<16>(c, d, a, b, X(11) + 0x6d9d6122);
        StepH<23>(b, c, d, a, X(14) + 0xfde5380c);
        StepH<4>(a, b, c, d, X(1) + 0xa4beea44);
        StepH<11>(d, a, b, c, X(4) + 0x4bdecfa9);
        StepH<16>(c, d, a, b, X(7) + 0xf6bb4b60);
        StepH<23>(b, c, d, a, X(10) + 0xbebfbc70);
        StepH<4>(a, b, c, d, X(13) + 0x289b7ec6);
        StepH<11>(d, a, b, c, X(0) + 0xeaa127fa);
        StepH<16>(c, d, a, b, X(3) + 0xd4ef3085);
        StepH<23>(b, c, d, a, X(6) + 0x04881d05);
        StepH<4>(a, b, c, d, X(9) + 0xd9d4d039);
        StepH<11>(d, a, b, c, X(12) + 0xe6db99e5);
        StepH<16>(c, d, a, b, X(15) + 0x1fa27cf8);
        StepH<23>(b, c, d, a, X(2) + 0xc4ac5665);

        // Round 4.
        StepI<6>(a, b, c, d, X(0) + 0xf4292244);
        StepI<10>(d, a, b, c, X(7) + 0x432aff97);
        StepI<15>(c, d, a, b, X(14) + 0xab9423a7);
        StepI<21>(b, c, d, a, X(5) + 0xfc93a039);
        StepI<6>(a, b, c, d, X(12) + 0x655b59c3);
        StepI<10>(d, a, b, c, X(3) + 0x8f0ccc92);
        StepI<15>(c, d, a, b, X(10) + 0xffeff47d);
        StepI<21>(b, c, d, a, X(1) + 0x85845dd1);
        StepI<6>(a, b, c, d, X(8) + 0x6fa87e4f);
        StepI<10>(d, a, b, c, X(15) + 0xfe2ce6e0);
        StepI<15>(c, d, a, b, X(6) + 0xa3014314);
        StepI<21>(b, c, d, a, X(13) + 0x4e0811a1);
        StepI<6>(a, b, c, d, X(4) + 0xf7537e82);
        StepI<10>(d, a, b, c, X(11) + 0xbd3af235);
        StepI<15>(c, d, a, b, X(2) + 0x2ad7d2bb);
        StepI<21>(b, c, d, a, X(9) + 0xeb86d391);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

void MD5Init(TMD5State& context) {
    context.BitCountLow = 0;
    context.BitCountHigh = 0;
    context.State[0] = 0x67452301;
    context.State[1] = 0xEFCDAB89;
    context.State[2] = 0x98BADCFE;
    context.State[3] = 0x10325476;
}

void MD5Update(TMD5State& context, const void* bytes, std::size_t count) {
    if (count == 0) return; // nothing to absorb; bytes may then be null
    const auto* p = static_cast<const uint8*>(bytes);
    std::size_t buffered = (context.BitCountLow >> 3) & 63;

    const uint32 bitsLow = static_cast<uint32>(count << 3);
    context.BitCountLow += bitsLow;
    if (context.BitCountLow < bitsLow) ++context.BitCountHigh;
    context.BitCountHigh += static_cast<uint32>(count >> 29);

    // Top up a partly filled block first; whole blocks after it are compressed where they lie.
    if (buffered > 0) {
        const std::size_t take = std::min(count, 64 - buffered);
        std::memcpy(context.Buffer + buffered, p, take);
        buffered += take;
        p += take;
        count -= take;
        if (buffered < 64) return;
        Compress(context.State, context.Buffer, 1);
    }
    if (count >= 64) {
        Compress(context.State, p, count / 64);
        p += count & ~std::size_t(63);
        count &= 63;
    }
    if (count > 0) std::memcpy(context.Buffer, p, count);
}

void MD5Final(TMD5State& context, TMD5Digest& digest) {
    static constexpr uint8 kPadding[64] = {0x80};
    const uint32 bitsLow = context.BitCountLow, bitsHigh = context.BitCountHigh;
    const std::size_t buffered = (bitsLow >> 3) & 63;
    MD5Update(context, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
    StoreLE32(context.Buffer + 56, bitsLow);
    StoreLE32(context.Buffer + 60, bitsHigh);
    Compress(context.State, context.Buffer, 1);
    for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, context.State[i]);
}

void MD5OfBuffer(TMD5Digest& digest, const void* bytes, std::size_t count) {
    TMD5State context{};
    // The message may be a pass phrase (key storage derives its key this way).
    TWipeOnExit wipe(context);
    MD5Init(context);
    MD5Update(context, bytes, count);
    MD5Final(context, digest);
}

void MD5OfString(TMD5Digest& digest, const Text& text) {
    MD5OfBuffer(digest, text.data(), text.size());
}

} // namespace ruririvuda
