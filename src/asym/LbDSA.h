// DSA (FIPS 186): domain parameters p, q, g and their generation from a 20-byte seed, the private key x
// and the public key y = g^x mod p, and the signer TLbDSA over SHA-1 digests.
//
// Byte strings and numbers meet in two ways, used throughout:
// - a 20-byte string is read as a number by loading it least significant byte first and reversing the
//   trimmed bytes: trailing zero bytes of the string are dropped and the rest read most significant
//   first;
// - a number is written as a byte string most significant byte first, without leading zero bytes.
// Hexadecimal texts of numbers put the least significant byte first. The SHA-1 digest a signature covers
// is the exception to the first rule: it is read as FIPS 186 reads it, all 20 bytes most significant
// first (verification also accepts the earlier trimmed reading, which differs for a digest ending in 0).
#pragma once

#include <functional>

#include "asym/LbAsym.h"
#include "engine/LbCipher.h"
#include "numbers/LbBigInt.h"

namespace ruririvuda {

class TLbDSAParameters : public TLbAsymmetricKey {
public:
    // Stores the size as given; p and g get its byte size as their capacity.
    explicit TLbDSAParameters(TLbAsymKeySize size);

    // A new size resets p, q and g. Only aks512, aks768 and aks1024 are kept; any other value gives
    // aks512 (and resets p, q and g even when that was the size before).
    void SetKeySize(TLbAsymKeySize size) override;
    virtual void ClearKey();

    // Texts in, least significant byte first: non-hex characters are skipped, a longer text keeps its
    // first (least significant) bytes, missing bytes are zero. p and g take the key size in bytes,
    // q 20 bytes. Never fails.
    Text HexP() const { return NumP.ToHexText(); }
    Text HexQ() const { return NumQ.ToHexText(); }
    Text HexG() const { return NumG.ToHexText(); }
    void SetHexP(const Text& hex) { SetFromHex(NumP, hex, AsymKeyBytes(KeySize())); }
    void SetHexQ(const Text& hex) { SetFromHex(NumQ, hex, 20); }
    void SetHexG(const Text& hex) { SetFromHex(NumG, hex, AsymKeyBytes(KeySize())); }

    void CopyDomainFrom(const TLbDSAParameters& other);

    // MakeQ, then MakeP with the seed MakeQ accepted, then MakeG. seed comes back as the seed of q.
    bool GenerateDomain(TLbDSABlock& seed);
    // q = SHA-1(S) xor SHA-1(S + 1) with bits 159 and 0 set, until q is prime; a composite q draws a new
    // random seed, and 4096 composites answer false.
    bool MakeQ(TLbDSABlock& seed);
    // The FIPS 186 search for p from q's seed, offset starting at 2, counter up to 4096. False when the
    // search is exhausted or ParamProgress aborts it; NumP then holds the last candidate.
    bool MakeP(const TLbDSABlock& seed);
    // g = h^((p-1)/q) mod p for the first h from 2 that gives g > 1. False when p has fewer than two
    // digit bytes.
    bool MakeG();
    // The counter at which the last MakeP accepted p, or -1.
    int32 PCounter() const { return pCounter_; }

    TLbBigInt NumP, NumQ, NumG;
    TLbBigInt Bound160; // 2^160
    TLbBigInt QMask;    // 2^159 + 1
    uint8 PrimeTestIterations = 20;
    // Called after every rejected p candidate with abort = false; setting it ends the search.
    std::function<void(bool& abort)> ParamProgress;

protected:
    static void SetFromHex(TLbBigInt& number, const Text& hex, int32 size);
    // SEQUENCE of INTEGERs p, q, g, last.
    int32 EncodeWith(const TLbBigInt& last, uint8* buffer, int32 capacity);
    bool DecodeWith(TLbBigInt& last, const uint8* buffer, int32 length);

private:
    int32 pCounter_ = -1;
};

class TLbDSAPrivateKey final : public TLbDSAParameters {
public:
    explicit TLbDSAPrivateKey(TLbAsymKeySize size);
    ~TLbDSAPrivateKey() override;

    void ClearKey() override;
    Text HexX() const { return NumX.ToHexText(); }
    void SetHexX(const Text& hex) { SetFromHex(NumX, hex, 20); }
    // XKeyBlock = block; x = (SHA-1 of the block, read as a number) mod q.
    void DeriveX(const TLbDSABlock& block);

