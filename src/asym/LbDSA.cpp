#include "asym/LbDSA.h"

#include <algorithm>

#include "engine/LbConst.h"
#include "engine/LbUtils.h"
#include "numbers/LbBigIntConstTime.h"
#include "numbers/LbRandom.h"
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

// value := value^-1 mod q for a public value (a signature's s; the signer's k takes InvertModQ), false
// when there is none: the binary extended Euclid on 64-bit words, whose steps follow the value, in a
// fraction of the power's time. An odd q of up to four words; anything else, and a value with no
// inverse, goes to InvertModQ.
bool InvertPublicModQ(TLbBigInt& value, const TLbBigInt& q) {
    using u64 = uint64;
    constexpr std::size_t kMaxLimbs = 4;
    int32 qBytes = q.ByteCount(), vBytes = value.ByteCount();
    const uint8* qd = q.DigitBuffer();
    const uint8* vd = value.DigitBuffer();
    while (qBytes > 0 && qd[qBytes - 1] == 0) --qBytes;
    while (vBytes > 0 && vd[vBytes - 1] == 0) --vBytes;
    const std::size_t n = (static_cast<std::size_t>(qBytes) + 7) / 8;
    if (!FastPathsAllowed() || qBytes == 0 || (qd[0] & 1) == 0 || n > kMaxLimbs || vBytes == 0 ||
        vBytes > qBytes)
        return InvertModQ(value, q);
    u64 m[kMaxLimbs] = {}, u[kMaxLimbs] = {}, v[kMaxLimbs] = {}, x1[kMaxLimbs] = {}, x2[kMaxLimbs] = {};
    for (int32 i = 0; i < qBytes; ++i) m[i / 8] |= u64(qd[i]) << (8 * (i % 8));
    for (int32 i = 0; i < vBytes; ++i) u[i / 8] |= u64(vd[i]) << (8 * (i % 8));
    const auto compare = [n](const u64* a, const u64* b) { // -1, 0, 1
        for (std::size_t j = n; j-- > 0;)
            if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
        return 0;
    };
    const auto subtract = [n](u64* a, const u64* b) { // a -= b; the borrow out
        u64 borrow = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const u64 d = a[j] - b[j] - borrow;
            borrow = (a[j] < b[j] || (a[j] == b[j] && borrow != 0)) ? 1 : 0;
            a[j] = d;
        }
        return borrow;
    };
    const auto add = [n](u64* a, const u64* b) { // a += b; the carry out
        u64 carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const u64 s = a[j] + b[j] + carry;
            carry = (s < a[j] || (s == a[j] && carry != 0)) ? 1 : 0;
            a[j] = s;
        }
        return carry;
    };
    const auto halve = [n](u64* a, u64 top) { // (top : a) / 2
        for (std::size_t j = 0; j + 1 < n; ++j) a[j] = a[j] >> 1 | a[j + 1] << 63;
        a[n - 1] = a[n - 1] >> 1 | top << 63;
    };
    const auto isOne = [n](const u64* a) {
        u64 rest = a[0] ^ 1;
        for (std::size_t j = 1; j < n; ++j) rest |= a[j];
        return rest == 0;
    };
    const auto isZero = [n](const u64* a) {
        u64 any = 0;
        for (std::size_t j = 0; j < n; ++j) any |= a[j];
        return any == 0;
    };
    if (compare(u, m) >= 0) return InvertModQ(value, q);
    // x1 value = u and x2 value = v (mod q) throughout, x1 and x2 below q.
    std::copy(m, m + n, v);
    x1[0] = 1;
    while (!isOne(u) && !isOne(v)) {
        if (isZero(u) || isZero(v)) return InvertModQ(value, q); // a common factor
        while ((u[0] & 1) == 0) {
            halve(u, 0);
            halve(x1, (x1[0] & 1) != 0 ? add(x1, m) : 0);
        }
        while ((v[0] & 1) == 0) {
            halve(v, 0);
            halve(x2, (x2[0] & 1) != 0 ? add(x2, m) : 0);
        }
        if (compare(u, v) >= 0) {
            subtract(u, v);
            if (subtract(x1, x2) != 0) add(x1, m);
        } else {
            subtract(v, u);
            if (subtract(x2, x1) != 0) add(x2, m);
        }
    }
    const u64* inverse = isOne(u) ? x1 : x2;
    uint8 bytes[8 * kMaxLimbs];
    for (std::size_t i = 0; i < 8 * n; ++i) bytes[i] = static_cast<uint8>(inverse[i / 8] >> (8 * (i % 8)));
    value.AssignBytes(bytes, static_cast<int32>(8 * n));
    value.Normalize();
    return true;
}

