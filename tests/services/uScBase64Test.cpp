#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "TestSupport.h"
#include "platform/Streams.h"
#include "services/BillData.h"
#include "services/uScBase64.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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

// Mostly zeros with some random bytes in every 64 KiB: it compresses about 130-fold, so the output is
// well within the 250-fold bound and a buffer of that bound would be nearly twice the output.
std::string Sparse(size_t n) {
    std::string s(n, '\0');
    std::mt19937 random(7);
    for (size_t block = 0; block < n; block += 65536)
        for (size_t i = block; i < std::min(n, block + 200); ++i) s[i] = static_cast<char>(random());
    return s;
}

std::string Sample(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the bill;\n";
    s.resize(n);
    return s;
}

TEST(Base64Service, TextsAndStreams) {
    TBase64 b;
    EXPECT_EQ(b.EncodeText("abc"), "YWJj");
    EXPECT_EQ(b.EncodeText("ab"), "YWI=");
    EXPECT_EQ(b.EncodeText(""), "");
    EXPECT_EQ(b.DecodeText("YWI="), "ab");
    ExpectThrowMessage<Exception>([&] { b.DecodeText("YWJj\nYWI="); }, "Invalid Base64 Character");

    TStringStream in("xabc");
    in.SetPosition(1);
    TMemoryStream out(std::string("12"));
    out.SetPosition(2);
    b.EncodeStream(in, out);
    EXPECT_EQ(out.DataString(), "12YWJj");
    EXPECT_EQ(in.Position(), 4);
    TStringStream encoded("..YWI=");
    encoded.SetPosition(2);
    TMemoryStream decoded;
    b.DecodeStream(encoded, decoded);
    EXPECT_EQ(decoded.DataString(), "ab");
}

TEST(Base64Service, BillDataDecodes) {
    TBase64 b;
    for (size_t n : {1u, 100u, 5000u, 300000u}) {
        SCOPED_TRACE(n);
        const std::string plain = Sample(n), compressed = Lzo1xCompress(plain), text = BillText(compressed);
        EXPECT_EQ(b.DecodeBillData(text), plain);
        // Line breaks and '=' between groups are skipped.
        std::string noisy;
        for (size_t i = 0; i < text.size(); i += 4) noisy += text.substr(i, 4) + (i % 8 ? "\r\n" : "=");
        EXPECT_EQ(b.DecodeBillData(noisy), plain);
        // Bytes after the end-of-stream marker are ignored.
        EXPECT_EQ(b.DecodeBillData(BillText(compressed + "trailing bytes")), plain);
    }
}

TEST(Base64Service, BillDataFailuresGiveTheFailureText) {
    TBase64 b;
    EXPECT_EQ(
        kBillDataFailure,
        "\xD5\xCA\xB5\xA5\xCA\xFD\xBE\xDD\xD0\xC5\xCF\xA2\xBD\xE2\xD1\xB9\xCB\xF5\xCA\xA7\xB0\xDC\xA3\xA1");
    EXPECT_EQ(kBillDataFailure.size(), 24u);
    const std::string compressed = Lzo1xCompress(Sample(5000));
    // One literal zero byte, then one match of distance 1 whose length is 33 + 255 * extensions + 1,
    // then the end-of-stream marker: an LZO1X stream of extensions + 9 bytes.
    auto zeros = [](size_t extensions) {
        return std::string("\x12\x00\x20", 3) + std::string(extensions, '\0') +
               std::string("\x01\x00\x00\x11\x00\x00", 6);
    };
    EXPECT_EQ(b.DecodeBillData(BillText(zeros(10))), std::string(1 + 33 + 2550 + 1, '\0')); // 145 times
    ASSERT_GT((1 + 33 + 255000 + 1) / zeros(1000).size(), 250u);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"fewer than four valid characters", "QQ"},
        {"valid Base64, not LZO1X", "YWJj"},
        {"ends before the end-of-stream marker", BillText(compressed.substr(0, compressed.size() - 3))},
        {"cut in the middle", BillText(compressed.substr(0, compressed.size() / 2))},
        {"expands more than 250 times", BillText(zeros(1000))},
        {"foreign characters only", "\r\n==**"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(b.DecodeBillData(c.text), kBillDataFailure);
    }
}

// The walk over the instructions finds the exact size for every stream the compressors make, so the
// output is allocated once at the size it ends with.
TEST(Base64Service, DescribedLengthIsTheDecompressedSize) {
    std::mt19937 random(3);
    std::string noise(100000, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    const std::string samples[] = {"",
                                   "a",
                                   "abcd",
                                   Sample(17),
                                   Sample(5000),
                                   Sample(300000),
                                   std::string(1 << 20, '\0'),
                                   noise,
                                   Sparse(3 << 20),
                                   Sample(3000) + noise.substr(0, 3000) + Sample(9000)};
    if (lzo_init() != LZO_E_OK) GTEST_SKIP() << "liblzo2 did not initialise";
    for (const auto& plain : samples) {
        SCOPED_TRACE(plain.size());
        std::vector<unsigned char> work(LZO1X_999_MEM_COMPRESS);
        std::string best(plain.size() + plain.size() / 16 + 67, '\0');
        lzo_uint length = best.size();
        lzo1x_999_compress(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                           reinterpret_cast<unsigned char*>(best.data()), &length, work.data());
        best.resize(length);
        for (const std::string& stream : {Lzo1xCompress(plain), best}) {
            const auto* bytes = reinterpret_cast<const uint8*>(stream.data());
            EXPECT_EQ(Lzo1xDescribedLength(bytes, stream.size(), UINT64_MAX), plain.size());
            // The walk stops soon after the limit, and a stream cut short counts no more than it holds.
            EXPECT_LE(Lzo1xDescribedLength(bytes, stream.size(), 10),
                      std::max<size_t>(plain.size(), 10) + 300000);
            EXPECT_LE(Lzo1xDescribedLength(bytes, stream.size() / 2, UINT64_MAX), plain.size());
        }
    }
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
