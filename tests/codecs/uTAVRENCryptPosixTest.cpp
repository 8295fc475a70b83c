// The token of texts in the character sets of POSIX locales (C, POSIX, UTF-8, Latin-1), chosen by name.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <RURirivuda/Exceptions.h>

#include "TextConvSupport.h"
#include "VectorFile.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"
#include "platform/TextConv.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

const std::string kKey = "kepo71tz";

// A text's token is that of its UTF-8 bytes. The process's locale is C, whose texts count as UTF-8;
// a byte that starts no UTF-8 character stands for U+FFFD, one per byte.
const struct {
    std::string text, utf8;
} kUtf8Texts[] = {
    {"\xC3\xA9", "\xC3\xA9"}, // é
    {"\xC3\xBC", "\xC3\xBC"}, // ü
    {"Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC \xF0\x9F\x98\x80",
     "Gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"a\xFF"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"\xE9", "\xEF\xBF\xBD"}, // a Latin-1 é is no UTF-8
    {"\xE4\xB8"
     "A",
     "\xEF\xBF\xBD\xEF\xBF\xBD"
     "A"},                                                    // a cut sequence: one per byte
    {"\xF0\x9F\x98", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // ... also at the end
};

TEST(Token, TextIsEncryptedAsItsUtf8Bytes) {
    EXPECT_NE(UrlToken("\xC3\xA9", kKey), UrlToken("\xC3\xBC", kKey));
    for (const auto& c : kUtf8Texts) {
        SCOPED_TRACE(HexEncode(c.text));
        EXPECT_EQ(TokenEncode(c.text, kKey), Base64OfCipher(c.utf8));
        EXPECT_EQ(UrlToken(c.text, kKey), TokenOfUtf8(c.utf8));
    }
}

// The calling thread's own locale decides: C, POSIX and UTF-8 locales give the UTF-8 bytes, a Latin-1
// locale converts its bytes. A locale the system lacks is reported as skipped.
struct TLocaleCase {
    const char* label;
    std::string locale;
    std::vector<std::pair<std::string, std::string>> texts; // text, its UTF-8 bytes
};

void PrintTo(const TLocaleCase& c, std::ostream* os) {
    *os << c.label << " (" << (c.locale.empty() ? "none installed" : c.locale) << ")";
}

class TokenInLocale : public testing::TestWithParam<TLocaleCase> {};

TEST_P(TokenInLocale, GivesTheTokenOfTheUtf8Bytes) {
    const TLocaleCase& c = GetParam();
    if (c.locale.empty()) GTEST_SKIP() << "no " << c.label << " locale installed (see locale -a)";
    TThreadLocale scope(c.locale);
    if (!scope.Installed()) GTEST_SKIP() << "locale " << c.locale << " is not installed (see locale -a)";
    for (const auto& [text, utf8] : c.texts) {
        SCOPED_TRACE(HexEncode(text));
        EXPECT_EQ(UrlToken(text, kKey), TokenOfUtf8(utf8));
    }
}

std::vector<std::pair<std::string, std::string>> Utf8Texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& c : kUtf8Texts) texts.emplace_back(c.text, c.utf8);
    return texts;
}

INSTANTIATE_TEST_SUITE_P(Locales, TokenInLocale,
                         testing::Values(TLocaleCase{"C", "C", Utf8Texts()},
                                         TLocaleCase{"POSIX", "POSIX", Utf8Texts()},
                                         TLocaleCase{"UTF8", "C.UTF-8", Utf8Texts()},
                                         TLocaleCase{"Latin1",
                                                     Latin1Locale(),
                                                     {{"\xE9", "\xC3\xA9"},
                                                      {"\xFC", "\xC3\xBC"},
                                                      {"Gr\xFC\xDF"
                                                       "e \xFF",
                                                       "Gr\xC3\xBC\xC3\x9F"
                                                       "e \xC3\xBF"},
                                                      {"\xC3\xA9", "\xC3\x83\xC2\xA9"}}}),
                         [](const testing::TestParamInfo<TLocaleCase>& param) {
                             return std::string(param.param.label);
                         });

// Bytes no character starts, in bulk: one pass, one U+FFFD each. (The conversion once went byte by byte
// through the converter and took seconds per megabyte.)
TEST(Token, MegabytesOfUndefinedBytes) {
    const std::string ff(1 << 20, '\xFF');
    std::string replaced;
    for (size_t i = 0; i < ff.size(); ++i) replaced += "\xEF\xBF\xBD";
    EXPECT_EQ(TokenEncode(ff, kKey), Base64OfCipher(replaced));
    // Random bytes: valid sequences and replacements mixed, as the converter gives them in one pass...
    std::string random(1 << 20, '\0');
    uint32 x = 2463534242u;
    for (auto& ch : random) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>(x >> 24);
    }
    EXPECT_EQ(TokenEncode(random, kKey), Base64OfCipher(WideToUtf8(CharsetToUtf16Lenient("UTF-8", random))));
    // ... and as converting the shortest whole pieces one by one gives them (the former way; slow, so
    // over fewer bytes).
    random.resize(16 << 10);
    std::string pieces;
    for (size_t at = 0; at < random.size();) {
        size_t used = 0;
        for (size_t length = 1; length <= 4 && at + length <= random.size() && !used; ++length) {
            try {
                pieces += WideToUtf8(AnsiToUtf16(random.substr(at, length)));
                used = length;
            } catch (const EConvertError&) {
            }
        }
        if (!used) pieces += "\xEF\xBF\xBD";
        at += used ? used : 1;
    }
    EXPECT_EQ(TokenEncode(random, kKey), Base64OfCipher(pieces));
}

} // namespace
