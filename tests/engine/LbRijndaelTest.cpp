#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbCipher.h"
#include "platform/Cpu.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Runs a test on the portable rounds and on each fast form: AES-NI, and VAES on 256-bit and 512-bit
// registers (each skipped where the processor lacks it).
class RijndaelPath : public TPathTest {
public:
    RijndaelPath() : TPathTest(RijndaelProvider) {}
};

uint8* U(std::string& s, std::size_t at) {
    return reinterpret_cast<uint8*>(s.data() + at);
}

std::string Bytes(const uint8* p, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

TRijndaelContext Context(const std::string& key, bool encrypt) {
    TRijndaelContext context;
    RijndaelInit(key.data(), static_cast<int32>(key.size()), context, encrypt);
    return context;
}

std::string Ecb(const TRijndaelContext& context, std::string data) {
    auto* bytes = reinterpret_cast<uint8*>(data.data());
    RijndaelBlocksECB(context, bytes, bytes, data.size() / 16);
    return data;
}

TEST_P(RijndaelPath, PublishedVectorsBothDirections) {
    for (const auto& c : ReadVectorFile("engine/aes.txt", {"key", "plain", "cipher"})) {
        SCOPED_TRACE(c.source);
        const std::string key = HexDecode(c["key"]), plain = HexDecode(c["plain"]),
                          cipher = HexDecode(c["cipher"]);
        const TRijndaelContext enc = Context(key, true), dec = Context(key, false);
        EXPECT_EQ(enc.Rounds, key.size() / 4 + 6);
        uint8 block[16];
        std::memcpy(block, plain.data(), 16);
        RijndaelBlock(enc, block);
        EXPECT_EQ(HexEncode(Bytes(block, 16)), HexEncode(cipher));
        RijndaelBlock(dec, block);
        EXPECT_EQ(HexEncode(Bytes(block, 16)), HexEncode(plain));
    }
}

// 19 blocks: two groups of eight in flight and a tail of three, each block a vector of its own key.
TEST_P(RijndaelPath, ManyBlocksAtOnceMatchTheVectors) {
    for (const auto& c : ReadVectorFile("engine/aes.txt", {"key", "plain", "cipher"})) {
        SCOPED_TRACE(c.source);
        const std::string key = HexDecode(c["key"]);
        std::string plain, cipher;
        for (int i = 0; i < 19; ++i) {
            plain += HexDecode(c["plain"]);
            cipher += HexDecode(c["cipher"]);
        }
        EXPECT_EQ(Ecb(Context(key, true), plain), cipher);
        EXPECT_EQ(Ecb(Context(key, false), cipher), plain);
        // From one buffer into another, the input left as it was.
        std::string out(plain.size(), '\0');
        RijndaelBlocksECB(Context(key, true), reinterpret_cast<const uint8*>(plain.data()), U(out, 0), 19);
        EXPECT_EQ(out, cipher);
        RijndaelBlocksECB(Context(key, false), reinterpret_cast<const uint8*>(cipher.data()), U(out, 0), 19);
        EXPECT_EQ(out, plain);
    }
}

TEST_P(RijndaelPath, CbcStepWithZeroChainIsTheBlockOperation) {
    const uint8 zero[16] = {};
    for (int length : {16, 24, 32}) {
        std::string key(static_cast<std::size_t>(length), '\0');
        for (int i = 0; i < length; ++i) key[i] = static_cast<char>(i * 7 + 1);
        for (bool encrypt : {true, false}) {
            const TRijndaelContext context = Context(key, encrypt);
            uint8 a[16], b[16];
            for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8>(0xA0 + i);
            RijndaelBlock(context, a);
            RijndaelBlockCBC(context, zero, b);
            EXPECT_EQ(Bytes(a, 16), Bytes(b, 16)) << length << (encrypt ? " encrypt" : " decrypt");
        }
    }
}

// The many-block CBC form against single steps carried by hand, in both directions, and the chain it
// leaves for the next call.
TEST_P(RijndaelPath, CbcBlocksChainLikeSingleSteps) {
    const std::string key = HexDecode("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    std::string plain(16 * 21, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31 + 5);
    const std::string iv = HexDecode("000102030405060708090A0B0C0D0E0F");

    const TRijndaelContext enc = Context(key, true), dec = Context(key, false);
    std::string expected = plain;
    uint8 chain[16];
    std::memcpy(chain, iv.data(), 16);
    for (std::size_t i = 0; i < expected.size(); i += 16) {
        auto* block = reinterpret_cast<uint8*>(expected.data() + i);
        RijndaelBlockCBC(enc, chain, block);
        std::memcpy(chain, block, 16);
    }

    std::string cipher = plain;
    uint8 running[16];
    std::memcpy(running, iv.data(), 16);
    // Split unevenly so calls start and end inside groups of eight.
    RijndaelBlocksCBC(enc, running, U(cipher, 0), U(cipher, 0), 5);
    RijndaelBlocksCBC(enc, running, U(cipher, 80), U(cipher, 80), 16);
    EXPECT_EQ(HexEncode(cipher), HexEncode(expected));
    EXPECT_EQ(Bytes(running, 16), cipher.substr(cipher.size() - 16));

    std::string back = cipher;
    std::memcpy(running, iv.data(), 16);
    RijndaelBlocksCBC(dec, running, U(back, 0), U(back, 0), 11);
    RijndaelBlocksCBC(dec, running, U(back, 176), U(back, 176), 10);
    EXPECT_EQ(HexEncode(back), HexEncode(plain));
    EXPECT_EQ(Bytes(running, 16), cipher.substr(cipher.size() - 16));

    // Out of place, in one call each way.
    std::string out(plain.size(), '\0');
    std::memcpy(running, iv.data(), 16);
    RijndaelBlocksCBC(enc, running, reinterpret_cast<const uint8*>(plain.data()), U(out, 0), 21);
    EXPECT_EQ(out, expected);
    std::memcpy(running, iv.data(), 16);
    RijndaelBlocksCBC(dec, running, reinterpret_cast<const uint8*>(cipher.data()), U(out, 0), 21);
    EXPECT_EQ(out, plain);
}

// Every length from none to 4 x 32 blocks + 1 (beyond the most blocks any path keeps in flight), from
// one unaligned buffer into another and in place: ECB and CBC both ways give the portable path's
// bytes and chain.
TEST_P(RijndaelPath, EveryLengthAndBufferGivesThePortableBytes) {
    const std::string key = HexDecode("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const TRijndaelContext enc = Context(key, true), dec = Context(key, false);
    const auto lengths = UnitsUpTo(16, 32);
    const auto same = [](std::size_t n) { return n; };
    for (const TRijndaelContext* context : {&enc, &dec}) {
        SCOPED_TRACE(context == &enc ? "encrypt" : "decrypt");
        ExpectSameBytesAsPortable(
            [&](const uint8* in, uint8* out, std::size_t n) {
                RijndaelBlocksECB(*context, in, out, n / 16);
                return std::string();
            },
            lengths, same, true);
        ExpectSameBytesAsPortable(
            [&](const uint8* in, uint8* out, std::size_t n) {
                uint8 chain[16];
                for (int i = 0; i < 16; ++i) chain[i] = static_cast<uint8>(i * 9 + 1);
                RijndaelBlocksCBC(*context, chain, in, out, n / 16);
                return std::string(reinterpret_cast<const char*>(chain), 16);
            },
            lengths, same, true);
    }
}

// Keys of fewer than 16 bytes are the 16-byte key of their bytes and zeros; 0 bytes the all-zero key.
TEST_P(RijndaelPath, ShortKeysArePaddedWithZeros) {
    const std::string block(16, '\x5A');
    for (int length = 0; length < 16; ++length) {
        const std::string key = std::string("0123456789ABCDEF").substr(0, static_cast<std::size_t>(length));
        std::string padded = key;
        padded.resize(16, '\0');
        const TRijndaelContext shortKey = Context(key, true);
        EXPECT_EQ(shortKey.Rounds, 10u);
        EXPECT_EQ(Ecb(shortKey, block), Ecb(Context(padded, true), block)) << length;
        EXPECT_EQ(Ecb(Context(key, false), Ecb(shortKey, block)), block) << length;
    }
}

// Every count from 0 to four of the widest step (32 blocks) and one more, in both modes and directions,
// out of place between unaligned buffers and in place: the same bytes and chain as the portable rounds,
// and nothing written beyond the blocks.
TEST_P(RijndaelPath, EveryCountAndAlignmentMatchesThePortableRounds) {
    const std::string key = HexDecode("603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4");
    const TRijndaelContext enc = Context(key, true), dec = Context(key, false);
    std::mt19937 random(20261224);
    std::string data(16 * 129 + 3, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    const std::string iv = data.substr(0, 16);
    for (std::size_t count = 0; count <= 129; ++count) {
        for (const TRijndaelContext* context : {&enc, &dec}) {
            for (bool cbc : {false, true}) {
                SCOPED_TRACE(::testing::Message() << count << " blocks, " << (context == &enc ? "en" : "de")
                                                  << "crypting, " << (cbc ? "CBC" : "ECB"));
                const auto run = [&](const uint8* in, uint8* out, uint8* chain) {
                    if (cbc)
                        RijndaelBlocksCBC(*context, chain, in, out, count);
                    else
                        RijndaelBlocksECB(*context, in, out, count);
                };
                // From offset 3 of the data into offset 1 of a guarded buffer.
                std::string want(16 * count, '\0');
                uint8 wantChain[16];
                std::memcpy(wantChain, iv.data(), 16);
                OnPortable([&] {
                    run(reinterpret_cast<const uint8*>(data.data() + 3), U(want, 0), wantChain);
                    return 0;
                });
                // A whole register's worth of guard bytes after the blocks: a store of one register too
                // many lands there and shows.
                std::string out(1 + 16 * count + 64, '\x77');
                uint8 chain[16];
                std::memcpy(chain, iv.data(), 16);
                run(reinterpret_cast<const uint8*>(data.data() + 3), U(out, 1), chain);
                ASSERT_EQ(HexEncode(out.substr(1, 16 * count)), HexEncode(want));
                ASSERT_EQ(out.front(), '\x77');
                ASSERT_EQ(out.substr(1 + 16 * count), std::string(64, '\x77'));
                ASSERT_EQ(Bytes(chain, 16), Bytes(wantChain, 16));
                // In place.
                std::string inPlace = data.substr(3, 16 * count);
                std::memcpy(chain, iv.data(), 16);
                run(U(inPlace, 0), U(inPlace, 0), chain);
                ASSERT_EQ(HexEncode(inPlace), HexEncode(want));
                ASSERT_EQ(Bytes(chain, 16), Bytes(wantChain, 16));
            }
        }
    }
}

RURIRIVUDA_PATH_LIST(RijndaelPath, {"portable", false},
                     {"aesni", true, TCpuFeature::AesNi, {TCpuFeature::Vaes}},
                     {"vaes", true, TCpuFeature::Vaes, {TCpuFeature::Avx512f}},
                     {"vaes512", true, TCpuFeature::Avx512f, {}, TCpuFeature::Vaes});

// FIPS 197 Appendix A: the last expanded word for each key size, and nothing past it.
TEST(Rijndael, KeyExpansionFillsExactlyTheRoundKeys) {
    struct TCase {
        const char* key;
        uint32 rounds;
        const char* lastWord;
    };
    const TCase cases[] = {
        {"2B7E151628AED2A6ABF7158809CF4F3C", 10, "B6630CA6"},
        {"8E73B0F7DA0E6452C810F32B809079E562F8EAD2522C6B7B", 12, "01002202"},
        {"603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4", 14, "706C631E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        TRijndaelContext context;
        std::memset(&context, 0xEE, sizeof context);
        const std::string key = HexDecode(c.key);
        RijndaelInit(key.data(), static_cast<int32>(key.size()), context, true);
        EXPECT_EQ(context.Dir, 1);
        EXPECT_EQ(context.Rounds, c.rounds);
        EXPECT_EQ(Bytes(context.RoundKeys[0], key.size()), key);
        EXPECT_EQ(HexEncode(Bytes(context.RoundKeys[c.rounds] + 12, 4)), c.lastWord);
        for (uint32 slot = c.rounds + 1; slot < 15; ++slot)
            EXPECT_EQ(Bytes(context.RoundKeys[slot], 16), std::string(16, '\0'));
        RijndaelInit(key.data(), static_cast<int32>(key.size()), context, false);
        EXPECT_EQ(context.Dir, 0);
    }
}

TEST(Rijndael, OtherKeyLengthsAreRefused) {
    const uint8 key[40] = {};
    for (int32 length : {-1, 17, 20, 23, 25, 31, 33, 40}) {
        TRijndaelContext context;
        ExpectThrowMessage<Exception>([&] { RijndaelInit(key, length, context, true); },
                                      "Invalid key length");
    }
}

} // namespace
