// SHA-1 as published in FIPS 180-1: the record-level operations and the portable compression function.
// The SHA-NI compression (LbCipherSHA1Shani.cpp) is chosen at run time; both leave the record exactly
// as the portable code does.
#include <bit>

#include "engine/LbCipher.h"
#include "engine/LbCipherSHA1Shani.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"
#include "engine/LbUtils.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// FIPS 180-1 section 7: the message schedule W[0..79], then four groups of twenty steps with f = Ch,
// Parity, Maj, Parity. The schedule is wiped before returning: it is the message in another form.
void CompressPortable(uint32 (&state)[5], const uint8* block, std::size_t count) {
    uint32 W[80];
    uint32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; count > 0; --count, block += 64) {
        for (int t = 0; t < 16; ++t) W[t] = LoadBE32(block + 4 * t);
        for (int t = 16; t < 80; ++t) W[t] = std::rotl(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);

        const uint32 h0 = a, h1 = b, h2 = c, h3 = d, h4 = e;
        const auto step = [&](uint32 f, uint32 k, uint32 w) {
            const uint32 temp = std::rotl(a, 5) + f + e + w + k;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = temp;
        };
        for (int t = 0; t < 20; ++t) step(d ^ (b & (c ^ d)), 0x5A827999, W[t]);
        for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1, W[t]);
        for (int t = 40; t < 60; ++t) step((b & c) | (d & (b | c)), 0x8F1BBCDC, W[t]);
        for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6, W[t]);
        a += h0;
        b += h1;
        c += h2;
        d += h3;
        e += h4;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    SecureZero(W, sizeof W);
}

void Compress(uint32 (&state)[5], const uint8* blocks, std::size_t count) {
    switch (SHA1Path()) {
#if RURIRIVUDA_X86
    case TSHA1Path::Shani:
        return sha1_detail::ShaniCompress(state, blocks, count);
#endif
    default:
        return CompressPortable(state, blocks, count);
    }
}

} // namespace

TSHA1Path SHA1Path() {
    constinit static TPathChoice<TSHA1Path> choice;
    return choice([] { return CpuHas(TCpuFeature::ShaNi) ? TSHA1Path::Shani : TSHA1Path::Portable; });
}

void SHA1Init(TSHA1State& context) {
    std::memset(&context, 0, sizeof context);
    context.State[0] = 0x67452301;
    context.State[1] = 0xEFCDAB89;
    context.State[2] = 0x98BADCFE;
    context.State[3] = 0x10325476;
    context.State[4] = 0xC3D2E1F0;
}

void SHA1Update(TSHA1State& context, const void* bytes, std::size_t count) {
    if (count == 0) return; // nothing to absorb; bytes may then be null
    const auto* p = static_cast<const uint8*>(bytes);

    const uint32 bitsLow = static_cast<uint32>(count << 3);
    context.BitCountLow += bitsLow;
    if (context.BitCountLow < bitsLow) ++context.BitCountHigh;
    context.BitCountHigh += static_cast<uint32>(count >> 29);

    if (context.BufferedBytes > 0) {
        const std::size_t room = 64 - context.BufferedBytes;
        if (count < room) {
            std::memcpy(context.Buffer + context.BufferedBytes, p, count);
            context.BufferedBytes += static_cast<uint32>(count);
            return;
        }
        std::memcpy(context.Buffer + context.BufferedBytes, p, room);
        Compress(context.State, context.Buffer, 1);
        context.BufferedBytes = 0;
        std::memset(context.Buffer, 0, sizeof context.Buffer);
        p += room;
        count -= room;
    }
    // Whole blocks are compressed where they lie; Buffer is all zero here and stays so.
    if (count >= 64) {
        Compress(context.State, p, count / 64);
        p += count & ~std::size_t(63);
        count &= 63;
    }
    if (count > 0) {
        std::memcpy(context.Buffer, p, count);
        context.BufferedBytes = static_cast<uint32>(count);
    }
}

void SHA1Final(TSHA1State& context, TSHA1Digest& digest) {
    // The bytes after the 0x80 are already zero (the record's invariant).
    context.Buffer[context.BufferedBytes] = 0x80;
    if (context.BufferedBytes >= 56) {
        Compress(context.State, context.Buffer, 1);
        std::memset(context.Buffer, 0, sizeof context.Buffer);
    }
    StoreBE32(context.Buffer + 56, context.BitCountHigh);
    StoreBE32(context.Buffer + 60, context.BitCountLow);
    Compress(context.State, context.Buffer, 1);
    for (int i = 0; i < 5; ++i) StoreBE32(digest + 4 * i, context.State[i]);
    SecureZero(&context, sizeof context);
}

void SHA1OfBuffer(TSHA1Digest& digest, const void* bytes, std::size_t count) {
    TSHA1State context;
    SHA1Init(context);
    SHA1Update(context, bytes, count);
    SHA1Final(context, digest);
}

void SHA1OfString(TSHA1Digest& digest, const Text& text) {
    SHA1OfBuffer(digest, text.data(), text.size());
}

void SHA1OfStream(TSHA1Digest& digest, TStream& stream) {
    uint8 buffer[1024];
    TSHA1State context;
    SHA1Init(context);
    for (;;) {
        const int64 n = ReadAtMost(stream, buffer, sizeof buffer);
        if (n <= 0) break;
        SHA1Update(context, buffer, static_cast<std::size_t>(n));
    }
    SHA1Final(context, digest);
}

void SHA1OfFile(TSHA1Digest& digest, const Text& fileName) {
    TBufferedFileReader file(fileName, fmOpenRead);
    SHA1OfStream(digest, file);
}

const char* SHA1Provider() {
    switch (SHA1Path()) {
    case TSHA1Path::Shani:
        return "shani";
    case TSHA1Path::Portable:
        break;
    }
    return "portable";
}

} // namespace ruririvuda
