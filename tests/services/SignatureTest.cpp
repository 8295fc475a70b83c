// The signature service in process: the signed layout, what a trailer covers, inputs left unchanged on
// every failure, files in place.
#include <gtest/gtest.h>

#include <malloc.h>

#include <fstream>

#include "TestSupport.h"
#include "asym/DsaSupport.h"
#include "asym/LbDSA.h"
#include "engine/LbUtils.h"
#include "platform/Streams.h"
#include "services/uScSignature.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// The FIPS 186 example key as the service's hex texts (least significant byte first).
Text Number(const char* name) {
    return EngineHex(Fips()[name]);
}

struct TService {
    explicit TService(TSignedDigest digest = TSignedDigest::CipherText)
        : passphrase("the pass phrase", 15), service(new TSignature(passphrase, digest)) {
        service->AddRef();
    }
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

// Numbers longer than 512 bits set in any order, numbers shorter afterwards: the key size follows p and
// no setter drops digits.
TEST(Signature, TheKeySizeFollowsP) {
    TLbDSA maker;
    maker.SetKeySize(aks768);
    ASSERT_TRUE(maker.MakeDomainParameters());
    maker.MakeKeys();
    const Text p = maker.SigningKey.HexP(), q = maker.SigningKey.HexQ(), g = maker.SigningKey.HexG(),
               x = maker.SigningKey.HexX(), y = maker.VerifyingKey.HexY();
    ASSERT_GT(y.size(), 128u); // longer than a 512-bit key holds

    TService s;
    s->SetG(g);
    s->SetY(y);
    s->SetX(x);
    s->SetQ(q);
    s->SetP(p);
    EXPECT_EQ(s->Signer().KeySize(), aks768);
    EXPECT_EQ(s->GetP(), p);
    EXPECT_EQ(s->GetG(), g);
    EXPECT_EQ(s->GetY(), y);
    EXPECT_EQ(s->GetQ(), q);
    EXPECT_EQ(s->GetX(), x);
    Text text = s->SignTextToHex("under a 768-bit key");
    TService verifier;
    verifier->SetP(p);
    verifier->SetQ(q);
    verifier->SetG(g);
    verifier->SetY(y);
    EXPECT_TRUE(verifier->VerifyHexText(text));
    EXPECT_EQ(text, "under a 768-bit key");

    // Back to a 512-bit key on the same service.
    s.LoadKeys();
    EXPECT_EQ(s->Signer().KeySize(), aks512);
    text = s->SignTextToHex("512 again");
    EXPECT_TRUE(s->VerifyHexText(text));
    EXPECT_EQ(text, "512 again");
    // New parameters are 512-bit whatever was set.
    s->SetP(p);
    ASSERT_TRUE(s->CreateDomainParameters());
    EXPECT_EQ(s->GetP().size(), 128u);
}

TEST(Signature, NumbersLongerThanDSATakesAreRefusedAndSetNothing) {
    TService s;
    s.LoadKeys();
    const Text over1024 = std::string(256, '0') + "01", over160 = std::string(40, '0') + "80";
    const struct {
        const char* name;
        void (RURIRIVUDA_CALL ISignature::*set)(const Text&);
        Text (RURIRIVUDA_CALL ISignature::*get)();
        Text text, message;
    } cases[] = {
        {"p", &ISignature::SetP, &ISignature::GetP, over1024, "DSA number p has 1025 bits; at most 1024 fit"},
        {"g", &ISignature::SetG, &ISignature::GetG, over1024, "DSA number g has 1025 bits; at most 1024 fit"},
        {"y", &ISignature::SetY, &ISignature::GetY, over1024, "DSA number y has 1025 bits; at most 1024 fit"},
        {"q", &ISignature::SetQ, &ISignature::GetQ, over160, "DSA number q has 168 bits; at most 160 fit"},
        {"x", &ISignature::SetX, &ISignature::GetX, over160, "DSA number x has 168 bits; at most 160 fit"},
    };
    ISignature& service = *s.service;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectThrowMessage<Exception>([&] { (service.*c.set)(c.text); }, c.message);
        EXPECT_EQ((service.*c.get)(), Number(c.name));
    }
    EXPECT_EQ(s->Signer().KeySize(), aks512);
    // High zero bytes and non-hex characters are no digits of the number.
    s->SetQ(Number("q") + "0000");
    EXPECT_EQ(s->GetQ(), Number("q"));
    s->SetP(std::string(254, '0') + "80");
    EXPECT_EQ(s->Signer().KeySize(), aks1024);
    s->SetP("12 34" + std::string(124, '0'));
    EXPECT_EQ(s->GetP(), "1234");
    EXPECT_EQ(s->Signer().KeySize(), aks512);
}

