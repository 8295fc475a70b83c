// Readers of streams stay within their buffers even when a host's stream answers more bytes than it
// was asked for (a faulty stream): the answer is taken as the count asked.
#include <gtest/gtest.h>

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
