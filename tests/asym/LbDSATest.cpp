// DSA parameters, keys and signer: the FIPS 186 example (parameter generation from its seed, its
// signature), the rules of the key classes and the failure texts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FastPaths.h"
#include "TestSupport.h"
#include "VectorFile.h"
#include "asym/DsaSupport.h"
#include "asym/LbDSA.h"
#include "engine/LbUtils.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/NumberSupport.h"
#include "platform/Cpu.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(LbDSA, GeneratesTheFips186ExampleParametersFromItsSeed) {
    const auto& v = Fips();
    TLbDSA dsa;
    const TBytes seed = FromHex(v["seed"]);
    int seedCalls = 0;
    dsa.OnGetSeed = [&](TComponent* sender, TLbDSABlock& block) {
        EXPECT_EQ(sender, &dsa);
        ++seedCalls;
        block = Block(seed);
    };
    int rejected = 0;
    dsa.OnProgress = [&](TComponent*, bool&) { ++rejected; };
    ASSERT_TRUE(dsa.MakeDomainParameters());
    EXPECT_EQ(seedCalls, 1);
    EXPECT_EQ(dsa.SigningKey.HexQ(), EngineHex(v["q"]));
    EXPECT_EQ(dsa.SigningKey.HexP(), EngineHex(v["p"]));
    EXPECT_EQ(dsa.SigningKey.PCounter(), std::stoi(v["counter"]));
    EXPECT_EQ(dsa.SigningKey.HexG(), EngineHex(v["g"])); // h = 2
    // every candidate before the accepted one was reported, some of them by trial division alone
    EXPECT_EQ(rejected, std::stoi(v["counter"]));
    EXPECT_EQ(dsa.VerifyingKey.HexP(), dsa.SigningKey.HexP());
    EXPECT_EQ(dsa.VerifyingKey.HexG(), dsa.SigningKey.HexG());
}

TEST(LbDSA, SignsTheFips186ExampleMessage) {
    const auto& v = Fips();
    TLbDSA dsa;
    LoadFipsKeys(dsa);
    TBytes k = FromHex(v["k"]);
    std::reverse(k.begin(), k.end()); // the k block is read least significant byte first
    dsa.OnGetKKey = [&](TComponent*, TLbDSABlock& block) { block = Block(k); };
    dsa.SignText("abc");
    EXPECT_EQ(dsa.RValue.ToHexText(), EngineHex(v["r"]));
    EXPECT_EQ(dsa.SValue.ToHexText(), EngineHex(v["s"]));
    EXPECT_TRUE(dsa.VerifyText("abc"));
    EXPECT_FALSE(dsa.VerifyText("abd"));
    // the same k gives the same r again; a changed y refuses the signature
    dsa.SignBytes("abc", 3);
    EXPECT_EQ(dsa.RValue.ToHexText(), EngineHex(v["r"]));
    dsa.VerifyingKey.SetHexY(dsa.VerifyingKey.HexG());
    EXPECT_FALSE(dsa.VerifyText("abc"));
}

// y = g^x mod p takes the fixed-window power over x's width (x is secret); it must be the record
// power's y for every x, the published one included, short, long, above q and with leading zero bytes.
TEST(LbDSA, PublicNumberIsTheRecordPowerOfTheSecretNumber) {
    const auto& v = Fips();
    TLbDSA dsa;
    LoadFipsKeys(dsa);
    dsa.VerifyingKey.ComputeY(dsa.SigningKey.NumX);
    EXPECT_EQ(dsa.VerifyingKey.HexY(), EngineHex(v["y"]));
    const Text q = dsa.SigningKey.HexQ();
    for (const Text& x : {Text("01"), Text("02"), Text("FF00"), Text("0100000000000000000000"), q,
                          Text(40, 'F'), Text(64, '7'), Text(130, 'C')}) {
        SCOPED_TRACE(x);
        TLbBigInt number(80), expected(80);
        const TBytes bytes = FromHex(x); // least significant byte first: "0100..." has leading zeros
        number.AssignBytes(bytes.data(), static_cast<int32>(bytes.size()));
        expected.AssignFrom(dsa.SigningKey.NumG);
        expected.RaisePowerMod(number, dsa.SigningKey.NumP);
        dsa.VerifyingKey.ComputeY(number);
        EXPECT_EQ(dsa.VerifyingKey.HexY(), expected.ToHexText());
    }
}

