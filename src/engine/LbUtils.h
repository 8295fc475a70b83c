// Byte-level routines the whole engine shares: hexadecimal text of byte buffers and back, buffer
// comparison and XOR, signed minimum and maximum. Nothing here keeps state or raises.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

// Two uppercase hexadecimal digits per byte, high digit first, in buffer order; no separators. A count
// of 0 or less gives an empty text.
Text BytesToHex(const void* bytes, int32 count);
namespace detail {
struct THexDigitValues {
    signed char value[256];
    constexpr THexDigitValues() : value() {
        for (int c = 0; c < 256; ++c)
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                       : -1);
    }
};
inline constexpr THexDigitValues kHexDigitValues;
} // namespace detail

// The value of one hexadecimal digit (either case), or -1 for any other character: one table read, so
// long hex texts (signed texts, keys) decode without a branch per digit.
inline int HexDigitValue(char c) {
    return detail::kHexDigitValues.value[static_cast<unsigned char>(c)];
}

// Fills buffer (size bytes, all set to 0 first) from the hexadecimal digits of hex, upper or lower
// case, two per byte; every other character is skipped. At most min(size, hex.size()) bytes are
// converted (the unfiltered length, not halved); a lone last digit gives its own value 0..15.
// Answers false when the digits run out before that many bytes were converted; the bytes already
// written stay. Surplus digits are ignored.
bool HexToBytes(const Text& hex, void* buffer, int32 size);

// True when the first size bytes of a and b are equal; a size of 0 or less answers false. Stops at the
// first difference, so it is not for comparing secrets.
bool SameBytes(const void* a, const void* b, int32 size);

// dest[j] ^= src[j] for j < size. dest and src may be the same buffer but must not otherwise overlap.
void XorBuffers(void* dest, const void* src, uint32 size);

// 32-bit words from and to bytes: least significant byte first (the engine's order) or most
// significant first (where a standard fixes big-endian).
inline uint32 LoadLE32(const uint8* p) {
    return uint32(p[0]) | uint32(p[1]) << 8 | uint32(p[2]) << 16 | uint32(p[3]) << 24;
}
inline void StoreLE32(uint8* p, uint32 w) {
    p[0] = static_cast<uint8>(w);
    p[1] = static_cast<uint8>(w >> 8);
    p[2] = static_cast<uint8>(w >> 16);
    p[3] = static_cast<uint8>(w >> 24);
}
inline uint32 LoadBE32(const uint8* p) {
    return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | uint32(p[3]);
}
inline void StoreBE32(uint8* p, uint32 w) {
    p[0] = static_cast<uint8>(w >> 24);
    p[1] = static_cast<uint8>(w >> 16);
    p[2] = static_cast<uint8>(w >> 8);
    p[3] = static_cast<uint8>(w);
}

int32 LbMin(int32 a, int32 b);
int32 LbMax(int32 a, int32 b);

} // namespace ruririvuda
