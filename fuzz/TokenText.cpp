// The token's text conversion over any bytes: the direct UTF-8 path gives what the converter gives,
// one U+FFFD per byte that starts no character and never a lone surrogate; the UTF-8 of the result
// decodes back to it. The bytes read as UTF-16 units (lone surrogates included) convert to UTF-8 that
// decodes back to them, each lone surrogate as U+FFFD. The token is that of the UTF-8 bytes. What
// UTF-8 refuses is refused: a plain reading gives the same units, decoding a character only where
// its bytes are whole and in their shortest form, no surrogate and at most U+10FFFF, and U+FFFD for
// every other byte.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "codecs/uTAVRENCrypt.h"
#include "platform/TextConv.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

namespace {

// UTF-8 by its rules, one character or one refused byte at a time.
std::u16string PlainUtf8(const uint8_t* data, size_t size) {
    std::u16string units;
    for (size_t i = 0; i < size;) {
        const uint8_t b = data[i];
        const size_t n = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
        char32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        bool whole = n > 0 && i + n <= size;
        for (size_t j = 1; whole && j < n; ++j) {
            whole = (data[i + j] & 0xC0) == 0x80;
            c = c << 6 | (data[i + j] & 0x3F);
        }
        static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!whole || c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            units.push_back(u'\xFFFD');
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return units;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = Utf8ToUtf16Lenient(bytes);
    Check(wide == PlainUtf8(data, size), "units UTF-8's rules do not give (a refused byte taken)");
    Check(wide == CharsetToUtf16Lenient("UTF-8", bytes), "the direct UTF-8 path differs from the converter");
    Check(wide.size() <= size, "more units than bytes");
    for (size_t i = 0; i < wide.size(); ++i) {
        const char16_t u = wide[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            Check(i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF,
                  "a lone high surrogate");
            ++i;
        } else {
            Check(u < 0xDC00 || u > 0xDFFF, "a lone low surrogate");
        }
    }
    const std::string utf8 = WideToUtf8(wide);
    Check(Utf8ToUtf16Lenient(utf8) == wide, "the UTF-8 of the result does not decode back to it");

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::u16string expected;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            expected.push_back(u);
            expected.push_back(units[++i]);
        } else {
            expected.push_back(u >= 0xD800 && u <= 0xDFFF ? u'\xFFFD' : u);
        }
    }
    const std::string fromUnits = WideToUtf8(units);
    Check(fromUnits.size() <= units.size() * 3, "more than three bytes per unit");
    Check(Utf8ToUtf16Lenient(fromUnits) == expected,
          "the UTF-8 of UTF-16 units does not decode back to them");

    // The token of the bytes (the process runs in the C locale, so they are taken as UTF-8).
    const std::string cipher = DesCbcEncrypt(utf8.data(), utf8.size(), "kepo71tz");
    std::string base64(TableBase64EncodedLength(cipher.size()), '\0');
    TableBase64Encode(cipher.size(), reinterpret_cast<const uint8*>(cipher.data()), base64.data());
    Check(TokenEncode(std::string(bytes), "kepo71tz") == base64, "the token is not that of the UTF-8 bytes");
    return 0;
}
