#include "codecs/uTAVRENCrypt.h"

#include <array>
#include <cstring>
#include <new>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "platform/CheckedSize.h"
#include "platform/Secret.h"
#include "platform/TextConv.h"

namespace ruririvuda {

namespace {

// FIPS 46-3 tables; bit positions count from 1 at the most significant bit.
constexpr uint8 kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                            35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                            46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8 kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                            26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                            51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
constexpr uint8 kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr uint8 kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// The eight S-boxes, row by row (row = outer bits b1 b6, column = inner bits b2..b5).
constexpr uint8 kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

constexpr uint32 RotL(uint32 x, int n) {
    return (x << n) | (x >> (32 - n));
}
constexpr uint32 RotR(uint32 x, int n) {
    return (x >> n) | (x << (32 - n));
}

// SP table k: for every 6-bit input, the output of S-box k+1 placed by P, in the layout of a half
// rotated left by one bit (the round keeps both halves rotated, so that the expansion E becomes four
// aligned 6-bit fields of R and of R rotated right by 4).
constexpr std::array<std::array<uint32, 64>, 8> MakeSPTables() {
    std::array<std::array<uint32, 64>, 8> sp{};
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int column = (x >> 1) & 15;
            const uint32 before = uint32(kS[k][row * 16 + column]) << (28 - 4 * k);
            uint32 after = 0;
            for (int i = 0; i < 32; ++i)
                if ((before >> (32 - kP[i])) & 1) after |= 1u << (31 - i);
            sp[k][x] = RotL(after, 1);
        }
    }
    return sp;
}

constexpr auto kSP = MakeSPTables();

uint32 LoadBE(const uint8* p) {
    return uint32(p[0]) << 24 | uint32(p[1]) << 16 | uint32(p[2]) << 8 | p[3];
}
void StoreBE(uint8* p, uint32 v) {
    p[0] = static_cast<uint8>(v >> 24);
    p[1] = static_cast<uint8>(v >> 16);
    p[2] = static_cast<uint8>(v >> 8);
    p[3] = static_cast<uint8>(v);
}

// A masked bit-exchange between two words.
inline void Exchange(uint32& a, uint32& b, int shift, uint32 mask) {
    const uint32 t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

} // namespace

void DesKeySchedule(const uint8* key, TDesSchedule& schedule, bool encrypt) {
    auto keyBit = [key](int position) { return (key[(position - 1) / 8] >> (7 - (position - 1) % 8)) & 1; };
    // PC-1: the 28-bit halves C and D.
    uint32 c = 0, d = 0;
    for (int i = 0; i < 28; ++i) c = c << 1 | uint32(keyBit(kPC1[i]));
    for (int i = 28; i < 56; ++i) d = d << 1 | uint32(keyBit(kPC1[i]));
    uint32 subkeys[32];
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        // PC-2 over C D (56 bits, bit 1 the top bit of C), in 6-bit groups G1..G8.
        const uint64 cd = uint64(c) << 28 | d;
        uint32 groups[8] = {};
        for (int i = 0; i < 48; ++i) groups[i / 6] = groups[i / 6] << 1 | uint32((cd >> (56 - kPC2[i])) & 1);
        subkeys[2 * round] = groups[0] << 24 | groups[2] << 16 | groups[4] << 8 | groups[6];
        subkeys[2 * round + 1] = groups[1] << 24 | groups[3] << 16 | groups[5] << 8 | groups[7];
        SecureZero(groups, sizeof groups);
    }
    for (int round = 0; round < 16; ++round) {
        const int from = encrypt ? round : 15 - round;
        schedule.Subkeys[2 * round] = subkeys[2 * from];
        schedule.Subkeys[2 * round + 1] = subkeys[2 * from + 1];
    }
    schedule.Encrypting = encrypt ? 1 : 0;
    SecureZero(subkeys, sizeof subkeys);
    c = d = 0;
}

void DesCryptBlock(const TDesSchedule& schedule, uint8* block) {
    uint32 l = LoadBE(block), r = LoadBE(block + 4);
    // IP as five bit-exchanges, then both halves rotated left by one.
    Exchange(l, r, 4, 0x0F0F0F0F);
    Exchange(l, r, 16, 0x0000FFFF);
    Exchange(r, l, 2, 0x33333333);
    Exchange(r, l, 8, 0x00FF00FF);
    Exchange(l, r, 1, 0x55555555);
    l = RotL(l, 1);
    r = RotL(r, 1);
    const uint32* k = schedule.Subkeys;
    for (int round = 0; round < 16; ++round, k += 2) {
        // f(R, K): E, the XOR with the subkey, the S-boxes and P, by SP look-ups.
        const uint32 odd = RotR(r, 4) ^ k[0];
        const uint32 even = r ^ k[1];
        l ^= kSP[0][(odd >> 24) & 63] ^ kSP[2][(odd >> 16) & 63] ^ kSP[4][(odd >> 8) & 63] ^
             kSP[6][odd & 63] ^ kSP[1][(even >> 24) & 63] ^ kSP[3][(even >> 16) & 63] ^
             kSP[5][(even >> 8) & 63] ^ kSP[7][even & 63];
        const uint32 t = l;
        l = r;
        r = t;
    }
    // The final swap (R16 L16), the rotations undone, then IP^-1 as the exchanges in reverse.
    uint32 a = RotR(r, 1), b = RotR(l, 1);
    Exchange(a, b, 1, 0x55555555);
    Exchange(b, a, 8, 0x00FF00FF);
    Exchange(b, a, 2, 0x33333333);
    Exchange(a, b, 16, 0x0000FFFF);
    Exchange(a, b, 4, 0x0F0F0F0F);
    StoreBE(block, a);
    StoreBE(block + 4, b);
}

