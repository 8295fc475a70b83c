/*
 * Moves DSA keys and signatures between their DER forms and the engine's numbers, with keys
 * wrapped in PEM text. For a key, DSAKeyFromPem picks the one key block and its label chooses a
 * reader; each reader only collects p, q, g and whatever it has of y and x, and all of them end in
 * Install, which checks the numbers against each other before the key counts as loaded. Writing
 * runs the other way, from digits through nested DER writers. DER holds magnitudes most
 * significant byte first and the engine least significant first, so every number is reversed on
 * its way in or out.
 */
#include "asym/LbDSAExchange.h"

#include <cstring>

#include <RURirivuda/Exceptions.h>

#include "asym/LbAsn1.h"

namespace ruririvuda {

namespace {

// id-dsa, 1.2.840.10040.4.1
constexpr uint8 kDsaOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};

[[noreturn]] void NotUsable(const std::string& what) {
    throw EInputError("not a usable DSA key: " + what);
}

// The engine's digits (least significant first) reversed; the writer drops the leading zeros.
TSecretBytes BigEndianOf(const TLbBigInt& number) {
    // Digits {0x34, 0x12} come out as 0x12, 0x34.
    const int32 used = number.ByteCount();
    TSecretBytes out;
    out.Reserve(static_cast<std::size_t>(used > 0 ? used : 0));
    const uint8* digits = number.DigitBuffer();
    for (int32 i = used - 1; i >= 0; --i) out.Append(digits + i, 1);
    return out;
}

void AddInteger(TLbDerWriter& writer, const TLbBigInt& number) {
    const TSecretBytes bytes = BigEndianOf(number);
    writer.Integer(bytes.Data(), bytes.Size());
}

// The reverse of BigEndianOf. An empty span is how the reader gives zero, so it is set directly.
void Assign(TLbBigInt& number, TLbDerSpan bigEndian) {
    if (bigEndian.size == 0) {
        number.AssignByte(0);
        return;
    }
    TSecretBytes digits;
    digits.Reserve(bigEndian.size);
    // i stays one above the index because an unsigned counter could not end the loop by going
    // below zero.
    for (std::size_t i = bigEndian.size; i > 0; --i) digits.Append(bigEndian.data + i - 1, 1);
    number.AssignBytes(digits.Data(), static_cast<int32>(digits.Size()));
    number.Normalize();
}

// Bits of a magnitude as the reader gives it (no leading zero byte).
std::size_t BitLength(TLbDerSpan magnitude) {
    // Zero has no bytes and so 0 bits; the loop below needs a set bit in the first byte to stop.
    if (magnitude.size == 0) return 0;
    std::size_t bits = magnitude.size * 8;
    // For 0x01 0x00 the start is 16 and seven shifts bring 0x01 to 0x80, which leaves 9.
    for (uint8 top = magnitude.data[0]; !(top & 0x80); top = static_cast<uint8>(top << 1)) --bits;
    return bits;
}

void ReadAlgorithm(TLbDerReader& outer, TLbDerSpan& p, TLbDerSpan& q, TLbDerSpan& g) {
    TLbDerReader algorithm = outer.Sequence();
    const TLbDerSpan oid = algorithm.ObjectIdentifier();
    // The size is compared first, so memcmp does not read past a shorter identifier.
    if (oid.size != sizeof kDsaOid || std::memcmp(oid.data, kDsaOid, sizeof kDsaOid) != 0)
        throw EInputError("not a DSA key (its algorithm is another)");
    if (algorithm.AtEnd()) NotUsable("the key carries no domain parameters");
    TLbDerReader params = algorithm.Sequence();
    p = params.Integer();
    q = params.Integer();
    g = params.Integer();
    params.ExpectEnd("domain parameters");
    algorithm.ExpectEnd("algorithm identifier");
}

// A layout fills only the numbers it carries; hasY and hasX tell Install which of y and x it may
// read.
struct TNumbers {
    TLbDerSpan p, q, g, y, x;
};

// Checks the numbers and puts them into both keys.
void Install(const TNumbers& n, bool hasY, bool hasX, TLbDSAPemKey& key) {
    const std::size_t pBits = BitLength(n.p);
    // SetKeySize turns any other size into aks512, so a p of, say, 1023 bits has to be refused
    // before it gets there.
    if (pBits != 512 && pBits != 768 && pBits != 1024)
        NotUsable("p has " + std::to_string(pBits) + " bits; 512, 768 or 1024 are taken");
    if (BitLength(n.q) != 160) NotUsable("q has " + std::to_string(BitLength(n.q)) + " bits; 160 are taken");
    const TLbAsymKeySize size = pBits == 512 ? aks512 : pBits == 768 ? aks768 : aks1024;
    TLbDSAPrivateKey& priv = key.privateKey;
    TLbDSAPublicKey& pub = key.publicKey;
    priv.SetKeySize(size);
    pub.SetKeySize(size);
    // SetKeySize resets the numbers for a new size; clearing covers the case where the size stays
    // the same.
    priv.ClearKey();
    pub.ClearKey();
    try {
        Assign(priv.NumP, n.p);
        Assign(priv.NumQ, n.q);
        Assign(priv.NumG, n.g);
        pub.CopyDomainFrom(priv);
        TLbBigInt one(1), t(AsymKeyBytes(size) * 2 + 8);
        one.AssignByte(1);
        t.AssignFrom(priv.NumG);
        // This has to come before the power: g = 1 would pass the test below, and t is overwritten
        // there.
        if (t.CompareTo(one) <= 0 || t.CompareTo(priv.NumP) >= 0) NotUsable("g is not between 1 and p");
        // t becomes g^q mod p, which must be 1. With p = 23 and q = 11, g = 4 gives 1 and is
        // taken, while g = 5 gives 22 and is refused.
        t.RaisePowerMod(priv.NumQ, priv.NumP);
        if (t.CompareTo(one) != 0) NotUsable("g does not generate a group of order q");
        if (hasX) {
            Assign(priv.NumX, n.x);
            if (priv.NumX.IsZeroValue() || priv.NumX.CompareTo(priv.NumQ) >= 0)
                NotUsable("x is not between 0 and q");
            // y is computed even when the file brings one: PKCS #8 has none, and the traditional
            // layout's y is compared with this value below.
            pub.ComputeY(priv.NumX);
            pub.NumY.Normalize();
        }
        if (hasY) {
            TLbBigInt y(AsymKeyBytes(size) + 1);
            Assign(y, n.y);
            if (y.IsZeroValue() || y.CompareTo(priv.NumP) >= 0) NotUsable("y is not between 0 and p");
            if (hasX && y.CompareTo(pub.NumY) != 0) NotUsable("y is not g^x mod p");
            pub.NumY.AssignFrom(y);
        }
    } catch (...) {
        // Some numbers may already be in place, so a failed check empties both keys before the
        // error goes on to the caller.
        priv.ClearKey();
        pub.ClearKey();
        throw;
    }
    // Set last, so the flag is true only for a private key that passed every check.
    key.isPrivate = hasX;
}

void ReadPublicKey(const TLbPemBlock& block, TLbDSAPemKey& key) {
    TLbDerReader all(block.der.Data(), block.der.Size());
    TLbDerReader info = all.Sequence();
    all.ExpectEnd("public key");
    TNumbers n;
    ReadAlgorithm(info, n.p, n.q, n.g);
    // The bit string's content is itself DER, a single INTEGER y, and gets its own reader.
    TLbDerReader bits(info.BitString());
    info.ExpectEnd("public key");
    n.y = bits.Integer();
    bits.ExpectEnd("public number y");
    Install(n, true, false, key);
}

void ReadTraditional(const TLbPemBlock& block, TLbDSAPemKey& key) {
    TLbDerReader all(block.der.Data(), block.der.Size());
    TLbDerReader seq = all.Sequence();
    all.ExpectEnd("private key");
    // The version must be 0, which the reader gives as an empty magnitude and BitLength as 0.
    if (BitLength(seq.Integer()) != 0) NotUsable("an unknown version of the private key layout");
    TNumbers n;
    n.p = seq.Integer();
    n.q = seq.Integer();
    n.g = seq.Integer();
    // In this layout y stands before x.
    n.y = seq.Integer();
    n.x = seq.Integer();
    seq.ExpectEnd("private key");
    Install(n, true, true, key);
}

void ReadPkcs8(const TLbPemBlock& block, TLbDSAPemKey& key) {
    TLbDerReader all(block.der.Data(), block.der.Size());
    TLbDerReader seq = all.Sequence();
    all.ExpectEnd("private key");
    if (BitLength(seq.Integer()) != 0) NotUsable("an unknown version of the private key layout");
    TNumbers n;
    ReadAlgorithm(seq, n.p, n.q, n.g);
    // The octet string wraps one INTEGER, x; y is not stored here and Install derives it.
    TLbDerReader octets(seq.OctetString());
    seq.ExpectEnd("private key (attributes are not read)");
    n.x = octets.Integer();
    octets.ExpectEnd("private number x");
    Install(n, false, true, key);
}

} // namespace