    // SEQUENCE of INTEGERs p, q, g, x.
    int32 EncodeToBuffer(uint8* buffer, int32 capacity) override {
        return EncodeWith(NumX, buffer, capacity);
    }
    bool DecodeFromBuffer(const uint8* buffer, int32 length) override {
        return DecodeWith(NumX, buffer, length);
    }

    TLbBigInt NumX;
    TLbDSABlock XKeyBlock{};
};

class TLbDSAPublicKey final : public TLbDSAParameters {
public:
    explicit TLbDSAPublicKey(TLbAsymKeySize size);

    void ClearKey() override;
    Text HexY() const { return NumY.ToHexText(); }
    void SetHexY(const Text& hex) { SetFromHex(NumY, hex, AsymKeyBytes(KeySize())); }
    // y = g^x mod p with this key's p and g.
    void ComputeY(const TLbBigInt& x);

    // SEQUENCE of INTEGERs p, q, g, y.
    int32 EncodeToBuffer(uint8* buffer, int32 capacity) override {
        return EncodeWith(NumY, buffer, capacity);
    }
    bool DecodeFromBuffer(const uint8* buffer, int32 length) override {
        return DecodeWith(NumY, buffer, length);
    }

    TLbBigInt NumY;
};

// The DSA signer. Every 20-byte input (parameter seed, XKEY, k; r and s for verification) may come from
// an event handler; a seed, XKEY or k block that is absent or left all zero is drawn from
// TLbRandomGenerator, whose pool holds operating-system entropy.
//
// Signing is constant-time in k and x (LbBigIntConstTime.h) for every p and q that are odd and above
// one, with the record operations' r and s. Parameters no valid key has take the record operations:
// an even p or q (or one of 1) throughout, a q for which k^(q-2) is not k's inverse (q not prime) for
// the inverse.
//
// Signing raises Exception("DSA Signature failure") for any fault (no key, r = 0, s = 0, k without an
// inverse). Verification answers false instead of raising. Parameter and key generation raise
// "DSA PQG parameter failure" and "DSA XY parameter failure"; errors of event handlers, of opening
// files and of reading streams pass unchanged.
class TLbDSA final : public TLbSignature {
public:
    explicit TLbDSA(TComponent* owner = nullptr);
    ~TLbDSA() override;

    // A new size goes to both keys, which reset p, q and g; sizes other than aks512 .. aks1024 give aks512.
    void SetKeySize(TLbAsymKeySize size) override;
    uint8 PrimeTestIterations() const { return primeTestIterations_; }
    void SetPrimeTestIterations(uint8 count);

    // MakeDomainParameters, then MakeKeys whatever it answered.
    void MakeKeyPair() override;
    // New p, q, g into the signing key and, on success, copied to the verifying key. False when the
    // search was exhausted or aborted through OnProgress.
    bool MakeDomainParameters();
    // x from an XKEY block into the signing key, y = g^x mod p into the verifying key.
    void MakeKeys();

    // Sign the SHA-1 digest of the input; r and s land in RValue and SValue.
    void SignBytes(const void* bytes, std::size_t count) override;
    void SignFileAt(const Text& fileName) override;
    // The stream from its position to its end.
    void SignFromStream(TStream& stream) override;
    void SignText(const Text& text) override;
    void SignDigest(const TSHA1Digest& digest);

    bool VerifyBytes(const void* bytes, std::size_t count) override;
    bool VerifyFileAt(const Text& fileName) override;
    bool VerifyFromStream(TStream& stream) override;
    bool VerifyText(const Text& text) override;
    // True when RValue and SValue (after OnGetR / OnGetS) are a signature of the digest under the
    // verifying key.
    bool VerifyDigest(const TSHA1Digest& digest);

    TLbDSAPrivateKey SigningKey;
    TLbDSAPublicKey VerifyingKey;
    TLbBigInt RValue, SValue;

    TLbGetDSABlockEvent OnGetR, OnGetS, OnGetSeed, OnGetXKey, OnGetKKey;

private:
    void ForwardProgress(bool& abort);
    void ObtainBlock(const TLbGetDSABlockEvent& event, TLbDSABlock& block);
    void ObtainValue(const TLbGetDSABlockEvent& event, TLbBigInt& value);

    uint8 primeTestIterations_ = 20;
};

} // namespace ruririvuda
