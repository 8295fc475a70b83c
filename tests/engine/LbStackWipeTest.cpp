// Key material must not outlive the calls that use it in the stack memory and the registers those calls
// leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "FastPaths.h"
#include "TestSupport.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Secret.h"
#include "platform/Streams.h"
#include "services/uScCrypto.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define RURIRIVUDA_STACK_MOVED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RURIRIVUDA_STACK_MOVED 1
#endif
#endif

#if defined(__x86_64__)
#define RURIRIVUDA_REGISTER_PROBE 1
#define RURIRIVUDA_PROBE_TARGET __attribute__((target("xsave,fxsr")))

// Where the probe stores the registers: as large as the system's register state can be.
alignas(64) uint8 registerArea[16 * 1024];

// Stores every register as the lazy-binding resolver does at a first call (and the system when it
// delivers a signal): with XSAVE, all the vector registers whole; where the system has no XSAVE, with
// FXSAVE, the 128-bit ones. Answers how many bytes it stored.
[[gnu::always_inline]] RURIRIVUDA_PROBE_TARGET inline std::size_t StoreRegisters() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_OSXSAVE) != 0) {
        __cpuid_count(0xD, 0, a, b, c, d);
        if (b <= sizeof registerArea) {
            asm volatile("xsave %0" : "=m"(registerArea) : "a"(~0u), "d"(~0u) : "memory");
            return b;
        }
    }
    asm volatile("fxsave %0" : "=m"(registerArea) : : "memory");
    return 512;
}
#else
#define RURIRIVUDA_PROBE_TARGET
#endif

int CopiesIn(const uint8* bytes, std::size_t count, const uint8 (&key)[32]) {
    int found = 0;
    for (std::size_t at = 0; at + 16 <= count; ++at)
        if (std::memcmp(bytes + at, key, 16) == 0 || std::memcmp(bytes + at, key + 16, 16) == 0) ++found;
    return found;
}

// How often either 16-byte half of key appears in what the caller's callees left behind: in the stack
// memory below the caller's frame, and in the registers, which the next code to save them would copy
// there. The address sanitizer moves stack variables elsewhere: under it only the registers are looked at.
[[gnu::noinline]] RURIRIVUDA_PROBE_TARGET int CopiesBelow(const uint8 (&key)[32]) {
    constexpr std::size_t kBytes = 64 * 1024;
    // Stack memory as the callees left it: not initialised on purpose.
    auto* below = static_cast<uint8*>(__builtin_alloca(kBytes));
    asm volatile("" : : "r"(below) : "memory");
    int found = 0;
#ifdef RURIRIVUDA_REGISTER_PROBE
    // Before anything here uses a vector register.
    const std::size_t stored = StoreRegisters();
    found += CopiesIn(registerArea, stored, key);
    std::memset(registerArea, 0, stored);
#endif
#ifndef RURIRIVUDA_STACK_MOVED
    found += CopiesIn(below, kBytes, key);
#endif
    // The comparisons may have loaded key into vector registers: the next probe must not find it there.
    WipeVectorRegisters();
    return found;
}

// Bytes that are no key of the tests here, for the probe's own check.
constexpr uint8 kMarker[32] = {0x5A, 0x17, 0xC3, 0x88, 0x21, 0xF4, 0x6B, 0x90, 0x0E, 0xD2, 0x73,
                               0x4C, 0xB9, 0x35, 0xA6, 0x1F, 0xE8, 0x42, 0x9D, 0x07, 0x7C, 0xCB,
                               0x54, 0x31, 0xAF, 0x66, 0x12, 0xFD, 0x8B, 0x29, 0xC0, 0x5E};

#ifndef RURIRIVUDA_STACK_MOVED
[[gnu::noinline]] void LeaveInStackMemory(const uint8 (&bytes)[32]) {
    // At the far end of a kilobyte of locals, clear of the probe's own frame.
    volatile uint8 local[1024 + 32];
    for (std::size_t i = 0; i < 32; ++i) local[i] = bytes[i];
    asm volatile("" : : "r"(local) : "memory");
}
#endif

#ifdef RURIRIVUDA_REGISTER_PROBE
[[gnu::noinline]] void LeaveInVectorRegister(const uint8 (&bytes)[32]) {
    asm volatile("movdqu %0, %%xmm5" : : "m"(bytes) : "xmm5");
}
#endif