// r and s on the record operations: k = block mod q, r = (g^k mod p) mod q, s = k^-1 (D + x r) mod q,
// in steps that follow the operands' lengths and digits. Only for domain parameters
// that no valid key has (an even p or q, or one of 1), where the fixed-length form does not apply.
void SignOnRecords(const TLbDSAPrivateKey& key, const TLbDSABlock& kBlock, const TSHA1Digest& digest,
                   TLbBigInt& r, TLbBigInt& s) {
    TLbBigInt k(20);
    k.AssignBytes(kBlock.data(), 20);
    k.ReduceModulo(key.NumQ);
    r.AssignFrom(key.NumG);
    r.RaisePowerMod(k, key.NumP);
    r.ReduceModulo(key.NumQ);
    if (r.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureRZero);
    TLbBigInt kInverse(20);
    kInverse.AssignFrom(k);
    if (!InvertModQ(kInverse, key.NumQ)) RaiseLbError(TLbMessage::DSASignatureFailure);
    TLbBigInt sum(44), xr(44);
    DigestAsNumber(sum, digest, false);
    xr.AssignFrom(key.NumX);
    xr.MultiplyBy(r);
    sum.AddValue(xr);
    sum.MultiplyBy(kInverse);
    sum.ReduceModulo(key.NumQ);
    s.AssignFrom(sum);
    if (s.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureSZero);
}

// A public modulus the fixed-length arithmetic takes: odd and above one.
bool OddAboveOne(const TLbBigInt& number) {
    TLbNumberRec view = number.Record();
    NumTrim(view);
    return NumIsOdd(view) && !NumIsOne(view);
}

// n limbs of a number below the modulus they are meant for.
void LoadNumber(const TLbBigInt& number, lbct::TLimb* limbs, std::size_t n) {
    lbct::LoadBytes(number.DigitBuffer(),
                    static_cast<std::size_t>(
                        std::min<int32>(number.ByteCount(), static_cast<int32>(n * lbct::kLimbBytes))),
                    limbs, n);
}

