// One wiring for the fast paths in tests: a suite derived from TPathTest runs once per path of a unit,
// the portable code first, then each fast path, which is skipped (and reported as skipped) on a
// machine that lacks the processor feature it needs. Inside a test the unit runs on the path named by
// GetParam().name.
//
//   class Crc32Path : public TPathTest {};
//   TEST_P(Crc32Path, Vectors) { ... }
//   RURIRIVUDA_PATHS(Crc32Path, TCpuFeature::Pclmul, "pclmul");      // one fast path
//   RURIRIVUDA_PATHS(BlowfishPath, std::nullopt, "interleaved");    // one needing no feature
//
// A unit with several fast paths lists them; a path may also set a switch of the unit's own:
//
//   RURIRIVUDA_PATH_LIST(LbDualPower, {"bytes", false},
//                        {"portable", true, std::nullopt, {lbwords::SetMulxAllowed, false}},
//                        {"mulx", true, TCpuFeature::Bmi2, {lbwords::SetMulxAllowed, true}});
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Cpu.h"

namespace ruririvuda::test {

// A unit's own test switch, such as whether it may take one of its fast loops: the path sets it to
// value before the test and back to true, its default, after.
struct TPathSwitch {
    void (*set)(bool) = nullptr;
    bool value = true;
};

struct TPath {
    std::string name; // "portable", or the name the unit's provider answers for the path
    bool fast;        // SetFastPathsAllowed for the test
    std::optional<TCpuFeature> feature = std::nullopt; // skipped where the machine lacks it
    TPathSwitch extra = {};
    bool built = true; // false: this build has no such path (a 64-bit-only loop on a 32-bit target)
};

// gtest prints the parameter by its name.
inline void PrintTo(const TPath& path, std::ostream* os) {
    *os << path.name;
}

class TPathTest : public ::testing::TestWithParam<TPath> {
protected:
    void SetUp() override {
        SetFastPathsAllowed(true);
        const TPath& path = GetParam();
        if (!path.built) GTEST_SKIP() << "this build has no " << path.name;
        if (path.fast && path.feature && !CpuHas(*path.feature))
            GTEST_SKIP() << "this machine has no " << path.name;
        SetFastPathsAllowed(path.fast);
        if (path.extra.set != nullptr) path.extra.set(path.extra.value);
    }
    void TearDown() override {
        if (GetParam().extra.set != nullptr) GetParam().extra.set(true);
        SetFastPathsAllowed(true);
    }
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

} // namespace ruririvuda::test

#define RURIRIVUDA_PATH_LIST(Suite, ...)                                                                     \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                                   \
                             ::testing::ValuesIn(std::vector<::ruririvuda::test::TPath>{__VA_ARGS__}),       \
                             [](const auto& path) { return path.param.name; })

#define RURIRIVUDA_PATHS(Suite, feature, fastName)                                                           \
    RURIRIVUDA_PATH_LIST(Suite, {"portable", false}, {fastName, true, feature})
