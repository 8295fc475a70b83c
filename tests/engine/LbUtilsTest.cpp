// Hexadecimal text of byte buffers and back, comparison, XOR, minimum and maximum.
#include <gtest/gtest.h>

#include "engine/LbUtils.h"

using namespace ruririvuda;

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string b;
    for (int v : values) b.push_back(static_cast<char>(v));
    return b;
}

TEST(BytesToHex, TwoUppercaseDigitsPerByte) {
    const std::string b = Bytes({0x00, 0xAB, 0x0F, 0x9C, 0xFF});
    EXPECT_EQ(BytesToHex(b.data(), 3), "00AB0F");
    EXPECT_EQ(BytesToHex(b.data(), 5), "00AB0F9CFF");
    EXPECT_EQ(BytesToHex(b.data(), 0), "");
    EXPECT_EQ(BytesToHex(b.data(), -1), "");
}

// The fill and the answer: the byte count is min(size, length of the text as given), the digits are
// the hexadecimal characters of the text in order.
TEST(HexToBytes, FillAndAnswerTable) {
    struct TCase {
        const char* text;
        int32 size;
        std::string filled;
        bool answer;
    };
    const TCase cases[] = {
        {"ab-CD", 2, Bytes({0xAB, 0xCD}), true},             // separators skipped, either case
        {"ABC", 2, Bytes({0xAB, 0x0C}), true},               // a lone last digit is its own value
        {"AB", 4, Bytes({0xAB, 0, 0, 0}), false},            // digits run out: the rest stay zero
        {"ABCDEF", 2, Bytes({0xAB, 0xCD}), true},            // surplus digits ignored
        {"", 3, Bytes({0, 0, 0}), true},                     // nothing to convert
        {"0x1f", 2, Bytes({0x01, 0x0F}), true},              // the "x" goes; "01f" is 0x01 and a lone f
        {"1 2 3 4", 2, Bytes({0x12, 0x34}), true},           // length 7 > size 2
        {"1 2 3 4", 4, Bytes({0x12, 0x34, 0, 0}), false},    // 4 bytes asked, digits for 2
        {"12 34 5", 4, Bytes({0x12, 0x34, 0x05, 0}), false}, // a lone digit, then nothing
        {"zz", 2, Bytes({0, 0}), false},                     // no digits at all
        {"gG12", 1, Bytes({0x12}), true},                    // letters beyond F are not digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string buffer(static_cast<std::size_t>(c.size), '\x77');
        EXPECT_EQ(HexToBytes(c.text, buffer.data(), c.size), c.answer);
        EXPECT_EQ(BytesToHex(buffer.data(), c.size), BytesToHex(c.filled.data(), c.size));
    }
}

TEST(HexToBytes, RoundTripAndNonPositiveSize) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string back(256, '\0');
    EXPECT_TRUE(HexToBytes(BytesToHex(all.data(), 256), back.data(), 256));
    EXPECT_EQ(back, all);
    char untouched = 'u';
    EXPECT_TRUE(HexToBytes("ABCD", &untouched, 0));
    EXPECT_TRUE(HexToBytes("ABCD", &untouched, -3));
    EXPECT_EQ(untouched, 'u');
}

TEST(SameBytes, EqualPrefixesOnlyAndNeverForEmpty) {
    EXPECT_TRUE(SameBytes("abcX", "abcY", 3));
    EXPECT_FALSE(SameBytes("abcX", "abcY", 4));
    EXPECT_FALSE(SameBytes("Xbc", "Ybc", 3)); // a difference in the first byte
    EXPECT_FALSE(SameBytes("abc", "abc", 0));
    EXPECT_FALSE(SameBytes("abc", "abc", -1));
}

TEST(XorBuffers, InPlaceAndOverItself) {
    std::string dest = Bytes({0x0F, 0xF0, 0x55, 0x01});
    const std::string src = Bytes({0xFF, 0xFF, 0x55, 0x10});
    XorBuffers(dest.data(), src.data(), 3);
    EXPECT_EQ(dest, Bytes({0xF0, 0x0F, 0x00, 0x01})); // the fourth byte is outside the size
    XorBuffers(dest.data(), dest.data(), 4);
    EXPECT_EQ(dest, std::string(4, '\0'));
}

TEST(LbMinMax, Signed) {
    EXPECT_EQ(LbMin(-5, 3), -5);
    EXPECT_EQ(LbMax(-5, 3), 3);
    EXPECT_EQ(LbMin(INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(LbMax(7, 7), 7);
}

} // namespace
