// MD5 and SHA-1: published vectors in one call and at every split, the context records as stored, and
// the SHA-1 stream and file forms. SHA-1 runs every case through each compression path.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbCipher.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

struct TDigestCase {
    std::string source, message, digest; // digest as uppercase hex
};

std::vector<TDigestCase> LoadCases(const std::string& file) {
    std::vector<TDigestCase> cases;
    for (const auto& c : ReadVectorFile(file, {"msg", "repeat", "digest"})) {
        std::string message;
        const std::string unit = HexDecode(c["msg"]);
        for (unsigned long i = std::stoul(c["repeat"]); i > 0; --i) message += unit;
        cases.push_back({c.source, message, HexEncode(HexDecode(c["digest"]))});
    }
    return cases;
}

template <std::size_t N>
std::string Hex(const uint8 (&digest)[N]) {
    return HexEncode(std::string(reinterpret_cast<const char*>(digest), N));
}

struct TMD5 {
    using State = TMD5State;
    using Digest = TMD5Digest;
    static void Init(State& s) { MD5Init(s); }
    static void Update(State& s, const void* p, std::size_t n) { MD5Update(s, p, n); }
    static void Final(State& s, Digest& d) { MD5Final(s, d); }
};

struct TSHA1 {
    using State = TSHA1State;
    using Digest = TSHA1Digest;
    static void Init(State& s) { SHA1Init(s); }
    static void Update(State& s, const void* p, std::size_t n) { SHA1Update(s, p, n); }
    static void Final(State& s, Digest& d) { SHA1Final(s, d); }
};

// Feeds the message in pieces whose sizes cycle through pattern, starting from an unused-looking record.
template <class H>
std::string Chunked(const std::string& message, const std::vector<std::size_t>& pattern) {
    typename H::State context;
    std::memset(&context, 0xA5, sizeof context);
    H::Init(context);
    std::size_t done = 0;
    for (std::size_t i = 0; done < message.size(); ++i) {
        const std::size_t n = std::min(pattern[i % pattern.size()], message.size() - done);
        H::Update(context, message.data() + done, n);
        done += n;
    }
    typename H::Digest digest;
    H::Final(context, digest);
    return Hex(digest);
}

// Piece sizes around the block and padding boundaries, alone and mixed; 0 exercises empty updates.
const std::vector<std::vector<std::size_t>> kPatterns = {
    {1}, {55}, {56}, {63}, {64}, {65}, {3, 0, 61, 64, 65, 1, 200}};

template <class H>
void ExpectEveryChunkingMatches(const TDigestCase& c) {
    for (const auto& pattern : kPatterns) {
        if (pattern.size() == 1 && pattern[0] == 1 && c.message.size() > 100000) continue; // same as {3,...}
        EXPECT_EQ(Chunked<H>(c.message, pattern), c.digest) << "first piece " << pattern[0];
    }
}

TEST(MD5, VectorsInOneCallAndAtEverySplit) {
    for (const auto& c : LoadCases("engine/md5.txt")) {
        SCOPED_TRACE(c.source);
        TMD5Digest digest;
        MD5OfBuffer(digest, c.message.data(), c.message.size());
        EXPECT_EQ(Hex(digest), c.digest);
        MD5OfString(digest, c.message);
        EXPECT_EQ(Hex(digest), c.digest);
        ExpectEveryChunkingMatches<TMD5>(c);
    }
}

// Whole blocks are compressed straight from the caller's bytes, so odd addresses must not matter.
TEST(MD5, MisalignedInputAndZeroBytes) {
    std::string storage(1 + 300, '\0');
    std::mt19937 random(7);
    for (auto& ch : storage) ch = static_cast<char>(random());
    const std::string message = storage.substr(1);
    TMD5Digest aligned, misaligned;
    MD5OfString(aligned, message);
    MD5OfBuffer(misaligned, storage.data() + 1, 300);
    EXPECT_EQ(Hex(aligned), Hex(misaligned));
    EXPECT_EQ(Hex(aligned), Chunked<TMD5>(message, {1}));
    // Texts are counted: embedded zero bytes are hashed.
    MD5OfString(aligned, std::string("a\0b", 3));
    MD5OfString(misaligned, "a");
    EXPECT_NE(Hex(aligned), Hex(misaligned));
}

