// Byte-level routines the whole engine shares: hexadecimal text of byte buffers and back, buffer
// comparison and XOR, signed minimum and maximum. Nothing here keeps state or raises.
#pragma once

#include <RURirivuda/Types.h>

namespace ruririvuda {

// Two uppercase hexadecimal digits per byte, high digit first, in buffer order; no separators. A count
// of 0 or less gives an empty text.
Text BytesToHex(const void* bytes, int32 count);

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

int32 LbMin(int32 a, int32 b);
int32 LbMax(int32 a, int32 b);

} // namespace ruririvuda