Text DSAPublicKeyToPem(const TLbDSAPublicKey& key) {
    // Each writer's content must be complete before it is wrapped, so the build goes from the
    // inside out: p, q, g into params, params into algorithm, then algorithm and the bit string
    // holding y into info.
    TLbDerWriter params, algorithm, y, info, all;
    AddInteger(params, key.NumP);
    AddInteger(params, key.NumQ);
    AddInteger(params, key.NumG);
    algorithm.ObjectIdentifier(kDsaOid, sizeof kDsaOid);
    algorithm.Sequence(params);
    AddInteger(y, key.NumY);
    info.Sequence(algorithm);
    info.BitString(y.Data(), y.Size());
    all.Sequence(info);
    return PemEncode("PUBLIC KEY", all.Data(), all.Size());
}

TSecretBytes DSASignatureToDer(const TLbBigInt& r, const TLbBigInt& s) {
    TLbDerWriter pair, all;
    AddInteger(pair, r);
    AddInteger(pair, s);
    all.Sequence(pair);
    return all.Take();
}

void DSASignatureFromDer(const uint8* der, std::size_t size, TLbBigInt& r, TLbBigInt& s) {
    TLbDerReader all(der, size);
    TLbDerReader pair = all.Sequence();
    all.ExpectEnd("signature");
    const TLbDerSpan rBytes = pair.Integer(), sBytes = pair.Integer();
    pair.ExpectEnd("signature's r and s");
    // Both are checked before either is assigned, so a refused signature leaves r and s as they
    // were. The reader drops the leading zero byte DER puts before a set top bit, so a full
    // 160-bit value counts 20 bytes here, not 21.
    for (const TLbDerSpan& v : {rBytes, sBytes})
        if (v.size == 0 || v.size > 20)
            throw EInputError("not a DSA signature: r and s must be 1 to 160 bits");
    Assign(r, rBytes);
    Assign(s, sBytes);
}

