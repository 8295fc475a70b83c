// Modular powers and the compositeness test beside OpenSSL's BN on the same numbers in the same run:
// NumPowerMod with 512- and 1024-bit odd moduli and 160- or 1024-bit exponents against BN_mod_exp,
// the fixed-length power that signing runs on a secret 160-bit exponent (its Montgomery forms included)
// against BN_mod_exp_mont_consttime, and TestComposite(20) on a 1024-bit prime against BN_check_prime.
// The label names the loops that ran.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>
#include <string>
#include <vector>

#include "numbers/LbBigInt.h"
#include "numbers/LbBigIntConstTime.h"
#include "numbers/LbBigIntWords.h"
#include "platform/Cpu.h"

namespace {

using namespace ruririvuda;

std::vector<uint8> RandomDigits(std::mt19937& random, int bytes) {
    std::vector<uint8> b(static_cast<std::size_t>(bytes));
    for (auto& x : b) x = static_cast<uint8>(random());
    return b;
}

BIGNUM* ToBN(const std::vector<uint8>& le) {
    return BN_lebin2bn(le.data(), static_cast<int>(le.size()), nullptr);
}

struct TPowerCase {
    std::vector<uint8> base, exponent, modulus;
};

TPowerCase MakeCase(int modulusBits, int exponentBits) {
    std::mt19937 random(static_cast<unsigned>(modulusBits * 7919 + exponentBits));
    TPowerCase c{RandomDigits(random, modulusBits / 8), RandomDigits(random, exponentBits / 8),
                 RandomDigits(random, modulusBits / 8)};
    c.modulus.front() |= 1;
    c.modulus.back() |= 0x80;
    c.base.back() &= 0x7F;
    c.exponent.back() |= 0x80;
    return c;
}

// mulx false: the portable loops; ifma false: the MULX/ADX ones at 1024 bits too.
void OursPowerMod(benchmark::State& state, int modulusBits, int exponentBits, bool mulx = true,
                  bool ifma = true) {
    SetCpuFeatureAllowed(TCpuFeature::Adx, mulx);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, mulx && ifma);
    const TPowerCase c = MakeCase(modulusBits, exponentBits);
    TLbNumberRec base, e, m, dest;
    NumInit(base);
    NumInit(e);
    NumInit(m);
    NumInit(dest);
    NumAppendBytes(base, 0, c.base.data(), static_cast<int32>(c.base.size()));
    NumAppendBytes(e, 0, c.exponent.data(), static_cast<int32>(c.exponent.size()));
    NumAppendBytes(m, 0, c.modulus.data(), static_cast<int32>(c.modulus.size()));
    for (auto _ : state) {
        NumPowerMod(base, e, m, dest);
        benchmark::DoNotOptimize(dest.Digits);
    }
    state.SetLabel(std::string(NumProvider()) + "/" + lbwords::MontgomeryProvider());
    SetCpuFeatureAllowed(TCpuFeature::Adx, true);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, true);
    NumRelease(base);
    NumRelease(e);
    NumRelease(m);
    NumRelease(dest);
}

// The peer's power: BN_mod_exp, or its constant-time form as its signing uses.
void PeerPower(benchmark::State& state, int modulusBits, int exponentBits, bool constTime) {
    const TPowerCase c = MakeCase(modulusBits, exponentBits);
    BIGNUM *base = ToBN(c.base), *e = ToBN(c.exponent), *m = ToBN(c.modulus), *r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        if (constTime)
            BN_mod_exp_mont_consttime(r, base, e, m, ctx, nullptr);
        else
            BN_mod_exp(r, base, e, m, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_CTX_free(ctx);
    BN_free(base);
    BN_free(e);
    BN_free(m);
    BN_free(r);
}

void PeerPowerMod(benchmark::State& state, int modulusBits, int exponentBits) {
    PeerPower(state, modulusBits, exponentBits, false);
}

// base^e mod m as signing computes g^k: the base into Montgomery form, fixed windows over the
// exponent's full width, back out of the form. The modulus's setup (R^2 mod m) is counted too.
void OursFixedPower(benchmark::State& state, int modulusBits, int exponentBits, bool mulx = true,
                    bool ifma = true) {
    SetCpuFeatureAllowed(TCpuFeature::Adx, mulx);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, mulx && ifma);
    const TPowerCase c = MakeCase(modulusBits, exponentBits);
    const std::size_t eLimbs = lbct::LimbsFor(c.exponent.size());
    for (auto _ : state) {
        lbct::TOddModulus mod(c.modulus.data(), static_cast<int32>(c.modulus.size()));
        const std::size_t n = mod.Limbs();
        lbct::TLimbs base(n, c.base.data(), c.base.size()), e(eLimbs, c.exponent.data(), c.exponent.size());
        lbct::TLimbs out(n);
        mod.ToMontgomery(base.Data(), base.Data());
        mod.Power(out.Data(), base.Data(), e.Data(), exponentBits);
        mod.FromMontgomery(out.Data(), out.Data());
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetLabel(std::string("fixed/") + lbwords::MontgomeryProvider());
    SetCpuFeatureAllowed(TCpuFeature::Adx, true);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, true);
}

