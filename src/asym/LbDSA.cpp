#include "asym/LbDSA.h"

#include <algorithm>

#include "asym/LbRandom.h"
#include "engine/LbConst.h"
#include "engine/LbUtils.h"
#include "platform/Cpu.h"

namespace ruririvuda {

namespace {

bool IsDSASize(TLbAsymKeySize size) {
    return size == aks512 || size == aks768 || size == aks1024;
}

// A 20-byte string as a number: least significant byte first, trimmed, then reversed.
void ReadAsNumber(TLbBigInt& number, const uint8* bytes20) {
    number.AssignBytes(bytes20, 20);
    number.ReverseByteOrder();
}

// SHA-1 of the number written as a byte string: most significant byte first, no leading zero bytes.
// The number is consumed (reversed in place).
void HashOfNumber(TSHA1Digest& digest, TLbBigInt& number) {
    number.ReverseByteOrder();
    SHA1OfBuffer(digest, number.DigitBuffer(), static_cast<std::size_t>(number.ByteCount()));
}

// The digest as the number z that DSA signs: the 20 bytes read most significant first (FIPS 186), as
// every other DSA implementation reads them. Earlier releases loaded the digest least significant byte
// first and reversed the trimmed number, which drops a final zero byte (z = the first 19 bytes); that
// reading differs only for a digest ending in 0x00, and is still accepted when verifying so their
// signatures stay valid.
void DigestAsNumber(TLbBigInt& z, const TSHA1Digest& digest, bool earlierReading) {
    if (earlierReading) {
        z.AssignBytes(digest, 20);
        z.ReverseByteOrder();
        return;
    }
    uint8 reversed[20];
    TWipeOnExit<uint8[20]> wipe(reversed);
    for (int i = 0; i < 20; ++i) reversed[i] = digest[19 - i];
    z.AssignBytes(reversed, 20);
    z.Normalize();
}

// The checked methods catch a number that was never set; the arithmetic a signature needs also reads
// g as a plain operand, which must be refused the same way.
void RequireValue(const TLbBigInt& number) {
    if (number.ByteCount() == 0) RaiseLbError(TLbMessage::NoNumber);
}

// value := value^-1 mod q, false (value without digits) when there is none. For a prime q the inverse
// is value^(q-2) mod q; on words that power is many times quicker than the binary extended Euclid, and
// its steps do not depend on the secret k. The candidate is checked, and an inverse below q is unique,
// so a q that is not prime (parameters loaded from hex) still gets InvertModulo's answer.
bool InvertModQ(TLbBigInt& value, const TLbBigInt& q) {
    const TLbNumberRec& modulus = q.Record();
    TLbNumberRec trimmed = modulus; // a view: odd and at least 3
    NumTrim(trimmed);
    const bool usable =
        FastPathsAllowed() && NumIsOdd(trimmed) && (trimmed.Used > 1 || trimmed.Digits[0] >= 3);
    if (usable) {
        TLbBigInt exponent(21), candidate(21), check(44);
        exponent.AssignFrom(q);
        exponent.SubtractSmall(2);
        NumPowerMod(value.Record(), exponent.Record(), modulus, candidate.Record());
        NumMultiply(value.Record(), candidate.Record(), check.Record());
        NumModulo(check.Record(), modulus);
        if (NumIsOne(check.Record())) {
            value.AssignFrom(candidate);
            return true;
        }
    }
    return value.InvertModulo(q);
}

} // namespace

// ---- domain parameters ----

TLbDSAParameters::TLbDSAParameters(TLbAsymKeySize size)
    : TLbAsymmetricKey(size), NumP(AsymKeyBytes(size)), NumQ(20), NumG(AsymKeyBytes(size)), Bound160(21),
      QMask(21) {
    Bound160.AssignByte(1);
    Bound160.ShiftLeft(160);
    QMask.AssignFrom(Bound160);
    QMask.ShiftRight(1);
    QMask.AddSmall(1);
}

void TLbDSAParameters::SetKeySize(TLbAsymKeySize size) {
    if (size == KeySize()) return;
    TLbAsymmetricKey::SetKeySize(IsDSASize(size) ? size : aks512);
    NumP.Reset();
    NumQ.Reset();
    NumG.Reset();
}

void TLbDSAParameters::ClearKey() {
    NumP.Reset();
    NumQ.Reset();
    NumG.Reset();
}

void TLbDSAParameters::SetFromHex(TLbBigInt& number, const Text& hex, int32 size) {
    uint8 buffer[256] = {};
    TWipeOnExit<uint8[256]> wipe(buffer);
    size = std::clamp(size, 0, 256);
    HexToBytes(hex, buffer, size);
    number.AssignBytes(buffer, size);
    number.Normalize();
}

void TLbDSAParameters::CopyDomainFrom(const TLbDSAParameters& other) {
    NumP.AssignFrom(other.NumP);
    NumQ.AssignFrom(other.NumQ);
    NumG.AssignFrom(other.NumG);
}

bool TLbDSAParameters::GenerateDomain(TLbDSABlock& seed) {
    return MakeQ(seed) && MakeP(seed) && MakeG();
}

bool TLbDSAParameters::MakeQ(TLbDSABlock& seed) {
    for (int32 attempts = 0;;) {
        NumQ.Reset();
        // U = SHA-1(SEED) xor SHA-1((SEED + 1) mod 2^160)
        TSHA1Digest u1, u2;
        SHA1OfBuffer(u1, seed.data(), seed.size());
        TLbBigInt next(21);
        ReadAsNumber(next, seed.data());
        next.AddSmall(1);
        next.ReduceModulo(Bound160);
        HashOfNumber(u2, next);
        TLbBigInt a(20), b(20);
        ReadAsNumber(a, u1);
        ReadAsNumber(b, u2);
        a.XorWith(b);
        // q = U with its top (2^159) and bottom bits set
        NumQ.AssignFrom(a);
        NumQ.OrWith(QMask);
        if (!NumQ.TestComposite(PrimeTestIterations)) return true;
        if (++attempts >= 4096) return false;
        TLbBigInt fresh(20);
        fresh.FillRandom(20);
        fresh.ExportBytes(seed.data(), 20);
    }
}

bool TLbDSAParameters::MakeP(const TLbDSABlock& seed) {
    pCounter_ = -1;
    const int32 bitsL = 8 * AsymKeyBytes(KeySize());
    const int32 n = (bitsL - 1) / 160, b = (bitsL - 1) % 160;
    TLbBigInt twoQ(21);
    twoQ.AssignFrom(NumQ);
    twoQ.ShiftLeft(1);
    TLbBigInt top(bitsL / 8 + 1); // 2^(L-1)
    top.AssignByte(1);
    top.ShiftLeft(bitsL - 1);
    TLbBigInt lowBound(21); // 2^b
    lowBound.AssignByte(1);
    lowBound.ShiftLeft(b);

    uint32 offset = 2;
    bool abort = false, found = false;
    for (int32 counter = 0; !found && !abort && counter <= 4096; ++counter, offset += n + 1) {
        // W = V0 + V1 2^160 + ... + (Vn mod 2^b) 2^(160 n), Vk = SHA-1((SEED + offset + k) mod 2^160)
        TLbBigInt w(bitsL / 8 + 1);
        w.AssignByte(0);
        for (int32 k = 0; k <= n; ++k) {
            TLbBigInt v(21), add(4);
            ReadAsNumber(v, seed.data());
            add.AssignUInt32(offset + static_cast<uint32>(k));
            v.AddValue(add);
            v.ReduceModulo(Bound160);
            TSHA1Digest digest;
            HashOfNumber(digest, v);
            TLbBigInt vk(bitsL / 8 + 1);
            ReadAsNumber(vk, digest);
            if (k == n) vk.ReduceModulo(lowBound);
            vk.ShiftLeft(160 * k);
            w.AddValue(vk);
        }
        // X = W + 2^(L-1); p = X - (X mod 2q) + 1
        w.AddValue(top);
        TLbBigInt c(21);
        c.AssignFrom(w);
        c.ReduceModulo(twoQ);
        w.SubtractValue(c);
        w.AddSmall(1);
        NumP.AssignFrom(w);
        if (NumP.CompareTo(top) >= 0) found = !NumP.TestComposite(PrimeTestIterations);
        if (found) {
            pCounter_ = counter;
        } else if (ParamProgress) {
            ParamProgress(abort);
        }
    }
    return found;
}

bool TLbDSAParameters::MakeG() {
    if (NumP.ByteCount() < 2) return false;
    TLbBigInt e(AsymKeyBytes(KeySize()));
    e.AssignFrom(NumP);
    e.SubtractSmall(1);
    e.DivideBy(NumQ);
    // With e = 0 (q larger than p) every power is 1 and the search would never end.
    if (e.IsZeroValue()) return false;
    TLbBigInt one(1), t(AsymKeyBytes(KeySize()));
    one.AssignByte(1);
    uint32 h = 1;
    do {
        if (++h == 0x10000) return false; // no p from MakeP gets near this
        t.AssignUInt32(h);
        t.RaisePowerMod(e, NumP);
    } while (t.CompareTo(one) <= 0);
    NumG.AssignFrom(t);
    return true;
}

int32 TLbDSAParameters::EncodeWith(const TLbBigInt& last, uint8* buffer, int32 capacity) {
    TLbKeyEncoder encoder(buffer, capacity);
    const TLbBigInt* const numbers[] = {&NumP, &NumQ, &NumG, &last};
    for (const TLbBigInt* number : numbers) encoder.AddInteger(number->DigitBuffer(), number->ByteCount());
    return encoder.Finish();
}

bool TLbDSAParameters::DecodeWith(TLbBigInt& last, const uint8* buffer, int32 length) {
    TLbKeyDecoder decoder(buffer, length);
    if (!decoder.BeginSequence()) RaiseLbError(TLbMessage::InvalidDSAKey);
    for (TLbBigInt* number : {&NumP, &NumQ, &NumG, &last}) {
        const uint8* contents = nullptr;
        int32 count = 0;
        decoder.ReadInteger(contents, count);
        number->AssignBytes(contents, count);
    }
    return decoder.Remaining() == 0;
}

// ---- private and public keys ----

TLbDSAPrivateKey::TLbDSAPrivateKey(TLbAsymKeySize size) : TLbDSAParameters(size), NumX(20) {}

TLbDSAPrivateKey::~TLbDSAPrivateKey() {
    SecureZero(XKeyBlock.data(), XKeyBlock.size());
}

void TLbDSAPrivateKey::ClearKey() {
    TLbDSAParameters::ClearKey();
    NumX.Reset();
    SecureZero(XKeyBlock.data(), XKeyBlock.size());
}

void TLbDSAPrivateKey::DeriveX(const TLbDSABlock& block) {
    XKeyBlock = block;
    TSHA1Digest digest;
    TWipeOnExit<TSHA1Digest> wipe(digest);
    SHA1OfBuffer(digest, XKeyBlock.data(), XKeyBlock.size());
    ReadAsNumber(NumX, digest);
    NumX.ReduceModulo(NumQ);
}

TLbDSAPublicKey::TLbDSAPublicKey(TLbAsymKeySize size) : TLbDSAParameters(size), NumY(AsymKeyBytes(size)) {}

void TLbDSAPublicKey::ClearKey() {
    TLbDSAParameters::ClearKey();
    NumY.Reset();
}

void TLbDSAPublicKey::ComputeY(const TLbBigInt& x) {
    RequireValue(NumG);
    RequireValue(x);
    NumY.AssignFrom(NumG);
    NumY.RaisePowerMod(x, NumP);
}

// ---- the signer ----

TLbDSA::TLbDSA(TComponent* owner)
    : TLbSignature(owner), SigningKey(aks512), VerifyingKey(aks512), RValue(20), SValue(20) {
    SigningKey.ParamProgress = [this](bool& abort) { ForwardProgress(abort); };
    VerifyingKey.ParamProgress = [this](bool& abort) { ForwardProgress(abort); };
}

TLbDSA::~TLbDSA() = default;

void TLbDSA::SetKeySize(TLbAsymKeySize size) {
    if (size == KeySize()) return;
    if (!IsDSASize(size)) size = aks512;
    TLbSignature::SetKeySize(size);
    SigningKey.SetKeySize(size);
    VerifyingKey.SetKeySize(size);
}

void TLbDSA::SetPrimeTestIterations(uint8 count) {
    if (count == primeTestIterations_) return;
    primeTestIterations_ = count;
    SigningKey.PrimeTestIterations = count;
    VerifyingKey.PrimeTestIterations = count;
}

void TLbDSA::ForwardProgress(bool& abort) {
    abort = false;
    if (OnProgress) OnProgress(this, abort);
}

void TLbDSA::ObtainBlock(const TLbGetDSABlockEvent& event, TLbDSABlock& block) {
    block.fill(0);
    if (event) event(this, block);
    if (std::all_of(block.begin(), block.end(), [](uint8 b) { return b == 0; })) {
        TLbRandomGenerator generator;
        generator.FillBytes(block.data(), static_cast<int32>(block.size()));
    }
}

void TLbDSA::ObtainValue(const TLbGetDSABlockEvent& event, TLbBigInt& value) {
    if (!event) return;
    TLbDSABlock block{};
    event(this, block);
    value.AssignBytes(block.data(), static_cast<int32>(block.size()));
}

void TLbDSA::MakeKeyPair() {
    MakeDomainParameters();
    MakeKeys();
}

bool TLbDSA::MakeDomainParameters() {
    TLbDSABlock seed;
    ObtainBlock(OnGetSeed, seed);
    try {
        const bool made = SigningKey.GenerateDomain(seed);
        if (made) VerifyingKey.CopyDomainFrom(SigningKey);
        return made;
    } catch (const std::exception&) {
        RaiseLbError(TLbMessage::DSAPQGFailure);
    }
}

void TLbDSA::MakeKeys() {
    TLbDSABlock xkey;
    TWipeOnExit<TLbDSABlock> wipe(xkey);
    ObtainBlock(OnGetXKey, xkey);
    try {
        SigningKey.DeriveX(xkey);
        VerifyingKey.ComputeY(SigningKey.NumX);
    } catch (const std::exception&) {
        RaiseLbError(TLbMessage::DSAXYFailure);
    }
}

void TLbDSA::SignBytes(const void* bytes, std::size_t count) {
    TSHA1Digest digest;
    SHA1OfBuffer(digest, bytes, count);
    SignDigest(digest);
}

void TLbDSA::SignFileAt(const Text& fileName) {
    TSHA1Digest digest;
    SHA1OfFile(digest, fileName);
    SignDigest(digest);
}

void TLbDSA::SignFromStream(TStream& stream) {
    TSHA1Digest digest;
    SHA1OfStream(digest, stream);
    SignDigest(digest);
}

void TLbDSA::SignText(const Text& text) {
    TSHA1Digest digest;
    SHA1OfString(digest, text);
    SignDigest(digest);
}

void TLbDSA::SignDigest(const TSHA1Digest& digest) {
    TLbDSABlock kBlock;
    TWipeOnExit<TLbDSABlock> wipe(kBlock);
    ObtainBlock(OnGetKKey, kBlock);
    const TLbDSAPrivateKey& key = SigningKey;
    try {
        for (const TLbBigInt* number : {&key.NumP, &key.NumQ, &key.NumG, &key.NumX}) RequireValue(*number);
        TLbBigInt k(20);
        k.AssignBytes(kBlock.data(), 20);
        k.ReduceModulo(key.NumQ);
        // r = (g^k mod p) mod q
        RValue.AssignFrom(key.NumG);
        RValue.RaisePowerMod(k, key.NumP);
        RValue.ReduceModulo(key.NumQ);
        if (RValue.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureRZero);
        // s = k^-1 (SHA-1(M) + x r) mod q
        TLbBigInt kInverse(20);
        kInverse.AssignFrom(k);
        if (!InvertModQ(kInverse, key.NumQ)) RaiseLbError(TLbMessage::DSASignatureFailure);
        TLbBigInt sum(44), xr(44);
        DigestAsNumber(sum, digest, false);
        xr.AssignFrom(key.NumX);
        xr.MultiplyBy(RValue);
        sum.AddValue(xr);
        sum.MultiplyBy(kInverse);
        sum.ReduceModulo(key.NumQ);
        SValue.AssignFrom(sum);
        if (SValue.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureSZero);
    } catch (const std::exception&) {
        RaiseLbError(TLbMessage::DSASignatureFailure);
    }
}

bool TLbDSA::VerifyBytes(const void* bytes, std::size_t count) {
    TSHA1Digest digest;
    SHA1OfBuffer(digest, bytes, count);
    return VerifyDigest(digest);
}

bool TLbDSA::VerifyFileAt(const Text& fileName) {
    TSHA1Digest digest;
    SHA1OfFile(digest, fileName);
    return VerifyDigest(digest);
}

bool TLbDSA::VerifyFromStream(TStream& stream) {
    TSHA1Digest digest;
    SHA1OfStream(digest, stream);
    return VerifyDigest(digest);
}

bool TLbDSA::VerifyText(const Text& text) {
    TSHA1Digest digest;
    SHA1OfString(digest, text);
    return VerifyDigest(digest);
}

bool TLbDSA::VerifyDigest(const TSHA1Digest& digest) {
    ObtainValue(OnGetR, RValue);
    ObtainValue(OnGetS, SValue);
    const TLbDSAPublicKey& key = VerifyingKey;
    try {
        for (const TLbBigInt* number :
             {&key.NumP, &key.NumQ, &key.NumG, &key.NumY, static_cast<const TLbBigInt*>(&RValue),
              static_cast<const TLbBigInt*>(&SValue)})
            RequireValue(*number);
        // 0 < r < q and 0 < s < q
        if (RValue.IsZeroValue() || RValue.CompareTo(key.NumQ) >= 0) return false;
        if (SValue.IsZeroValue() || SValue.CompareTo(key.NumQ) >= 0) return false;
        // w = s^-1 mod q; u1 = SHA-1(M) w mod q; u2 = r w mod q
        TLbBigInt w(20);
        w.AssignFrom(SValue);
        if (!InvertModQ(w, key.NumQ)) return false;
        TLbBigInt u2(44);
        u2.AssignFrom(RValue);
        u2.MultiplyBy(w);
        u2.ReduceModulo(key.NumQ);
        const auto accepts = [&](bool earlierReading) {
            TLbBigInt u1(44);
            DigestAsNumber(u1, digest, earlierReading);
            u1.MultiplyBy(w);
            u1.ReduceModulo(key.NumQ);
            // v = ((g^u1 y^u2) mod p) mod q
            TLbBigInt v(AsymKeyBytes(KeySize()));
            NumDualPowerMod(key.NumG.Record(), u1.Record(), key.NumY.Record(), u2.Record(),
                            key.NumP.Record(), v.Record());
            v.ReduceModulo(key.NumQ);
            return v.CompareTo(RValue) == 0;
        };
        return accepts(false) || (digest[19] == 0 && accepts(true));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ruririvuda
