// The hash components TLbMD5 and TLbSHA1: every form replaces Digest with the digest of its input, a
// failed operation leaves it as it was, HashOfFile goes through the HashOfStream slot.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VectorFile.h"
#include "engine/LbClass.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

template <class H>
std::string DigestHex(const H& hash) {
    return HexEncode(std::string(reinterpret_cast<const char*>(hash.Digest), sizeof hash.Digest));
}

// Answers at most 5 bytes per read; raises once failAt bytes have been read, if failAt is set.
class TTrickleStream : public TMemoryStream {
public:
    explicit TTrickleStream(const Text& bytes, int64 failAt = -1) : TMemoryStream(bytes), failAt_(failAt) {}
    int64 Read(void* buffer, int64 count) override {
        if (failAt_ >= 0 && Position() >= failAt_) throw EReadError("Stream read error");
        return TMemoryStream::Read(buffer, std::min<int64>(count, 5));
    }

private:
    int64 failAt_;
};

struct THashCase {
    const char* abc;   // digest of "abc"
    const char* empty; // digest of no bytes
};

template <class H>
void ExpectEveryForm(const THashCase& c) {
    H hash;
    EXPECT_EQ(DigestHex(hash), std::string(2 * sizeof hash.Digest, '0')); // all zero until the first use

    hash.HashOfText("abc");
    EXPECT_EQ(DigestHex(hash), c.abc);
    hash.HashOfText("");
    EXPECT_EQ(DigestHex(hash), c.empty);
    hash.HashOfBuffer("abc", 3);
    EXPECT_EQ(DigestHex(hash), c.abc);

    TStringStream stream("--abc");
    stream.SetPosition(2);
    hash.HashOfStream(stream);
    EXPECT_EQ(DigestHex(hash), c.abc);
    EXPECT_EQ(stream.Position(), 5);
    hash.HashOfStream(stream); // at its end
    EXPECT_EQ(DigestHex(hash), c.empty);

    // Reads of up to 1024 bytes go on until one answers nothing, however short the earlier ones were.
    std::string big(2500, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13);
    H reference;
    reference.HashOfText(big);
    TTrickleStream trickle(big);
    hash.HashOfStream(trickle);
    EXPECT_EQ(DigestHex(hash), DigestHex(reference));

    TTempDir dir;
    hash.HashOfFile(dir.Write("big.bin", big));
    EXPECT_EQ(DigestHex(hash), DigestHex(reference));

    uint8 copy[sizeof hash.Digest];
    hash.CopyDigest(copy);
    EXPECT_EQ(std::memcmp(copy, hash.Digest, sizeof copy), 0);
}

TEST(HashComponents, EveryFormGivesTheDigest) {
    ExpectEveryForm<TLbMD5>({"900150983CD24FB0D6963F7D28E17F72", "D41D8CD98F00B204E9800998ECF8427E"});
    ExpectEveryForm<TLbSHA1>(
        {"A9993E364706816ABA3E25717850C26C9CD0D89D", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"});
}

template <class H>
void ExpectFailuresLeaveDigest() {
    H hash;
    hash.HashOfText("abc");
    const std::string before = DigestHex(hash);
    TTempDir dir;
    const std::string missing = dir.File("missing.bin");
    ExpectThrowMessage<EFOpenError>([&] { hash.HashOfFile(missing); },
                                    "Cannot open file \"" + missing + "\". No such file or directory");
    EXPECT_EQ(DigestHex(hash), before);
    TTrickleStream failing(std::string(3000, 'x'), 2000);
    EXPECT_THROW(hash.HashOfStream(failing), EReadError);
    EXPECT_EQ(DigestHex(hash), before);
}

TEST(HashComponents, FailedOperationLeavesDigest) {
    ExpectFailuresLeaveDigest<TLbMD5>();
    ExpectFailuresLeaveDigest<TLbSHA1>();
}

class TCountingSHA1 : public TLbSHA1 {
public:
    using TLbSHA1::TLbSHA1;
    void HashOfStream(TStream& stream) override {
        ++calls;
        TLbSHA1::HashOfStream(stream);
    }
    int calls = 0;
};

TEST(HashComponents, HashOfFileGoesThroughTheStreamSlot) {
    TTempDir dir;
    TCountingSHA1 hash;
    hash.HashOfFile(dir.Write("abc.txt", "abc"));
    EXPECT_EQ(hash.calls, 1);
    EXPECT_EQ(DigestHex(hash), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(HashComponents, VersionAndOwner) {
    TComponent owner;
    auto* md5 = new TLbMD5(&owner); // the owner destroys it
    auto* sha1 = new TLbSHA1(&owner);
    EXPECT_EQ(md5->Owner(), &owner);
    EXPECT_EQ(sha1->Version(), "2.07");
    sha1->SetVersion("9.99");
    EXPECT_EQ(sha1->Version(), "2.07");
    EXPECT_EQ(md5->Version(), "2.07");
}

} // namespace