TEST(LbDSA, VerificationRejectsOutOfRangeValuesWithoutRaising) {
    const auto& v = Fips();
    const Text q = EngineHex(v["q"]), r = EngineHex(v["r"]), s = EngineHex(v["s"]);
    TBytes qPlusR = FromHex(q); // q + 1 as a block: r >= q
    qPlusR[0] = static_cast<uint8>(qPlusR[0] + 1);
    struct TCase {
        const char* what;
        TBytes r, s;
        bool verifies;
    };
    const TCase cases[] = {
        {"published r, s", FromHex(r), FromHex(s), true},
        {"s = 0", FromHex(r), TBytes(20, 0), false},
        {"s = q", FromHex(r), FromHex(q), false},
        {"r = 0", TBytes(20, 0), FromHex(s), false},
        {"r = q + 1", qPlusR, FromHex(s), false},
        {"s + 1", FromHex(r), FromHex(EngineHex("41E2345F1F56DF2458F426D155B4BA2DB6DCD8C9")), false},
    };
    TLbDSA dsa;
    LoadFipsKeys(dsa);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dsa.OnGetR = [&](TComponent*, TLbDSABlock& b) { b = Block(c.r); };
        dsa.OnGetS = [&](TComponent*, TLbDSABlock& b) { b = Block(c.s); };
        EXPECT_EQ(dsa.VerifyText("abc"), c.verifies);
    }
    TLbDSA empty; // no key at all
    EXPECT_FALSE(empty.VerifyText("abc"));
}

TEST(LbDSA, FailureTexts) {
    const auto& v = Fips();
    ExpectThrowMessage<Exception>([] { TLbDSA().SignText("x"); }, "DSA Signature failure");
    ExpectThrowMessage<Exception>([] { TLbDSA().MakeKeys(); }, "DSA XY parameter failure");
    {
        // a k block equal to q makes k = 0, which has no inverse
        TLbDSA dsa;
        LoadFipsKeys(dsa);
        TBytes q = FromHex(EngineHex(v["q"]));
        dsa.OnGetKKey = [&](TComponent*, TLbDSABlock& b) { b = Block(q); };
        ExpectThrowMessage<Exception>([&] { dsa.SignText("abc"); }, "DSA Signature failure");
    }
    {
        // a new key size resets p, q and g of both keys
        TLbDSA dsa;
        LoadFipsKeys(dsa);
        dsa.SetKeySize(aks1024);
        EXPECT_EQ(dsa.SigningKey.HexP(), "");
        EXPECT_EQ(dsa.VerifyingKey.HexQ(), "");
        ExpectThrowMessage<Exception>([&] { dsa.SignText("abc"); }, "DSA Signature failure");
    }
    {
        // errors of event handlers pass unchanged
        TLbDSA dsa;
        LoadFipsKeys(dsa);
        dsa.OnGetKKey = [](TComponent*, TLbDSABlock&) { throw EInputError("from the handler"); };
        ExpectThrowMessage<EInputError>([&] { dsa.SignText("abc"); }, "from the handler");
    }
}

// r and s as the signing steps define them, computed with GMP: k = block mod q, r = (g^k mod p) mod q,
// s = k^-1 (D + x r) mod q; an empty r means "DSA Signature failure" (r = 0, no inverse, s = 0).
struct TSteps {
    Text r, s;
};

