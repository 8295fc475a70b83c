// The signature service in process: the signed layout, what a trailer covers, inputs left unchanged on
// every failure, files in place.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VectorFile.h"
#include "asym/LbDSA.h"
#include "engine/LbUtils.h"
#include "platform/Streams.h"
#include "services/uScSignature.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// The FIPS 186 example key as the service's hex texts (least significant byte first).
Text Number(const char* name) {
    static const auto cases = ReadVectorFile("asym/dsa.txt", {"p", "q", "g", "x", "y"},
                                             {"seed", "counter", "h", "xkey", "kkey", "k", "kinv", "msg",
                                              "sha1", "r", "s", "w", "u1", "u2", "gu1", "yu2", "v"});
    const std::string& bigEndian = cases.at(0)[name];
    Text engine;
    for (size_t i = bigEndian.size(); i >= 2; i -= 2) engine += bigEndian.substr(i - 2, 2);
    return engine;
}

struct TService {
    TService() : passphrase("the pass phrase", 15), service(new TSignature(passphrase)) { service->AddRef(); }
    ~TService() { service->Release(); }
    TSignature* operator->() const { return service; }
    void LoadKeys() {
        service->SetP(Number("p"));
        service->SetQ(Number("q"));
        service->SetG(Number("g"));
        service->SetX(Number("x"));
        service->SetY(Number("y"));
    }
    TSecretBytes passphrase;
    TSignature* service;
};

TEST(Signature, NewServiceAndHexTexts) {
    TService s;
    for (const Text& t : {s->GetP(), s->GetQ(), s->GetG(), s->GetX(), s->GetY()}) EXPECT_EQ(t, "");
    s->SetQ("3412" + std::string(36, '0'));
    EXPECT_EQ(s->GetQ(), "3412");
    s.LoadKeys();
    EXPECT_EQ(s->GetP(), Number("p"));
    EXPECT_EQ(s->GetY(), Number("y"));
    EXPECT_EQ(s->GetX(), Number("x"));
}

TEST(Signature, SignedTextsRoundTripAndHaveTheLayoutSizes) {
    TService s;
    s.LoadKeys();
    EXPECT_EQ(s->SignTextToHex("").size(), 144u);
    EXPECT_EQ(s->SignTextToHex(std::string(16, 'x')).size(), 176u);
    const std::string plain("plain text\0with a zero byte", 27);
    Text hex = s->SignTextToHex(plain);
    const Text again = s->SignTextToHex(plain);
    EXPECT_NE(hex.substr(hex.size() - 80), again.substr(again.size() - 80)); // random k (and chain block)
    Text lower = hex;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(s->VerifyHexText(hex));
    EXPECT_EQ(hex, plain);
    EXPECT_TRUE(s->VerifyHexText(lower));
    EXPECT_EQ(lower, plain);
}

TEST(Signature, TheTrailerCoversTheCipherText) {
    TService s;
    s.LoadKeys();
    const Text one = HexTextToBytes(s->SignTextToHex("first message")),
               two = HexTextToBytes(s->SignTextToHex("other message"));
    // one's trailer after two's cipher text, and one with a cipher byte changed: neither verifies
    for (Text forged : {two.substr(0, two.size() - 40) + one.substr(one.size() - 40),
                        Text(one).replace(20, 1, 1, static_cast<char>(one[20] ^ 1))}) {
        Text text = BytesToHex(forged.data(), static_cast<int32>(forged.size()));
        EXPECT_FALSE(s->VerifyHexText(text));
        EXPECT_EQ(text, forged); // the decoded signed bytes, unchanged
    }

    // A trailer made over the SHA-1 of no bytes, as earlier releases signed, verifies only on request.
    const Text cipher = one.substr(0, one.size() - 40);
    TSHA1Digest empty;
    SHA1OfBuffer(empty, nullptr, 0);
    s->Signer().SignDigest(empty);
    uint8 trailer[40] = {};
    s->Signer().RValue.ExportBytes(trailer, 20);
    s->Signer().SValue.ExportBytes(trailer + 20, 20);
    const Text legacy = cipher + Text(reinterpret_cast<char*>(trailer), 40);
    Text text = BytesToHex(legacy.data(), static_cast<int32>(legacy.size()));
    EXPECT_FALSE(s->VerifyHexText(text));
    EXPECT_EQ(text, legacy);
    text = BytesToHex(legacy.data(), static_cast<int32>(legacy.size()));
    EXPECT_EQ(s->VerifyHex(text, true), TVerifyOutcome::VerifiedOverEmptyDigest);
    EXPECT_EQ(text, "first message");
}

