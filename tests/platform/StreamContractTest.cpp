// Readers of streams stay within their buffers even when a host's stream answers more bytes than it
// was asked for (a faulty stream): the answer is taken as the count asked.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "TestSupport.h"
#include "codecs/SZCRC32.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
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

std::string Random(std::size_t n) {
    std::mt19937 gen(77);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

std::string AsText(const uint8* bytes, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Every reader over a stream, answering what it produced. The input's size is a whole number of every
// reader's pieces (2048, 1024, 45, 88, the drivers' layout), so a well-behaved stream answers each read
// in full and over-answering changes nothing a reader may see: the results must be the same.
TEST(StreamContract, ReadersIgnoreAnswersAboveTheCount) {
    const std::string bytes = Random(92160);
    const uint8 key[32] = {7};
    std::string base64, ecb;
    {
        TStringStream in(bytes.substr(0, 66 * 1000));
        TMemoryStream out;
        Base64EncodeStream(in, out);
        base64 = out.DataString();
        TStringStream plain(bytes);
        TMemoryStream cipher;
        RijndaelStreamECB(plain, cipher, key, 32, true);
        ecb = cipher.DataString();
    }
    using TReader = std::string (*)(TStream&);
    const struct {
        const char* name;
        const std::string* input;
        TReader read;
    } readers[] = {
        {"crc32", &bytes, [](TStream& s) { return std::to_string(Crc32OfStream(s)); }},
        {"sha1", &bytes,
         [](TStream& s) {
             TSHA1Digest d;
             SHA1OfStream(d, s);
             return AsText(d, sizeof d);
         }},
        {"md5 component", &bytes,
         [](TStream& s) {
             TLbMD5 md5;
             md5.HashOfStream(s);
             return AsText(md5.Digest, sizeof md5.Digest);
         }},
        {"sha1 component", &bytes,
         [](TStream& s) {
             TLbSHA1 sha1;
             sha1.HashOfStream(s);
             return AsText(sha1.Digest, sizeof sha1.Digest);
         }},
        {"base64 encoder", &bytes,
         [](TStream& s) {
             TMemoryStream out;
             Base64EncodeStream(s, out);
             return out.DataString();
         }},
        {"base64 decoder", &base64,
         [](TStream& s) {
             TMemoryStream out;
             Base64DecodeStream(s, out);
             return out.DataString();
         }},
        {"ecb encryption", &bytes,
         [](TStream& s) {
             const uint8 k[32] = {7};
             TMemoryStream out;
             RijndaelStreamECB(s, out, k, 32, true);
             return out.DataString();
         }},
        {"ecb decryption", &ecb,
         [](TStream& s) {
             const uint8 k[32] = {7};
             TMemoryStream out;
             RijndaelStreamECB(s, out, k, 32, false);
             return out.DataString();
         }},
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        TMemoryStream wellBehaved(*reader.input);
        TOverAnsweringStream overAnswering(*reader.input);
        const std::string expected = reader.read(wellBehaved);
        EXPECT_FALSE(expected.empty());
        EXPECT_SAME_TEXT(reader.read(overAnswering), expected);
        EXPECT_EQ(overAnswering.Position(), wellBehaved.Position());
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
