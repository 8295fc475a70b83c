// The stored key layout: length forms, the padding byte, every decoding fault, the size limits of
// streams, and protection under a pass phrase.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "asym/LbAsym.h"
#include "asym/LbDSA.h"
#include "engine/LbCipher.h"
#include "engine/LbProc.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

using TBytes = std::vector<uint8>;

// A SEQUENCE of the given digit strings, as the encoder writes it.
TBytes Encode(const std::vector<TBytes>& numbers, int32 capacity = kMaxStoredKeySize) {
    TBytes buffer(static_cast<size_t>(std::max(capacity, 1)));
    TLbKeyEncoder encoder(buffer.data(), capacity);
    for (const auto& n : numbers) encoder.AddInteger(n.data(), static_cast<int32>(n.size()));
    buffer.resize(static_cast<size_t>(encoder.Finish()));
    return buffer;
}

// Decodes count INTEGERs after the SEQUENCE header.
std::vector<TBytes> Decode(const TBytes& stored, int count, int32* remaining = nullptr) {
    TLbKeyDecoder decoder(stored.data(), static_cast<int32>(stored.size()));
    if (!decoder.BeginSequence()) throw Exception("not a SEQUENCE");
    std::vector<TBytes> numbers;
    for (int i = 0; i < count; ++i) {
        const uint8* contents = nullptr;
        int32 n = 0;
        decoder.ReadInteger(contents, n);
        numbers.emplace_back(contents, contents + n);
    }
    if (remaining) *remaining = decoder.Remaining();
    return numbers;
}

TBytes Filled(size_t count, uint8 value) {
    return TBytes(count, value);
}

TEST(LbKeyLayout, LengthFormsAndHeaders) {
    // 100 content bytes: one length byte; 200: 0x81 0xC8; a SEQUENCE of 300 bytes: 0x82 0x01 0x2C.
    const TBytes hundred = Encode({Filled(100, 0x11)});
    EXPECT_EQ(TBytes(hundred.begin(), hundred.begin() + 4), (TBytes{0x30, 102, 0x02, 100}));
    const TBytes twoHundred = Encode({Filled(200, 0x11)});
    EXPECT_EQ(TBytes(twoHundred.begin(), twoHundred.begin() + 6),
              (TBytes{0x30, 0x81, 203, 0x02, 0x81, 0xC8}));
    // 98 and 197 contents bytes with their headers make 1 + 1 + 98 + 1 + 2 + 197 = 300 bytes of SEQUENCE
    // contents.
    const TBytes three = Encode({Filled(98, 0x11), Filled(197, 0x22)});
    ASSERT_EQ(three.size(), 304u);
    EXPECT_EQ(TBytes(three.begin(), three.begin() + 4), (TBytes{0x30, 0x82, 0x01, 0x2C}));
    EXPECT_EQ(Decode(three, 2), (std::vector<TBytes>{Filled(98, 0x11), Filled(197, 0x22)}));
}

TEST(LbKeyLayout, PaddingByteAndTheNumbersItCouldHide) {
    struct TCase {
        TBytes digits, stored, readBack;
    };
    const TCase cases[] = {
        {{0x80, 0x01}, {0x02, 0x02, 0x80, 0x01}, {0x80, 0x01}},                   // 0x0180: no padding
        {{0x81, 0x01}, {0x02, 0x03, 0x00, 0x81, 0x01}, {0x81, 0x01}},             // 0x0181: padded
        {{0x00, 0x81, 0x01}, {0x82, 0x03, 0x00, 0x81, 0x01}, {0x00, 0x81, 0x01}}, // 0x018100: verbatim tag
        {{0x00, 0x80, 0x01}, {0x02, 0x03, 0x00, 0x80, 0x01}, {0x00, 0x80, 0x01}}, // next byte 0x80: plain
        {{0x00}, {0x02, 0x01, 0x00}, {0x00}},
    };
    for (const auto& c : cases) {
        const TBytes stored = Encode({c.digits});
        EXPECT_EQ(TBytes(stored.begin() + 2, stored.end()), c.stored);
        EXPECT_EQ(Decode(stored, 1)[0], c.readBack);
    }
    // A key written in the plain form keeps its old reading: the 0x00 is taken for padding.
    EXPECT_EQ(Decode({0x30, 0x05, 0x02, 0x03, 0x00, 0x81, 0x01}, 1)[0], (TBytes{0x81, 0x01}));
}

