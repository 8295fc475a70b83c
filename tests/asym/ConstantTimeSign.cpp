// Whether DSA signing leaks k or x through its control flow or its memory addresses, checked the way
// memcheck allows: the secret bytes are marked undefined, and memcheck then reports every jump,
// conditional move and address that depends on them. The signer declares through the declassify hook
// what becomes public (g^k mod p, r, s, whether k has an inverse), so a report while a signature is
// being made is a leak.
//
// One full signature (k obtained, r = (g^k mod p) mod q, s = k^-1 (D + x r) mod q) per key (512 and
// 1024 bits), per Montgomery loop set this machine runs (MULX/ADX where the processor has it, and the
// portable loops every machine without it takes) and per secret (k marked, then x marked). Each must
// give no report inside the signer and the published r and s. The MULX/ADX kernel for 512-bit moduli,
// which valgrind's processor does not offer, is checked on its own on marked operands. valgrind runs no
// AVX-512 instruction, so the IFMA kernel for 1024-bit moduli cannot be checked here: its steps have
// no branch and no address that follows the operands (see LbBigIntWordsIfma.cpp). First, a branch on a
// marked byte in this program must be reported, so the check cannot pass by not looking.
//
// AES the same way: the key marked, key set-up (both directions, every key size) must give no report on
// any path, the portable one included; with the schedule and the blocks marked, the rounds on the AES
// instructions (ECB both ways, CBC both ways) none either. The portable rounds look up tables by state
// bytes and are not constant-time: their reports are printed, not counted as a failure. valgrind's
// processor offers no VAES, so the wide rounds are checked only where it does (their key set-up is the
// AES-NI one, checked here).
//
// Run it under valgrind (ctest does); run directly, or built without valgrind's memcheck.h, it says
// that the check was skipped and exits with 77. Arguments narrow the runs: "sign" or "aes"; "512" or
// "1024", "k" or "x", "mulx", "portable" or "adx" (the kernel alone); every run's report count is
// printed.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "VectorFile.h"
#include "asym/LbDSA.h"
#include "engine/LbCipher.h"
#include "engine/LbUtils.h"
#include "numbers/LbBigIntMont.h"
#include "numbers/LbBigIntWords.h"
#include "numbers/LbBigIntWordsAdx.h"
#include "platform/Cpu.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define RURIRIVUDA_HAVE_MEMCHECK 1
#else
#define RURIRIVUDA_HAVE_MEMCHECK 0
#endif

#if RURIRIVUDA_HAVE_MEMCHECK
#include "numbers/LbBigIntConstTime.h"
#endif

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

constexpr int kSkipped = 77;

#if RURIRIVUDA_HAVE_MEMCHECK

// A published big-endian number as the engine's hex text (least significant byte first).
Text EngineHex(const std::string& bigEndian) {
    std::string bytes = HexDecode(bigEndian);
    return HexEncode(std::string(bytes.rbegin(), bytes.rend()));
}

struct TKeyCase {
    const char* name;
    std::string p, q, g, x, y, r, s; // engine hex
    TLbDSABlock kBlock{};
    std::string message;
};

TKeyCase Load(const char* name, const char* file, bool publishedK) {
    const std::set<std::string> common = {"p", "q", "g", "x", "y", "k", "msg", "r", "s"};
    std::set<std::string> optional = {"seed", "counter", "h",  "xkey", "kkey", "kinv", "sha1",
                                      "w",    "u1",      "u2", "gu1",  "yu2",  "v",    "kblock"};
    const TVectorCase v = ReadVectorFile(file, common, optional).at(0);
    TKeyCase c;
    c.name = name;
    for (auto [field, value] :
         {std::pair{"p", &c.p}, {"q", &c.q}, {"g", &c.g}, {"x", &c.x}, {"y", &c.y}, {"r", &c.r}, {"s", &c.s}})
        *value = EngineHex(v[field]);
    c.message = HexDecode(v["msg"]);
    // the block is read least significant byte first: the published k reversed, or the block itself
    const std::string block = publishedK ? HexDecode(EngineHex(v["k"])) : HexDecode(v["kblock"]);
    std::memcpy(c.kBlock.data(), block.data(), std::min<std::size_t>(block.size(), 20));
    return c;
}

