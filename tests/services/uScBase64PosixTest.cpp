// The Base64 service's memory use, seen from child processes with a limited address space.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "TestSupport.h"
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

} // namespace
