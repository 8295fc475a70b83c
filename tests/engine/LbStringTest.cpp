#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

const std::string kKey = HexDecode("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

std::string Encode(const std::string& bytes) {
    TStringStream in(bytes);
    TMemoryStream out;
    Base64EncodeStream(in, out);
    return out.DataString();
}

std::string Decode(const std::string& text) {
    TStringStream in(text);
    TMemoryStream out;
    Base64DecodeStream(in, out);
    return out.DataString();
}

// A memory stream that records the size of every read request and every write.
class TRecordingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        reads.push_back(count);
        return TMemoryStream::Read(buffer, count);
    }
    int64 Write(const void* buffer, int64 count) override {
        writes.push_back(count);
        return TMemoryStream::Write(buffer, count);
    }
    std::vector<int64> reads, writes;
};

TEST(Base64Stream, Rfc4648Examples) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(Encode(plain), text);
        EXPECT_EQ(Decode(text), plain);
    }
    EXPECT_EQ(Encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
}

// 45 bytes per read, one write per read; padding only after the last.
TEST(Base64Stream, EncoderReadsAndWritesInPiecesOf45) {
    const std::string bytes45(45, '\x01');
    EXPECT_EQ(Encode(bytes45).size(), 60u);
    EXPECT_EQ(Encode(bytes45).find('='), std::string::npos);
    const std::string text46 = Encode(bytes45 + "x");
    EXPECT_EQ(text46.size(), 64u);
    EXPECT_EQ(text46.substr(60), "eA==");

    TRecordingStream in(std::string(100, 'a'));
    TRecordingStream out;
    Base64EncodeStream(in, out);
    EXPECT_EQ(in.reads, (std::vector<int64>{45, 45, 45}));
    EXPECT_EQ(out.writes, (std::vector<int64>{60, 60, 16}));
    // A multiple of 45 ends with a read that returns nothing.
    TRecordingStream exact(std::string(90, 'a'));
    TRecordingStream out2;
    Base64EncodeStream(exact, out2);
    EXPECT_EQ(exact.reads, (std::vector<int64>{45, 45, 45}));
    EXPECT_EQ(out2.writes, (std::vector<int64>{60, 60}));
}

TEST(Base64Stream, DecoderReadsInPiecesOf88AndWritesEachOnce) {
    const std::string text = Encode(std::string(200, 'q')); // 268 characters
    TRecordingStream in(text);
    TRecordingStream out;
    Base64DecodeStream(in, out);
    EXPECT_EQ(in.reads, (std::vector<int64>{88, 88, 88, 88}));
    EXPECT_EQ(out.writes, (std::vector<int64>{66, 66, 66, 2}));
    EXPECT_EQ(out.DataString(), std::string(200, 'q'));
}

TEST(Base64Stream, StreamsAreUsedFromTheirPositions) {
    TStringStream in("skipZm9v");
    in.SetPosition(4);
    TMemoryStream out(std::string("ab"));
    out.SetPosition(2);
    Base64DecodeStream(in, out);
    EXPECT_EQ(out.DataString(), "abfoo");
    EXPECT_EQ(in.Position(), 8);
}

// "=" is padding only third or fourth in a group and does not end the text; elsewhere in the range
// non-alphabet characters count as 127.
TEST(Base64Stream, EqualsSignsAndOtherCharactersInsideTheRange) {
    EXPECT_EQ(Decode("QQ==QUJD"), "AABC");
    EXPECT_EQ(Decode("QUI=QUJD"), "ABABC");
    EXPECT_EQ(Decode("QQ=xQUJD"), "AABC");          // "=" third: one byte whatever the fourth
    EXPECT_EQ(HexEncode(Decode("==AA")), "FFF000"); // "=" first and second: 127 each
    EXPECT_EQ(HexEncode(Decode("-_AA")), "FFF000"); // so are "-" and "_"
    EXPECT_EQ(HexEncode(Decode("AA:A")), "001FC0"); // ':' third is 127, not padding: three bytes
}

TEST(Base64Stream, CharactersOutsideTheRangeAreRefused) {
    for (const char* text : {"Zm9v\nZm9v", "Zm9v Zm9v", "Zm9*", "Zm9{", "Zm\x80v"}) {
        SCOPED_TRACE(HexEncode(text));
        ExpectThrowMessage<Exception>([&] { Decode(text); }, "Invalid Base64 Character");
    }
    ExpectThrowMessage<Exception>([&] { Decode(std::string("Zm9\0", 4)); }, "Invalid Base64 Character");
    // Output of earlier reads stays; nothing of the failing read is written.
    TStringStream in(Encode(std::string(66, 'k')) + "Zm9v\r\n");
    TMemoryStream out;
    ExpectThrowMessage<Exception>([&] { Base64DecodeStream(in, out); }, "Invalid Base64 Character");
    EXPECT_EQ(out.DataString(), std::string(66, 'k'));
}