void DesCbcStep(const TDesSchedule& schedule, const uint8* chain, uint8* block) {
    for (int i = 0; i < 8; ++i) block[i] ^= chain[i];
    DesCryptBlock(schedule, block);
}

std::string DesCbcEncrypt(const void* bytes, std::size_t n, std::string_view key) {
    uint8 k[8] = {};
    std::memcpy(k, key.data(), std::min<std::size_t>(key.size(), 8));
    TWipeOnExit<uint8[8]> wipeKey(k);
    TDesSchedule schedule;
    TWipeOnExit<TDesSchedule> wipeSchedule(schedule);
    DesKeySchedule(k, schedule, true);

    const std::size_t pad = 8 - n % 8;
    std::string out(SizeOrNoMemory(n / 8 + 1, 8), static_cast<char>(pad));
    if (n > 0) std::memcpy(out.data(), bytes, n);
    auto* p = reinterpret_cast<uint8*>(out.data());
    const uint8* chain = k; // the key is the IV
    for (std::size_t at = 0; at < out.size(); at += 8) {
        DesCbcStep(schedule, chain, p + at);
        chain = p + at;
    }
    return out;
}

std::string WideToUtf8(const std::u16string& text) {
    const char16_t* in = text.data();
    const std::size_t n = text.size();
    // Three bytes per unit always suffice (a pair of units gives four); one byte more lets every
    // character be stored as four.
    std::string out(SizeOrNoMemory(n, 3, 1), '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        uint32 cp = in[i];
        if ((cp & 0xF800) == 0xD800) {
            if (cp <= 0xDBFF && i + 1 < n && (in[i + 1] & 0xFC00) == 0xDC00) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00u);
                ++i;
            } else {
                cp = 0xFFFD;
            }
        }
        // Without branches on the classes, which mixed text would make unpredictable: the lead byte
        // (none, C0, E0 or F0 by length), then the last length - 1 of the three low six-bit groups.
        // (The sign bits of the differences say which bounds cp is above; comparisons here get
        // turned back into branches.)
        const uint32 length = 1 + ((0x7Fu - cp) >> 31) + ((0x7FFu - cp) >> 31) + ((0xFFFFu - cp) >> 31);
        const uint32 lead = (0xF0E0C000u >> (8 * (length - 1))) & 0xFF;
        const uint32 groups =
            (0x80 | ((cp >> 12) & 63)) | (0x80 | ((cp >> 6) & 63)) << 8 | (0x80 | (cp & 63)) << 16;
        const uint32 word = (lead | cp >> (6 * (length - 1))) | (groups >> (8 * (4 - length))) << 8;
        const uint8 bytes[4] = {static_cast<uint8>(word), static_cast<uint8>(word >> 8),
                                static_cast<uint8>(word >> 16), static_cast<uint8>(word >> 24)};
        std::memcpy(o, bytes, 4);
        o += length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

std::u16string AnsiToWideLenient(const Text& text) {
    return AnsiToUtf16Lenient(text);
}

Text TokenEncode(const Text& text, std::string_view key) {
    // Each step's input is released before the next one's output is made: a long text's copies add up.
    const std::string cipher = [&] {
        const std::string utf8 = WideToUtf8(AnsiToWideLenient(text));
        return DesCbcEncrypt(utf8.data(), utf8.size(), key);
    }();
    std::size_t length = 0;
    if (!Base64Length(cipher.size(), length)) throw std::bad_alloc();
    Text base64(length, '\0');
    TableBase64Encode(cipher.size(), reinterpret_cast<const uint8*>(cipher.data()), base64.data());
    return base64;
}

Text UrlEscapeToken(const Text& base64) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    auto escaped = [](char c) {
        return c == ' ' || c == '#' || c == '%' || c == '&' || c == '+' || c == '/' || c == '=' || c == '?';
    };
    // Counted first, so the result is allocated once at its size (a token may be hundreds of MB).
    std::size_t escapes = 0;
    for (const char c : base64) escapes += escaped(c);
    Text out(SizeOrNoMemory(escapes, 2, base64.size()), '\0');
    char* o = out.data();
    for (const char c : base64) {
        if (escaped(c)) {
            o[0] = '%';
            o[1] = kHex[static_cast<uint8>(c) >> 4];
            o[2] = kHex[static_cast<uint8>(c) & 15];
            o += 3;
        } else {
            *o++ = c;
        }
    }
    return out;
}

Text UrlToken(const Text& text, std::string_view key) {
    return UrlEscapeToken(TokenEncode(text, key));
}

} // namespace ruririvuda