// After MD5Final the record holds the final chaining values and the count including the padding (but not
// the length field); MD5Init makes it reusable.
TEST(MD5, ContextKeepsItsFinalState) {
    for (std::size_t n : {0u, 55u, 56u, 63u, 64u, 65u, 1000u}) {
        SCOPED_TRACE(n);
        const std::string message(n, 'q');
        TMD5State context;
        MD5Init(context);
        MD5Update(context, message.data(), n);
        TMD5Digest digest;
        MD5Final(context, digest);
        const std::size_t r = n % 64, padded = n + (r < 56 ? 56 - r : 120 - r);
        EXPECT_EQ(context.BitCountLow, 8 * padded);
        EXPECT_EQ(context.BitCountHigh, 0u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(context.State[i], uint32(digest[4 * i]) | uint32(digest[4 * i + 1]) << 8 |
                                            uint32(digest[4 * i + 2]) << 16 |
                                            uint32(digest[4 * i + 3]) << 24);
        EXPECT_EQ(context.Buffer[56], static_cast<uint8>(8 * n)); // the length field of the last block

        MD5Init(context);
        MD5Update(context, "abc", 3);
        MD5Final(context, digest);
        EXPECT_EQ(Hex(digest), "900150983CD24FB0D6963F7D28E17F72");
    }
}

// The 64-bit bit count: the low word wraps into the high word, for both records.
TEST(HashCounts, LowWordCarriesIntoHighWord) {
    const std::string block(64, 'z');
    TMD5State md5;
    MD5Init(md5);
    md5.BitCountLow = 0xFFFFFE00u; // a multiple of 512 bits: no bytes buffered
    MD5Update(md5, block.data(), 64);
    EXPECT_EQ(md5.BitCountLow, 0u);
    EXPECT_EQ(md5.BitCountHigh, 1u);

    TSHA1State sha1;
    SHA1Init(sha1);
    sha1.BitCountLow = 0xFFFFFFF8u;
    SHA1Update(sha1, block.data(), 2);
    EXPECT_EQ(sha1.BitCountLow, 8u);
    EXPECT_EQ(sha1.BitCountHigh, 1u);
    EXPECT_EQ(sha1.BufferedBytes, 2u);
}

// SHA-1 through the portable compression and through SHA-NI.
class SHA1Path : public TPathTest {
public:
    SHA1Path() : TPathTest(SHA1Provider) {}
};

RURIRIVUDA_PATHS(SHA1Path, TCpuFeature::ShaNi, "shani");

TEST_P(SHA1Path, VectorsInOneCallAndAtEverySplit) {
    for (const auto& c : LoadCases("engine/sha1.txt")) {
        SCOPED_TRACE(c.source);
        TSHA1Digest digest;
        SHA1OfBuffer(digest, c.message.data(), c.message.size());
        EXPECT_EQ(Hex(digest), c.digest);
        SHA1OfString(digest, c.message);
        EXPECT_EQ(Hex(digest), c.digest);
        ExpectEveryChunkingMatches<TSHA1>(c);
    }
}

// Every length from none to 4 blocks + 1 byte, at odd addresses: the portable path's digest.
TEST_P(SHA1Path, EveryLengthAndAddressGivesThePortableDigest) {
    std::vector<std::size_t> lengths(4 * 64 + 2);
    for (std::size_t n = 0; n < lengths.size(); ++n) lengths[n] = n;
    ExpectSameBytesAsPortable(
        [](const uint8* in, uint8*, std::size_t n) {
            TSHA1Digest digest;
            SHA1OfBuffer(digest, in, n);
            return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
        },
        lengths, [](std::size_t) { return std::size_t(0); }, false);
}

// The record as stored, whatever the path: buffered bytes at the front, zero behind them, the whole
// record zero after SHA1Final.
TEST_P(SHA1Path, RecordKeepsItsInvariantAndIsZeroAfterFinal) {
    std::string message(200, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i + 1);
    for (std::size_t n : {0u, 10u, 64u, 70u, 128u, 191u}) {
        SCOPED_TRACE(n);
        TSHA1State context;
        std::memset(&context, 0xA5, sizeof context);
        SHA1Init(context);
        SHA1Update(context, message.data(), n / 2);
        SHA1Update(context, message.data() + n / 2, n - n / 2);
        EXPECT_EQ(context.BitCountLow, 8 * n);
        EXPECT_EQ(context.BitCountHigh, 0u);
        ASSERT_EQ(context.BufferedBytes, n % 64);
        const std::size_t tail = n - n % 64;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(context.Buffer), n % 64),
                  message.substr(tail, n % 64));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(context.Buffer + n % 64), 64 - n % 64),
                  std::string(64 - n % 64, '\0'));
        TSHA1Digest digest;
        SHA1Final(context, digest);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&context), sizeof context),
                  std::string(sizeof context, '\0'));
    }
}

