// TAVRENEncrypt as a host sees it: resolved by name, a Text in and a Text out.
#include <gtest/gtest.h>

#include "HostModule.h"

using namespace ruririvuda;

namespace {

TTAVRENEncryptProc Token() {
    return host::Module().Resolve<TTAVRENEncryptProc>("TAVRENEncrypt");
}

TEST(HostToken, TokensUnderTheDefaultKey) {
    // The host test runs with no RURIRIVUDA_TOKEN_KEY_FILE: the default key "kepo71tz".
    EXPECT_EQ(Token()(""), "zaS8NVkhZS0%3D");
    EXPECT_EQ(Token()("abc"), Token()("abc"));
    EXPECT_NE(Token()("abc"), Token()("abd"));
    EXPECT_TRUE(Token()("12345678").ends_with("%3D%3D"));
    const Text long24 = Token()(std::string(16, 'z'));
    EXPECT_EQ(long24.find("%3D"), std::string::npos);
    const Text zero = Token()(std::string("a\0b", 3)); // a text with a zero byte crosses whole
    EXPECT_NE(zero, Token()("a"));
}

} // namespace