TSteps SignedBySteps(const TLbDSA& dsa, const TLbDSABlock& block, const TSHA1Digest& digest) {
    auto load = [](mpz_t out, const uint8* bytes, std::size_t count) {
        mpz_import(out, count, -1, 1, 0, 0, bytes);
    };
    auto number = [&](mpz_t out, const TLbBigInt& n) {
        load(out, n.DigitBuffer(), static_cast<std::size_t>(n.ByteCount()));
    };
    auto hex = [](const mpz_t v) {
        const Bytes digits = MpzDigits(v);
        return BytesToHex(digits.data(), static_cast<int32>(digits.size()));
    };
    const TLbDSAPrivateKey& key = dsa.SigningKey;
    TMpz p, q, g, x, k, r, kInverse, d, s;
    number(p.v, key.NumP);
    number(q.v, key.NumQ);
    number(g.v, key.NumG);
    number(x.v, key.NumX);
    load(k.v, block.data(), block.size());
    mpz_mod(k.v, k.v, q.v);
    mpz_powm(r.v, g.v, k.v, p.v);
    mpz_mod(r.v, r.v, q.v);
    if (mpz_sgn(r.v) == 0 || mpz_invert(kInverse.v, k.v, q.v) == 0) return {};
    std::size_t dBytes = 20; // the digest read as a number: trailing zero bytes dropped, then big-endian
    while (dBytes > 0 && digest[dBytes - 1] == 0) --dBytes;
    mpz_import(d.v, dBytes, 1, 1, 0, 0, digest);
    mpz_mul(s.v, x.v, r.v);
    mpz_add(s.v, s.v, d.v);
    mpz_mul(s.v, s.v, kInverse.v);
    mpz_mod(s.v, s.v, q.v);
    if (mpz_sgn(s.v) == 0) return {};
    return {hex(r.v), hex(s.v)};
}

// Signing gives the r and s of the steps on every loop set, the byte loops included (signing always
// takes the fixed-length form where p and q allow it), for k and x of every shape the fixed widths
// must not mind: short, with leading zero bytes, at and above q. Keys that no valid key is like take
// other routes and must agree too: a q that is not prime (the inverse is then not a power), a k sharing
// a factor with it (no inverse), an even q or p (the record steps). Verification answers as it does
// on the byte loops.
class LbDSAPaths : public TPathTest {};

RURIRIVUDA_PATH_LIST(
    LbDSAPaths, {"bytes", false},
    {"portable", true, std::nullopt, {TCpuFeature::Adx, TCpuFeature::Avx512Ifma}},
    {"mulx", true, TCpuFeature::Adx, {TCpuFeature::Avx512Ifma}, std::nullopt, test::kMulxLoopsBuilt},
    {"ifma", true, TCpuFeature::Avx512Ifma, {}, std::nullopt, test::kMulxLoopsBuilt});

TEST_P(LbDSAPaths, EveryLoopSetSignsTheFipsVectorAndVerifiesAlike) {
    const auto& v = Fips();
    TBytes fipsK = FromHex(v["k"]);
    std::reverse(fipsK.begin(), fipsK.end());
    const TBytes q = FromHex(EngineHex(v["q"]));
    TBytes qMinus1 = q, qPlus5 = q, qPlus3 = q;
    qMinus1[0] = static_cast<uint8>(qMinus1[0] - 1);
    qPlus5[0] = static_cast<uint8>(qPlus5[0] + 5); // q's low byte is 0x5F: no carry
    qPlus3[0] = static_cast<uint8>(qPlus3[0] + 3);
    TBytes shortTop = fipsK; // k with its two top bytes zero
    shortTop[19] = shortTop[18] = 0;
    const Text composite = std::string(40, 'F');   // 2^160 - 1 = 3 * 5 * 17 * ...
    const Text even = "FE" + std::string(38, 'F'); // 2^160 - 2
    struct TCase {
        const char* what;
        TBytes k;
        Text x = ""; // engine hex; empty: the example's x
        Text q = ""; // engine hex; empty: the example's q
        bool evenP = false;
        bool fails = false;
    };
    const TCase cases[] = {
        {"published example", fipsK},
        {"k = 1", TBytes{1}},
        {"k with zero top bytes", shortTop},
        {"k = q - 1", qMinus1},
        {"k block above q", qPlus5},
        {"k block = q, so k = 0", q, "", "", false, true},
        {"x = 5", fipsK, "05"},
        {"x above q", fipsK, BytesToHex(qPlus3.data(), 20)},
        {"q not prime, k^(q-1) != 1", TBytes{2}, "", composite},
        {"k shares a factor with q", TBytes{15}, "", composite, false, true},
        {"even q", fipsK, "", even},
        {"even p", fipsK, "", "", true},
    };
    TSHA1Digest digest;
    DigestOf("abc", digest);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLbDSA dsa;
        LoadFipsKeys(dsa);
        if (!c.q.empty()) {
            dsa.SigningKey.SetHexQ(c.q);
            dsa.VerifyingKey.SetHexQ(c.q);
        }
        if (c.evenP) {
            TBytes p = FromHex(dsa.SigningKey.HexP());
            p[0] ^= 1;
            const Text hex = BytesToHex(p.data(), static_cast<int32>(p.size()));
            dsa.SigningKey.SetHexP(hex);
            dsa.VerifyingKey.SetHexP(hex);
        }
        if (!c.x.empty()) {
            dsa.SigningKey.SetHexX(c.x);
            dsa.VerifyingKey.ComputeY(dsa.SigningKey.NumX);
        }
        const TLbDSABlock block = Block(c.k);
        dsa.OnGetKKey = [&](TComponent*, TLbDSABlock& b) { b = block; };
        const TSteps expected = SignedBySteps(dsa, block, digest);
        EXPECT_EQ(expected.r.empty(), c.fails);
        Text error;
        try {
            dsa.SignDigest(digest);
        } catch (const Exception& e) {
            error = e.what();
        }
        if (expected.r.empty()) {
            EXPECT_EQ(error, "DSA Signature failure");
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ(dsa.RValue.ToHexText(), expected.r);
        EXPECT_EQ(dsa.SValue.ToHexText(), expected.s);
        if (c.k == fipsK && c.x.empty() && c.q.empty() && !c.evenP) {
            EXPECT_EQ(dsa.SValue.ToHexText(), EngineHex(v["s"]));
        }
        const bool verifies = dsa.VerifyDigest(digest);
        EXPECT_EQ(verifies, OnPortable([&] { return dsa.VerifyDigest(digest); }));
        if (c.q.empty() && !c.evenP) {
            EXPECT_TRUE(verifies);
        }
    }
}

