// Keys from pass phrases: the pass-phrase digest with its two stirring functions and the digest cipher
// that whitens the pool; and random keys. Every step, constant, word order and loop bound here fixes
// the keys under which stored data was encrypted, so none of them may change.
#include <cstring>

#include "engine/LbCipher.h"
#include "platform/Secret.h"
#include "engine/LbUtils.h"
#include "platform/Entropy.h"

namespace ruririvuda {

namespace {

constexpr uint32 kScheduleConstants[4] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};
constexpr uint8 kFinishingPad[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};

// The first 256 bytes of pi's fractional part are the first 64 Blowfish words, most significant
// byte first.
void CopyPiBytes(uint8* pool) {
    for (int i = 0; i < 64; ++i) {
        const uint32 w = i < 18 ? BlowfishInitialP[i] : BlowfishInitialS[0][i - 18];
        pool[4 * i] = static_cast<uint8>(w >> 24);
        pool[4 * i + 1] = static_cast<uint8>(w >> 16);
        pool[4 * i + 2] = static_cast<uint8>(w >> 8);
        pool[4 * i + 3] = static_cast<uint8>(w);
    }
}

} // namespace

// One line per stirring step, in the order the stored keys fix.
// clang-format off
void Stir128(uint32& a, uint32& b, uint32& c, uint32& d) {
    a += d; d += a; a ^= a >> 7;
    b += a; a += b; b ^= b << 13;
    c += b; b += c; c ^= c >> 17;
    d += c; c += d; d ^= d << 9;
    a += d; d += a; a ^= a >> 3;
    b += a; a += b; b ^= b << 7;
    c += b; b += c; c ^= d >> 15;  // D shifted, not C
    d += c; c += d; d ^= d << 11;
}

void Stir256(uint32& a, uint32& b, uint32& c, uint32& d, uint32& e, uint32& f, uint32& g, uint32& h) {
    a ^= b << 11; d += a; b += c;
    b ^= c >> 2;  e += b; c += d;
    c ^= d << 8;  f += c; d += e;
    d ^= e >> 16; g += d; e += f;
    e ^= f << 10; h += e; f += g;
    f ^= g >> 4;  a += f; g += h;
    g ^= h << 8;  b += g; h += a;
    h ^= a >> 9;  c += h; a += b;
}
// clang-format on

void PhraseDigestInit(TPhraseDigestContext& context) {
    context.PoolIndex = 0;
    CopyPiBytes(context.Pool);
    context.KeyIndex = 0;
    for (int i = 0; i < 4; ++i) StoreLE32(context.Mix + 4 * i, 0x55555555u);
}

void PhraseDigestUpdate(TPhraseDigestContext& context, const void* bytes, std::size_t count) {
    const auto* in = static_cast<const uint8*>(bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8 x = in[i];
        context.Pool[context.PoolIndex] ^= x;
        context.PoolIndex = (context.PoolIndex + 1) & 0xFF;
        // Only K0 and K1 take input.
        context.Mix[context.KeyIndex] ^= x;
        if (++context.KeyIndex == 8) {
            // Loaded in reverse, stored straight.
            uint32 a = LoadLE32(context.Mix + 12), b = LoadLE32(context.Mix + 8);
            uint32 c = LoadLE32(context.Mix + 4), d = LoadLE32(context.Mix);
            for (int round = 0; round < 4; ++round) Stir128(a, b, c, d);
            StoreLE32(context.Mix, a);
            StoreLE32(context.Mix + 4, b);
            StoreLE32(context.Mix + 8, c);
            StoreLE32(context.Mix + 12, d);
            context.KeyIndex = 0;
            // A plain assignment of zero here is a dead store the optimiser drops.
            SecureZero(&a, sizeof a);
            SecureZero(&b, sizeof b);
            SecureZero(&c, sizeof c);
            SecureZero(&d, sizeof d);
        }
    }
}

void PhraseDigestFinal(TPhraseDigestContext& context, void* out, int32 n) {
    // 1 to 8 pad bytes; the last completes a group of eight and stirs the mixing state.
    PhraseDigestUpdate(context, kFinishingPad, 8 - context.KeyIndex);
    TDigestCipherSchedule schedule;
    TWipeOnExit<TDigestCipherSchedule> wipeSchedule(schedule);
    DigestCipherInit(context.Mix, 8, schedule);
    for (int block = 0; block < 16; ++block) DigestCipherBlock(schedule, context.Pool + 16 * block);
    if (n > 0) std::memcpy(out, context.Pool, static_cast<std::size_t>(n < 256 ? n : 256));
}

void DigestCipherInit(const uint8* key16, uint32 rounds, TDigestCipherSchedule& schedule) {
    uint32 words[32];
    TWipeOnExit<uint32[32]> wipeWords(words);
    const uint32 k0 = LoadLE32(key16), k1 = LoadLE32(key16 + 4);
    const uint32 k2 = LoadLE32(key16 + 8), k3 = LoadLE32(key16 + 12);
    for (int i = 0; i < 4; ++i) {
        // Every constant starts again from the key words.
        const uint32 s = kScheduleConstants[i];
        uint32 w[8] = {k0, s, k1, s, k2, s, k3, s};
        for (int round = 0; round < 8; ++round) Stir256(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
        std::memcpy(words + 8 * i, w, sizeof w);
        SecureZero(w, sizeof w);
    }
    for (int i = 0; i < 16; ++i) {
        schedule.RoundKeys[i][0] = words[2 * i];
        schedule.RoundKeys[i][1] = words[2 * i + 1];
    }
    schedule.Rounds = rounds < 16 ? rounds : 16;
}

void DigestCipherBlock(const TDigestCipherSchedule& schedule, uint8* block16) {
    uint32 l0 = LoadLE32(block16), l1 = LoadLE32(block16 + 4);
    uint32 r0 = LoadLE32(block16 + 8), r1 = LoadLE32(block16 + 12);
    for (uint32 i = 0; i < schedule.Rounds; ++i) {
        uint32 a = l0, b = schedule.RoundKeys[i][0], c = l1, d = schedule.RoundKeys[i][1];
        Stir128(a, b, c, d);
        // (a, b, c, d) := Stir128(c, d, a, b): the halves swap places going in, the result comes back
        // in order.
        uint32 sa = c, sb = d, sc = a, sd = b;
        Stir128(sa, sb, sc, sd);
        const uint32 t0 = sa ^ sb ^ r0, t1 = sc ^ sd ^ r1;
        r0 = l0;
        r1 = l1;
        l0 = t0;
        l1 = t1;
    }
    StoreLE32(block16, r0);
    StoreLE32(block16 + 4, r1);
    StoreLE32(block16 + 8, l0);
    StoreLE32(block16 + 12, l1);
}

void KeyFromPassphrase(void* out, int32 n, const void* phrase, std::size_t count) {
    // Declared first, so it runs last: the stirring leaves key words in registers the compiler spills.
    const TWipeStackOnExit wipeStack;
    TPhraseDigestContext context;
    TWipeOnExit<TPhraseDigestContext> wipe(context);
    PhraseDigestInit(context);
    PhraseDigestUpdate(context, phrase, count);
    PhraseDigestFinal(context, out, n);
}

void KeyFromPassphrase(void* out, int32 n, const Text& phrase) {
    KeyFromPassphrase(out, n, phrase.data(), phrase.size());
}

void RandomKey(void* out, int32 n) {
    if (n > 0) OsRandomBytes(out, static_cast<std::size_t>(n));
}

} // namespace ruririvuda
