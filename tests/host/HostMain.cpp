/*
 * Holds the module's path and the one loaded module: main must store a --module= path before the
 * tests run, because Module() reads it only once.
 */
#include <gtest/gtest.h>

#include "HostModule.h"

namespace host {

std::string& ModulePath() {
    static std::string path = BuildFile(RURIRIVUDA_MODULE_PATH);
    return path;
}

TModule& Module() {
    static TModule module(ModulePath());
    return module;
}

} // namespace host

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--module=", 0) == 0) host::ModulePath() = argv[i] + 9;
    return RUN_ALL_TESTS();
}