// Random messages of every length over several blocks, at odd addresses: SHA-NI equals portable.
TEST(SHA1, PathsAgreeOnRandomMessages) {
    if (!CpuHas(TCpuFeature::ShaNi)) GTEST_SKIP() << "no SHA-NI on this machine";
    std::mt19937 random(20261222);
    std::string data(1 + 700, '\0');
    for (auto& ch : data) ch = static_cast<char>(random());
    for (std::size_t n = 0; n <= 700; ++n) {
        TSHA1Digest fast, portable;
        SHA1OfBuffer(fast, data.data() + 1, n);
        SetFastPathsAllowed(false);
        SHA1OfBuffer(portable, data.data() + 1, n);
        SetFastPathsAllowed(true);
        ASSERT_EQ(Hex(fast), Hex(portable)) << n << " bytes";
    }
}

// A stream that answers at most a few bytes per read, not only at its end.
class TTrickleStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        return TMemoryStream::Read(buffer, std::min<int64>(count, 7));
    }
};

TEST(SHA1, StreamFromItsPositionToItsEnd) {
    const std::string abc = "A9993E364706816ABA3E25717850C26C9CD0D89D";
    const std::string empty = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";
    TSHA1Digest digest;
    TStringStream stream("xyabc");
    stream.SetPosition(2);
    SHA1OfStream(digest, stream);
    EXPECT_EQ(Hex(digest), abc);
    EXPECT_EQ(stream.Position(), 5);
    SHA1OfStream(digest, stream); // now at its end
    EXPECT_EQ(Hex(digest), empty);

    // Reads go on until one answers nothing, however short the earlier ones were.
    std::string long1(3000, '\0');
    for (std::size_t i = 0; i < long1.size(); ++i) long1[i] = static_cast<char>(i * 7);
    TTrickleStream trickle(long1);
    SHA1OfStream(digest, trickle);
    TSHA1Digest whole;
    SHA1OfString(whole, long1);
    EXPECT_EQ(Hex(digest), Hex(whole));
}

TEST(SHA1, FileDigestAndMissingFile) {
    TTempDir dir;
    std::string bytes(2049, '\0'); // two full 1024-byte reads and one byte
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i ^ (i >> 8));
    TSHA1Digest digest, expected;
    SHA1OfString(expected, bytes);
    SHA1OfFile(digest, dir.Write("data.bin", bytes));
    EXPECT_EQ(Hex(digest), Hex(expected));
    SHA1OfFile(digest, dir.Write("empty.bin", ""));
    EXPECT_EQ(Hex(digest), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");

    const std::string missing = dir.File("missing.bin");
    std::memset(digest, 0xEE, sizeof digest);
    ExpectThrowMessage<EFOpenError>([&] { SHA1OfFile(digest, missing); },
                                    "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(Hex(digest), std::string(40, 'E'));
}

} // namespace