// Errors memcheck has reported so far, every occurrence counted.
unsigned Reports() {
    return VALGRIND_COUNT_ERRORS;
}

volatile int sink = 0;

[[gnu::noinline]] void BranchOn(const uint8* secret) {
    if ((secret[0] & 1) != 0) sink = sink + 1;
}

struct TRun {
    const TKeyCase* key;
    bool mulx;
    bool markK; // else x
};

// Reports inside one signature (with x marked, also inside the computation of y from x), or -1 when
// the signature or y came out wrong.
int SignOnce(const TRun& run) {
    SetCpuFeatureAllowed(TCpuFeature::Adx, run.mulx);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, run.mulx);
    TLbDSA dsa;
    dsa.SetKeySize(run.key->p.size() / 2 == 128 ? aks1024 : aks512);
    dsa.SigningKey.SetHexP(run.key->p);
    dsa.SigningKey.SetHexQ(run.key->q);
    dsa.SigningKey.SetHexG(run.key->g);
    dsa.SigningKey.SetHexX(run.key->x);
    dsa.VerifyingKey.CopyDomainFrom(dsa.SigningKey);
    dsa.VerifyingKey.SetHexY(run.key->y);
    dsa.OnGetKKey = [&](TComponent*, TLbDSABlock& block) {
        block = run.key->kBlock;
        if (run.markK) VALGRIND_MAKE_MEM_UNDEFINED(block.data(), block.size());
    };
    if (!run.markK)
        VALGRIND_MAKE_MEM_UNDEFINED(dsa.SigningKey.NumX.DigitBuffer(),
                                    static_cast<std::size_t>(dsa.SigningKey.NumX.ByteCount()));
    TSHA1Digest digest;
    SHA1OfString(digest, run.key->message);
    const unsigned before = Reports();
    dsa.SignDigest(digest);
    int reports = static_cast<int>(Reports() - before);
    bool right = dsa.RValue.ToHexText() == run.key->r && dsa.SValue.ToHexText() == run.key->s &&
                 dsa.VerifyDigest(digest);
    if (!run.markK) {
        const unsigned beforeY = Reports();
        dsa.VerifyingKey.ComputeY(dsa.SigningKey.NumX);
        reports += static_cast<int>(Reports() - beforeY);
        right = right && dsa.VerifyingKey.HexY() == run.key->y;
    }
    SetCpuFeatureAllowed(TCpuFeature::Adx, true);
    SetCpuFeatureAllowed(TCpuFeature::Avx512Ifma, true);
    if (!right)
        std::printf("  wrong signature: r %s, s %s\n", dsa.RValue.ToHexText().c_str(),
                    dsa.SValue.ToHexText().c_str());
    return right ? reports : -1;
}

bool Wanted(const std::vector<std::string>& args, const char* word,
            std::initializer_list<const char*> group) {
    bool any = false;
    for (const auto& a : args)
        for (const char* g : group)
            if (a == g) {
                any = true;
                if (a == word) return true;
            }
    return !any;
}

struct TAesPath {
    const char* name;
    bool constantTimeRounds;
    std::vector<std::pair<TCpuFeature, bool>> allowed; // switched for the run
    std::vector<TCpuFeature> needs;
};

