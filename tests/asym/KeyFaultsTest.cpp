// The key paths random inputs almost never reach: the length forms at their borders, and an oversized
// protected key refused before any of it is decrypted.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "asym/LbAsym.h"
#include "asym/LbDSA.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

using Bytes = std::vector<uint8>;

TEST(LbKeyLayout, LengthFormsAtTheirBorders) {
    struct TCase {
        int32 contents; // bytes of one INTEGER's contents
        Bytes integer;  // its tag and length field
        Bytes sequence; // the SEQUENCE header of a key of that one INTEGER
    } cases[] = {
        {127, {0x02, 0x7F}, {0x30, 0x81, 0x81}},
        {128, {0x02, 0x81, 0x80}, {0x30, 0x81, 0x83}},
        {255, {0x02, 0x81, 0xFF}, {0x30, 0x82, 0x01, 0x02}},
        {256, {0x02, 0x82, 0x01, 0x00}, {0x30, 0x82, 0x01, 0x04}},
        // SEQUENCE contents of 127, 128, 255 and 256 bytes.
        {125, {0x02, 0x7D}, {0x30, 0x7F}},
        {126, {0x02, 0x7E}, {0x30, 0x81, 0x80}},
        {252, {0x02, 0x81, 0xFC}, {0x30, 0x81, 0xFF}},
        {253, {0x02, 0x81, 0xFD}, {0x30, 0x82, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        Bytes digits(static_cast<std::size_t>(c.contents), 0x11);
        Bytes buffer(kMaxStoredKeySize);
        TLbKeyEncoder encoder(buffer.data(), kMaxStoredKeySize);
        encoder.AddInteger(digits.data(), c.contents);
        buffer.resize(static_cast<std::size_t>(encoder.Finish()));
        Bytes header = c.sequence;
        header.insert(header.end(), c.integer.begin(), c.integer.end());
        ASSERT_EQ(buffer.size(), header.size() + digits.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(header.size())), header);

        TLbKeyDecoder decoder(buffer.data(), static_cast<int32>(buffer.size()));
        ASSERT_TRUE(decoder.BeginSequence());
        const uint8* contents = nullptr;
        int32 count = 0;
        decoder.ReadInteger(contents, count);
        EXPECT_EQ(Bytes(contents, contents + count), digits);
        EXPECT_EQ(decoder.Remaining(), 0);
    }
}

// A memory stream that counts the bytes read from it.
class TCountingStream : public TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    int64 Read(void* buffer, int64 count) override {
        const int64 n = TMemoryStream::Read(buffer, count);
        read += n;
        return n;
    }
    int64 read = 0;
};

TEST(LbAsymmetricKey, AnOversizedProtectedKeyIsRefusedBeforeAnyOfItIsDecrypted) {
    // The largest cipher text a stored key of 4097 bytes encrypts to is 4111 bytes.
    const int64 largest = (kMaxStoredKeySize / 8 + 2) * 8 - 1;
    TLbDSAPublicKey key(aks512);
    key.SetProtectionPhrase("phrase");
    TCountingStream oversized(Text(static_cast<std::size_t>(largest + 1), '\x5A'));
    ExpectThrowMessage<Exception>([&] { key.ReadFromStream(oversized); }, "Invalid Asymmetric Key");
    EXPECT_EQ(oversized.read, 0);
    // The largest whole number of blocks within the bound is decrypted (and then found to be no key);
    // one that is not whole blocks is refused before reading.
    TCountingStream fits(Text(static_cast<std::size_t>(largest / 8 * 8), '\x5A'));
    EXPECT_THROW(key.ReadFromStream(fits), Exception);
    EXPECT_GT(fits.read, 0);
}

} // namespace