// Alone, and after a full read of 88 valid characters, so the decoder's buffer holds valid
// characters past the group: a decoder that looked at them would decode the group instead of refusing
// it. Nothing of the failing read is written.
TEST(Base64Stream, TrailingPartialGroupsAreRefused) {
    const std::string first = Encode(std::string(66, 'k'));
    ASSERT_EQ(first.size(), 88u);
    for (const char* group : {"Z", "Zm", "Zm9", "Zm9vZ", "Zm9vZm9", "Zm9vZm9vZm9vQQ=", "QQ"}) {
        for (const std::string& before : {std::string(), first}) {
            SCOPED_TRACE(std::string(group) + " after " + std::to_string(before.size()));
            TStringStream in(before + group);
            TMemoryStream out;
            ExpectThrowMessage<Exception>([&] { Base64DecodeStream(in, out); }, "Invalid Base64 Character");
            EXPECT_EQ(out.DataString(), before.empty() ? "" : std::string(66, 'k'));
        }
    }
}

TEST(Base64Stream, RandomRoundTrips) {
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 gen(seed);
    for (int i = 0; i < 200; ++i) {
        std::string bytes(gen() % 400, '\0');
        for (char& c : bytes) c = static_cast<char>(gen());
        const std::string text = Encode(bytes);
        ASSERT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
        ASSERT_EQ(Decode(text), bytes);
    }
}

// The library's own streams are coded in place, in large pieces, on every path; any other stream
// (here a subclass) goes read by read. Both must give the same bytes, the same error and leave the
// input at the same position, wherever a bad character, a '=', a character inside the range but
// outside the alphabet or a trailing partial group falls among the pieces and the vector blocks.
class Base64StreamPath : public TPathTest {
public:
    Base64StreamPath() : TPathTest(Base64Provider) {}
};

class THostLike : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
};

struct TCoded {
    std::string out;
    bool failed = false;
    int64 position = 0;
    bool operator==(const TCoded&) const = default;
};

template <class TIn, class TOut>
TCoded Code(void (*codec)(TStream&, TStream&), const std::string& input, int64 start) {
    TIn in(input);
    in.SetPosition(start);
    TOut out(std::string("pre"));
    out.SetPosition(3);
    TCoded result;
    try {
        codec(in, out);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid Base64 Character");
        result.failed = true;
    }
    result.out = out.DataString();
    result.position = in.Position();
    return result;
}

TEST_P(Base64StreamPath, InPlaceMatchesTheStreamForm) {
    std::mt19937 gen(2024);
    std::string bytes(100000, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    const std::string text = Encode(bytes); // 133336 characters: three decoding pieces of 45056
    const int64 piece = 45056;
    std::vector<std::pair<std::string, int64>> texts = {
        {text, 0}, {text, 4},  {text, 7}, {text + "Zm9", 0}, {text.substr(0, piece) + "Zm", 0},
        {"", 0},   {"QQ==", 9}};
    for (const std::size_t at : {std::size_t{5}, std::size_t{88 * 511 + 3}, std::size_t{45056},
                                 std::size_t{45056 + 87}, std::size_t{90000}, text.size() - 1}) {
        for (const char c : {'\n', '*', '\x80', '=', ':', '{'}) {
            std::string changed = text;
            changed[at] = c;
            texts.emplace_back(changed, 0);
        }
    }
    for (int i = 0; i < 40; ++i) { // a few characters anywhere
        std::string changed = text;
        for (int k = 0; k < 3; ++k) changed[gen() % changed.size()] = static_cast<char>(gen() % 128);
        texts.emplace_back(changed, static_cast<int64>(gen() % 9));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [input, start] = texts[i];
        const TCoded inPlace = Code<TStringStream, TMemoryStream>(Base64DecodeStream, input, start);
        EXPECT_TRUE(inPlace == (Code<THostLike, THostLike>(Base64DecodeStream, input, start)));
    }
    EXPECT_FALSE((Code<TStringStream, TMemoryStream>(Base64DecodeStream, text, 0).failed));
    // Encoding: sizes around the vector step and the 46080-byte piece, from several positions.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{27}, std::size_t{28}, std::size_t{29},
          std::size_t{46080}, std::size_t{46081}, std::size_t{100000}}) {
        for (const int64 start : {int64{0}, int64{1}, int64{2}, int64{46080}}) {
            SCOPED_TRACE(std::to_string(size) + " from " + std::to_string(start));
            const std::string input = bytes.substr(0, size);
            const TCoded inPlace = Code<TStringStream, TMemoryStream>(Base64EncodeStream, input, start);
            EXPECT_TRUE(inPlace == (Code<THostLike, THostLike>(Base64EncodeStream, input, start)));
        }
    }
}

