#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"

#include <cstring>

#include <RURirivuda/Exceptions.h>

#include "engine/LbStringAvx2.h"
#include "platform/Cpu.h"

namespace ruririvuda {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '-';

// The value of a decoder character, -1 for a foreign one.
constexpr int CharValue(int c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == kPad) return 0;
    return -1;
}

// Validity needs its own table because a decoded value of 0 is ambiguous: 'A', '-' and the zero
// entries for foreign characters all give it.
constexpr std::array<uint8, 256> MakeValid() {
    std::array<uint8, 256> valid{};
    for (int c = 0; c < 256; ++c) valid[c] = CharValue(c) >= 0 ? 1 : 0;
    return valid;
}

// One pair table: high and low are the group positions whose characters form the index's high and
// low byte.
enum class TPair { First, Second, Third };

// For "QUJD" the values are 16, 20, 9 and 3. First gives 16 << 2 | 20 >> 4 = 65, Second gives (20
// << 4 | 9 >> 2) & 0xFF = 66, and Third gives (9 & 3) << 6 | 3 = 67.
constexpr std::array<uint8, 65536> MakePairTable(TPair which) {
    std::array<uint8, 65536> table{};
    for (int high = 0; high < 256; ++high) {
        const int vh = CharValue(high);
        if (vh < 0) continue;
        for (int low = 0; low < 256; ++low) {
            const int vl = CharValue(low);
            if (vl < 0) continue;
            int entry = 0;
            switch (which) {
            case TPair::First:
                entry = (vl << 2) | (vh >> 4);
                break; // c1 high, c0 low
            case TPair::Second:
                entry = (vh << 4) | (vl >> 2);
                break; // c1 high, c2 low
            case TPair::Third:
                entry = ((vl & 3) << 6) | vh;
                break; // c3 high, c2 low
            }
            // In the second table the mask cuts off the top two bits of c1, which already went
            // into the first byte: 322 becomes 66.
            table[high << 8 | low] = static_cast<uint8>(entry & 0xFF);
        }
    }
    return table;
}

constexpr std::array<std::array<char, 2>, 65536> MakeEncodeTable() {
    std::array<std::array<char, 2>, 65536> table{};
    for (int x = 0; x < 65536; ++x) table[x] = {kAlphabet[(x >> 6) & 63], kAlphabet[x & 63]};
    return table;
}

} // namespace

// The header's extern declarations give these constants external linkage; without them constexpr
// would keep the tables private to this unit.
constexpr std::array<uint8, 256> DecodeValid = MakeValid();
constexpr std::array<uint8, 65536> DecodePairTables[3] = {
    MakePairTable(TPair::First), MakePairTable(TPair::Second), MakePairTable(TPair::Third)};
constexpr std::array<std::array<char, 2>, 65536> EncodePairTable = MakeEncodeTable();

static_assert(DecodePairTables[0]['U' << 8 | 'Q'] == 'A'); // "QUJD" -> "ABC"
static_assert(DecodePairTables[1]['U' << 8 | 'J'] == 'B');
static_assert(DecodePairTables[2]['D' << 8 | 'J'] == 'C');
static_assert(EncodePairTable[4095][0] == '/' && EncodePairTable[4096][1] == 'A');

void BuildDecodeTables() {
    if (DecodeValid[static_cast<uint8>(kPad)] != 1) throw Exception("Base64 decoder tables missing");
}

void BuildEncodeTable() {
    if (EncodePairTable[1][1] != 'B') throw Exception("Base64 encoder table missing");
}

