#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FastPaths.h"
#include "VectorFile.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "engine/LbString.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// The bytes the decoder reports, and its result.
std::pair<std::string, uint32> Decode(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const uint32 n = TableBase64Decode(text.data(), reinterpret_cast<uint8*>(out.data()), text.size());
    out.resize(n);
    return {out, n};
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string Encode(const std::string& bytes) {
    std::string out(TableBase64EncodedLength(bytes.size()), '\0');
    TableBase64Encode(bytes.size(), reinterpret_cast<const uint8*>(bytes.data()), out.data());
    return out;
}

// Every behaviour through the portable loops and through the vectorised ones.
class TableBase64 : public TPathTest {
public:
    TableBase64() : TPathTest(TableBase64Provider) {}
};

RURIRIVUDA_PATHS(TableBase64, TCpuFeature::Avx2, "avx2");

TEST_P(TableBase64, DecodesPaddingSkipsAndDropsPartialGroups) {
    const struct {
        std::string text, bytes;
    } cases[] = {
        {"QUJD", "ABC"},
        {"QUI-", "AB"},
        {"QQ--", "A"},
        {"QUJDRA--", "ABCD"},
        {"QUJD\r\nRUZH", "ABCEFG"}, // the line break is skipped
        {"Q U\x80J=D", "ABC"},      // foreign characters inside a group too
        {"QQ==", ""},               // '=' is foreign: the padded group is lost
        {"QUJDRA==", "ABC"},
        {"", ""},
        {"Q", ""},
        {"QUJ", ""},
        {"QUJDRUZ", "ABC"},                       // 1 to 3 valid characters at the end give nothing
        {"-UJD", Decode("AUJD").first},           // '-' elsewhere is 0, like 'A'
        {"QQ--QUJD", std::string("A\0\0ABC", 6)}, // only the last group's padding shortens the result
        // Whole blocks of eight groups: padding in the last one, and in one that another follows.
        {Repeat("QUJD", 7) + "QQ--", Repeat("ABC", 7) + "A"},
        {Repeat("QUJD", 7) + "QUI-" + Repeat("QUJD", 8),
         Repeat("ABC", 7) + std::string("AB\0", 3) + Repeat("ABC", 8)},
        {Repeat("QUJD", 8) + "=" + Repeat("QUJD", 8) + "QUI", Repeat("ABC", 16)},
        {Repeat("QUJD", 7) + "QUJ\n" + Repeat("DQUJ", 8) + "D", Repeat("ABC", 16)}, // mid-group break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Decode(c.text).first, c.bytes);
    }
    uint8 out[3] = {7, 7, 7};
    EXPECT_EQ(TableBase64Decode(nullptr, out, 4), 0u);
    EXPECT_EQ(TableBase64Decode("QUJD", nullptr, 4), 0u);
    EXPECT_EQ(TableBase64Decode("QUJD", out, 0), 0u);
    EXPECT_EQ(out[0], 7);
    // Never beyond the given length.
    EXPECT_EQ(Decode(std::string("QUJDRUZH").substr(0, 6)).first, "ABC");
}

TEST(TableBase64Tables, HoldTheirEntries) {
    int valid = 0;
    for (int c = 0; c < 256; ++c) valid += DecodeValid[c];
    EXPECT_EQ(valid, 65);
    EXPECT_EQ(DecodeValid['='], 0);
    EXPECT_EQ(DecodeValid['-'], 1);
    EXPECT_EQ(std::string(EncodePairTable[0].data(), 2), "AA");
    EXPECT_EQ(std::string(EncodePairTable[4095].data(), 2), "//");
    EXPECT_EQ(EncodePairTable[4096], EncodePairTable[0]);
    EXPECT_EQ(EncodePairTable[65535], EncodePairTable[4095]);
    EXPECT_EQ(DecodePairTables[0]['=' << 8 | 'Q'], 0); // an index with a foreign character
}

TEST_P(TableBase64, Vectors) {
    for (const auto& c : ReadVectorFile("codecs/base64.txt", {"data", "encoded"})) {
        SCOPED_TRACE(c.source);
        const std::string data = HexDecode(c["data"]);
        EXPECT_EQ(Encode(data), c["encoded"]);
        // The decoder reads the same text with '-' padding.
        std::string dashed = c["encoded"];
        for (auto& ch : dashed)
            if (ch == '=') ch = '-';
        EXPECT_EQ(HexEncode(Decode(dashed).first), HexEncode(data));
    }
    EXPECT_EQ(Encode("abc"), "YWJj");
    EXPECT_EQ(Encode("a"), "YQ==");
    EXPECT_EQ(Encode("ab"), "YWI=");
    EXPECT_EQ(Encode("abcd").size(), 8u);
    char untouched = '#';
    TableBase64Encode(3, nullptr, &untouched);
    EXPECT_EQ(untouched, '#');
}

// Random lengths and offsets against the Base64 stream codec, so the fast loops (whole groups, eight
// bytes at a time) meet every tail; and foreign characters sprinkled in change nothing.
TEST_P(TableBase64, AgreesWithTheStreamCodecAtEveryLengthAndOffset) {
    std::mt19937 random(4648);
    std::string pool(600, '\0');
    for (auto& c : pool) c = static_cast<char>(random());
    for (size_t length = 0; length < 200; ++length) {
        const size_t offset = length % 7;
        const std::string bytes = pool.substr(offset, length);
        TStringStream in(bytes);
        TMemoryStream expected;
        Base64EncodeStream(in, expected);
        const std::string encoded = Encode(bytes);
        ASSERT_EQ(encoded, expected.DataString()) << length;
        std::string dashed = encoded, noisy;
        for (auto& ch : dashed)
            if (ch == '=') ch = '-';
        for (char ch : dashed) {
            noisy.push_back(ch);
            if (random() % 5 == 0) noisy.push_back("\r\n =*\x90"[random() % 7]);
        }
        ASSERT_EQ(Decode(dashed).first, bytes) << length;
        ASSERT_EQ(Decode(noisy).first, bytes) << length;
    }
}

// Every length from none to 4 x 32 + 1 (32 characters or 24 bytes a step on the widest path), from one
// unaligned buffer into another: both codecs give the portable loops' bytes and counts.
TEST_P(TableBase64, EveryLengthAndBufferGivesThePortableBytes) {
    ASSERT_STREQ(TableBase64Provider(), GetParam().name.c_str());
    std::vector<std::size_t> lengths(4 * 32 + 2);
    for (std::size_t n = 0; n < lengths.size(); ++n) lengths[n] = n;
    ExpectSameBytesAsPortable(
        [](const uint8* in, uint8* out, std::size_t n) {
            TableBase64Encode(n, in, reinterpret_cast<char*>(out));
            return std::string();
        },
        lengths, TableBase64EncodedLength, false);
    // Text of the decoder's characters, '-' among them now and then.
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-";
    ExpectSameBytesAsPortable(
        [](const uint8* in, uint8* out, std::size_t n) {
            return std::to_string(TableBase64Decode(reinterpret_cast<const char*>(in), out, n));
        },
        lengths, [](std::size_t n) { return n / 4 * 3; }, false,
        [](uint32 r) { return kCharacters[r % 65]; });
}

// The vectorised loops against the portable ones on random text with foreign characters at random
// places (none, few, many), into a destination of exactly the documented size so that any write
// beyond it shows under the sanitizer; and the encoders on random bytes at every length and offset.
TEST(TableBase64Paths, FastAndPortableAgreeOnRandomInput) {
    if (!CpuHas(TCpuFeature::Avx2)) GTEST_SKIP() << "this machine has no avx2";
    static constexpr char kValid[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-";
    std::mt19937 random(2024);
    auto decodeBoth = [](const std::string& text) {
        size_t valid = 0;
        for (char c : text) valid += DecodeValid[static_cast<uint8>(c)];
        std::pair<std::vector<uint8>, uint32> result[2];
        for (int fast = 0; fast < 2; ++fast) {
            SetFastPathsAllowed(fast == 1);
            auto& [out, n] = result[fast];
            out.assign(valid / 4 * 3, 0xEE);
            n = TableBase64Decode(text.data(), out.empty() ? nullptr : out.data(), text.size());
        }
        SetFastPathsAllowed(true);
        return std::pair{result[0], result[1]};
    };
    for (int round = 0; round < 3000; ++round) {
        const size_t length = random() % 400;
        const unsigned foreignEvery = round % 3 == 0 ? 0 : round % 3 == 1 ? 97 : 9;
        std::string text;
        while (text.size() < length) {
            if (foreignEvery != 0 && random() % foreignEvery == 0) {
                uint8 c;
                do c = static_cast<uint8>(random());
                while (DecodeValid[c]);
                text.push_back(static_cast<char>(c));
            } else {
                text.push_back(kValid[random() % 65]);
            }
        }
        const auto [portable, fast] = decodeBoth(text);
        ASSERT_EQ(fast.second, portable.second) << text;
        ASSERT_EQ(fast.first, portable.first) << text;
    }
    std::string pool(400, '\0');
    for (auto& c : pool) c = static_cast<char>(random());
    for (size_t length = 0; length < 300; ++length) {
        const size_t offset = length % 5;
        std::string out[2];
        for (int fast = 0; fast < 2; ++fast) {
            SetFastPathsAllowed(fast == 1);
            // Exactly the source bytes, so any read beyond them shows.
            const std::vector<uint8> bytes(pool.begin() + offset, pool.begin() + offset + length);
            out[fast].assign(TableBase64EncodedLength(length), '\0');
            TableBase64Encode(length, bytes.data(), out[fast].data());
        }
        SetFastPathsAllowed(true);
        ASSERT_EQ(out[1], out[0]) << length;
    }
}

} // namespace
