// DSA signatures checked both ways against an independent implementation (OpenSSL).
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "asym/DsaSupport.h"
#include "asym/LbDSA.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

using TPKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

BIGNUM* Bn(const TLbBigInt& n) {
    const TBytes be = BigEndian(n);
    return BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr);
}

TPKey PeerKey(TLbDSA& dsa, bool withPrivate) {
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers = {Bn(dsa.VerifyingKey.NumP), Bn(dsa.VerifyingKey.NumQ),
                                    Bn(dsa.VerifyingKey.NumG), Bn(dsa.VerifyingKey.NumY),
                                    Bn(dsa.SigningKey.NumX)};
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_P, numbers[0]);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_Q, numbers[1]);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_FFC_G, numbers[2]);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PUB_KEY, numbers[3]);
    if (withPrivate) OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_PRIV_KEY, numbers[4]);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params), 1);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    for (BIGNUM* b : numbers) BN_free(b);
    return TPKey(key, EVP_PKEY_free);
}

// r and s as a DER signature.
TBytes PeerSignature(const TLbBigInt& r, const TLbBigInt& s) {
    DSA_SIG* sig = DSA_SIG_new();
    DSA_SIG_set0(sig, Bn(r), Bn(s));
    unsigned char* der = nullptr;
    const int n = i2d_DSA_SIG(sig, &der);
    TBytes bytes(der, der + n);
    OPENSSL_free(der);
    DSA_SIG_free(sig);
    return bytes;
}

// r and s of the peer's signature of a digest (20 bytes, read most significant first).
void PeerSign(TLbDSA& dsa, const uint8* digest20) {
    TPKey pair = PeerKey(dsa, true);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pair.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    unsigned char sig[128];
    size_t sigLength = sizeof sig;
    ASSERT_EQ(EVP_PKEY_sign(ctx, sig, &sigLength, digest20, 20), 1);
    EVP_PKEY_CTX_free(ctx);
    const unsigned char* cursor = sig;
    DSA_SIG* parsed = d2i_DSA_SIG(nullptr, &cursor, static_cast<long>(sigLength));
    ASSERT_NE(parsed, nullptr);
    const BIGNUM *r = nullptr, *s = nullptr;
    DSA_SIG_get0(parsed, &r, &s);
    for (auto [number, target] : {std::pair{r, &dsa.RValue}, {s, &dsa.SValue}}) {
        uint8 block[20] = {};
        BN_bn2lebinpad(number, block, 20);
        target->AssignBytes(block, 20);
    }
    DSA_SIG_free(parsed);
}

void CheckAgainstPeer(TLbDSA& dsa, const std::string& message) {
    SCOPED_TRACE(message);
    TSHA1Digest digest;
    DigestOf(message, digest);

    // signed here, verified there
    dsa.SignDigest(digest);
    TPKey pub = PeerKey(dsa, false);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pub.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx), 1);
    TBytes der = PeerSignature(dsa.RValue, dsa.SValue);
    EXPECT_EQ(EVP_PKEY_verify(ctx, der.data(), der.size(), digest, 20), 1);
    der.back() ^= 1;
    EXPECT_NE(EVP_PKEY_verify(ctx, der.data(), der.size(), digest, 20), 1);
    EVP_PKEY_CTX_free(ctx);

    // signed there, verified here
    PeerSign(dsa, digest);
    EXPECT_TRUE(dsa.VerifyDigest(digest));
    dsa.SValue.AddSmall(1);
    EXPECT_FALSE(dsa.VerifyDigest(digest));
}

TEST(LbDSA, SignaturesAgreeWithAnIndependentImplementation) {
    TLbDSA fips;
    LoadFipsKeys(fips);
    CheckAgainstPeer(fips, "abc");
    TLbDSA generated;
    generated.SetKeySize(aks768);
    generated.MakeKeyPair();
    CheckAgainstPeer(generated, "a message under a generated 768-bit key");

    // The whole digest is read, also when it ends in a zero byte (which the earlier reading dropped).
    std::string message;
    TSHA1Digest digest;
    for (int i = 0;; ++i) {
        message = "zero-ended " + std::to_string(i);
        if (DigestOf(message, digest)[19] == 0) break;
    }
    CheckAgainstPeer(fips, message);
    // A signature made the earlier way, over the number of the digest's first 19 bytes, still verifies.
    uint8 earlier[20] = {0};
    std::copy_n(digest, 19, earlier + 1);
    PeerSign(fips, earlier);
    EXPECT_TRUE(fips.VerifyDigest(digest));
    // ...but only for a digest that ends in zero, where the two readings differ.
    TSHA1Digest other;
    DigestOf("abc", other);
    std::copy_n(other, 19, earlier + 1);
    PeerSign(fips, earlier);
    EXPECT_FALSE(fips.VerifyDigest(other));
}

} // namespace
