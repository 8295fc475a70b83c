/*
 * Checks the path from a pass phrase to key bytes, and beside it random keys and the key store's
 * block cipher. The digest tests follow its order of calls, Init, any split of Update, then Final,
 * and look into the context between the steps, since a wrong index or a late stir would otherwise
 * show only as a different key. Later tests go through KeyFromPassphrase and compare with the same
 * digest or with fixed values. The helpers at the top supply repeatable phrases and derived keys,
 * and no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbCipher.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

std::string Key(const std::string& phrase, int32 n) {
    // Only the buffer size is limited to 0 to 256; the call below still gets the caller's n, so it
    // relies on KeyFromPassphrase keeping to the same limits. Key(p, 300), for example, would give
    // a 256-byte string.
    std::string out(static_cast<std::size_t>(n > 256 ? 256 : n < 0 ? 0 : n), '\0');
    KeyFromPassphrase(out.data(), n, phrase.data(), phrase.size());
    return out;
}

std::string Phrase(std::size_t length) {
    std::string p(length, '\0');
    // The letters step by 7 modulo 26 (a, h, o, v, c, ...), so neighbouring bytes differ and a
    // misplaced byte shows. A shorter phrase is a prefix of a longer one.
    for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char>('a' + i * 7 % 26);
    return p;
}

TEST(Stir, PublishedExamples) {
    uint32 a = 1, b = 2, c = 3, d = 4;
    // The words are replaced in place and compared as numbers, so the result does not depend on
    // the machine's byte order.
    Stir128(a, b, c, d);
    EXPECT_EQ(std::vector<uint32>({a, b, c, d}),
              std::vector<uint32>({0x03F37DC9, 0xF96D90F7, 0xFCF0EB44, 0xC9E4E3BB}));
    uint32 w[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Stir256(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    EXPECT_EQ(std::vector<uint32>(w, w + 8),
              std::vector<uint32>({0x04795161, 0x04691D3B, 0x40647E64, 0x0000100F, 0x40442D18, 0x00102425,
                                   0x04691D36, 0x4054695C}));
}

TEST(PhraseDigest, PoolStartsAsTheDigitsOfPi) {
    TPhraseDigestContext context;
    PhraseDigestInit(context);
    EXPECT_EQ(HexEncode(std::string(reinterpret_cast<char*>(context.Pool), 16)),
              "243F6A8885A308D313198A2E03707344");
    // Blowfish's tables hold 18 P words before the S boxes, so word 63 is entry 63 - 18 = 45 of
    // the first box.
    EXPECT_EQ(context.Pool[255],
              static_cast<uint8>(BlowfishInitialS[0][45])); // byte 255 = word 63's low byte
    EXPECT_EQ(context.PoolIndex, 0u);
    EXPECT_EQ(context.KeyIndex, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(context.Mix), 16), std::string(16, '\x55'));
}

// The mixing state takes input into its first eight bytes and is stirred exactly when eight have
// arrived; the finishing pad brings the count to the next multiple of eight (1 to 8 bytes).
TEST(PhraseDigest, StirEveryEighthByteAndPadToTheNextGroup) {
    struct TCase {
        std::size_t length, keyIndex, poolIndexAfterFinal;
    };
    // For 300 bytes, 300 % 8 leaves 4 in the group and the pool index is 300 - 256 = 44; a pad of
    // 4 moves it to 48. A full group still gets a whole pad: 8 goes to 16.
    for (const TCase c :
         {TCase{0, 0, 8}, TCase{7, 7, 8}, TCase{8, 0, 16}, TCase{9, 1, 16}, TCase{300, 4, 48}}) {
        SCOPED_TRACE(c.length);
        const std::string phrase = Phrase(c.length);
        TPhraseDigestContext context;
        PhraseDigestInit(context);
        PhraseDigestUpdate(context, phrase.data(), phrase.size());
        // Both indexes are checked before the final step, because its padding moves them.
        EXPECT_EQ(context.KeyIndex, c.keyIndex);
        EXPECT_EQ(context.PoolIndex, c.length % 256);
        if (c.length == 7) {
            // Not stirred yet: bytes 0..6 hold 0x55 ^ input, the rest is untouched.
            for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(context.Mix[i], 0x55 ^ uint8(phrase[i]));
            for (std::size_t i = 7; i < 16; ++i) EXPECT_EQ(context.Mix[i], 0x55);
        }
        uint8 out[32];
        PhraseDigestFinal(context, out, 32);
        EXPECT_EQ(context.KeyIndex, 0u);
        EXPECT_EQ(context.PoolIndex, c.poolIndexAfterFinal % 256);
    }
}

// Bytes 257 onward XOR into pool bytes 0 onward.
TEST(PhraseDigest, LongPhrasesWrapAroundThePool) {
    const std::string phrase = Phrase(256 + 20);
    TPhraseDigestContext start, context;
    PhraseDigestInit(start);
    PhraseDigestInit(context);
    PhraseDigestUpdate(context, phrase.data(), phrase.size());
    for (std::size_t i = 0; i < 256; ++i) {
        uint8 expected = static_cast<uint8>(start.Pool[i] ^ uint8(phrase[i]));
        // Pool byte 0 takes 'a' and, after the wrap, 'y': 0x24 ^ 0x61 ^ 0x79 = 0x3C. Final is not
        // called, so the pool holds nothing but these XORs.
        if (i < 20) expected = static_cast<uint8>(expected ^ uint8(phrase[256 + i]));
        ASSERT_EQ(context.Pool[i], expected) << i;
    }
}

TEST(PhraseDigest, IncrementalEqualsOneShotAtEverySplit) {
    const std::string phrase = Phrase(70);
    const std::string whole = Key(phrase, 64);
    // The splits at 0 and 70 make one of the two updates empty, which must leave the context as it
    // was. The others cut the eight-byte groups at every offset.
    for (std::size_t split = 0; split <= phrase.size(); ++split) {
        TPhraseDigestContext context;
        PhraseDigestInit(context);
        PhraseDigestUpdate(context, phrase.data(), split);
        PhraseDigestUpdate(context, phrase.data() + split, phrase.size() - split);
        uint8 out[64];
        PhraseDigestFinal(context, out, 64);
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 64), whole) << split;
    }
}

// With no rounds the block comes back as R0, R1, L0, L1: the halves exchanged.
TEST(DigestCipher, BlockIsWrittenBackAsRightThenLeft) {
    const uint8 key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    TDigestCipherSchedule schedule;
    // Zero rounds leave just the loading and writing back of the block, so the order of the halves
    // can be seen without any mixing.
    DigestCipherInit(key, 0, schedule);
    uint8 block[16];
    for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8>(i);
    DigestCipherBlock(schedule, block);
    const uint8 expected[16] = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(std::memcmp(block, expected, 16), 0);
    // A round count that is too high is cut to 16 and not refused.
    DigestCipherInit(key, 99, schedule);
    EXPECT_EQ(schedule.Rounds, 16u);
}

TEST(KeyFromPassphrase, ShorterKeysArePrefixesAndAtMost256BytesAreWritten) {
    for (std::size_t length : {0, 7, 8, 9, 94, 300}) {
        SCOPED_TRACE(length);
        const std::string phrase = Phrase(length);
        const std::string full = Key(phrase, 256);
        // The requested length must not enter the digest, or a 16-byte key would stop being the
        // start of the longer ones.
        EXPECT_EQ(Key(phrase, 16), full.substr(0, 16));
        EXPECT_EQ(Key(phrase, 24), full.substr(0, 24));
        EXPECT_EQ(Key(phrase, 32), full.substr(0, 32));
        // n above 256 writes 256 bytes; n of 0 or less nothing.
        std::string big(300, '\xCC');
        KeyFromPassphrase(big.data(), 300, phrase.data(), phrase.size());
        EXPECT_EQ(big.substr(0, 256), full);
        // The 0xCC fill marks untouched bytes: 300 - 256 = 44 of them must survive.
        EXPECT_EQ(big.substr(256), std::string(44, '\xCC'));
        std::string none(8, '\xCC');
        KeyFromPassphrase(none.data(), 0, phrase.data(), phrase.size());
        KeyFromPassphrase(none.data(), -5, phrase.data(), phrase.size());
        EXPECT_EQ(none, std::string(8, '\xCC'));
    }
}

TEST(KeyFromPassphrase, DifferentPhrasesAndTheTextForm) {
    // The explicit length 5 keeps the zero and what follows; built from the literal alone, the
    // string would end at "ab".
    const std::string withZero("ab\0cd", 5);
    std::string fromText(32, '\0');
    KeyFromPassphrase(fromText.data(), 32, withZero);
    EXPECT_EQ(fromText, Key(withZero, 32));
    EXPECT_NE(Key("ab", 32), Key(withZero, 32));
    // XOR with a zero byte changes nothing, so these two phrases are told apart by their byte
    // count alone, through a pad of 8 against one of 7.
    EXPECT_NE(Key("", 32), Key(std::string(1, '\0'), 32));
    // The phrases share their first 256 bytes; the last byte of the longer one lands on pool byte
    // 0 again and must still count.
    EXPECT_NE(Key(Phrase(256), 32), Key(Phrase(257), 32));
}

// Stored data depends on these keys. The default pass phrase of the AES service, and two more that
// exercise a pad of 8 bytes (empty) and of 1 byte.
TEST(KeyFromPassphrase, KnownKeys) {
    // Fixed values catch a change that alters the derivation while the tests above still agree
    // with each other.
    EXPECT_EQ(HexEncode(Key("Ecnfejj Vzypcbb Atlynfw; Qhcvyp: Zofsjsk; "
                            "pzulqentavromxiwygekbolpqarnzetuvxo7mlykqebgwnpoftrc",
                            32)),
              "7D9673B17B609C211ACAF9FE9F0AC39611B4C94C3D647DED6B6CDAF1DB11155E");
    EXPECT_EQ(HexEncode(Key("", 16)), "0BD132AA831C56AC1F92E61084A342D2");
    EXPECT_EQ(HexEncode(Key("1234567", 16)), "24FC3CDB60455598E1015696707CC139");
}

TEST(RandomKey, FillsExactlyNBytes) {
    std::string a(40, '\0'), b(40, '\0');
    RandomKey(a.data(), 32);
    RandomKey(b.data(), 32);
    // Two 32-byte random keys could be equal by chance, but with a probability too small to
    // matter.
    EXPECT_NE(a.substr(0, 32), b.substr(0, 32));
    EXPECT_EQ(a.substr(32), std::string(8, '\0'));
    std::string none(8, '\x11');
    RandomKey(none.data(), 0);
    RandomKey(none.data(), -1);
    EXPECT_EQ(none, std::string(8, '\x11'));
}

TEST(KeyStoreCipher, KnownBlockAndRoundTrips) {
    uint8 key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8>(i);
    auto context = std::make_unique<TKeyStoreContext>();
    KeyStoreCipherInit(key, *context);
    uint8 block[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    KeyStoreCipherBlock(*context, block, true);
    EXPECT_EQ(HexEncode(std::string(reinterpret_cast<char*>(block), 8)), "614A5EB491E5BC74");
    // The same context serves both directions, and the block is changed in place, so this call
    // undoes the one above.
    KeyStoreCipherBlock(*context, block, false);
    EXPECT_EQ(HexEncode(std::string(reinterpret_cast<char*>(block), 8)), "1011121314151617");
    // Every key byte counts.
    for (int i = 0; i < 16; ++i) {
        uint8 other[16];
        std::memcpy(other, key, 16);
        // Each pass starts from a fresh copy of the key, so exactly one bit differs from the
        // original.
        other[i] ^= 0x80;
        auto changed = std::make_unique<TKeyStoreContext>();
        KeyStoreCipherInit(other, *changed);
        uint8 b[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
        KeyStoreCipherBlock(*changed, b, true);
        EXPECT_NE(HexEncode(std::string(reinterpret_cast<char*>(b), 8)), "614A5EB491E5BC74") << i;
    }
}

} // namespace
