// What the platform units do on POSIX: text conversion in the locale's character set through the
// converter, and libraries loaded by full path only.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TextConvSupport.h"
#include "VectorFile.h"
#include "platform/DynLib.h"
#include "platform/TextConv.h"

using namespace ruririvuda;
using namespace ruririvuda::test;

namespace {

TEST(TextConv, TheCLocaleCountsAsUtf8) {
    // The test process never sets its locale, so it runs in the C locale.
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
    EXPECT_EQ(Utf16ToUtf8(AnsiToUtf16("plain text")), "plain text");
    EXPECT_EQ(AnsiToUtf16("\xC3\xA9\xE4\xB8\xAD"), u"\u00e9\u4e2d");
    EXPECT_THROW(AnsiToUtf16("a\xFF"), EConvertError);
    EXPECT_EQ(AnsiToUtf16Lenient("a\xFF"), u"a\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(u"\u00e9\u4e2d"), "\xc3\xa9\xe4\xb8\xad");
    TThreadLocale posix("POSIX");
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
}

// Each byte that starts no whole character becomes one U+FFFD and the next byte starts afresh; the
// direct UTF-8 path and the converter agree on every case.
TEST(TextConv, Utf8ReplacementRule) {
    const std::u16string r(1, u'\xFFFD');
    const struct {
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {"", u""},
        {"\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF"},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", u"\U00010000\U0010FFFF"},
        {"\x80", r},                                                         // a continuation byte alone
        {"\xC0\x80\xC1\xBF", r + r + r + r},                                 // overlong forms
        {"\xE0\x9F\xBF", r + r + r},                                         // ... of three bytes
        {"\xF0\x8F\xBF\xBF", r + r + r + r},                                 // ... of four
        {"\xED\xA0\x80\xED\xBF\xBF", r + r + r + r + r + r},                 // surrogates
        {"\xF4\x90\x80\x80\xF5\x80\x80\x80", r + r + r + r + r + r + r + r}, // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80\xFE\xFF", r + r + r + r + r + r + r},         // five bytes; FE FF
        {"\xC3"
         "A\xC3",
         r + u"A" + r}, // cut short, inside and at the end
        {"\xE4\xB8"
         "A\xE4\xB8",
         r + r + u"A" + r + r},
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", r + r + r + u"\U0001F600"}, // a cut one, then a whole one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(HexEncode(c.bytes));
        EXPECT_EQ(Utf8ToUtf16Lenient(c.bytes), c.wide);
        EXPECT_EQ(CharsetToUtf16Lenient("UTF-8", c.bytes), c.wide);
        EXPECT_EQ(AnsiToUtf16Lenient(c.bytes), c.wide);
    }
}

// Over boundary bytes in every position, random bytes and characters across the block and tail
// boundaries of the direct path, it gives what the converter gives.
TEST(TextConv, DirectUtf8AgreesWithTheConverter) {
    const uint8 edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                           0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::string combos;
    for (int lead = 0xC0; lead < 0x100; ++lead)
        for (uint8 b1 : edges)
            for (uint8 b2 : edges)
                for (uint8 b3 : {uint8(0x41), uint8(0x80), uint8(0xBF), uint8(0xC0)}) {
                    combos.push_back(static_cast<char>(lead));
                    combos.push_back(static_cast<char>(b1));
                    combos.push_back(static_cast<char>(b2));
                    combos.push_back(static_cast<char>(b3));
                }
    EXPECT_SAME_TEXT(Utf8ToUtf16Lenient(combos), CharsetToUtf16Lenient("UTF-8", combos));
    std::string random(1 << 20, '\0');
    uint32 x = 88172645u;
    for (auto& ch : random) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        ch = static_cast<char>(x);
    }
    EXPECT_SAME_TEXT(Utf8ToUtf16Lenient(random), CharsetToUtf16Lenient("UTF-8", random));
    std::string text;
    while (text.size() < 12300) text += "\xF0\x9F\x98\x80\xC3\xA9z\xE2\x82\xAC";
    for (size_t size :
         {4093, 4094, 4095, 4096, 4097, 4098, 4099, 4100, 4101, 8191, 8192, 8193, 8194, 8195, 12290}) {
        for (size_t shift = 0; shift < 10; ++shift) {
            const std::string part = text.substr(shift, size);
            SCOPED_TRACE(testing::Message() << size << " bytes from " << shift);
            EXPECT_SAME_TEXT(Utf8ToUtf16Lenient(part), CharsetToUtf16Lenient("UTF-8", part));
        }
    }
}

// Other character sets go through the converter in one pass, with the same rule.
TEST(TextConv, OtherCharacterSets) {
    std::string latin1;
    std::u16string all;
    for (int b = 0; b < 256; ++b) {
        latin1.push_back(static_cast<char>(b));
        all.push_back(static_cast<char16_t>(b));
    }
    EXPECT_SAME_TEXT(CharsetToUtf16Lenient("ISO-8859-1", latin1), all);
    EXPECT_THROW(CharsetToUtf16Lenient("NO-SUCH-CHARSET", "x"), EConvertError);
    try {
        // A two-byte set: a lead byte without its second byte, in the middle and at the end.
        EXPECT_EQ(CharsetToUtf16Lenient("EUC-JP", "\xA4\xA2"
                                                  "A\xA4"
                                                  "B\xA4"),
                  u"\u3042A\uFFFDB\uFFFD");
    } catch (const EConvertError&) {
        GTEST_SKIP() << "no EUC-JP converter on this system";
    }
}

TEST(DynLib, OnlyFullPathsAreLoaded) {
    EXPECT_EQ(LoadLibraryAt("libz.so.1"), nullptr); // would be found by the search path
    EXPECT_FALSE(OwnModuleFolder().empty());
    EXPECT_EQ(OwnModuleFolder().back(), '/');
    EXPECT_EQ(LibraryFileName("DaRevuVuzi"), "libDaRevuVuzi.so");
}

} // namespace