TEST(Signature, FailuresLeaveTheInputUnchanged) {
    TService s;
    TMemoryStream stream(Text("some data"));
    ExpectThrowMessage<Exception>([&] { s->SignStreamInPlace(stream); }, "DSA Signature failure");
    EXPECT_EQ(stream.DataString(), "some data");

    s.LoadKeys();
    TMemoryStream shortStream(Text(39, 'x'));
    EXPECT_THROW(s->VerifyStreamInPlace(shortStream), EReadError);
    EXPECT_EQ(shortStream.DataString(), Text(39, 'x'));

    Text notHex = "00GG11";
    ExpectThrowMessage<EConvertError>([&] { s->VerifyHexText(notHex); },
                                      "'GG' is not a valid hexadecimal number");
    EXPECT_EQ(notHex, "00GG11");
    EXPECT_EQ(HexTextToBytes("0aF"), Text("\x0a\x0f", 2)); // a lone last digit is a byte of its own

    // An accepted trailer over bytes that are not in the CBC layout.
    TMemoryStream bogus(Text(33, 'c'));
    s->Signer().SignFromStream(bogus);
    uint8 trailer[40] = {};
    s->Signer().RValue.ExportBytes(trailer, 20);
    s->Signer().SValue.ExportBytes(trailer + 20, 20);
    const Text layout = Text(33, 'c') + Text(reinterpret_cast<char*>(trailer), 40);
    TMemoryStream signedBogus(layout);
    ExpectThrowMessage<ECipherException>([&] { s->VerifyStreamInPlace(signedBogus); }, "Invalid file format");
    EXPECT_EQ(signedBogus.DataString(), layout);

    // Another key pair's y refuses the signature and leaves the stream.
    TMemoryStream data(Text("payload"));
    s->SignStreamInPlace(data);
    const Text signedBytes = data.DataString();
    TService other;
    other.LoadKeys();
    other->SetY(other->GetG());
    EXPECT_FALSE(other->VerifyStreamInPlace(data));
    EXPECT_EQ(data.DataString(), signedBytes);
    EXPECT_TRUE(s->VerifyStreamInPlace(data));
    EXPECT_EQ(data.DataString(), "payload");
}

TEST(Signature, FilesInPlace) {
    TTempDir dir;
    TService s;
    s.LoadKeys();
    std::string bytes(5000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    const std::string file = dir.Write("data", bytes);
    s->SignFileInPlace(file);
    const std::string signedBytes = ReadFile(file);
    EXPECT_EQ(signedBytes.size(), 16 * (5000 / 16 + 2) + 40u);
    {
        // in use by another writer: the open error, nothing changed
        TFileStream held(file, kReadWriteExclusive);
        EXPECT_THROW(s->VerifyFileInPlace(file), EFOpenError);
        EXPECT_THROW(s->SignFileInPlace(file), EFOpenError);
    }
    EXPECT_EQ(ReadFile(file), signedBytes);
    TService other;
    other.LoadKeys();
    other->SetY(other->GetG());
    EXPECT_FALSE(other->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), signedBytes);
    EXPECT_TRUE(s->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), bytes);
    EXPECT_THROW(s->SignFileInPlace(dir.File("missing")), EFOpenError);
    // no leftovers beside the file
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

} // namespace
