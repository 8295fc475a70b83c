/*
 * Runs the registered tests between StartModule and StopModule, returning gtest's result as exit
 * code.
 */
#include <gtest/gtest.h>

#include "frame/uSecurityEntry.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ruririvuda::StartModule();
    const int result = RUN_ALL_TESTS();
    ruririvuda::StopModule();
    return result;
}
