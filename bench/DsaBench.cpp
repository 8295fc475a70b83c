// DSA: signing and verifying a 20-byte digest with 512- and 1024-bit keys, and domain parameter
// generation for 512 and 1024 bits, each beside OpenSSL's DSA on the same sizes (and, for signing and
// verifying, the same p, q, g, x and y). Parameter generation is the median of 11 runs per side (its
// time varies with where the primes lie); the others are plain per-call times.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "asym/LbDSA.h"
#include "numbers/LbBigIntWords.h"

namespace {

using namespace ruririvuda;

// The count is odd, so the median is one measured run: index 5 after ordering, with five runs on
// either side.
constexpr int kParameterRuns = 11;

// The digit buffer holds the lowest byte first. High zero bytes are dropped from the end before
// the reversal, so 34 12 00 00 becomes 12 34, and zero becomes an empty vector.
std::vector<unsigned char> BigEndian(const TLbBigInt& n) {
    std::vector<unsigned char> bytes(n.DigitBuffer(), n.DigitBuffer() + n.ByteCount());
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The caller owns the returned BIGNUM and must free it. An empty byte vector gives the number
// zero.
BIGNUM* Bn(const TLbBigInt& n) {
    const auto be = BigEndian(n);
    return BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr);
}

// One key pair per size, made here, and the same numbers as an OpenSSL key.
struct TKeys {
    explicit TKeys(TLbAsymKeySize size) {
        dsa.SetKeySize(size);
        dsa.MakeKeyPair();
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        // The order p, q, g, y, x must match the names below, because the two arrays are paired by
        // index.
        BIGNUM* numbers[] = {Bn(dsa.VerifyingKey.NumP), Bn(dsa.VerifyingKey.NumQ), Bn(dsa.VerifyingKey.NumG),
                             Bn(dsa.VerifyingKey.NumY), Bn(dsa.SigningKey.NumX)};
        const char* names[] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G,
                               OSSL_PKEY_PARAM_PUB_KEY, OSSL_PKEY_PARAM_PRIV_KEY};
        // The builder keeps references to the numbers and reads them only in
        // OSSL_PARAM_BLD_to_param, so they must stay alive until then. They are freed at the end
        // of the constructor.
        for (int i = 0; i < 5; ++i) OSSL_PARAM_BLD_push_BN(build, names[i], numbers[i]);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY_fromdata_init(ctx);
        // The new key takes its own copy of the values, so the context, the parameters and the
        // numbers can all be released afterwards.
        EVP_PKEY_fromdata(ctx, &peer, EVP_PKEY_KEYPAIR, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        for (BIGNUM* b : numbers) BN_free(b);
        // A fixed pattern gives both libraries the same digest. It runs from 0x5A in steps of 7 to
        // 90 + 133 = 223, or 0xDF, and so stays within a byte.
        for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8>(0x5A + 7 * i);
    }
    TLbDSA dsa;
    EVP_PKEY* peer = nullptr;
    TSHA1Digest digest{};
};

// The keys for a size are made on the first request and reused by the signing and verifying
// figures. They are kept for the whole run, so the returned reference stays valid. Any value other
// than 1024 gets a 512-bit key.
TKeys& Keys(int bits) {
    static std::map<int, TKeys*> keys;
    auto& k = keys[bits];
    if (!k) k = new TKeys(bits == 1024 ? aks1024 : aks512);
    return *k;
}

void OursSign(benchmark::State& state, int bits) {
    TKeys& k = Keys(bits);
    for (auto _ : state) k.dsa.SignDigest(k.digest);
    state.SetLabel(lbwords::MontgomeryProvider());
}

void PeerSign(benchmark::State& state, int bits) {
    TKeys& k = Keys(bits);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.peer, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[128];
    for (auto _ : state) {
        // The length is both input and output: the room in the buffer going in, the signature's
        // size coming out. Without the reset, the next call would be told the buffer is only as
        // large as the last signature.
        size_t length = sizeof sig;
        if (EVP_PKEY_sign(ctx, sig, &length, k.digest, 20) != 1) state.SkipWithError("sign failed");
    }
    EVP_PKEY_CTX_free(ctx);
}

void OursVerify(benchmark::State& state, int bits) {
    TKeys& k = Keys(bits);
    // VerifyDigest takes only the digest and checks it against the signature held in the object,
    // so one has to be made before the loop.
    k.dsa.SignDigest(k.digest);
    for (auto _ : state)
        if (!k.dsa.VerifyDigest(k.digest)) state.SkipWithError("not verified");
    state.SetLabel(lbwords::MontgomeryProvider());
}

void PeerVerify(benchmark::State& state, int bits) {
    TKeys& k = Keys(bits);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k.peer, nullptr);
    EVP_PKEY_sign_init(ctx);
    unsigned char sig[128];
    size_t length = sizeof sig;
    // One signature is made outside the timed loop, and length then holds its real size for the
    // verify calls. The same context is switched to verifying afterwards.
    EVP_PKEY_sign(ctx, sig, &length, k.digest, 20);
    EVP_PKEY_verify_init(ctx);
    for (auto _ : state)
        if (EVP_PKEY_verify(ctx, sig, length, k.digest, 20) != 1) state.SkipWithError("not verified");
    EVP_PKEY_CTX_free(ctx);
}

