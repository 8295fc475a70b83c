// A module stopped and started again reads its settings anew: what code set before and what the
// variables named then are gone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "frame/uSecurityEntry.h"
#include "frame/uSettings.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

std::string Value(const TSecretBytes& s) {
    return std::string(s.View());
}

TEST(Settings, ReadAgainWhenTheModuleStartsAgain) {
    TTempDir dir;
    ::unsetenv("RURIRIVUDA_TOKEN_KEY_FILE");
    ::setenv("RURIRIVUDA_PASSPHRASE_FILE", dir.Write("first", "first phrase\n").c_str(), 1);
    StopModule();
    StartModule();
    EXPECT_EQ(Value(PassphraseSetting()), "first phrase");
    SetTokenKey("set by code");

    // The file changes and another file is named while the module runs: it keeps what it read.
    dir.Write("first", "changed phrase\n");
    ::setenv("RURIRIVUDA_TOKEN_KEY_FILE", dir.Write("key", "key from file\n").c_str(), 1);
    EXPECT_EQ(Value(PassphraseSetting()), "first phrase");
    EXPECT_EQ(Value(TokenKeySetting()), "set by code");

    StopModule();
    StartModule();
    EXPECT_EQ(Value(PassphraseSetting()), "changed phrase");
    EXPECT_EQ(Value(TokenKeySetting()), "key from file");

    ::unsetenv("RURIRIVUDA_PASSPHRASE_FILE");
    ::unsetenv("RURIRIVUDA_TOKEN_KEY_FILE");
    StopModule();
    StartModule();
    EXPECT_EQ(Value(PassphraseSetting()), kDefaultPassphrase);
    EXPECT_EQ(Value(TokenKeySetting()), kDefaultTokenKey);
}

} // namespace