// '-' is no character of this decoder's alphabet (it counts as 127, as the other characters of the
// range outside it do), wherever it sits: in the first 32-character block, which a vector step would
// take whole, or in the groups after it. In place and read by read, each path gives the portable bytes.
TEST_P(Base64StreamPath, DashIsNotZeroWhereverItSits) {
    const std::string text = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZn"; // 44 characters
    ASSERT_EQ(text.size(), 44u);
    for (std::size_t at = 0; at < text.size(); ++at) {
        SCOPED_TRACE(at);
        std::string dashed = text;
        dashed[at] = '-';
        std::string expected = OnPortable([&] { return Decode(dashed); });
        std::string asZero = dashed;
        asZero[at] = 'A';
        ASSERT_NE(expected, Decode(asZero));
        EXPECT_EQ(Decode(dashed), expected);
        EXPECT_EQ(HexEncode((Code<THostLike, THostLike>(Base64DecodeStream, dashed, 0).out)),
                  HexEncode("pre" + expected));
    }
}

RURIRIVUDA_PATHS(Base64StreamPath, TCpuFeature::Avx2, "avx2");

TEST(RijndaelString, EmptyTextAndSizes) {
    const std::string ecb = RijndaelStringECB("", kKey.data(), 32, true);
    const std::string cbc = RijndaelStringCBC("", kKey.data(), 32, true);
    EXPECT_EQ(ecb.size(), 24u);
    EXPECT_EQ(ecb.substr(22), "==");
    EXPECT_EQ(cbc.size(), 44u);
    EXPECT_EQ(cbc.substr(43), "=");
    EXPECT_EQ(RijndaelStringECB(ecb, kKey.data(), 32, false), "");
    EXPECT_EQ(RijndaelStringCBC(cbc, kKey.data(), 32, false), "");
    for (std::size_t n : {1, 15, 16, 17, 47, 48, 1000}) {
        const std::string text(n, 't');
        const std::size_t bytes = 16 * (n / 16 + 1);
        EXPECT_EQ(RijndaelStringECB(text, kKey.data(), 32, true).size(), 4 * ((bytes + 2) / 3)) << n;
        EXPECT_EQ(RijndaelStringCBC(text, kKey.data(), 32, true).size(), 4 * ((bytes + 18) / 3)) << n;
    }
}

// The text is the Base64 form of the driver's layout.
TEST(RijndaelString, IsTheBase64OfTheLayout) {
    const std::string text("text with \0 zero byte", 21);
    TStringStream in(text);
    TMemoryStream cipher;
    RijndaelStreamECB(in, cipher, kKey.data(), 32, true);
    EXPECT_EQ(RijndaelStringECB(text, kKey.data(), 32, true), Encode(cipher.DataString()));
    EXPECT_EQ(RijndaelStringECB(Encode(cipher.DataString()), kKey.data(), 32, false), text);
    const std::string cbc = RijndaelStringCBC(text, kKey.data(), 32, true);
    EXPECT_EQ(RijndaelStringCBC(cbc, kKey.data(), 32, false), text);
    EXPECT_NE(RijndaelStringCBC(text, kKey.data(), 32, true), cbc);
}

TEST(RijndaelString, BadCipherTextsPassTheErrorsThrough) {
    std::string ecb = RijndaelStringECB("some plain text here", kKey.data(), 32, true);
    std::string broken = ecb;
    broken.insert(20, "\n");
    ExpectThrowMessage<Exception>([&] { RijndaelStringECB(broken, kKey.data(), 32, false); },
                                  "Invalid Base64 Character");
    ExpectThrowMessage<Exception>([&] { RijndaelStringECB(" ", kKey.data(), 32, false); },
                                  "Invalid Base64 Character");
    // Whole Base64 text, but too short for a layout.
    ExpectThrowMessage<ECipherException>([&] { RijndaelStringECB("QUJD", kKey.data(), 32, false); },
                                         "Invalid file format");
    ExpectThrowMessage<ECipherException>([&] { RijndaelStringCBC(ecb, kKey.data(), 32, false); },
                                         "Invalid file format");
    // In CBC a bit of the block before the final one flips the same bit of the final plain block, so
    // damage there to byte 10 lands in the zero fill after the 4 real bytes, whatever the chain block.
    std::string cbc = Decode(RijndaelStringCBC("some plain text here", kKey.data(), 32, true));
    cbc[16 + 10] = static_cast<char>(cbc[16 + 10] ^ 0x40);
    ExpectThrowMessage<ECipherException>([&] { RijndaelStringCBC(Encode(cbc), kKey.data(), 32, false); },
                                         "Invalid file format");
}

} // namespace