TEST(LbDSA, RandomBlocksAndTheDigestReadRule) {
    TLbDSA dsa;
    LoadFipsKeys(dsa);
    // A handler that leaves the block zero counts as absent: k is random and signatures differ.
    dsa.OnGetKKey = [](TComponent*, TLbDSABlock&) {};
    dsa.SignText("data");
    const Text r1 = dsa.RValue.ToHexText(), s1 = dsa.SValue.ToHexText();
    EXPECT_TRUE(dsa.VerifyText("data"));
    dsa.SignText("data");
    EXPECT_NE(dsa.RValue.ToHexText(), r1);
    EXPECT_TRUE(dsa.VerifyText("data"));
    (void)s1;

    // A digest whose last byte is 0 signs and verifies like any other.
    std::string message;
    TSHA1Digest digest;
    for (int i = 0;; ++i) {
        message = "message " + std::to_string(i);
        if (DigestOf(message, digest)[19] == 0) break;
    }
    dsa.SignText(message);
    EXPECT_TRUE(dsa.VerifyText(message));
    EXPECT_TRUE(dsa.VerifyDigest(digest));

    // A stream at its end signs the SHA-1 of no bytes.
    TMemoryStream stream(Text("abc"));
    stream.SetPosition(3);
    dsa.SignFromStream(stream);
    EXPECT_TRUE(dsa.VerifyText(""));
}

TEST(LbDSA, AbortingTheSearchAnswersFalse) {
    TLbDSA dsa;
    dsa.OnGetSeed = [&](TComponent*, TLbDSABlock& b) { b = Block(FromHex(Fips()["seed"])); };
    dsa.OnProgress = [](TComponent*, bool& abort) { abort = true; };
    EXPECT_FALSE(dsa.MakeDomainParameters());
    EXPECT_EQ(dsa.VerifyingKey.HexP(), ""); // nothing copied
}