TEST(LbKeyLayout, DecodingFaults) {
    struct TCase {
        const char* what;
        TBytes stored;
        const char* error; // nullptr: decodes
    };
    const TCase cases[] = {
        {"empty", {}, "Invalid Asymmetric Key"},
        {"outer element not a SEQUENCE", {0x31, 0x03, 0x02, 0x01, 0x05}, "not a SEQUENCE"},
        {"ends inside the INTEGER", {0x30, 0x04, 0x02, 0x03, 0x05, 0x06}, "Invalid Asymmetric Key"},
        {"ends inside a length", {0x30, 0x04, 0x02, 0x82, 0x01}, "Invalid Asymmetric Key"},
        {"ends before an INTEGER", {0x30, 0x00}, "Invalid Asymmetric Key"},
        {"huge length",
         {0x30, 0x04, 0x02, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "Invalid Asymmetric Key"},
        {"OCTET STRING where an INTEGER belongs", {0x30, 0x03, 0x04, 0x01, 0x05}, "Invalid Asymmetric Key"},
        {"multi-byte tag number 2 reads as INTEGER", {0x30, 0x04, 0x1F, 0x02, 0x01, 0x05}, nullptr},
        {"multi-byte tag that never ends", {0x30, 0x04, 0x1F, 0x82, 0x82}, "Invalid Asymmetric Key"},
        {"long length form", {0x30, 0x04, 0x02, 0x81, 0x01, 0x05}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error)
            ExpectThrowMessage<Exception>([&] { Decode(c.stored, 1); }, c.error);
        else
            EXPECT_EQ(Decode(c.stored, 1)[0], TBytes{0x05});
    }
    int32 remaining = -1;
    Decode({0x30, 0x03, 0x02, 0x01, 0x05, 0xEE}, 1, &remaining);
    EXPECT_EQ(remaining, 1);
}

TEST(LbKeyLayout, EncodingLimits) {
    // An INTEGER that does not fit the space left, and contents beyond 4096 bytes.
    ExpectThrowMessage<Exception>([] { Encode({Filled(10, 1)}, 11); }, "Invalid Asymmetric Key");
    EXPECT_EQ(Encode({Filled(10, 1)}, 14).size(), 14u);
    ExpectThrowMessage<Exception>([] { Encode({Filled(4097, 1)}, 8000); }, "Invalid Asymmetric Key");
    ExpectThrowMessage<Exception>(
        [] {
            Encode({Filled(2050, 1), Filled(2050, 1)}, 8000);
        },
        "Invalid Asymmetric Key");
}

// A small DSA public key with known numbers, for the stream forms.
void Fill(TLbDSAPublicKey& key) {
    key.SetHexP("1122334455667788");
    key.SetHexQ("0102");
    key.SetHexG("8103");
    key.SetHexY("00A1B2");
}

TEST(LbAsymmetricKey, StreamSizeLimits) {
    TLbDSAPublicKey key(aks512);
    Fill(key);
    TMemoryStream stored;
    key.WriteToStream(stored);
    const Text bytes = stored.DataString();
    // Surplus bytes up to 4097 in all are read (the key decodes; the surplus is only not consumed).
    TMemoryStream exact(bytes + Text(kMaxStoredKeySize - bytes.size(), '\0'));
    TLbDSAPublicKey back(aks512);
    back.ReadFromStream(exact);
    EXPECT_EQ(back.HexY(), key.HexY());
    TMemoryStream tooLong(bytes + Text(kMaxStoredKeySize + 1 - bytes.size(), '\0'));
    ExpectThrowMessage<Exception>([&] { back.ReadFromStream(tooLong); }, "Invalid Asymmetric Key");
}

TEST(LbAsymmetricKey, ProtectionPhraseEncryptsWithTheMD5OfThePhrase) {
    TLbDSAPublicKey key(aks512);
    Fill(key);
    TMemoryStream plain;
    key.WriteToStream(plain);
    key.SetProtectionPhrase("correct horse");
    TMemoryStream stored;
    key.WriteToStream(stored);
    EXPECT_EQ(stored.Size() % 8, 0);
    EXPECT_EQ(stored.DataString().find(plain.DataString()), Text::npos);

    // The stored bytes are the key-storage cipher's layout under MD5("correct horse").
    TMD5Digest digest;
    MD5OfString(digest, "correct horse");
    TMemoryStream decrypted;
    stored.SetPosition(0);
    KeyStoreStream(stored, decrypted, digest, false);
    EXPECT_EQ(decrypted.DataString(), plain.DataString());

    TLbDSAPublicKey back(aks512);
    back.SetProtectionPhrase("correct horse");
    stored.SetPosition(stored.Size()); // read from the start whatever the position
    back.ReadFromStream(stored);
    EXPECT_EQ(back.HexP(), key.HexP());
    EXPECT_EQ(back.HexY(), key.HexY());

    TLbDSAPublicKey wrong(aks512);
    wrong.SetProtectionPhrase("wrong horse");
    try {
        wrong.ReadFromStream(stored);
        EXPECT_NE(wrong.HexY(), key.HexY());
    } catch (const Exception&) {
        // a wrong phrase usually breaks the layout; it never yields the key
    }
}

TEST(LbAsymmetricKey, FilesRoundTripThroughTheReplacingFile) {
    TTempDir dir;
    TLbDSAPrivateKey key(aks512);
    key.SetHexP("1122334455667788");
    key.SetHexQ("0102");
    key.SetHexG("8103");
    key.SetHexX("0081"); // 0x8100: low byte 0x00, next byte above 0x80
    key.SetProtectionPhrase("phrase");
    const std::string file = dir.Write("key", "old content");
    key.WriteToFile(file);
    TLbDSAPrivateKey back(aks512);
    back.SetProtectionPhrase("phrase");
    back.ReadFromFile(file);
    EXPECT_EQ(back.HexX(), "0081");
    EXPECT_EQ(back.HexG(), "8103");
    EXPECT_THROW(back.ReadFromFile(dir.File("missing")), EFOpenError);
}

} // namespace
