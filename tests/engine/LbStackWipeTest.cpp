// Key material must not outlive the calls that use it in the stack memory those calls leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FastPaths.h"
#include "engine/LbCipher.h"
#include "engine/LbClass.h"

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

// How often either 16-byte half of key appears in the stack memory below the caller's frame: the
// memory that the caller's callees used and left behind.
[[gnu::noinline]] int CopiesBelow(const uint8 (&key)[32]) {
    constexpr std::size_t kBytes = 64 * 1024;
    // Stack memory as the callees left it: not initialised on purpose.
    auto* below = static_cast<uint8*>(__builtin_alloca(kBytes));
    asm volatile("" : : "r"(below) : "memory");
    int found = 0;
    for (std::size_t at = 0; at + 16 <= kBytes; ++at)
        if (std::memcmp(below + at, key, 16) == 0 || std::memcmp(below + at, key + 16, 16) == 0) ++found;
    return found;
}

class StackWipe : public TPathTest {};

TEST_P(StackWipe, NoHalfOfTheKeyLeftAfterDerivingAndUsingIt) {
#ifdef RURIRIVUDA_STACK_MOVED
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
    std::memset(key, 0, sizeof key);
}

RURIRIVUDA_PATHS(StackWipe, TCpuFeature::AesNi, "aesni");

} // namespace
