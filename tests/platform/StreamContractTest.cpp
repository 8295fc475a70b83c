// Readers of streams stay within their buffers even when a host's stream answers more bytes than it
// was asked for (a faulty stream): the answer is taken as the count asked.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/SZCRC32.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;

namespace {

class TOverAnsweringStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        const int64 n = TMemoryStream::Read(buffer, count);
        return n > 0 ? n + 4096 : n;
    }
};

TEST(StreamContract, ReadersIgnoreAnswersAboveTheCount) {
    const std::string bytes(5000, 'q');
    {
        TOverAnsweringStream s(bytes);
        Crc32OfStream(s);
    }
    {
        TOverAnsweringStream s(bytes);
        TSHA1Digest d;
        SHA1OfStream(d, s);
    }
    {
        TOverAnsweringStream s(bytes);
        TLbMD5 md5;
        md5.HashOfStream(s);
        TLbSHA1 sha1;
        s.SetPosition(0);
        sha1.HashOfStream(s);
    }
    {
        TOverAnsweringStream s(bytes);
        TMemoryStream out;
        Base64EncodeStream(s, out);
        EXPECT_EQ(out.Size() % 60, 0); // every read taken as a full 45 bytes
    }
}

} // namespace

namespace {

// Absorbing nothing changes nothing, with or without a buffer (null is allowed then).
TEST(StreamContract, EmptyUpdatesTakeNullBuffers) {
    TMD5State md5;
    MD5Init(md5);
    MD5Update(md5, "abc", 3);
    MD5Update(md5, nullptr, 0);
    TMD5Digest d5;
    MD5Final(md5, d5);
    TMD5Digest e5;
    MD5OfBuffer(e5, "abc", 3);
    EXPECT_EQ(std::memcmp(d5, e5, 16), 0);
    TSHA1State sha;
    SHA1Init(sha);
    SHA1Update(sha, "abc", 3);
    SHA1Update(sha, nullptr, 0);
    TSHA1Digest d1, e1;
    SHA1Final(sha, d1);
    SHA1OfBuffer(e1, "abc", 3);
    EXPECT_EQ(std::memcmp(d1, e1, 20), 0);
}

} // namespace
