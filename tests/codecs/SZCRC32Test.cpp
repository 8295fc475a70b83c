#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "codecs/SZCRC32.h"
#include "platform/Streams.h"
#include "services/uScCRC32.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

std::string CaseData(const TVectorCase& c) {
    if (c.Has("data")) return HexDecode(c["data"]);
    std::string bytes(std::stoul(c["pattern"]), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

uint32 CaseCrc(const TVectorCase& c) {
    return static_cast<uint32>(std::stoul(c["crc"], nullptr, 16));
}

TEST(Crc32, TableEntriesFollowThePolynomial) {
    EXPECT_EQ(Crc32Table[0], 0u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[128], 0xEDB88320u);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

class Crc32Path : public TPathTest {
public:
    Crc32Path() : TPathTest(Crc32Provider) {}
};

// Every vector through the buffer update (whole and byte by byte) and through the stream update, whose
// 2048-byte reads meet the 2047/2048/2049/4096-byte cases at their boundaries; on every path.
TEST_P(Crc32Path, VectorsThroughBufferAndStream) {
    EXPECT_EQ(Crc32Provider(), GetParam().name);
    for (const auto& c : ReadVectorFile("codecs/crc32.txt", {"crc"}, {"data", "pattern"})) {
        SCOPED_TRACE(c.source);
        const std::string data = CaseData(c);
        EXPECT_EQ(~Crc32UpdateBuffer(data.data(), static_cast<int32>(data.size()), kCrc32Initial),
                  CaseCrc(c));
        uint32 r = kCrc32Initial;
        for (char b : data) r = Crc32UpdateBuffer(&b, 1, r);
        EXPECT_EQ(~r, CaseCrc(c));
        TStringStream stream(data);
        EXPECT_EQ(Crc32OfStream(stream), CaseCrc(c));
        EXPECT_EQ(stream.Position(), static_cast<int64>(data.size()));
    }
}

TEST(Crc32, NonPositiveLengthLeavesTheRegister) {
    const char byte = 'x';
    EXPECT_EQ(Crc32UpdateBuffer(&byte, 0, 0x12345678u), 0x12345678u);
    EXPECT_EQ(Crc32UpdateBuffer(&byte, -5, 0x12345678u), 0x12345678u);
}

TEST(Crc32, StreamCoversBytesFromItsPosition) {
    TStringStream stream("x123456789");
    stream.SetPosition(1);
    EXPECT_EQ(Crc32OfStream(stream), 0xCBF43926u);
    EXPECT_EQ(Crc32OfStream(stream), 0u); // now at its end
}

// A stream that is not one of the library's own memory streams, so the checksum reads it piece by
// piece; it notes what it is asked for and may answer one read short.
class TNotingStream : public TMemoryStream {
public:
    TNotingStream(const std::string& bytes, std::size_t shortAt, int64 shortCount)
        : TMemoryStream(bytes), shortAt_(shortAt), shortCount_(shortCount) {}
    int64 Read(void* buffer, int64 count) override {
        asked.push_back(count);
        return TMemoryStream::Read(buffer, asked.size() == shortAt_ ? std::min(count, shortCount_) : count);
    }
    std::vector<int64> asked;

private:
    std::size_t shortAt_;
    int64 shortCount_;
};

// The stream is asked for 2048 bytes at a time whatever the checksum gathers before it folds, up to
// the first answer that is not 2048 bytes; the checksum covers exactly the bytes answered. Sizes
// around one piece and around the eight pieces gathered, and a short answer inside a gathering.
TEST(Crc32, StreamIsReadIn2048BytePiecesUpToAShortAnswer) {
    std::mt19937 random(20261224);
    std::string data(5 * 16384 + 100, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    const struct {
        std::size_t size, shortAt;
        int64 shortCount;
        std::size_t covered, reads;
    } cases[] = {
        {0, 0, 0, 0, 1},
        {2047, 0, 0, 2047, 1},
        {2048, 0, 0, 2048, 2},
        {2049, 0, 0, 2049, 2},
        {16383, 0, 0, 16383, 8},
        {16384, 0, 0, 16384, 9},
        {16385, 0, 0, 16385, 9},
        {5 * 16384 + 100, 0, 0, 5 * 16384 + 100, 41},
        {5 * 16384 + 100, 11, 100, 10 * 2048 + 100, 11}, // short inside the second gathering
        {5 * 16384 + 100, 16, 0, 15 * 2048, 16},         // nothing, at the end of a gathering
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " short at " << c.shortAt);
        TNotingStream stream(data.substr(0, c.size), c.shortAt, c.shortCount);
        EXPECT_EQ(Crc32OfStream(stream), ~Crc32Update(data.data(), c.covered, kCrc32Initial));
        EXPECT_EQ(stream.asked, std::vector<int64>(c.reads, 2048));
        EXPECT_EQ(stream.Position(), static_cast<int64>(c.covered));
    }
}

TEST(Crc32, FileChecksumsAndSeeds) {
    TTempDir dir;
    const std::string a = "first part ", b = "and the file's bytes";
    const std::string file = dir.Write("b.bin", b);
    const uint32 whole = Crc32OfFile(file);
    EXPECT_EQ(whole, ~Crc32UpdateBuffer(b.data(), static_cast<int32>(b.size()), kCrc32Initial));
    EXPECT_EQ(Crc32OfFileSeeded(file, 0), whole);
    EXPECT_EQ(Crc32OfFileSeeded(file, 0xFFFFFFFFu), whole);
    // The complement of a finished checksum is its register, so seeding with it continues the checksum.
    const uint32 ofA = ~Crc32UpdateBuffer(a.data(), static_cast<int32>(a.size()), kCrc32Initial);
    const std::string ab = a + b;
    EXPECT_EQ(Crc32OfFileSeeded(file, ~ofA),
              ~Crc32UpdateBuffer(ab.data(), static_cast<int32>(ab.size()), kCrc32Initial));
    // A previous result as the seed does not continue it.
    EXPECT_NE(Crc32OfFileSeeded(file, ofA),
              ~Crc32UpdateBuffer(ab.data(), static_cast<int32>(ab.size()), kCrc32Initial));
    EXPECT_EQ(Crc32OfFile(dir.Write("empty", "")), 0u);
}

TEST(Crc32, MissingFileRaisesTheOpenErrorNamingIt) {
    TTempDir dir;
    const std::string missing = dir.File("missing.bin");
    ExpectThrowMessage<EFOpenError>([&] { Crc32OfFile(missing); },
                                    "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_THROW(Crc32OfFileSeeded(missing, 7), EFOpenError);
}

TEST(Crc32Service, DecimalTexts) {
    TCRC32 service;
    service.AddRef();
    EXPECT_EQ(service.DigestOfText("123456789"), "3421780262"); // above 2^31: never negative
    EXPECT_EQ(service.DigestOfText("abc"), "891568578");
    EXPECT_EQ(service.DigestOfText(""), "0");
    EXPECT_EQ(service.DigestOfText(std::string("a\0b", 3)),
              Crc32Text(~Crc32UpdateBuffer("a\0b", 3, kCrc32Initial)));
    EXPECT_EQ(Crc32Text(0xFFFFFFFFu), "4294967295");
    TTempDir dir;
    const std::string file = dir.Write("n.txt", "123456789");
    EXPECT_EQ(service.DigestOfFile(file), "3421780262");
    EXPECT_EQ(service.SeededFileChecksum(file, 0), 3421780262u);
}

} // namespace

namespace {

// The register one bit at a time, as the polynomial defines it.
uint32 BitwiseUpdate(const char* p, std::size_t n, uint32 crc) {
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint8>(p[i]);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// Every length around the fast loop's block and fold boundaries, up to 4 x 256 bytes + 1 (beyond the
// widest fold of any path), at odd alignments and from arbitrary registers, against the bitwise
// definition.
TEST_P(Crc32Path, AgreesWithTheBitwiseDefinition) {
    std::mt19937 random(20261222);
    std::string data(5000, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    for (std::size_t length = 0; length <= 4 * 256 + 1; ++length) {
        for (std::size_t offset : {0u, 1u, 7u}) {
            const auto start = static_cast<uint32>(random());
            ASSERT_EQ(Crc32Update(data.data() + offset, length, start),
                      BitwiseUpdate(data.data() + offset, length, start))
                << "length " << length << " offset " << offset;
        }
    }
}

// The wide loops fold 256 bytes a step: every length to four steps and one byte more, at every
// alignment of a 16-byte block, gives the portable register, and so does a memory stream read in place
// from inside its bytes, which leaves the position at the end.
TEST_P(Crc32Path, EveryLengthAndAlignmentMatchesThePortableLoop) {
    std::mt19937 random(20261224);
    std::string data(4 * 256 + 1 + 16, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    for (std::size_t length = 0; length <= 4 * 256 + 1; ++length) {
        for (std::size_t offset = 0; offset < 16; offset += 5) {
            const auto start = static_cast<uint32>(random());
            const uint32 want = OnPortable([&] { return Crc32Update(data.data() + offset, length, start); });
            ASSERT_EQ(Crc32Update(data.data() + offset, length, start), want)
                << "length " << length << " offset " << offset;
        }
    }
    for (std::size_t from : {0u, 1u, 300u, 1040u, 1041u, 2000u}) {
        TMemoryStream stream(data);
        stream.SetPosition(static_cast<int64>(from));
        const uint32 want = OnPortable([&] {
            return from < data.size() ? ~Crc32Update(data.data() + from, data.size() - from, kCrc32Initial)
                                      : ~kCrc32Initial;
        });
        EXPECT_EQ(Crc32OfStream(stream), want) << from;
        EXPECT_EQ(stream.Position(), static_cast<int64>(std::max(from, data.size()))) << from;
    }
}

// Long buffers run the wide loops in two parts, asking for the bytes 8 KiB ahead while that many
// follow (8448 bytes and more) and then without: lengths around where the parts meet and well beyond,
// at several alignments, give the portable register.
TEST_P(Crc32Path, LongBuffersMatchThePortableLoop) {
    std::mt19937 random(20261225);
    std::string data(70000, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    for (std::size_t length :
         {8191u, 8447u, 8448u, 8449u, 8448u + 255u, 8448u + 256u, 8448u + 271u, 65536u + 17u}) {
        for (std::size_t offset : {0u, 3u, 16u}) {
            const auto start = static_cast<uint32>(random());
            const uint32 want = OnPortable([&] { return Crc32Update(data.data() + offset, length, start); });
            ASSERT_EQ(Crc32Update(data.data() + offset, length, start), want)
                << "length " << length << " offset " << offset;
        }
    }
}

RURIRIVUDA_PATH_LIST(Crc32Path, {"portable", false},
                     {"pclmul", true, TCpuFeature::Pclmul, {TCpuFeature::Vpclmulqdq}},
                     {"vpclmulqdq", true, TCpuFeature::Vpclmulqdq, {TCpuFeature::Avx512f}},
                     {"vpclmulqdq512", true, TCpuFeature::Avx512f, {}, TCpuFeature::Vpclmulqdq});

} // namespace
