// One wiring for the fast paths in tests: a suite derived from TPathTest runs once per path of a unit,
// the portable code first, then each fast path, which is skipped (and reported as skipped) on a
// machine that lacks the processor feature it needs. Inside a test the unit runs on the path named by
// GetParam().name. A suite that gives its unit's provider has it checked against that name when each
// test starts (after a choice made with every path allowed, which the switches must undo) and again
// when it ends (after any switching inside the test, OnPortable's):
//
//   class SHA1Path : public TPathTest {
//   public:
//       SHA1Path() : TPathTest(SHA1Provider) {}
//   };
//
//   class Crc32Path : public TPathTest {};
//   TEST_P(Crc32Path, Vectors) { ... }
//   RURIRIVUDA_PATHS(Crc32Path, TCpuFeature::Pclmul, "pclmul");      // one fast path
//   RURIRIVUDA_PATHS(BlowfishPath, std::nullopt, "interleaved");    // one needing no feature
//
// A unit with several fast paths lists them; a path may also switch features off, so the unit takes
// the path it chooses without them:
//
//   RURIRIVUDA_PATH_LIST(LbDualPower, {"bytes", false},
//                        {"portable", true, std::nullopt, {TCpuFeature::Adx, TCpuFeature::Avx512Ifma}},
//                        {"mulx", true, TCpuFeature::Adx, {TCpuFeature::Avx512Ifma}},
//                        {"ifma", true, TCpuFeature::Avx512Ifma});
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::test {

struct TPath {
    std::string name; // "portable", or the name the unit's provider answers for the path
    bool fast;        // SetFastPathsAllowed for the test
    std::optional<TCpuFeature> feature = std::nullopt;   // skipped where the machine lacks it
    std::vector<TCpuFeature> off = {};                   // SetCpuFeatureAllowed(f, false) for the test
    std::optional<TCpuFeature> alsoNeeds = std::nullopt; // a second feature the path needs
    bool built = true; // false: this build has no such path (a loop on 64-bit limbs in a 32-bit-limb build)
};

// gtest prints the parameter by its name.
inline void PrintTo(const TPath& path, std::ostream* os) {
    *os << path.name;
}

class TPathTest : public ::testing::TestWithParam<TPath> {
protected:
    explicit TPathTest(const char* (*provider)() = nullptr) : provider_(provider) {}

    void SetUp() override {
        SetFastPathsAllowed(true);
        const TPath& path = GetParam();
        if (!path.built) GTEST_SKIP() << "this build has no " << path.name;
        if (path.fast &&
            ((path.feature && !CpuHas(*path.feature)) || (path.alsoNeeds && !CpuHas(*path.alsoNeeds))))
            GTEST_SKIP() << "this machine has no " << path.name;
        // The unit chooses with every path allowed first: the switches below must undo that choice.
        if (provider_ != nullptr) provider_();
        SetFastPathsAllowed(path.fast);
        for (TCpuFeature f : path.off) SetCpuFeatureAllowed(f, false);
        if (provider_ != nullptr) {
            ASSERT_EQ(provider_(), path.name) << "the path chosen as the test starts";
        }
    }
    void TearDown() override {
        if (provider_ != nullptr && !IsSkipped()) {
            EXPECT_EQ(provider_(), GetParam().name) << "the path chosen as the test ends";
        }
        for (TCpuFeature f : GetParam().off) SetCpuFeatureAllowed(f, true);
        SetFastPathsAllowed(true);
    }

private:
    const char* (*provider_)();
};

// What fn gives on the portable code, for comparisons inside a test; the path under test is back after.
template <class F>
auto OnPortable(F&& fn) {
    struct TRestore {
        bool allowed = FastPathsAllowed();
        ~TRestore() { SetFastPathsAllowed(allowed); }
    } restore;
    SetFastPathsAllowed(false);
    return fn();
}

// ---- the same bytes on every path ----
//
// An operation on n input bytes at in, writing outSize(n) bytes at out (out may be in when the
// operation works in place), and answering whatever else it gives (a chain, a digest, a count) as
// bytes.
using TBytesOp = std::function<std::string(const uint8* in, uint8* out, std::size_t n)>;

// Where a call puts its buffers: source and destination at offsets from a fresh allocation (so at no
// particular alignment), or one buffer in place.
struct TBufferShape {
    std::size_t inOffset, outOffset;
    bool inPlace;
};

inline std::string Apply(const TBytesOp& op, const std::string& input, std::size_t outSize,
                         TBufferShape shape) {
    constexpr uint8 kGuard = 0xA5;
    std::vector<uint8> in(input.size() + shape.inOffset + 1), out(outSize + shape.outOffset + 8, kGuard);
    uint8* source = in.data() + shape.inOffset;
    if (!input.empty()) std::memcpy(source, input.data(), input.size());
    uint8* dest = shape.inPlace ? source : out.data() + shape.outOffset;
    const std::string answer = op(source, dest, input.size());
    std::string written(reinterpret_cast<const char*>(dest), outSize);
    if (!shape.inPlace) {
        for (std::size_t i = 0; i < shape.outOffset; ++i)
            if (out[i] != kGuard) return "written before the destination";
        for (std::size_t i = shape.outOffset + outSize; i < out.size(); ++i)
            if (out[i] != kGuard) return "written past the destination";
        if (std::memcmp(source, input.data(), input.size()) != 0) return "the source changed";
    }
    return written + "|" + answer;
}

// For every length in lengths, op on the path under test gives what it gives on the portable path:
// from one unaligned buffer into another, aligned, and in place when inPlace (then outSize(n) must be
// n). The input is random bytes, or byteOf of random words where the operation wants other input.
inline void ExpectSameBytesAsPortable(const TBytesOp& op, const std::vector<std::size_t>& lengths,
                                      const std::function<std::size_t(std::size_t)>& outSize, bool inPlace,
                                      const std::function<char(uint32)>& byteOf = nullptr) {
    std::vector<TBufferShape> shapes = {{0, 0, false}, {1, 3, false}, {7, 13, false}, {31, 1, false}};
    if (inPlace) shapes.insert(shapes.end(), {{0, 0, true}, {5, 5, true}});
    uint32 seed = 20261224;
    for (std::size_t n : lengths) {
        std::string input(n, '\0');
        for (char& c : input) {
            seed = seed * 1664525u + 1013904223u;
            c = byteOf ? byteOf(seed >> 8) : static_cast<char>(seed >> 24);
        }
        const std::string expected = OnPortable([&] { return Apply(op, input, outSize(n), {0, 0, false}); });
        for (const TBufferShape& shape : shapes)
            ASSERT_EQ(Apply(op, input, outSize(n), shape), expected)
                << n << " bytes, source +" << shape.inOffset
                << (shape.inPlace ? " in place" : ", destination +")
                << (shape.inPlace ? "" : std::to_string(shape.outOffset));
    }
}

// 0, 1 .. 4 x stride + 1 whole units of unit bytes, in bytes.
inline std::vector<std::size_t> UnitsUpTo(std::size_t unit, std::size_t stride) {
    std::vector<std::size_t> lengths;
    for (std::size_t k = 0; k <= 4 * stride + 1; ++k) lengths.push_back(k * unit);
    return lengths;
}

} // namespace ruririvuda::test

#define RURIRIVUDA_PATH_LIST(Suite, ...)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                                   \
                             ::testing::ValuesIn(std::vector<::ruririvuda::test::TPath>{__VA_ARGS__}),       \
                             [](const auto& path) { return path.param.name; })

#define RURIRIVUDA_PATHS(Suite, feature, fastName)                                                           \
    RURIRIVUDA_PATH_LIST(Suite, {"portable", false}, {fastName, true, feature})