// The probe finds what a callee left in stack memory and in a vector register: were it blind, the test
// below would pass whatever the library leaves.
TEST(StackProbe, FindsWhatACalleeLeft) {
#if defined(RURIRIVUDA_STACK_MOVED) && !defined(RURIRIVUDA_REGISTER_PROBE)
    GTEST_SKIP() << "the address sanitizer moves stack variables elsewhere";
#endif
    EXPECT_EQ(CopiesBelow(kMarker), 0) << "before";
#ifndef RURIRIVUDA_STACK_MOVED
    LeaveInStackMemory(kMarker);
    EXPECT_GE(CopiesBelow(kMarker), 1) << "in stack memory";
    WipeStackBelow();
    EXPECT_EQ(CopiesBelow(kMarker), 0) << "after the stack wipe";
#endif
#ifdef RURIRIVUDA_REGISTER_PROBE
    LeaveInVectorRegister(kMarker);
    EXPECT_GE(CopiesBelow(kMarker), 1) << "in a vector register";
#endif
}

class StackWipe : public TPathTest {
public:
    StackWipe() : TPathTest(RijndaelProvider) {}
};

TEST_P(StackWipe, NoHalfOfTheKeyLeftAfterDerivingAndUsingIt) {
#if defined(RURIRIVUDA_STACK_MOVED) && !defined(RURIRIVUDA_REGISTER_PROBE)
    GTEST_SKIP() << "the address sanitizer moves stack variables elsewhere";
#endif
    const Text phrase = "a pass phrase for the stack probe";
    uint8 key[32];
    KeyFromPassphrase(key, 32, phrase);
    EXPECT_EQ(CopiesBelow(key), 0) << "deriving the key";
    for (TLbCipherMode mode : {cmECB, cmCBC}) {
        SCOPED_TRACE(mode);
        TLbRijndael cipher;
        cipher.SetKeySize(ks256);
        cipher.SetCipherMode(mode);
        cipher.SetKeyFromPassphrase(phrase);
        EXPECT_EQ(CopiesBelow(key), 0) << "setting the key";
        const Text encrypted = cipher.EncryptText(std::string(300, 'p'));
        EXPECT_EQ(CopiesBelow(key), 0) << "encrypting";
        EXPECT_EQ(cipher.DecryptText(encrypted), std::string(300, 'p'));
        EXPECT_EQ(CopiesBelow(key), 0) << "decrypting";
        EXPECT_THROW(cipher.DecryptText("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                     Exception);
        EXPECT_EQ(CopiesBelow(key), 0) << "failing to decrypt";
    }
    // The service makes its schedules once and keeps them in owned memory: neither its set-up nor its
    // calls leave the key behind either.
    for (TLbCipherMode mode : {cmECB, cmCBC}) {
        SCOPED_TRACE(mode);
        ICrypto* service = new TCrypto(mode, TSecretBytes(phrase.data(), phrase.size()));
        service->AddRef();
        EXPECT_EQ(CopiesBelow(key), 0) << "creating the service";
        const Text encrypted = service->TextEncrypt(std::string(300, 'p'));
        EXPECT_EQ(CopiesBelow(key), 0) << "encrypting";
        EXPECT_EQ(service->TextDecrypt(encrypted), std::string(300, 'p'));
        EXPECT_EQ(CopiesBelow(key), 0) << "decrypting";
        EXPECT_THROW(service->TextDecrypt("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"),
                     Exception);
        EXPECT_EQ(CopiesBelow(key), 0) << "failing to decrypt";
        service->Release();
        EXPECT_EQ(CopiesBelow(key), 0) << "releasing the service";
    }
    std::memset(key, 0, sizeof key);
}

// The block calls themselves, as the tool's many-core decryption makes them without a driver around
// them: every path's rounds leave no round key 0 or 1 (for AES-256 the key's own halves) in the stack
// memory or the registers, in either direction, ECB and CBC, for a single block, a partial register
// group and many groups. Key set-up leaves none either.
TEST_P(StackWipe, NoHalfOfTheKeyLeftByKeySetUpAndTheBlockCalls) {
#if defined(RURIRIVUDA_STACK_MOVED) && !defined(RURIRIVUDA_REGISTER_PROBE)
    GTEST_SKIP() << "the address sanitizer moves stack variables elsewhere";
#endif
    uint8 key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8>(0xC5 ^ (i * 29));
    std::string data(16 * 77, 'd');
    auto* blocks = reinterpret_cast<uint8*>(data.data());
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypting" : "decrypting");
        TRijndaelContext context;
        RijndaelInit(key, 32, context, encrypt);
        EXPECT_EQ(CopiesBelow(key), 0) << "key set-up";
        for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{77}}) {
            SCOPED_TRACE(count);
            RijndaelBlocksECB(context, blocks, blocks, count);
            EXPECT_EQ(CopiesBelow(key), 0) << "ECB";
            uint8 chain[16] = {};
            RijndaelBlocksCBC(context, chain, blocks, blocks, count);
            EXPECT_EQ(CopiesBelow(key), 0) << "CBC";
        }
        SecureZero(&context, sizeof context);
    }
}