// Every key size and direction on one path: reports inside key set-up, and inside the rounds (ECB, then
// CBC, over nine blocks: a group of eight in flight and one more). Answers the failures.
int CheckAesPath(const TAesPath& path) {
    for (TCpuFeature f : path.needs)
        if (!CpuHas(f)) {
            std::printf("AES %s: skipped (the processor valgrind shows has no such instructions)\n",
                        path.name);
            return 0;
        }
    for (auto [feature, allowed] : path.allowed) SetCpuFeatureAllowed(feature, allowed);
    int failures = 0;
    if (std::strcmp(RijndaelProvider(), path.name) != 0) {
        std::printf("FAILED: AES %s runs as %s\n", path.name, RijndaelProvider());
        ++failures;
    }
    for (const int32 keyLength : {16, 24, 32})
        for (const bool encrypt : {true, false}) {
            uint8 key[32], blocks[9 * 16], chain[16];
            for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8>(0x2B * i + 7);
            for (int i = 0; i < 9 * 16; ++i) blocks[i] = static_cast<uint8>(0x51 * i + 3);
            for (int i = 0; i < 16; ++i) chain[i] = static_cast<uint8>(0x1D * i);
            uint8 ecb[sizeof blocks], cbc[sizeof blocks], cbcChain[16];
            TRijndaelContext reference;
            RijndaelInit(key, keyLength, reference, encrypt);
            std::memcpy(ecb, blocks, sizeof blocks);
            RijndaelBlocksECB(reference, ecb, ecb, 9);
            std::memcpy(cbc, blocks, sizeof blocks);
            std::memcpy(cbcChain, chain, 16);
            RijndaelBlocksCBC(reference, cbcChain, cbc, cbc, 9);

            VALGRIND_MAKE_MEM_UNDEFINED(key, sizeof key);
            TRijndaelContext context;
            unsigned before = Reports();
            RijndaelInit(key, keyLength, context, encrypt);
            const unsigned setUp = Reports() - before;
            VALGRIND_MAKE_MEM_UNDEFINED(blocks, sizeof blocks);
            VALGRIND_MAKE_MEM_UNDEFINED(chain, sizeof chain);
            uint8 out[sizeof blocks];
            before = Reports();
            RijndaelBlocksECB(context, blocks, out, 9);
            RijndaelBlocksCBC(context, chain, blocks, blocks, 9);
            const unsigned rounds = Reports() - before;

            VALGRIND_MAKE_MEM_DEFINED(&context, sizeof context);
            VALGRIND_MAKE_MEM_DEFINED(out, sizeof out);
            VALGRIND_MAKE_MEM_DEFINED(blocks, sizeof blocks);
            VALGRIND_MAKE_MEM_DEFINED(chain, sizeof chain);
            const bool right = std::memcmp(&context, &reference, sizeof context) == 0 &&
                               std::memcmp(out, ecb, sizeof out) == 0 &&
                               std::memcmp(blocks, cbc, sizeof blocks) == 0 &&
                               std::memcmp(chain, cbcChain, 16) == 0;
            std::printf("AES-%d %s, %s: %u report(s) in key set-up, %u in the rounds%s\n", keyLength * 8,
                        encrypt ? "encryption" : "decryption", path.name, setUp, rounds,
                        path.constantTimeRounds ? "" : " (table-driven rounds, not constant-time)");
            if (!right) std::printf("FAILED: AES %s gave another schedule or other blocks\n", path.name);
            if (!right || setUp != 0 || (path.constantTimeRounds && rounds != 0)) ++failures;
        }
    for (auto [feature, allowed] : path.allowed) SetCpuFeatureAllowed(feature, true);
    return failures;
}

int CheckAes() {
    const TAesPath paths[] = {
        {"portable", false, {{TCpuFeature::AesNi, false}}, {}},
        {"aesni", true, {{TCpuFeature::Vaes, false}}, {TCpuFeature::AesNi}},
        {"vaes", true, {{TCpuFeature::Avx512f, false}}, {TCpuFeature::AesNi, TCpuFeature::Vaes}},
        {"vaes512", true, {}, {TCpuFeature::AesNi, TCpuFeature::Vaes, TCpuFeature::Avx512f}},
    };
    int failures = 0;
    for (const TAesPath& path : paths) failures += CheckAesPath(path);
    return failures;
}

#endif

} // namespace

