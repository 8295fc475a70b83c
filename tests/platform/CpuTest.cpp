// The kept path choice of the fast-path units: one call of the chooser until a test switch is called.
#include <gtest/gtest.h>

#include "platform/Cpu.h"

using namespace ruririvuda;

namespace {

enum class TTestPath { Portable, Fast };

int choices = 0;

// Counts its runs, so the test can tell a kept answer from a fresh one.
TTestPath Choose() {
    ++choices;
    return CpuHas(TCpuFeature::Adx) ? TTestPath::Fast : TTestPath::Portable;
}

TEST(CpuPathChoice, ChoosesOnceAndAgainAfterEverySwitch) {
    static constinit TPathChoice<TTestPath> choice;
    choices = 0;
    const TTestPath first = choice(Choose);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(choice(Choose), first);
    EXPECT_EQ(choices, 1);

    // The rows run in order, and each denial is undone by the row after it. Expecting first rather
    // than Fast keeps the test valid on a CPU without Adx, where the chooser answers Portable
    // throughout.
    const struct {
        const char* what;
        void (*flip)();
        TTestPath path;
    } switches[] = {
        {"a feature denied", [] { SetCpuFeatureAllowed(TCpuFeature::Adx, false); }, TTestPath::Portable},
        {"the feature allowed again", [] { SetCpuFeatureAllowed(TCpuFeature::Adx, true); }, first},
        {"fast paths off", [] { SetFastPathsAllowed(false); }, TTestPath::Portable},
        {"fast paths on", [] { SetFastPathsAllowed(true); }, first},
        {"a feature the chooser does not ask about", [] { SetCpuFeatureAllowed(TCpuFeature::Bmi1, true); },
         first},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.what);
        const int before = choices;
        s.flip();
        EXPECT_EQ(choice(Choose), s.path);
        EXPECT_EQ(choice(Choose), s.path);
        // The first call after the switch runs Choose again and the second reuses its answer, even
        // where the path stays the same.
        EXPECT_EQ(choices, before + 1);
    }
}

} // namespace