TEST(LbDSAParameters, KeySizeHexTextsAndHelpers) {
    TLbDSAPrivateKey key(aks512);
    key.SetHexP("0102");
    key.SetKeySize(aks128); // not a DSA size: stays aks512, but p, q and g are reset
    EXPECT_EQ(key.KeySize(), aks512);
    EXPECT_EQ(key.HexP(), "");
    key.SetKeySize(aks768);
    EXPECT_EQ(key.KeySize(), aks768);

    // q takes 20 bytes from a longer text; foreign characters are skipped
    key.SetHexQ(std::string("3412") + std::string(44, '7'));
    EXPECT_EQ(key.HexQ(), "3412" + std::string(36, '7'));
    key.SetHexQ("3412" + std::string(36, '0'));
    EXPECT_EQ(key.HexQ(), "3412");
    key.SetHexG("12-34 zz56");
    EXPECT_EQ(key.HexG(), "123456");
    // p takes the key size in bytes (96 here)
    key.SetHexP(std::string(2 * 100, 'A'));
    EXPECT_EQ(key.HexP(), std::string(2 * 96, 'A'));

    key.ClearKey();
    EXPECT_FALSE(key.MakeG()); // p not set

    // x from an all-zero XKEY block: SHA-1 of 20 zero bytes, read most significant byte first, mod q
    const auto& v = Fips();
    key.SetHexQ(EngineHex(v["q"]));
    key.DeriveX(TLbDSABlock{});
    TSHA1Digest zeros;
    const uint8 none[20] = {};
    SHA1OfBuffer(zeros, none, 20);
    TLbBigInt expected(20), q(20);
    expected.AssignBytes(zeros, 20);
    expected.ReverseByteOrder();
    q.AssignFrom(key.NumQ);
    expected.ReduceModulo(q);
    EXPECT_EQ(key.HexX(), expected.ToHexText());
}

TEST(LbDSAParameters, StoredKeysRoundTrip) {
    TLbDSA dsa;
    LoadFipsKeys(dsa);
    uint8 buffer[kMaxStoredKeySize];
    const int32 n = dsa.SigningKey.EncodeToBuffer(buffer, kMaxStoredKeySize);
    TLbDSAPrivateKey back(aks512);
    EXPECT_TRUE(back.DecodeFromBuffer(buffer, n));
    for (auto [a, b] : {std::pair{back.HexP(), dsa.SigningKey.HexP()},
                        {back.HexQ(), dsa.SigningKey.HexQ()},
                        {back.HexG(), dsa.SigningKey.HexG()},
                        {back.HexX(), dsa.SigningKey.HexX()}})
        EXPECT_EQ(a, b);
    buffer[0] = 0x31;
    ExpectThrowMessage<Exception>([&] { back.DecodeFromBuffer(buffer, n); }, "Invalid DSA Key");
    buffer[0] = 0x30;
    ExpectThrowMessage<Exception>([&] { back.DecodeFromBuffer(buffer, n - 1); }, "Invalid Asymmetric Key");
}

TEST(LbDSAParameters, GeneratedParametersHaveTheirProperties) {
    // 1024 bits once; 512 and 768 are quick.
    for (TLbAsymKeySize size : {aks512, aks768, aks1024}) {
        SCOPED_TRACE(static_cast<int>(size));
        TLbDSA dsa;
        dsa.SetKeySize(size);
        ASSERT_TRUE(dsa.MakeDomainParameters());
        dsa.MakeKeys();
        TLbDSAPrivateKey& key = dsa.SigningKey;
        EXPECT_EQ(BigEndian(key.NumQ).size(), 20u);
        EXPECT_GE(BigEndian(key.NumQ)[0], 0x80);
        EXPECT_TRUE(key.NumQ.DigitBuffer()[0] & 1);
        const TBytes p = BigEndian(key.NumP);
        EXPECT_EQ(p.size(), static_cast<size_t>(AsymKeyBytes(size)));
        EXPECT_GE(p[0], 0x80);
        TLbBigInt t(200), one(1);
        one.AssignByte(1);
        t.AssignFrom(key.NumP); // (p - 1) mod q = 0
        t.SubtractSmall(1);
        t.ReduceModulo(key.NumQ);
        EXPECT_TRUE(t.IsZeroValue());
        t.AssignFrom(key.NumG); // g > 1, g^q mod p = 1
        EXPECT_GT(t.CompareTo(one), 0);
        t.RaisePowerMod(key.NumQ, key.NumP);
        EXPECT_EQ(t.CompareTo(one), 0);
        dsa.SignText("generated");
        EXPECT_TRUE(dsa.VerifyText("generated"));
    }
}

} // namespace
