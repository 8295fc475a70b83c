#include <gtest/gtest.h>

#include <random>

#include "VectorFile.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "engine/LbString.h"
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

std::string Encode(const std::string& bytes) {
    std::string out(TableBase64EncodedLength(bytes.size()), '\0');
    TableBase64Encode(bytes.size(), reinterpret_cast<const uint8*>(bytes.data()), out.data());
    return out;
}

TEST(TableBase64, DecodesPaddingSkipsAndDropsPartialGroups) {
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

TEST(TableBase64, TablesHoldTheirEntries) {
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

TEST(TableBase64, Vectors) {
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
TEST(TableBase64, AgreesWithTheStreamCodecAtEveryLengthAndOffset) {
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

} // namespace
