#include "platform/TextConv.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace ruririvuda {

namespace {

// For each lead byte: the length of the sequence it starts (0: none; 1: ASCII) and the range its
// second byte must be in, which rules out overlong forms, surrogates and code points beyond U+10FFFF.
struct TLead {
    uint8 length, low, high;
};

constexpr std::array<TLead, 256> MakeLeads() {
    std::array<TLead, 256> leads{};
    for (int b = 0; b < 256; ++b) {
        TLead lead{0, 0x80, 0xBF};
        if (b < 0x80) lead.length = 1;
        if (b >= 0xC2 && b <= 0xDF) lead.length = 2;
        if (b >= 0xE0 && b <= 0xEF) lead.length = 3;
        if (b >= 0xF0 && b <= 0xF4) lead.length = 4;
        if (b == 0xE0) lead.low = 0xA0;
        if (b == 0xED) lead.high = 0x9F;
        if (b == 0xF0) lead.low = 0x90;
        if (b == 0xF4) lead.high = 0x8F;
        leads[static_cast<size_t>(b)] = lead;
    }
    return leads;
}

constexpr std::array<TLead, 256> kLeads = MakeLeads();

// The number of bytes the character at p takes (four readable bytes); 1 also for a byte that starts
// none. Without branches on the bytes, which in random or binary input no predictor could follow.
inline uint32 Advance(const uint8* p) {
    const uint32 b1 = p[1];
    const TLead lead = kLeads[p[0]];
    const uint32 length = lead.length;
    const uint32 second = uint32(b1 >= lead.low) & uint32(b1 <= lead.high);
    const uint32 third = uint32((p[2] & 0xC0) == 0x80), fourth = uint32((p[3] & 0xC0) == 0x80);
    const uint32 valid =
        uint32(length >= 2) & second & (uint32(length < 3) | third) & (uint32(length < 4) | fourth);
    return 1 + (length - 1) * valid;
}

// Writes the character at p that takes advance bytes to o (two writable units), U+FFFD for a byte that
// starts none; o moves on by the units written.
inline void Emit(const uint8* p, uint32 advance, char16_t*& o) {
    const uint32 b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    const uint32 tail2 = (b1 & 0x3F) << 6 | (b2 & 0x3F);
    uint32 cp = b0 < 0x80 ? b0 : 0xFFFD;
    cp = advance == 2 ? (b0 & 0x1F) << 6 | (b1 & 0x3F) : cp;
    cp = advance == 3 ? (b0 & 0x0F) << 12 | tail2 : cp;
    cp = advance == 4 ? (b0 & 0x07) << 18 | tail2 << 6 | (b3 & 0x3F) : cp;
    const uint32 pair = uint32(cp >= 0x10000), v = cp - 0x10000, mask = 0u - pair;
    o[0] = static_cast<char16_t>(((0xD800 + (v >> 10)) & mask) | (cp & ~mask));
    o[1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    o += 1 + pair;
}

constexpr size_t kBlock = 4096;

// Converts the characters that start in [at, end) of p (readable three bytes beyond end) and answers
// where the next one starts. The advances of all positions are found first, independently of each
// other; the walk then only follows them, so no character waits for the one before to be decoded.
size_t DecodeBlock(const uint8* p, size_t at, size_t end, char16_t*& to) {
    char16_t* o = to;
    const size_t start = at;
    uint8 advances[kBlock];
    for (size_t k = at; k < end; ++k) advances[k - start] = static_cast<uint8>(Advance(p + k));
    while (at < end) {
        // Runs of ASCII eight bytes at a time.
        uint64 word;
        if (end - at >= 8 && (std::memcpy(&word, p + at, 8), (word & 0x8080808080808080u) == 0)) {
            for (size_t k = 0; k < 8; ++k) o[k] = p[at + k];
            o += 8;
            at += 8;
            continue;
        }
        const uint32 advance = advances[at - start];
        Emit(p + at, advance, o);
        at += advance;
    }
    to = o;
    return at;
}

} // namespace

std::u16string Utf8ToUtf16Lenient(std::string_view text) {
    // No character needs more UTF-16 units than it has UTF-8 bytes, and a replaced byte gives one; one
    // unit more lets every step write two.
    std::u16string out(text.size() + 1, u'\0');
    const auto* p = reinterpret_cast<const uint8*>(text.data());
    const size_t n = text.size();
    char16_t* o = out.data();
    size_t at = 0;
    while (n - at >= kBlock + 3) at = DecodeBlock(p, at, at + kBlock, o);
    // The last bytes from a copy padded with zeros, which continue no sequence.
    uint8 tail[kBlock + 8] = {};
    if (n > at) std::memcpy(tail, p + at, n - at);
    size_t t = 0;
    while (t < n - at) t = DecodeBlock(tail, t, std::min(n - at, t + kBlock), o);
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

} // namespace ruririvuda