uint32 TableBase64Decode(const char* source, uint8* dest, std::size_t length) {
    if (source == nullptr || dest == nullptr || length == 0) return 0;
    const auto* s = reinterpret_cast<const uint8*>(source);
    const uint8* const end = s + length;
    const uint8* const first = DecodePairTables[0].data();
    const uint8* const second = DecodePairTables[1].data();
    const uint8* const third = DecodePairTables[2].data();
    uint8* d = dest;
    uint8 group[4];
    int have = 0;
    uint8 last2 = 0, last3 = 0; // third and fourth character of the last complete group
    [[maybe_unused]] const bool avx2 = TableBase64Path() == TTableBase64Path::Avx2;
    while (s < end) {
        if (have == 0) {
#if RURIRIVUDA_X86
            // Blocks of eight whole groups without foreign characters; the loops below take over at the
            // first block that has one, and this one again once they are back at a group boundary.
            if (avx2 && end - s >= 32) {
                const std::size_t used =
                    base64_detail::Avx2DecodeDash(s, static_cast<std::size_t>(end - s), d);
                if (used > 0) {
                    s += used;
                    d += used / 4 * 3;
                    last2 = s[-2];
                    last3 = s[-1];
                }
            }
#endif
            // Runs of whole groups without foreign characters: no branching on the characters.
            while (end - s >= 4) {
                const uint8 c0 = s[0], c1 = s[1], c2 = s[2], c3 = s[3];
                if ((DecodeValid[c0] & DecodeValid[c1] & DecodeValid[c2] & DecodeValid[c3]) == 0) break;
                d[0] = first[c1 << 8 | c0];
                d[1] = second[c1 << 8 | c2];
                d[2] = third[c3 << 8 | c2];
                d += 3;
                s += 4;
                last2 = c2;
                last3 = c3;
            }
            if (s == end) break;
        }
        const uint8 c = *s++;
        if (DecodeValid[c] == 0) continue;
        group[have++] = c;
        if (have == 4) {
            d[0] = first[group[1] << 8 | group[0]];
            d[1] = second[group[1] << 8 | group[2]];
            d[2] = third[group[3] << 8 | group[2]];
            d += 3;
            last2 = group[2];
            last3 = group[3];
            have = 0;
        }
    }
    auto result = static_cast<uint32>(d - dest);
    if (result > 0 && last3 == kPad) {
        --result;
        if (last2 == kPad) --result;
    }
    return result;
}

void TableBase64Encode(std::size_t n, const uint8* source, char* dest) {
    if (source == nullptr || dest == nullptr) return;
    const auto* table = reinterpret_cast<const char*>(EncodePairTable.data());
    auto pair = [table](uint32 index) {
        uint16 two;
        std::memcpy(&two, table + 2 * (index & 0xFFFF), 2);
        return static_cast<uint64>(two);
    };
    const uint8* s = source;
    char* d = dest;
    switch (TableBase64Path()) {
#if RURIRIVUDA_X86
    case TTableBase64Path::Avx2:
        if (n >= 28) {
            const std::size_t used = base64_detail::Avx2Encode(s, n, d);
            s += used;
            d += used / 3 * 4;
            n -= used;
        }
        break;
#endif
    default:
        break;
    }
    // Two groups per step from one 8-byte big-endian load; the 16-bit indexes need no masking to
    // their 12 significant bits, since the table repeats every 4096 entries.
    while (n >= 8) {
        uint64 x = 0;
        for (int k = 0; k < 8; ++k) x = x << 8 | s[k];
        const uint64 out = pair(static_cast<uint32>(x >> 52)) | pair(static_cast<uint32>(x >> 40)) << 16 |
                           pair(static_cast<uint32>(x >> 28)) << 32 |
                           pair(static_cast<uint32>(x >> 16)) << 48;
        std::memcpy(d, &out, 8);
        s += 6;
        d += 8;
        n -= 6;
    }
    for (; n >= 3; n -= 3) {
        const uint32 g = uint32(s[0]) << 16 | uint32(s[1]) << 8 | s[2];
        std::memcpy(d, table + 2 * (g >> 12), 2);
        std::memcpy(d + 2, table + 2 * (g & 0xFFF), 2);
        s += 3;
        d += 4;
    }
    if (n == 1) {
        std::memcpy(d, table + 2 * (uint32(s[0]) << 4), 2);
        d[2] = d[3] = '=';
    } else if (n == 2) {
        std::memcpy(d, table + 2 * ((uint32(s[0]) << 4) | (s[1] >> 4)), 2);
        d[2] = kAlphabet[(s[1] & 15) << 2];
        d[3] = '=';
    }
}

TTableBase64Path TableBase64Path() {
    constinit static TPathChoice<TTableBase64Path> choice;
    return choice(
        [] { return CpuHas(TCpuFeature::Avx2) ? TTableBase64Path::Avx2 : TTableBase64Path::Portable; });
}

const char* TableBase64Provider() {
    switch (TableBase64Path()) {
    case TTableBase64Path::Avx2:
        return "avx2";
    case TTableBase64Path::Portable:
        break;
    }
    return "portable";
}

} // namespace ruririvuda
