#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <RURirivuda/Exceptions.h>

#include "VectorFile.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"
#include "platform/TextConv.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

// Exactly eight bytes, so neither zero filling nor cutting applies to it.
const std::string kKey = "kepo71tz";

// Runs data through DES in place, each block independent of the others. The direction is fixed
// when the schedule is built. The key must hold eight bytes and data a multiple of eight, since
// both are passed on as bare pointers.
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
                // DesCbcStep only reads the chain, so the caller has to hand the cipher block just
                // made to the next step.
                chain = out.substr(at, 8);
            }
            EXPECT_EQ(HexEncode(out), c["cipher"]);
        } else {
            // DesCbcEncrypt takes no IV argument, so a vector with a separate IV could not be
            // reproduced here.
            ASSERT_EQ(c["iv"], c["key"]);
            EXPECT_EQ(HexEncode(DesCbcEncrypt(plain.data(), plain.size(), key)), c["cipher"]);
        }
    }
}

// The two keys differ only in the lowest bit of each byte, such as 0x23 and 0x22.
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
        // Padding is added even to whole blocks: 7 bytes give 8, but 8 give 16. The lengths tried
        // reach m = 40, so each remainder of m by 3 occurs: 8 leaves 2 (one '='), 16 leaves 1
        // (two), 24 leaves 0 (none).
        const size_t m = 8 * (n / 8 + 1);
        const Text base64 = TokenEncode(text, kKey);
        EXPECT_EQ(base64.size(), (m + 2) / 3 * 4);
        const Text token = UrlToken(text, kKey);
        const char* tail = m % 3 == 2 ? "%3D" : m % 3 == 1 ? "%3D%3D" : "";
        EXPECT_TRUE(token.ends_with(tail)) << token;
        if (m % 3 == 1) {
            EXPECT_TRUE(token.ends_with("%3D%3D"));
        }
        // Here tail is empty, and any token ends with the empty string, so only this check shows
        // that padding is absent.
        if (m % 3 == 0) {
            EXPECT_FALSE(token.ends_with("%3D"));
        }
        for (size_t i = 0; i < token.size(); ++i) {
            const char ch = token[i];
            if (ch == '%') {
                const std::string escape = token.substr(i, 3);
                EXPECT_TRUE(escape == "%2B" || escape == "%2F" || escape == "%3D") << escape;
                // Steps over the two hex digits; the loop's own increment passes the '%'.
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
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    EXPECT_EQ(UrlToken("abc", "ab"), UrlToken("abc", std::string_view("ab\0\0\0\0\0\0", 8)));
    EXPECT_EQ(UrlToken("abc", ""), UrlToken("abc", std::string_view("\0\0\0\0\0\0\0\0", 8)));
    EXPECT_EQ(UrlToken("abc", "kepo71tzEXTRA"), UrlToken("abc", kKey));
    EXPECT_NE(UrlToken("abc", "kepo71ty"), UrlToken("abc", kKey));
}

TEST(Token, WideToUtf8) {
    const std::u16string lone = std::u16string(1, char16_t(0xD800)),
                         low = std::u16string(1, char16_t(0xDC00));
    // The second row holds the first and last characters of one, two and three bytes. In the final
    // row the first 0xD800 has no partner and is replaced, while the second pairs with 0xDC00 to
    // give U+10000.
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

// The standard's table, written out plainly: the bits of the code point into the lead and trailing
// bytes of the form its range takes.
std::string Utf8Of(uint32 cp) {
    std::string out;
    auto put = [&out](uint32 b) { out.push_back(static_cast<char>(b)); };
    if (cp < 0x80) {
        put(cp);
    } else if (cp < 0x800) {
        put(0xC0 | cp >> 6);
        put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        put(0xE0 | cp >> 12);
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    } else {
        put(0xF0 | cp >> 18);
        put(0x80 | (cp >> 12 & 0x3F));
        put(0x80 | (cp >> 6 & 0x3F));
        put(0x80 | (cp & 0x3F));
    }
    return out;
}

std::u16string Utf16Of(uint32 cp) {
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    return {static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))};
}

// Every bit of a code point reaches its place: one code point per bit (1 << k up to U+100000), with all
// bits below it set too, and both sides of every range edge, alone and all in one text.
TEST(Token, WideToUtf8KeepsEveryBit) {
    std::vector<uint32> points = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    for (int k = 0; k <= 20; ++k) {
        points.push_back(uint32{1} << k);
        const uint32 below = (uint32{2} << k) - 1; // bits k .. 0
        if (below <= 0x10FFFF && (below < 0xD800 || below > 0xDFFF)) points.push_back(below);
    }
    std::u16string all;
    std::string allUtf8;
    for (const uint32 cp : points) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp);
        EXPECT_EQ(HexEncode(WideToUtf8(Utf16Of(cp))), HexEncode(Utf8Of(cp)));
        all += Utf16Of(cp);
        allUtf8 += Utf8Of(cp);
    }
    EXPECT_EQ(HexEncode(WideToUtf8(all)), HexEncode(allUtf8));
}

} // namespace