// Trailers over the SHA-1 of no bytes, as systems following the older layout make and check them.
TEST(Signature, TheEmptyDigestSetting) {
    TService cipherText, empty(TSignedDigest::Empty);
    cipherText.LoadKeys();
    empty.LoadKeys();
    const Text fromEmpty = empty->SignTextToHex("exchanged"), fromDefault = cipherText->SignTextToHex("new");
    EXPECT_EQ(fromEmpty.size(), fromDefault.size()); // the same layout

    Text text = fromEmpty;
    EXPECT_FALSE(cipherText->VerifyHexText(text));
    text = fromEmpty;
    EXPECT_EQ(cipherText->VerifyHex(text, true), TVerifyOutcome::VerifiedOverEmptyDigest);
    EXPECT_EQ(text, "exchanged");
    // The setting takes both kinds.
    for (const Text& signedText : {fromEmpty, fromDefault}) {
        text = signedText;
        EXPECT_TRUE(empty->VerifyHexText(text));
    }
    // Such a trailer covers nothing: after another cipher text it still verifies there, and only there.
    const Text moved =
        fromDefault.substr(0, fromDefault.size() - 80) + fromEmpty.substr(fromEmpty.size() - 80);
    text = moved;
    EXPECT_FALSE(cipherText->VerifyHexText(text));
    text = moved;
    EXPECT_TRUE(empty->VerifyHexText(text));
    EXPECT_EQ(text, "new");

    TTempDir dir;
    const std::string file = dir.Write("data", "file bytes");
    empty->SignFileInPlace(file);
    const std::string signedBytes = ReadFile(file);
    EXPECT_FALSE(cipherText->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), signedBytes);
    EXPECT_TRUE(empty->VerifyFileInPlace(file));
    EXPECT_EQ(ReadFile(file), "file bytes");
}

// Memory the operations add beside their input, from the peak resident size; false when the system
// cannot reset the peak.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

int64 StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    return -1;
}

template <class F>
int64 GrowthKiB(F&& run) {
    // Large blocks from the system and back to it when freed, so what a step freed is not counted
    // as resident before the next.
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    if (!ResetPeak()) return -1;
    const int64 before = StatusKiB("VmRSS");
    run();
    return StatusKiB("VmHWM") - before;
}

TEST(Signature, MemoryHoldsTheInputAndOneCopyOfTheOutput) {
    if (!ResetPeak() || StatusKiB("VmHWM") < 0) GTEST_SKIP() << "the peak resident size cannot be reset here";
    TService s;
    s.LoadKeys();
    constexpr int64 kMiB = 1024, kSize = 16 << 20, kSizeKiB = kSize / 1024;
    std::string bytes(static_cast<size_t>(kSize), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);

    // In-place streams: the signed bytes beside the input (the stream has room for them already).
    TMemoryStream stream;
    stream.SetSize(kSize + 4096);
    stream.SetSize(kSize);
    std::memcpy(stream.Memory(), bytes.data(), bytes.size());
    EXPECT_LT(GrowthKiB([&] { s->SignStreamInPlace(stream); }), kSizeKiB * 5 / 4);
    EXPECT_LT(GrowthKiB([&] { ASSERT_TRUE(s->VerifyStreamInPlace(stream)); }), kSizeKiB * 3 / 2);
    EXPECT_EQ(stream.Size(), kSize);

    // Texts: the hex text (twice the signed bytes), then the plain bytes beside it.
    Text hex;
    EXPECT_LT(GrowthKiB([&] { hex = s->SignTextToHex(bytes); }), kSizeKiB * 5 / 2);
    EXPECT_LT(GrowthKiB([&] { ASSERT_TRUE(s->VerifyHexText(hex)); }), kSizeKiB * 3 / 2);
    EXPECT_EQ(hex, bytes);
    Text().swap(hex);

    // Files: fixed buffers whatever the size.
    TTempDir dir;
    const std::string file = dir.Write("big", bytes);
    EXPECT_LT(GrowthKiB([&] { s->SignFileInPlace(file); }), 8 * kMiB);
    EXPECT_LT(GrowthKiB([&] { ASSERT_TRUE(s->VerifyFileInPlace(file)); }), 8 * kMiB);
    EXPECT_EQ(ReadFile(file), bytes);
}

} // namespace
