// Characters beyond the first plane reach the token as their four UTF-8 bytes, the pairs whose low
// half is the last one (0xDFFF) included.
#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <string>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"

using namespace ruririvuda;

namespace {

constexpr std::string_view kKey("kepo71tz", 8);

// The process under a UTF-8 character set for the scope, where the system has one.
struct TUtf8Locale {
    TUtf8Locale() : old(std::setlocale(LC_CTYPE, nullptr)) {
        on = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr ||
             std::setlocale(LC_CTYPE, "en_US.UTF-8") != nullptr;
        on = on && std::string(nl_langinfo(CODESET)) == "UTF-8";
    }
    ~TUtf8Locale() { std::setlocale(LC_CTYPE, old.c_str()); }
    std::string old;
    bool on = false;
};

TEST(Token, SurrogatePairsAtTheEndsOfTheLowHalfsRange) {
    TUtf8Locale utf8;
    const struct {
        char16_t high, low;
        const char* utf8;
    } cases[] = {
        {0xD800, 0xDC00, "\xF0\x90\x80\x80"}, // U+10000
        {0xD800, 0xDFFF, "\xF0\x90\x8F\xBF"}, // U+103FF
        {0xD83D, 0xDFFF, "\xF0\x9F\x9F\xBF"}, // U+1F7FF
        {0xDBFF, 0xDFFF, "\xF4\x8F\xBF\xBF"}, // U+10FFFF, the last character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.high) << " " << unsigned(c.low));
        EXPECT_EQ(WideToUtf8(std::u16string{u'a', c.high, c.low, u'b'}), std::string("a") + c.utf8 + "b");
        // Under a UTF-8 locale the character typed is the character encrypted.
        if (utf8.on) {
            const std::string text = std::string("a") + c.utf8 + "b";
            const std::string cipher = DesCbcEncrypt(text.data(), text.size(), kKey);
            std::string expected(TableBase64EncodedLength(cipher.size()), '\0');
            TableBase64Encode(cipher.size(), reinterpret_cast<const uint8*>(cipher.data()), expected.data());
            EXPECT_EQ(TokenEncode(text, kKey), expected);
        }
    }
}

} // namespace
