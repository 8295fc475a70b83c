// The Base64 service's memory use, seen from child processes with a limited address space; and the
// codecs' loops, which read and write nothing outside their buffers, seen from buffers that end where
// their mapping does.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "FastPaths.h"
#include "TestSupport.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "engine/LbStringAvx2.h"
#include "services/BillData.h"
#include "services/uScBase64.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

constexpr bool kSanitized = kAddressSanitizer || kThreadSanitizer;

// Runs f in a child process whose address space may grow by at most budget bytes beyond what it holds
// when it starts; answers f's answer, 100 when f raised anything but Exception, -1 when the child died.
template <class F>
int WithinAddressSpace(size_t budget, F f) {
    const pid_t child = ::fork();
    if (child == 0) {
        size_t inUse = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) inUse = std::stoul(line.substr(7)) * 1024;
        const rlimit limit{inUse + budget, inUse + budget};
        if (inUse == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(101);
        int answer = 100;
        try {
            answer = f();
        } catch (...) {
        }
        ::_exit(answer);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Bill data needs room for its output and little more: not the 250-fold buffer, not a second copy.
// Where the room is not there, the error says how much was asked for.
TEST(Base64Service, BillDataMemoryFollowsTheOutput) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer runtimes reserve address space of their own";
    const size_t n = 64 << 20;
    const std::string plain = Sparse(n), text = BillText(Lzo1xCompress(plain));
    ASSERT_GT(250 * (text.size() / 4 * 3), n + n / 2); // the 250-fold buffer alone would not fit
    TBase64 b;
    EXPECT_EQ(WithinAddressSpace(n + n / 8, [&] { return b.DecodeBillData(text) == plain ? 0 : 1; }), 0);
    EXPECT_EQ(WithinAddressSpace(
                  n / 2,
                  [&] {
                      try {
                          b.DecodeBillData(text);
                          return 1;
                      } catch (const Exception& e) {
                          return e.Message() == "not enough memory for 67108864 bytes of bill data" ? 0 : 2;
                      }
                  }),
              0);
}

// The text forms hold the caller's input where it is and their output once.
TEST(Base64Service, TextsNeedRoomForTheirOutputOnly) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer runtimes reserve address space of their own";
    const size_t n = 48 << 20;
    std::string bytes(n, '\0');
    std::mt19937 random(5);
    for (auto& c : bytes) c = static_cast<char>(random());
    TBase64 b;
    const std::string text = b.EncodeText(bytes);
    EXPECT_EQ(WithinAddressSpace(n + n / 8, [&] { return b.DecodeText(text) == bytes ? 0 : 1; }), 0);
    EXPECT_EQ(WithinAddressSpace(text.size() + n / 8, [&] { return b.EncodeText(bytes) == text ? 0 : 1; }),
              0);
}

// Two pages mapped, the second without access: a buffer placed to end at the first page's end faults
// on any byte read or written past it, in every build (the sanitizers see no mapping's bounds).
class TGuardedPage {
public:
    TGuardedPage() {
        void* p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<uint8*>(p);
        if (::mprotect(base_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    TGuardedPage(const TGuardedPage&) = delete;
    TGuardedPage& operator=(const TGuardedPage&) = delete;
    ~TGuardedPage() { ::munmap(base_, 2 * page_); }
    // n bytes that end at the guard, holding bytes.
    uint8* Ending(const std::string& bytes) {
        uint8* at = base_ + page_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    std::size_t page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    uint8* base_ = nullptr;
};

class Base64GuardPath : public TPathTest {};
RURIRIVUDA_PATHS(Base64GuardPath, TCpuFeature::Avx2, "avx2");

// Every length from none to 4 x 32 + 1 (32 characters or 24 bytes a vector step), the source ending at
// a guard page and the destination, of exactly the size the call fills, ending at another: each codec
// gives the bytes it gives in ordinary buffers. With vector, its vector loops are also called alone.
// Answers the number of calls that gave other bytes.
int GuardedCalls([[maybe_unused]] bool vector) {
    TGuardedPage source, dest;
    std::mt19937 random(7);
    static constexpr char kCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int failures = 0;
    for (std::size_t n = 0; n <= 4 * 32 + 1; ++n) {
        std::string bytes(n, '\0'), text(n, 'A');
        for (char& c : bytes) c = static_cast<char>(random());
        for (char& c : text) c = kCharacters[random() % 64];
        // The table encoder and decoder.
        std::string expected(TableBase64EncodedLength(n), '\0');
        TableBase64Encode(n, reinterpret_cast<const uint8*>(bytes.data()), expected.data());
        char* out = reinterpret_cast<char*>(dest.Ending(std::string(expected.size(), '\0')));
        TableBase64Encode(n, source.Ending(bytes), out);
        failures += std::string(out, expected.size()) != expected;
        std::string decoded(n / 4 * 3, '\0');
        const uint32 count = TableBase64Decode(text.data(), reinterpret_cast<uint8*>(decoded.data()), n);
        uint8* to = dest.Ending(std::string(decoded.size(), '\0'));
        failures += TableBase64Decode(reinterpret_cast<const char*>(source.Ending(text)), to, n) != count ||
                    std::string(reinterpret_cast<const char*>(to), decoded.size()) != decoded;
#if RURIRIVUDA_X86
        if (!vector) continue;
        // The vector loops alone, into room for what they consume and no more.
        const std::size_t steps = n < 28 ? 0 : (n - 28) / 24 + 1; // each step reads 28 bytes
        char* chars = reinterpret_cast<char*>(dest.Ending(std::string(steps * 32, '\0')));
        failures += base64_detail::Avx2Encode(source.Ending(bytes), n, chars) != steps * 24 ||
                    std::string(chars, steps * 32) != expected.substr(0, steps * 32);
        for (auto* loop : {&base64_detail::Avx2Decode, &base64_detail::Avx2DecodeDash}) {
            uint8* into = dest.Ending(std::string(n / 32 * 24, '\0'));
            failures += loop(source.Ending(text), n, into) != n / 32 * 32 ||
                        std::string(reinterpret_cast<const char*>(into), n / 32 * 24) !=
                            decoded.substr(0, n / 32 * 24);
        }
#endif
    }
    return failures;
}

// The work runs in a child, so that a fault is a failure of this test.
TEST_P(Base64GuardPath, NoLoopReadsOrWritesPastItsBuffers) {
    EXPECT_EXIT(std::exit(GuardedCalls(GetParam().fast)), ::testing::ExitedWithCode(0), "");
}

} // namespace
