// Strict DER and PEM, and the DSA key and signature forms built on them.
#include <gtest/gtest.h>

#include "asym/LbAsn1.h"
#include "asym/LbDSAExchange.h"
#include "engine/LbUtils.h"

using namespace ruririvuda;

namespace {

using TBytes = std::vector<uint8>;

TBytes FromHex(const std::string& hex) {
    TBytes bytes(hex.size() / 2);
    HexToBytes(hex, bytes.data(), static_cast<int32>(bytes.size()));
    return bytes;
}

std::string Hex(const uint8* data, std::size_t size) {
    return BytesToHex(data, static_cast<int32>(size));
}

std::string Message(const std::function<void()>& run) {
    try {
        run();
    } catch (const EInputError& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

TEST(LbAsn1, WriterEncodings) {
    struct TCase {
        std::string bigEndian, der;
    } cases[] = {
        {"", "020100"},                                              // zero
        {"0000", "020100"},                                          // leading zeros dropped
        {"7F", "02017F"},                                            //
        {"80", "02020080"},                                          // sign byte for a set top bit
        {"000180", "02020180"},                                      //
        {std::string(400, 'A'), "0281C900" + std::string(400, 'A')}, // 200 bytes and the sign: long form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bigEndian);
        const TBytes in = FromHex(c.bigEndian);
        TLbDerWriter w;
        w.Integer(in.data(), in.size());
        EXPECT_EQ(Hex(w.Data(), w.Size()), c.der);
        // and the reader gives the magnitude back
        TLbDerReader r(w.Data(), w.Size());
        const TLbDerSpan got = r.Integer();
        TBytes trimmed = in;
        while (!trimmed.empty() && trimmed[0] == 0) trimmed.erase(trimmed.begin());
        EXPECT_EQ(Hex(got.data, got.size), Hex(trimmed.data(), trimmed.size()));
        EXPECT_TRUE(r.AtEnd());
    }
    TLbDerWriter inner, outer;
    const TBytes big(300, 0x11);
    inner.OctetString(big.data(), big.size());
    outer.Sequence(inner);
    EXPECT_EQ(Hex(outer.Data(), 8), "308201300482012C");
    inner = TLbDerWriter();
    inner.Null();
    inner.BitString(big.data(), 2);
    EXPECT_EQ(Hex(inner.Data(), inner.Size()), "050003030011"
                                               "11");
}

TEST(LbAsn1, ReaderRefusesEveryOtherEncoding) {
    struct TCase {
        const char* what;
        std::string der;
        std::string message;
    } cases[] = {
        {"non-minimal INTEGER", "02020001", "Invalid DER: an INTEGER that is not in its shortest form"},
        {"negative INTEGER", "020180", "Invalid DER: a negative INTEGER"},
        {"empty INTEGER", "0200", "Invalid DER: an INTEGER without contents"},
        {"long form for a short length", "02810101",
         "Invalid DER: a length that is not in its shortest form"},
        {"length with a leading zero", "0282000101",
         "Invalid DER: a length that is not in its shortest form"},
        // Long enough for the long form, yet one length byte too many.
        {"a length of 128 with a leading zero", "02820080" + std::string(256, '1'),
         "Invalid DER: a length that is not in its shortest form"},
        {"indefinite length", "028001", "Invalid DER: an indefinite length"},
        {"five length bytes", "028500000000010001", "Invalid DER: a length beyond any key or signature"},
        {"contents cut short", "020301", "Invalid DER: INTEGER cut short"},
        {"length bytes cut short", "0282", "Invalid DER: INTEGER cut short"},
        {"nothing at all", "", "Invalid DER: data ends where an element was expected"},
        {"another tag", "0401FF", "Invalid DER: INTEGER expected, found tag 0x04"},
        {"trailing bytes", "02010100", "Invalid DER: trailing bytes after the value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBytes der = FromHex(c.der);
        EXPECT_EQ(Message([&] {
                      TLbDerReader r(der.data(), der.size());
                      r.Integer();
                      r.ExpectEnd("value");
                  }),
                  c.message);
    }
    const TBytes bits = FromHex("03020700"), null = FromHex("050100");
    EXPECT_EQ(Message([&] { TLbDerReader(bits.data(), bits.size()).BitString(); }),
              "Invalid DER: a BIT STRING that is not whole bytes");
    EXPECT_EQ(Message([&] { TLbDerReader(null.data(), null.size()).Null(); }),
              "Invalid DER: a NULL with contents");
    // a SEQUENCE's reader ends at its own end, not at the buffer's
    const TBytes nested = FromHex("3003020101020102");
    TLbDerReader outer(nested.data(), nested.size());
    TLbDerReader seq = outer.Sequence();
    EXPECT_EQ(seq.Integer().size, 1u);
    EXPECT_TRUE(seq.AtEnd());
    EXPECT_FALSE(outer.AtEnd());
}

TEST(LbAsn1, PemArmour) {
    const TBytes der = FromHex("3003020101");
    const Text pem = PemEncode("TEST", der.data(), der.size());
    EXPECT_EQ(pem, "-----BEGIN TEST-----\nMAMCAQE=\n-----END TEST-----\n");
    // lines of 64 characters
    const TBytes long96(96, 0xAB);
    const Text wrapped = PemEncode("X", long96.data(), long96.size());
    const std::size_t second = wrapped.find('\n') + 1;
    EXPECT_EQ(wrapped.find('\n', second) - second, 64u);

    // text around the blocks is passed over; CRLF and several blocks are read
    auto blocks = PemDecode("explained here\r\n-----BEGIN A-----\r\nMAMCAQE=\r\n-----END A-----\r\n" +
                            wrapped + "tail\n");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].label, "A");
    EXPECT_EQ(Hex(blocks[0].der.Data(), blocks[0].der.Size()), "3003020101");
    EXPECT_EQ(blocks[1].der.Size(), 96u);
    EXPECT_FALSE(blocks[0].encrypted);
    blocks = PemDecode("-----BEGIN DSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n"
                       "MAMCAQE=\n-----END DSA PRIVATE KEY-----\n");
    EXPECT_TRUE(blocks.at(0).encrypted);
    EXPECT_TRUE(
        PemDecode("-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAMCAQE=\n-----END ENCRYPTED PRIVATE KEY-----\n")
            .at(0)
            .encrypted);

    struct TCase {
        const char* what;
        std::string text, message;
    } cases[] = {
        {"no block", "just text\n", "not a PEM file (no -----BEGIN line)"},
        {"no END", "-----BEGIN A-----\nMAMCAQE=\n", "damaged PEM: the block \"A\" has no END line"},
        {"END of another label", "-----BEGIN A-----\nMAMCAQE=\n-----END B-----\n",
         "damaged PEM: END line of \"B\" closes \"A\""},
        {"a foreign character", "-----BEGIN A-----\nMAMC*QE=\n-----END A-----\n",
         "damaged PEM: a character that is not Base64 in the block"},
        {"a lost character", "-----BEGIN A-----\nMAMCAQE\n-----END A-----\n",
         "damaged PEM: the Base64 text is not whole groups of four characters"},
        {"padding inside", "-----BEGIN A-----\nMA==MAMC\n-----END A-----\n",
         "damaged PEM: a character that is not Base64 in the block"},
        {"a character after the padding", "-----BEGIN A-----\nMAMCAA=A\n-----END A-----\n",
         "damaged PEM: a character that is not Base64 in the block"},
        {"non-canonical padding bits", "-----BEGIN A-----\nMAMCAQF=\n-----END A-----\n",
         "damaged PEM: the Base64 padding is not canonical"},
        {"another header", "-----BEGIN A-----\nComment: x\nMAMCAQE=\n-----END A-----\n",
         "damaged PEM: a header line the block cannot have"},
        {"empty block", "-----BEGIN A-----\n-----END A-----\n",
         "damaged PEM: the block \"A\" holds no bytes"},
        {"nested BEGIN", "-----BEGIN A-----\n-----BEGIN A-----\n",
         "damaged PEM: a BEGIN line inside the block \"A\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Message([&] { PemDecode(c.text); }), c.message);
    }
}

TEST(LbDSAExchange, SignaturesInDer) {
    TLbBigInt r(20), s(20);
    const TBytes rDigits = FromHex("0102"), sDigits = FromHex("FF"); // least significant first
    r.AssignBytes(rDigits.data(), 2);
    s.AssignBytes(sDigits.data(), 1);
    const TSecretBytes der = DSASignatureToDer(r, s);
    EXPECT_EQ(Hex(der.Data(), der.Size()), "300802020201020200FF");
    TLbBigInt r2(20), s2(20);
    DSASignatureFromDer(der.Data(), der.Size(), r2, s2);
    EXPECT_EQ(r2.ToHexText(), "0102");
    EXPECT_EQ(s2.ToHexText(), "FF");

    struct TCase {
        const char* what;
        std::string der, message;
    } cases[] = {
        {"trailing bytes", "300802020201020200FF00", "Invalid DER: trailing bytes after the signature"},
        {"a third number", "300B02020201020200FF020101",
         "Invalid DER: trailing bytes after the signature's r and s"},
        {"zero r", "3006020100020101", "not a DSA signature: r and s must be 1 to 160 bits"},
        {"r of 161 bits", "301A021501" + std::string(40, '0') + "020101",
         "not a DSA signature: r and s must be 1 to 160 bits"},
        {"cut short", "300802020201020200", "Invalid DER: SEQUENCE cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TBytes bytes = FromHex(c.der);
        EXPECT_EQ(Message([&] { DSASignatureFromDer(bytes.data(), bytes.size(), r2, s2); }), c.message);
    }
}

TEST(LbDSAExchange, PublicKeysRoundTripAndBadKeysAreNamed) {
    TLbDSA dsa;
    dsa.SetKeySize(aks512);
    dsa.MakeKeyPair();
    const Text pem = DSAPublicKeyToPem(dsa.VerifyingKey);
    TLbDSAPemKey key;
    DSAKeyFromPem(pem, key);
    EXPECT_FALSE(key.isPrivate);
    EXPECT_EQ(key.publicKey.KeySize(), aks512);
    for (auto [mine, read] : {std::pair{&dsa.VerifyingKey.NumP, &key.publicKey.NumP},
                              {&dsa.VerifyingKey.NumQ, &key.publicKey.NumQ},
                              {&dsa.VerifyingKey.NumG, &key.publicKey.NumG},
                              {&dsa.VerifyingKey.NumY, &key.publicKey.NumY}}) {
        mine->Normalize();
        EXPECT_EQ(read->ToHexText(), mine->ToHexText());
    }

    // A key the signer cannot use: y replaced by 0 (the key built by hand as the exporter builds it).
    TLbDSAPublicKey bad(aks512);
    bad.CopyDomainFrom(dsa.VerifyingKey);
    bad.NumY.AssignByte(0);
    EXPECT_EQ(Message([&] { DSAKeyFromPem(DSAPublicKeyToPem(bad), key); }),
              "not a usable DSA key: y is not between 0 and p");
    EXPECT_EQ(key.publicKey.NumP.ByteCount(), 0); // cleared after a refusal
    bad.NumY.AssignFrom(dsa.VerifyingKey.NumY);
    bad.NumG.AssignByte(1);
    EXPECT_EQ(Message([&] { DSAKeyFromPem(DSAPublicKeyToPem(bad), key); }),
              "not a usable DSA key: g is not between 1 and p");
    bad.NumG.AssignFrom(dsa.VerifyingKey.NumG);
    bad.NumQ.AddSmall(2);
    EXPECT_EQ(Message([&] { DSAKeyFromPem(DSAPublicKeyToPem(bad), key); }),
              "not a usable DSA key: g does not generate a group of order q");
    EXPECT_EQ(Message([&] {
                  DSAKeyFromPem("-----BEGIN DSA PARAMETERS-----\nMAMCAQE=\n-----END DSA PARAMETERS-----\n",
                                key);
              }),
              "no key in the PEM text, only DSA parameters");
}

} // namespace