#ifndef RURIRIVUDA_STACK_MOVED
constexpr std::size_t kPaintBytes = 64 * 1024;
constexpr uint8 kPaint = 0xA5;

// Paints the stack memory below the caller's frame, or answers how far below it something other than
// zero replaced the paint since. One function for both, so both see the same addresses.
[[gnu::noinline]] std::size_t Paint(bool paint) {
    auto* below = static_cast<uint8*>(__builtin_alloca(kPaintBytes));
    asm volatile("" : : "r"(below) : "memory");
    if (paint) {
        std::memset(below, kPaint, kPaintBytes);
        asm volatile("" : : "r"(below) : "memory");
        return 0;
    }
    std::size_t at = 0;
    while (at < kPaintBytes && (below[at] == kPaint || below[at] == 0)) ++at;
    return kPaintBytes - at;
}

// How deep below this frame run leaves something other than zero.
template <class F>
[[gnu::noinline]] std::size_t LeftDepthOf(const F& run) {
    Paint(true);
    run();
    return Paint(false);
}
#endif

// The stack wipe reaches past what the calls that wipe used, on every path (the text forms, file reads
// and writes, a refused cipher text, the key-storage cipher, the pass-phrase digest): deeper than half
// kStackWipeBytes below the caller, nothing but zeros is left. Without the wipe the file forms and the
// refused cipher text leave bytes down to 3.6 to 8.4 KiB; with a wipe that stops short they leave them
// past its end.
TEST_P(StackWipe, NothingButZerosLeftDeeperThanHalfTheWipe) {
#ifdef RURIRIVUDA_STACK_MOVED
    GTEST_SKIP() << "the address sanitizer moves stack variables elsewhere";
#else
    uint8 key[32] = {1, 2, 3};
    const TTempDir dir;
    const std::string plain = dir.Write("plain", std::string(100000, 'p'));
    const Text encrypted = RijndaelStringCBC(std::string(64, 't'), key, 32, true);
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"pass-phrase key",
         [&] {
             uint8 derived[32];
             KeyFromPassphrase(derived, 32, "a pass phrase");
         }},
        {"ECB text", [&] { RijndaelStringECB(std::string(64, 't'), key, 32, true); }},
        {"CBC text", [&] { RijndaelStringCBC(std::string(64, 't'), key, 32, true); }},
        {"CBC text back", [&] { RijndaelStringCBC(encrypted, key, 32, false); }},
        {"refused cipher text",
         [&] { EXPECT_THROW(RijndaelStringCBC(std::string(64, 'A'), key, 32, false), Exception); }},
        {"CBC file", [&] { RijndaelFileCBC(plain, dir.File("cbc"), key, 32, true); }},
        {"ECB file back",
         [&] {
             RijndaelFileECB(plain, dir.File("ecb"), key, 32, true);
             RijndaelFileECB(dir.File("ecb"), dir.File("back"), key, 32, false);
         }},
        {"key-storage cipher",
         [&] {
             TMemoryStream in(std::string(1000, 'k')), out;
             KeyStoreStream(in, out, key, true);
         }},
    };
    for (const auto& c : cases) EXPECT_LT(LeftDepthOf(c.run), kStackWipeBytes / 2) << c.what;
#endif
}

RURIRIVUDA_PATH_LIST(StackWipe, {"portable", false}, {"aesni", true, TCpuFeature::AesNi, {TCpuFeature::Vaes}},
                     {"vaes", true, TCpuFeature::Vaes, {TCpuFeature::Avx512f}},
                     {"vaes512", true, TCpuFeature::Avx512f, {}, TCpuFeature::Vaes});

} // namespace
