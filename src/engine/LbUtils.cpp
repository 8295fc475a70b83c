/*
 * Converts byte buffers to hexadecimal text and back, and compares, XORs and orders plain values.
 * The functions share no state; HexToBytes filters its text first and then pairs up what remains,
 * so separators may stand anywhere, even inside a pair.
 */
#include "engine/LbUtils.h"

#include <algorithm>

namespace ruririvuda {

Text BytesToHex(const void* bytes, int32 count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (count <= 0) return Text();
    const auto* p = static_cast<const uint8*>(bytes);
    // Widened before doubling, so a large count cannot overflow int32.
    Text hex(2 * static_cast<std::size_t>(count), '\0');
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        hex[2 * i] = kDigits[p[i] >> 4];
        hex[2 * i + 1] = kDigits[p[i] & 15];
    }
    return hex;
}

bool HexToBytes(const Text& hex, void* buffer, int32 size) {
    Text digits;
    digits.reserve(hex.size());
    for (char c : hex)
        if (HexDigitValue(c) >= 0) digits.push_back(c);

    // Must precede the memset: a negative size cast to size_t would become a huge length.
    if (size <= 0) return true;
    auto* out = static_cast<uint8*>(buffer);
    std::memset(out, 0, static_cast<std::size_t>(size));
    // The byte count is bounded by the length of the text as given, not by its digit count; callers
    // rely on a short text filling the leading bytes only.
    const std::size_t count = std::min(static_cast<std::size_t>(size), hex.size());
    for (std::size_t i = 0; i < count; ++i) {
        // For "AB C" and size 4, count is 4 but digits holds "ABC": the bytes become AB and 0C,
        // then i = 2 finds 4 >= 3 and answers false. With size 2 the same text answers true.
        if (2 * i >= digits.size()) return false;
        const int high = HexDigitValue(digits[2 * i]);
        out[i] = 2 * i + 1 < digits.size() ? static_cast<uint8>(high << 4 | HexDigitValue(digits[2 * i + 1]))
                                           : static_cast<uint8>(high);
    }
    return true;
}

bool SameBytes(const void* a, const void* b, int32 size) {
    if (size <= 0) return false;
    const auto* pa = static_cast<const uint8*>(a);
    const auto* pb = static_cast<const uint8*>(b);
    for (int32 i = 0; i < size; ++i)
        if (pa[i] != pb[i]) return false;
    return true;
}

void XorBuffers(void* dest, const void* src, uint32 size) {
    auto* d = static_cast<uint8*>(dest);
    const auto* s = static_cast<const uint8*>(src);
    for (uint32 i = 0; i < size; ++i) d[i] ^= s[i];
}

int32 LbMin(int32 a, int32 b) {
    return a < b ? a : b;
}
int32 LbMax(int32 a, int32 b) {
    return a > b ? a : b;
}

} // namespace ruririvuda