// The same r and s as SignOnRecords, on fixed limb counts: nothing about k or x decides a step or an
// address. k and x are reduced bit by bit over their full stated widths; g^k takes fixed 4-bit windows
// over q's bit length (k < q, so leading zero windows are worked like any other); k^-1 is
// k^(q-2) mod q, a power whose exponent is public; x r, the sum and the product with k^-1 are
// Montgomery steps mod q. What becomes public is declassified where it does: g^k mod p (any verifier
// recomputes it from r and s), r, s, and whether k^(q-1) = 1 (always so for a prime q and k != 0;
// otherwise the record inverse decides, as it does for a q that is not prime). False, with nothing
// computed, when p or q is even or 1.
bool SignFixed(const TLbDSAPrivateKey& key, const TLbDSABlock& kBlock, const TSHA1Digest& digest,
               TLbBigInt& r, TLbBigInt& s) {
    if (!OddAboveOne(key.NumP) || !OddAboveOne(key.NumQ)) return false;
    lbct::TOddModulus modP(key.NumP.DigitBuffer(), key.NumP.ByteCount());
    lbct::TOddModulus modQ(key.NumQ.DigitBuffer(), key.NumQ.ByteCount());
    const std::size_t np = modP.Limbs(), nq = modQ.Limbs();

    // k and x below q
    constexpr int kBlockBits = 8 * static_cast<int>(sizeof(TLbDSABlock));
    lbct::TLimbs block(lbct::LimbsFor(sizeof(TLbDSABlock)), kBlock.data(), kBlock.size()), k(nq);
    modQ.Reduce(k.Data(), block.Data(), kBlockBits);
    const std::size_t xBytes = static_cast<std::size_t>(key.NumX.ByteCount());
    lbct::TLimbs xWide(lbct::LimbsFor(xBytes), key.NumX.DigitBuffer(), xBytes), x(nq);
    modQ.Reduce(x.Data(), xWide.Data(), static_cast<int>(8 * xBytes));

    // r = (g^k mod p) mod q
    {
        TLbBigInt base(key.NumP.ByteCount());
        base.AssignFrom(key.NumG);
        base.ReduceModulo(key.NumP);
        lbct::TLimbs g(np), power(np);
        LoadNumber(base, g.Data(), np);
        modP.ToMontgomery(g.Data(), g.Data());
        modP.Power(power.Data(), g.Data(), k.Data(), modQ.Bits());
        modP.FromMontgomery(power.Data(), power.Data());
        TSecretBytes bytes(np * lbct::kLimbBytes);
        lbct::StoreBytes(power.Data(), np, bytes.Data());
        lbct::Declassify(bytes.Data(), bytes.Size());
        r.AssignBytes(bytes.Data(), static_cast<int32>(bytes.Size()));
        r.ReduceModulo(key.NumQ);
        if (r.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureRZero);
    }

    // k^-1 in Montgomery form
    lbct::TLimbs kForm(nq), kInverse(nq), check(nq), exponent(nq);
    modQ.ToMontgomery(kForm.Data(), k.Data());
    lbct::TLimb borrow = 2;
    for (std::size_t j = 0; j < nq; ++j) { // q - 2, public
        const lbct::TLimb limb = modQ.Modulus()[j];
        exponent[j] = limb - borrow;
        borrow = limb < borrow ? 1 : 0;
    }
    modQ.Power(kInverse.Data(), kForm.Data(), exponent.Data(), modQ.Bits());
    modQ.Multiply(check.Data(), kForm.Data(), kInverse.Data());
    uint8 inverted = static_cast<uint8>(lbct::EqualMask(check.Data(), modQ.One(), nq) & 1);
    lbct::Declassify(&inverted, 1);
    if (inverted == 0) {
        TSecretBytes bytes(nq * lbct::kLimbBytes);
        lbct::StoreBytes(k.Data(), nq, bytes.Data());
        TLbBigInt kNumber(static_cast<int32>(bytes.Size()));
        kNumber.AssignBytes(bytes.Data(), static_cast<int32>(bytes.Size()));
        if (!kNumber.InvertModulo(key.NumQ)) RaiseLbError(TLbMessage::DSASignatureFailure);
        LoadNumber(kNumber, kInverse.Data(), nq);
        modQ.ToMontgomery(kInverse.Data(), kInverse.Data());
    }

    // s = (D + x r) k^-1 mod q
    TLbBigInt d(21);
    DigestAsNumber(d, digest, false);
    d.ReduceModulo(key.NumQ);
    lbct::TLimbs rLimbs(nq), dLimbs(nq), t(nq);
    LoadNumber(r, rLimbs.Data(), nq);
    LoadNumber(d, dLimbs.Data(), nq);
    modQ.ToMontgomery(t.Data(), x.Data());
    modQ.Multiply(t.Data(), t.Data(), rLimbs.Data()); // x r
    modQ.Add(t.Data(), t.Data(), dLimbs.Data());
    modQ.Multiply(t.Data(), t.Data(), kInverse.Data());
    TSecretBytes bytes(nq * lbct::kLimbBytes);
    lbct::StoreBytes(t.Data(), nq, bytes.Data());
    lbct::Declassify(bytes.Data(), bytes.Size());
    s.AssignBytes(bytes.Data(), static_cast<int32>(bytes.Size()));
    s.Normalize();
    if (s.IsZeroValue()) RaiseLbError(TLbMessage::DSASignatureSZero);
    return true;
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

// x is secret: for an odd p the power takes fixed windows over x's whole stated width, as signing
// does; parameters no valid key has (an even p) take the record power.
void TLbDSAPublicKey::ComputeY(const TLbBigInt& x) {
    RequireValue(NumG);
    RequireValue(x);
    if (!OddAboveOne(NumP)) {
        NumY.AssignFrom(NumG);
        NumY.RaisePowerMod(x, NumP);
        return;
    }
    lbct::TOddModulus modP(NumP.DigitBuffer(), NumP.ByteCount());
    const std::size_t np = modP.Limbs();
    const std::size_t xBytes = static_cast<std::size_t>(std::max<int32>(x.ByteCount(), 1));
    lbct::TLimbs exponent(lbct::LimbsFor(xBytes), x.DigitBuffer(), static_cast<std::size_t>(x.ByteCount()));
    TLbBigInt base(NumP.ByteCount());
    base.AssignFrom(NumG);
    base.ReduceModulo(NumP);
    lbct::TLimbs g(np), power(np);
    LoadNumber(base, g.Data(), np);
    modP.ToMontgomery(g.Data(), g.Data());
    modP.Power(power.Data(), g.Data(), exponent.Data(), static_cast<int>(8 * xBytes));
    modP.FromMontgomery(power.Data(), power.Data());
    std::vector<uint8> bytes(np * lbct::kLimbBytes);
    lbct::StoreBytes(power.Data(), np, bytes.data());
    lbct::Declassify(bytes.data(), bytes.size()); // y is the public key
    NumY.AssignBytes(bytes.data(), static_cast<int32>(bytes.size()));
    NumY.ReduceModulo(NumP); // below p already; the record takes its trimmed length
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
    // The k block is secret: its bytes are folded without a branch, and only "all zero" is public.
    uint8 any = 0;
    for (const uint8 b : block) any |= b;
    lbct::Declassify(&any, 1);
    if (any == 0) {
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
        if (!SignFixed(key, kBlock, digest, RValue, SValue))
            SignOnRecords(key, kBlock, digest, RValue, SValue);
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
        if (!InvertPublicModQ(w, key.NumQ)) return false;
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
            NumDualPowerMod(key.NumG.Record(), u1.Record(), key.NumY.Record(), u2.Record(), key.NumP.Record(),
                            v.Record());
            v.ReduceModulo(key.NumQ);
            return v.CompareTo(RValue) == 0;
        };
        return accepts(false) || (digest[19] == 0 && accepts(true));
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ruririvuda