void DSAKeyFromPem(std::string_view pem, TLbDSAPemKey& key) {
    // Emptied before any parsing, so no earlier key survives text that fails to load.
    key.privateKey.ClearKey();
    key.publicKey.ClearKey();
    key.isPrivate = false;
    const std::vector<TLbPemBlock> blocks = PemDecode(pem);
    const TLbPemBlock* found = nullptr;
    for (const TLbPemBlock& block : blocks) {
        // A parameters block may accompany the key; it is passed over because p, q and g are read
        // from the key block.
        if (block.label == "DSA PARAMETERS") continue;
        if (found != nullptr) throw EInputError("more than one key in the PEM text");
        found = &block;
    }
    if (found == nullptr) throw EInputError("no key in the PEM text, only DSA parameters");
    const TLbPemBlock& block = *found;
    // Checked before the label, since the readers below expect plain DER.
    if (block.encrypted)
        throw EInputError("the PEM key is encrypted; write it unencrypted first with the tool that made it");
    if (block.label == "PUBLIC KEY")
        ReadPublicKey(block, key);
    else if (block.label == "DSA PRIVATE KEY")
        ReadTraditional(block, key);
    else if (block.label == "PRIVATE KEY")
        ReadPkcs8(block, key);
    else
        throw EInputError("not a DSA key: a PEM \"" + block.label +
                          "\" (PUBLIC KEY, DSA PRIVATE KEY or PRIVATE KEY are read)");
}

} // namespace ruririvuda