int main(int argc, char** argv) {
#if !RURIRIVUDA_HAVE_MEMCHECK
    (void)argc;
    (void)argv;
    std::printf("constant-time signing: skipped (built without valgrind's memcheck.h)\n");
    return kSkipped;
#else
    if (RUNNING_ON_VALGRIND == 0) {
        std::printf("constant-time signing: skipped (not running under valgrind)\n");
        return kSkipped;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        lbct::SetDeclassifyHook(
            [](const void* bytes, std::size_t count) { VALGRIND_MAKE_MEM_DEFINED(bytes, count); });
        // The check must see a branch on a marked byte.
        std::fprintf(stderr, "a planted branch on a marked byte, which memcheck must report:\n");
        uint8 planted[1] = {1};
        VALGRIND_MAKE_MEM_UNDEFINED(planted, 1);
        const unsigned before = Reports();
        BranchOn(planted);
        const unsigned seen = Reports() - before;
        std::printf("a branch on a marked byte: %u report(s)\n", seen);
        if (seen == 0) {
            std::printf("FAILED: memcheck does not report a branch on a marked byte\n");
            return 1;
        }
        const unsigned baseline = Reports();

        int failures = 0, runs = 0;
        const bool sign = Wanted(args, "sign", {"aes", "sign"});
        const TKeyCase keys[] = {Load("512", "asym/dsa.txt", true), Load("1024", "asym/dsa1024.txt", false)};
        std::vector<bool> loopSets = {false};
        if (!RURIRIVUDA_MULX_LOOPS)
            std::printf("MULX loops: not built (32-bit limbs)\n");
        else if (CpuHas(TCpuFeature::Adx))
            loopSets.push_back(true);
        else
            std::printf("MULX loops: skipped (this processor has no ADX; the kernel is checked below)\n");
        if (!CpuHas(TCpuFeature::Avx512Ifma))
            std::printf("IFMA kernel: skipped (this processor has no AVX512_IFMA, and valgrind runs none)\n");
        for (const TKeyCase& key : keys) {
            if (!sign || !Wanted(args, key.name, {"512", "1024"})) continue;
            for (const bool mulx : loopSets) {
                if (!Wanted(args, mulx ? "mulx" : "portable", {"mulx", "portable"})) continue;
                for (const bool markK : {true, false}) {
                    if (!Wanted(args, markK ? "k" : "x", {"k", "x"})) continue;
                    const int reports = SignOnce({&key, mulx, markK});
                    ++runs;
                    std::printf("%s-bit key, %s loops, %s marked: %d report(s) inside the signer\n", key.name,
                                mulx ? "mulx" : "portable", markK ? "k" : "x", reports);
                    if (reports != 0) ++failures;
                }
            }
        }
#if RURIRIVUDA_MULX_LOOPS
        // valgrind's processor has no ADX, so the signatures above run on the portable loops where real
        // 512-bit signing takes the MULX/ADX kernel. valgrind runs that kernel's instructions all the
        // same, so it is checked here directly: a product and a square of marked operands.
        if (sign && Wanted(args, "adx", {"adx", "mulx", "portable"})) {
            uint64 m[8], a[8], b[8], out[8], block[lbwords_detail::kAdxBlockLimbs];
            uint64 seed = 0x9E3779B97F4A7C15u;
            for (std::size_t j = 0; j < 8; ++j) {
                m[j] = seed = seed * 6364136223846793005u + 1442695040888963407u;
                a[j] = seed = seed * 6364136223846793005u + 1442695040888963407u;
                b[j] = seed = seed * 6364136223846793005u + 1442695040888963407u;
            }
            m[0] |= 1;
            m[7] |= uint64(1) << 63;
            a[7] >>= 1; // below m
            b[7] >>= 1;
            VALGRIND_MAKE_MEM_UNDEFINED(a, sizeof a);
            VALGRIND_MAKE_MEM_UNDEFINED(b, sizeof b);
            const unsigned beforeKernel = Reports();
            lbwords_detail::MontMultiply8Adx(out, a, b, m, lbwords_detail::NegatedInverse(m[0]), block);
            lbwords_detail::MontMultiply8Adx(out, out, out, m, lbwords_detail::NegatedInverse(m[0]), block);
            const unsigned kernelReports = Reports() - beforeKernel;
            std::printf("512-bit MULX/ADX kernel, operands marked: %u report(s)\n", kernelReports);
            if (kernelReports != 0) ++failures;
        }
#endif
        // Last: the portable rounds' reports must not use up memcheck's room for distinct errors before
        // the signer is looked at.
        const bool aes = Wanted(args, "aes", {"aes", "sign"});
        if (aes) failures += CheckAes();
        const unsigned outside = Reports() - baseline;
        std::printf("%d signature(s), %d failure(s); %u report(s) in all since the planted branch\n", runs,
                    failures, outside);
        lbct::SetDeclassifyHook(nullptr);
        return failures == 0 && (runs > 0 || (aes && !sign)) ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return 1;
    }
#endif
}