void PeerFixedPower(benchmark::State& state, int modulusBits, int exponentBits) {
    PeerPower(state, modulusBits, exponentBits, true);
}

BENCHMARK_CAPTURE(OursFixedPower, m512_e160, 512, 160)->Name("FixedPowerMod_m512_e160/ours");
BENCHMARK_CAPTURE(PeerFixedPower, m512_e160, 512, 160)->Name("FixedPowerMod_m512_e160/peer");
BENCHMARK_CAPTURE(OursFixedPower, m1024_e160, 1024, 160)->Name("FixedPowerMod_m1024_e160/ours");
BENCHMARK_CAPTURE(PeerFixedPower, m1024_e160, 1024, 160)->Name("FixedPowerMod_m1024_e160/peer");
BENCHMARK_CAPTURE(OursFixedPower, m1024_e160_portable, 1024, 160, false)
    ->Name("FixedPowerMod_m1024_e160_portable/ours");
BENCHMARK_CAPTURE(OursFixedPower, m1024_e160_mulx, 1024, 160, true, false)
    ->Name("FixedPowerMod_m1024_e160_mulx/ours");

// A fixed 1024-bit prime, found once with the peer (the same number for both sides).
const std::vector<uint8>& Prime1024() {
    static const std::vector<uint8> prime = [] {
        std::mt19937 random(1024);
        std::vector<uint8> start = RandomDigits(random, 128);
        start.back() |= 0x80;
        BIGNUM* p = ToBN(start);
        BN_CTX* ctx = BN_CTX_new();
        if (!BN_is_odd(p)) BN_add_word(p, 1);
        while (BN_check_prime(p, ctx, nullptr) != 1) BN_add_word(p, 2);
        std::vector<uint8> le(128);
        BN_bn2lebinpad(p, le.data(), 128);
        BN_free(p);
        BN_CTX_free(ctx);
        return le;
    }();
    return prime;
}

void OursTestComposite(benchmark::State& state) {
    TLbBigInt p;
    p.AssignBytes(Prime1024().data(), 128);
    for (auto _ : state) benchmark::DoNotOptimize(p.TestComposite(20));
    state.SetLabel(NumProvider());
}

void PeerCheckPrime(benchmark::State& state) {
    BIGNUM* p = ToBN(Prime1024());
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        // BN_check_prime picks its own round count (64 for this size); BN_is_prime_ex is deprecated but
        // still takes 20 rounds, the same as ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        benchmark::DoNotOptimize(BN_is_prime_ex(p, 20, ctx, nullptr));
#pragma GCC diagnostic pop
    }
    BN_CTX_free(ctx);
    BN_free(p);
}

BENCHMARK_CAPTURE(OursPowerMod, m512_e160, 512, 160);
BENCHMARK_CAPTURE(PeerPowerMod, m512_e160, 512, 160);
BENCHMARK_CAPTURE(OursPowerMod, m1024_e160, 1024, 160);
BENCHMARK_CAPTURE(PeerPowerMod, m1024_e160, 1024, 160);
BENCHMARK_CAPTURE(OursPowerMod, m512_e512, 512, 512);
BENCHMARK_CAPTURE(PeerPowerMod, m512_e512, 512, 512);
BENCHMARK_CAPTURE(OursPowerMod, m1024_e1024, 1024, 1024);
BENCHMARK_CAPTURE(PeerPowerMod, m1024_e1024, 1024, 1024);
// The portable Montgomery loops on the same numbers, for the processors without MULX.
BENCHMARK_CAPTURE(OursPowerMod, m1024_e160_portable, 1024, 160, false);
BENCHMARK_CAPTURE(OursPowerMod, m1024_e1024_portable, 1024, 1024, false);
// The MULX/ADX loops at 1024 bits, where the IFMA kernel is chosen instead.
BENCHMARK_CAPTURE(OursPowerMod, m1024_e160_mulx, 1024, 160, true, false);
BENCHMARK_CAPTURE(OursPowerMod, m1024_e1024_mulx, 1024, 1024, true, false);
BENCHMARK(OursTestComposite)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerCheckPrime)->Unit(benchmark::kMillisecond);

void PeerCheckPrimeOwnRounds(benchmark::State& state) {
    BIGNUM* p = ToBN(Prime1024());
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_check_prime(p, ctx, nullptr));
    BN_CTX_free(ctx);
    BN_free(p);
}
BENCHMARK(PeerCheckPrimeOwnRounds)->Unit(benchmark::kMillisecond);

} // namespace
