/*
 * Checks Base64 coding of texts and streams, then the bill data path that decodes Base64 and
 * expands the LZO1X stream inside it. Test data runs that path backwards: a plain text goes
 * through Lzo1xCompress, then BillText, and DecodeBillData has to return the same bytes. The two
 * decoders report bad input differently, since DecodeText throws while DecodeBillData returns
 * kBillDataFailure as its result. The last test leaves Base64 out and compares
 * Lzo1xDescribedLength with the known plain size.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "services/BillData.h"
#include "services/uScBase64.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

std::string Sample(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the bill;\n";
    s.resize(n);
    return s;
}

TEST(Base64Service, TextsAndStreams) {
    TBase64 b;
    EXPECT_EQ(b.EncodeText("abc"), "YWJj");
    EXPECT_EQ(b.EncodeText("ab"), "YWI=");
    EXPECT_EQ(b.EncodeText(""), "");
    EXPECT_EQ(b.DecodeText("YWI="), "ab");
    // A line break is an error here, although the same decoder class skips it in bill data.
    ExpectThrowMessage<Exception>([&] { b.DecodeText("YWJj\nYWI="); }, "Invalid Base64 Character");

    TStringStream in("xabc");
    // Coding starts at the source's current position, so the "x" stays out of the result, and the
    // output goes after the "12" already there.
    in.SetPosition(1);
    TMemoryStream out(std::string("12"));
    out.SetPosition(2);
    b.EncodeStream(in, out);
    EXPECT_EQ(out.DataString(), "12YWJj");
    EXPECT_EQ(in.Position(), 4);
    TStringStream encoded("..YWI=");
    // The dots are not Base64 characters, so this decodes only if reading starts behind them.
    encoded.SetPosition(2);
    TMemoryStream decoded;
    b.DecodeStream(encoded, decoded);
    EXPECT_EQ(decoded.DataString(), "ab");
}

TEST(Base64Service, BillDataDecodes) {
    TBase64 b;
    for (size_t n : {1u, 100u, 5000u, 300000u}) {
        SCOPED_TRACE(n);
        const std::string plain = Sample(n), compressed = Lzo1xCompress(plain), text = BillText(compressed);
        EXPECT_EQ(b.DecodeBillData(text), plain);
        // Line breaks and '=' between groups are skipped.
        std::string noisy;
        // Separators alternate: '=' follows the groups at 0, 8, 16 and a line break those at 4,
        // 12, 20.
        for (size_t i = 0; i < text.size(); i += 4) noisy += text.substr(i, 4) + (i % 8 ? "\r\n" : "=");
        EXPECT_EQ(b.DecodeBillData(noisy), plain);
        // Bytes after the end-of-stream marker are ignored.
        EXPECT_EQ(b.DecodeBillData(BillText(compressed + "trailing bytes")), plain);
    }
}

TEST(Base64Service, BillDataFailuresGiveTheFailureText) {
    TBase64 b;
    EXPECT_EQ(
        kBillDataFailure,
        "\xD5\xCA\xB5\xA5\xCA\xFD\xBE\xDD\xD0\xC5\xCF\xA2\xBD\xE2\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC\xA3\xA1");
    EXPECT_EQ(kBillDataFailure.size(), 24u);
    const std::string compressed = Lzo1xCompress(Sample(5000));
    // One literal zero byte, then one match of distance 1 whose length is 33 + 255 * extensions + 1,
    // then the end-of-stream marker: an LZO1X stream of extensions + 9 bytes.
    auto zeros = [](size_t extensions) {
        // The explicit lengths keep the zero bytes inside the literals; without them the first
        // would end after "\x12".
        return std::string("\x12\x00\x20", 3) + std::string(extensions, '\0') +
               std::string("\x01\x00\x00\x11\x00\x00", 6);
    };
    EXPECT_EQ(b.DecodeBillData(BillText(zeros(10))), std::string(1 + 33 + 2550 + 1, '\0')); // 145 times
    // The quotient is 255035 / 1009 = 252, just over the limit, so the expansion case below fails
    // for its ratio and not for a malformed stream.
    ASSERT_GT((1 + 33 + 255000 + 1) / zeros(1000).size(), 250u);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"fewer than four valid characters", "QQ"},
        {"valid Base64, not LZO1X", "YWJj"},
        {"ends before the end-of-stream marker", BillText(compressed.substr(0, compressed.size() - 3))},
        {"cut in the middle", BillText(compressed.substr(0, compressed.size() / 2))},
        {"expands more than 250 times", BillText(zeros(1000))},
        {"foreign characters only", "\r\n==**"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.DecodeBillData(c.text), kBillDataFailure);
    }
}

// The walk over the instructions finds the exact size for every stream the compressors make, so the
// output is allocated once at the size it ends with.
TEST(Base64Service, DescribedLengthIsTheDecompressedSize) {
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::string noise(100000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    const std::string samples[] = {"",
                                   "a",
                                   "abcd",
                                   Sample(17),
                                   Sample(5000),
                                   Sample(300000),
                                   std::string(1 << 20, '\0'),
                                   noise,
                                   Sparse(3 << 20),
                                   Sample(3000) + noise.substr(0, 3000) + Sample(9000)};
    // LZO requires this call to succeed before its other functions are used.
    if (lzo_init() != LZO_E_OK) GTEST_SKIP() << "liblzo2 did not initialise";
    for (const auto& plain : samples) {
        SCOPED_TRACE(plain.size());
        std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
        // Room for input that grows when compressed: 100000 bytes of noise get 106317, and the
        // empty sample still gets 67.
        std::string best(plain.size() + plain.size() / 16 + 67, '\0');
        lzo_uint length = best.size();
        lzo1x_999_compress(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                           reinterpret_cast<unsigned char*>(best.data()), &length, work.data());
        // Only the bytes produced may stay, as the walk below is given the string's whole size.
        best.resize(length);
        // Two compressors encode the same text with different instructions, and both must describe
        // the same length.
        for (const std::string& stream : {Lzo1xCompress(plain), best}) {
            const auto* bytes = reinterpret_cast<const uint8*>(stream.data());
            EXPECT_EQ(Lzo1xDescribedLength(bytes, stream.size(), UINT64_MAX), plain.size());
            // The walk stops soon after the limit, and a stream cut short counts no more than it holds.
            EXPECT_LE(Lzo1xDescribedLength(bytes, stream.size(), 10),
                      std::max<size_t>(plain.size(), 10) + 300000);
            EXPECT_LE(Lzo1xDescribedLength(bytes, stream.size() / 2, UINT64_MAX), plain.size());
        }
    }
}

} // namespace