// The median of kParameterRuns generations, reported as the time of one iteration.
// The reporter pairs figures by name, which manual timing suffixes; the ratio of the medians is put in
// the peer's label instead.
std::map<int, double> oursMedian;

template <class F>
double MedianOfRuns(benchmark::State& state, F generate) {
    // One benchmark iteration holds all eleven generations but reports only their median, so the
    // figure reads as the time of a single generation. SetIterationTime counts only for benchmarks
    // registered with UseManualTime.
    double median = 0;
    for (auto _ : state) {
        std::vector<double> seconds;
        for (int i = 0; i < kParameterRuns; ++i) {
            const auto start = std::chrono::steady_clock::now();
            generate();
            seconds.push_back(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // Only the middle element has to be in its sorted place, so a full sort is not needed.
        std::nth_element(seconds.begin(), seconds.begin() + kParameterRuns / 2, seconds.end());
        median = seconds[kParameterRuns / 2];
        state.SetIterationTime(median);
    }
    return median;
}

void OursParameters(benchmark::State& state, int bits) {
    // The median is stored under the bit size for PeerParameters to read later. Each run uses a
    // new object, so its construction and SetKeySize are timed too.
    oursMedian[bits] = MedianOfRuns(state, [bits] {
        TLbDSA dsa;
        dsa.SetKeySize(bits == 1024 ? aks1024 : aks512);
        benchmark::DoNotOptimize(dsa.MakeDomainParameters());
    });
}

void PeerParameters(benchmark::State& state, int bits) {
    const double peer = MedianOfRuns(state, [bits] {
        // The context is created and freed inside the timed function, as the object is on the
        // other side.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        EVP_PKEY_paramgen_init(ctx);
        EVP_PKEY_CTX_set_dsa_paramgen_type(ctx, "fips186_2");
        EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, bits);
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx, 160);
        EVP_PKEY* params = nullptr;
        // A failed generation ends the program, since its time would otherwise enter the median as
        // if parameters had been made.
        if (EVP_PKEY_paramgen(ctx, &params) != 1) std::abort();
        EVP_PKEY_free(params);
        EVP_PKEY_CTX_free(ctx);
    });
    // The ratio needs our median from an earlier benchmark, which is absent when a filter selects
    // the peer alone. With 30 ms for ours and 60 ms for the peer the label ends in 0.500000, so a
    // value below 1 means ours is faster.
    if (oursMedian.count(bits) && peer > 0)
        state.SetLabel("ours/peer median time " + std::to_string(oursMedian[bits] / peer));
}

// The size is pasted into both the capture name and the shown name, so DSA_sign with 512 gives
// DSA_sign_512/ours and DSA_sign_512/peer. The last statement has no semicolon, as the use
// supplies it.
#define DSA_FIGURE(name, ours, peer, bits)                                                                   \
    BENCHMARK_CAPTURE(ours, b##bits, bits)->Name(#name "_" #bits "/ours")->Unit(benchmark::kMicrosecond);    \
    BENCHMARK_CAPTURE(peer, b##bits, bits)->Name(#name "_" #bits "/peer")->Unit(benchmark::kMicrosecond)

DSA_FIGURE(DSA_sign, OursSign, PeerSign, 512);
DSA_FIGURE(DSA_sign, OursSign, PeerSign, 1024);
DSA_FIGURE(DSA_verify, OursVerify, PeerVerify, 512);
DSA_FIGURE(DSA_verify, OursVerify, PeerVerify, 1024);

// Ours is registered before the peer, and that order matters: benchmarks run in registration order
// by default, and the peer's label needs the median already stored. A single iteration is fixed
// because the function repeats the generation itself.
#define DSA_PARAMETERS(bits)                                                                                 \
    BENCHMARK_CAPTURE(OursParameters, b##bits, bits)                                                         \
        ->Name("DSA_parameters_median_" #bits "/ours")                                                       \
        ->UseManualTime()                                                                                    \
        ->Iterations(1)                                                                                      \
        ->Unit(benchmark::kMillisecond);                                                                     \
    BENCHMARK_CAPTURE(PeerParameters, b##bits, bits)                                                         \
        ->Name("DSA_parameters_median_" #bits "/peer")                                                       \
        ->UseManualTime()                                                                                    \
        ->Iterations(1)                                                                                      \
        ->Unit(benchmark::kMillisecond)

DSA_PARAMETERS(512);
DSA_PARAMETERS(1024);

} // namespace
