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

std::string Crypt(const std::string& key, std::string data, bool encrypt) {
    TDesSchedule schedule;
    DesKeySchedule(reinterpret_cast<const uint8*>(key.data()), schedule, encrypt);
    EXPECT_EQ(schedule.Encrypting, encrypt ? 1 : 0);
    for (size_t at = 0; at < data.size(); at += 8)
        DesCryptBlock(schedule, reinterpret_cast<uint8*>(&data[at]));
    return data;
}

// Every published case through both directions: ECB block by block, CBC through DesCbcStep with the
// chain moved on, and the padded CBC cases (key = IV) through DesCbcEncrypt.
TEST(Des, Vectors) {
    for (const auto& c :
         ReadVectorFile("codecs/des.txt", {"mode", "key", "padding", "plain", "cipher"}, {"iv"})) {
        SCOPED_TRACE(c.source);
        const std::string key = HexDecode(c["key"]), plain = HexDecode(c["plain"]),
                          cipher = HexDecode(c["cipher"]);
        if (c["mode"] == "ECB") {
            EXPECT_EQ(HexEncode(Crypt(key, plain, true)), c["cipher"]);
            EXPECT_EQ(HexEncode(Crypt(key, cipher, false)), c["plain"]);
        } else if (c["padding"] == "none") {
            TDesSchedule schedule;
            DesKeySchedule(reinterpret_cast<const uint8*>(key.data()), schedule, true);
            std::string chain = HexDecode(c["iv"]), out = plain;
            for (size_t at = 0; at < out.size(); at += 8) {
                DesCbcStep(schedule, reinterpret_cast<const uint8*>(chain.data()),
                           reinterpret_cast<uint8*>(&out[at]));
                chain = out.substr(at, 8);
            }
            EXPECT_EQ(HexEncode(out), c["cipher"]);
        } else {
            ASSERT_EQ(c["iv"], c["key"]);
            EXPECT_EQ(HexEncode(DesCbcEncrypt(plain.data(), plain.size(), key)), c["cipher"]);
        }
    }
}

TEST(Des, ParityBitsAreIgnoredByTheScheduleButNotByTheIv) {
    const std::string key("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8),
        flipped("\x00\x22\x44\x66\x88\xAA\xCC\xEE", 8);
    TDesSchedule a, b;
    DesKeySchedule(reinterpret_cast<const uint8*>(key.data()), a, true);
    DesKeySchedule(reinterpret_cast<const uint8*>(flipped.data()), b, true);
    EXPECT_EQ(std::memcmp(a.Subkeys, b.Subkeys, sizeof a.Subkeys), 0);
    EXPECT_NE(UrlToken("text", key), UrlToken("text", flipped)); // the IV is the key as given
}

TEST(Token, LengthsPaddingAndEscapes) {
    // n UTF-8 bytes -> 8 * (n / 8 + 1) cipher bytes -> 4 * ceil(m / 3) characters.
    for (size_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        const std::string text(n, 'x');
        const size_t m = 8 * (n / 8 + 1);
        const Text base64 = TokenEncode(text, kKey);
        EXPECT_EQ(base64.size(), (m + 2) / 3 * 4);
        const Text token = UrlToken(text, kKey);
        const char* tail = m % 3 == 2 ? "%3D" : m % 3 == 1 ? "%3D%3D" : "";
        EXPECT_TRUE(token.ends_with(tail)) << token;
        if (m % 3 == 1) {
            EXPECT_TRUE(token.ends_with("%3D%3D"));
        }
        if (m % 3 == 0) {
            EXPECT_FALSE(token.ends_with("%3D"));
        }
        for (size_t i = 0; i < token.size(); ++i) {
            const char ch = token[i];
            if (ch == '%') {
                const std::string escape = token.substr(i, 3);
                EXPECT_TRUE(escape == "%2B" || escape == "%2F" || escape == "%3D") << escape;
                i += 2;
            } else {
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << token;
            }
        }
    }
    // The empty text: one block, the encryption of eight bytes of 8 under the key and IV "kepo71tz".
    EXPECT_EQ(TokenEncode("", kKey), "zaS8NVkhZS0=");
    EXPECT_EQ(UrlToken("", kKey), "zaS8NVkhZS0%3D");
    EXPECT_EQ(UrlEscapeToken(" #%&+/=?aZ09-_"), "%20%23%25%26%2B%2F%3D%3FaZ09-_");
}

TEST(Token, KeysAreZeroFilledOrCutToEightBytes) {
    EXPECT_EQ(UrlToken("abc", "ab"), UrlToken("abc", std::string_view("ab\0\0\0\0\0\0", 8)));
    EXPECT_EQ(UrlToken("abc", ""), UrlToken("abc", std::string_view("\0\0\0\0\0\0\0\0", 8)));
    EXPECT_EQ(UrlToken("abc", "kepo71tzEXTRA"), UrlToken("abc", kKey));
    EXPECT_NE(UrlToken("abc", "kepo71ty"), UrlToken("abc", kKey));
}

TEST(Token, WideToUtf8) {
    const std::u16string lone = std::u16string(1, char16_t(0xD800)),
                         low = std::u16string(1, char16_t(0xDC00));
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"A\u007F\u0080\u07FF\u0800\uFFFF", "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {u"A\u00E9\u20AC\U0001F600\U0010FFFF", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        // Lone surrogates each become U+FFFD, wherever they stand.
        {lone + u"x", "\xEF\xBF\xBDx"},
        {u"x" + lone, "x\xEF\xBF\xBD"},
        {low + lone + u"\U0001F600", "\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {lone + lone + low, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexEncode(WideToUtf8(c.wide)), HexEncode(c.utf8));
}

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
