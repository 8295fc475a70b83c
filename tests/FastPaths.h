// One wiring for the fast paths in tests: a suite derived from TPathTest runs once per path of a unit,
// the portable code first, then each fast path, which is skipped (and reported as skipped) on a
// machine that lacks it. Inside a test the unit runs on the path named by GetParam().name.
//
//   class Crc32Path : public TPathTest {};
//   TEST_P(Crc32Path, Vectors) { ... }
//   RURIRIVUDA_PATHS(Crc32Path, TCpuFeature::Pclmul, "pclmul");
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/Cpu.h"

namespace ruririvuda::test {

struct TPath {
    std::string name; // "portable", or the name the unit's provider answers for its fast path
    bool fast;
    TCpuFeature feature;
};

// gtest prints the parameter by its name.
inline void PrintTo(const TPath& path, std::ostream* os) {
    *os << path.name;
}

inline std::vector<TPath> PathsOf(TCpuFeature feature, const char* fastName) {
    return {{"portable", false, feature}, {fastName, true, feature}};
}

class TPathTest : public ::testing::TestWithParam<TPath> {
protected:
    void SetUp() override {
        SetFastPathsAllowed(true);
        if (!GetParam().fast)
            SetFastPathsAllowed(false);
        else if (!CpuHas(GetParam().feature))
            GTEST_SKIP() << "this machine has no " << GetParam().name;
    }
    void TearDown() override { SetFastPathsAllowed(true); }
};

} // namespace ruririvuda::test

#define RURIRIVUDA_PATHS(Suite, feature, fastName)                                                           \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite,                                                                   \
                             ::testing::ValuesIn(::ruririvuda::test::PathsOf(feature, fastName)),            \
                             [](const auto& path) { return path.param.name; })
