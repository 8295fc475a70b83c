// Rijndael (AES, FIPS 197): key expansion and the portable table-driven rounds, plus the choice between
// them, the AES-NI rounds of LbCipherRijndaelAesni.cpp and the wide-register rounds of
// LbCipherRijndaelVaes.cpp.
//
// State columns are held as 32-bit words with row 0 in the low byte, so a column word is the four
// block bytes 4c .. 4c+3 read least significant byte first.
#include <array>
#include <atomic>
#include <cstring>

#include "engine/LbCipher.h"
#include "engine/LbCipherRijndaelAesni.h"
#include "engine/LbCipherRijndaelVaes.h"
#include "engine/LbUtils.h"
#include "platform/Cpu.h"
#include "platform/Secret.h"

namespace ruririvuda {

namespace {

// The S-box as published in FIPS 197 figure 7.
constexpr uint8 kSBox[256] = {
    0x63, 0x7C, 0x77, 0x7B, 0xF2, 0x6B, 0x6F, 0xC5, 0x30, 0x01, 0x67, 0x2B, 0xFE, 0xD7, 0xAB, 0x76, //
    0xCA, 0x82, 0xC9, 0x7D, 0xFA, 0x59, 0x47, 0xF0, 0xAD, 0xD4, 0xA2, 0xAF, 0x9C, 0xA4, 0x72, 0xC0, //
    0xB7, 0xFD, 0x93, 0x26, 0x36, 0x3F, 0xF7, 0xCC, 0x34, 0xA5, 0xE5, 0xF1, 0x71, 0xD8, 0x31, 0x15, //
    0x04, 0xC7, 0x23, 0xC3, 0x18, 0x96, 0x05, 0x9A, 0x07, 0x12, 0x80, 0xE2, 0xEB, 0x27, 0xB2, 0x75, //
    0x09, 0x83, 0x2C, 0x1A, 0x1B, 0x6E, 0x5A, 0xA0, 0x52, 0x3B, 0xD6, 0xB3, 0x29, 0xE3, 0x2F, 0x84, //
    0x53, 0xD1, 0x00, 0xED, 0x20, 0xFC, 0xB1, 0x5B, 0x6A, 0xCB, 0xBE, 0x39, 0x4A, 0x4C, 0x58, 0xCF, //
    0xD0, 0xEF, 0xAA, 0xFB, 0x43, 0x4D, 0x33, 0x85, 0x45, 0xF9, 0x02, 0x7F, 0x50, 0x3C, 0x9F, 0xA8, //
    0x51, 0xA3, 0x40, 0x8F, 0x92, 0x9D, 0x38, 0xF5, 0xBC, 0xB6, 0xDA, 0x21, 0x10, 0xFF, 0xF3, 0xD2, //
    0xCD, 0x0C, 0x13, 0xEC, 0x5F, 0x97, 0x44, 0x17, 0xC4, 0xA7, 0x7E, 0x3D, 0x64, 0x5D, 0x19, 0x73, //
    0x60, 0x81, 0x4F, 0xDC, 0x22, 0x2A, 0x90, 0x88, 0x46, 0xEE, 0xB8, 0x14, 0xDE, 0x5E, 0x0B, 0xDB, //
    0xE0, 0x32, 0x3A, 0x0A, 0x49, 0x06, 0x24, 0x5C, 0xC2, 0xD3, 0xAC, 0x62, 0x91, 0x95, 0xE4, 0x79, //
    0xE7, 0xC8, 0x37, 0x6D, 0x8D, 0xD5, 0x4E, 0xA9, 0x6C, 0x56, 0xF4, 0xEA, 0x65, 0x7A, 0xAE, 0x08, //
    0xBA, 0x78, 0x25, 0x2E, 0x1C, 0xA6, 0xB4, 0xC6, 0xE8, 0xDD, 0x74, 0x1F, 0x4B, 0xBD, 0x8B, 0x8A, //
    0x70, 0x3E, 0xB5, 0x66, 0x48, 0x03, 0xF6, 0x0E, 0x61, 0x35, 0x57, 0xB9, 0x86, 0xC1, 0x1D, 0x9E, //
    0xE1, 0xF8, 0x98, 0x11, 0x69, 0xD9, 0x8E, 0x94, 0x9B, 0x1E, 0x87, 0xE9, 0xCE, 0x55, 0x28, 0xDF, //
    0x8C, 0xA1, 0x89, 0x0D, 0xBF, 0xE6, 0x42, 0x68, 0x41, 0x99, 0x2D, 0x0F, 0xB0, 0x54, 0xBB, 0x16, //
};

// Round constants Rcon[1 .. 10] (FIPS 197 section 5.2): x^(i-1) in GF(2^8).
constexpr uint8 kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

constexpr uint8 XTime(uint8 x) {
    return static_cast<uint8>((x << 1) ^ ((x & 0x80) ? 0x1B : 0x00));
}

constexpr uint8 GfMul(uint8 a, uint8 b) {
    uint8 product = 0;
    for (; b != 0; b = static_cast<uint8>(b >> 1), a = XTime(a))
        if (b & 1) product = static_cast<uint8>(product ^ a);
    return product;
}

constexpr uint32 Word(uint8 b0, uint8 b1, uint8 b2, uint8 b3) {
    return uint32(b0) | uint32(b1) << 8 | uint32(b2) << 16 | uint32(b3) << 24;
}

constexpr uint32 RotL8(uint32 w) {
    return w << 8 | w >> 24;
}

struct TTables {
    uint8 invSBox[256];
    // SubBytes merged with MixColumns: te[0][x] is the column (2S(x), S(x), S(x), 3S(x)) that a byte x
    // in row 0 contributes; te[r] is its rotation for row r.
    uint32 te[4][256];
    // InvSubBytes merged with InvMixColumns, for the equivalent inverse cipher: td[0][x] is the column
    // (0E, 09, 0D, 0B) times InvS(x); td[r] its rotations.
    uint32 td[4][256];
};

constexpr TTables BuildTables() {
    TTables t{};
    for (int x = 0; x < 256; ++x) t.invSBox[kSBox[x]] = static_cast<uint8>(x);
    for (int x = 0; x < 256; ++x) {
        const uint8 s = kSBox[x];
        const uint8 v = t.invSBox[x];
        uint32 e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
        uint32 d = Word(GfMul(v, 14), GfMul(v, 9), GfMul(v, 13), GfMul(v, 11));
        for (int r = 0; r < 4; ++r) {
            t.te[r][x] = e;
            t.td[r][x] = d;
            e = RotL8(e);
            d = RotL8(d);
        }
    }
    return t;
}

constexpr TTables kTables = BuildTables();

// ---- the key schedule's steps without secret-indexed reads, for the portable path ----
//
// The key expansion and the decryption round keys are the only table work on key bytes. The rounds of
// the portable path look up tables by state bytes and are not constant-time; its key set-up is, so the
// key itself never decides an address.

// SubWord by a scan of the whole S-box: every entry is read for every key word, and the one wanted is
// kept under a mask made by arithmetic from the difference of indices.
uint32 SubWordScan(uint32 word) {
    uint32 out = 0;
    for (uint32 x = 0; x < 256; ++x) {
        const uint32 s = kSBox[x];
        for (int row = 0; row < 4; ++row) {
            const uint32 diff = ((word >> (8 * row)) & 0xFF) ^ x;
            const uint32 hit = 0u - ((diff - 1) >> 31); // all ones exactly when diff is 0
            out |= (s << (8 * row)) & hit;
        }
    }
    return out;
}

// xtime on the four bytes of a column word at once, without a branch on their top bits.
inline uint32 XTime4(uint32 w) {
    return ((w & 0x7F7F7F7Fu) << 1) ^ (((w >> 7) & 0x01010101u) * 0x1Bu);
}

inline uint32 RotR8(uint32 w) {
    return w >> 8 | w << 24;
}

// InvMixColumns of a 16-byte round key by arithmetic: output row r is 0E a[r] ^ 0B a[r+1] ^ 0D a[r+2]
// ^ 09 a[r+3] of its column.
void InvMixColumnsArithmetic(const uint8* in16, uint8* out16) {
    for (int c = 0; c < 4; ++c) {
        const uint32 a = LoadLE32(in16 + 4 * c);
        const uint32 a2 = XTime4(a), a4 = XTime4(a2), a8 = XTime4(a4);
        const uint32 a9 = a8 ^ a, a11 = a8 ^ a2 ^ a, a13 = a8 ^ a4 ^ a, a14 = a8 ^ a4 ^ a2;
        StoreLE32(out16 + 4 * c, a14 ^ RotR8(a11) ^ RotR8(RotR8(a13)) ^ RotR8(RotR8(RotR8(a9))));
    }
}

inline uint8 B(uint32 w, int row) {
    return static_cast<uint8>(w >> (8 * row));
}

void EncryptPortable(const TRijndaelContext& context, const uint8* in, uint8* out) {
    const uint8(*rk)[16] = context.RoundKeys;
    const auto& te = kTables.te;
    uint32 s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadLE32(in + 4 * c) ^ LoadLE32(rk[0] + 4 * c); // AddRoundKey
    for (uint32 round = 1; round < context.Rounds; ++round) {
        // SubBytes, ShiftRows (row r of column c comes from column c + r), MixColumns, AddRoundKey.
        for (int c = 0; c < 4; ++c)
            t[c] = te[0][B(s[c], 0)] ^ te[1][B(s[(c + 1) & 3], 1)] ^ te[2][B(s[(c + 2) & 3], 2)] ^
                   te[3][B(s[(c + 3) & 3], 3)] ^ LoadLE32(rk[round] + 4 * c);
        std::memcpy(s, t, sizeof s);
    }
    // Final round: SubBytes, ShiftRows, AddRoundKey.
    const uint8* last = rk[context.Rounds];
    for (int c = 0; c < 4; ++c) {
        const uint32 w = Word(kSBox[B(s[c], 0)], kSBox[B(s[(c + 1) & 3], 1)], kSBox[B(s[(c + 2) & 3], 2)],
                              kSBox[B(s[(c + 3) & 3], 3)]);
        StoreLE32(out + 4 * c, w ^ LoadLE32(last + 4 * c));
    }
}

// The equivalent inverse cipher (FIPS 197 section 5.3.5) over InvRoundKeys: it computes the same
// function as the straightforward inverse cipher with one table look-up per byte and round.
void DecryptPortable(const TRijndaelContext& context, const uint8* in, uint8* out) {
    const uint8(*dk)[16] = context.InvRoundKeys;
    const auto& td = kTables.td;
    uint32 s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadLE32(in + 4 * c) ^ LoadLE32(dk[0] + 4 * c);
    for (uint32 round = 1; round < context.Rounds; ++round) {
        // InvShiftRows (row r of column c comes from column c - r), InvSubBytes, InvMixColumns,
        // AddRoundKey with the transformed round key.
        for (int c = 0; c < 4; ++c)
            t[c] = td[0][B(s[c], 0)] ^ td[1][B(s[(c + 3) & 3], 1)] ^ td[2][B(s[(c + 2) & 3], 2)] ^
                   td[3][B(s[(c + 1) & 3], 3)] ^ LoadLE32(dk[round] + 4 * c);
        std::memcpy(s, t, sizeof s);
    }
    const uint8* last = dk[context.Rounds];
    const uint8* inv = kTables.invSBox;
    for (int c = 0; c < 4; ++c) {
        const uint32 w = Word(inv[B(s[c], 0)], inv[B(s[(c + 3) & 3], 1)], inv[B(s[(c + 2) & 3], 2)],
                              inv[B(s[(c + 1) & 3], 3)]);
        StoreLE32(out + 4 * c, w ^ LoadLE32(last + 4 * c));
    }
}

inline void Xor16(uint8* dest, const uint8* src) {
    for (int i = 0; i < 16; ++i) dest[i] = static_cast<uint8>(dest[i] ^ src[i]);
}

// The round keys the kernels take for the context's direction.
inline const uint8 (*KernelKeys(const TRijndaelContext& context))[16] {
    return context.Dir ? context.RoundKeys : context.InvRoundKeys;
}

// The kernels wipe their copy of the schedule and the vector registers, but the compiler also spills
// round keys to slots of their frames that no named wipe reaches (under 1 KiB here: 0x208 bytes for
// AES-NI CBC decryption, 0x3C0 and an alignment for the 512-bit rounds). A caller without a driver's
// stack wipe around it (the tool's many-core decryption) would leave them behind, so every kernel call
// is followed by a wipe of the stack below: 2 KiB, twice the deepest of those frames, for other compilers.
inline void WipeKernelFrames() {
    WipeStackBelow<2048>();
}

} // namespace

// The widest rounds the processor has. AES-256 here (AMD EPYC), ECB or CBC decryption of 32 KiB in the
// cache: 28, 14 and 7 GB/s for 512-bit VAES, 256-bit VAES and AES-NI; over 64 MiB the memory limits all
// but AES-NI (512-bit 1.0 to 1.4 times 256-bit). CBC encryption is a chain of single blocks and takes
// the AES-NI rounds on the wide paths too.
TRijndaelPath RijndaelPath() {
    constinit static TPathChoice<TRijndaelPath> choice;
    return choice([] {
        if (!CpuHas(TCpuFeature::AesNi)) return TRijndaelPath::Portable;
        if (!CpuHas(TCpuFeature::Vaes)) return TRijndaelPath::Aesni;
        if (CpuHas(TCpuFeature::Avx512f)) return TRijndaelPath::Vaes512;
        return TRijndaelPath::Vaes256;
    });
}

void RijndaelInit(const void* key, int32 keyLength, TRijndaelContext& context, bool encrypt) {
    if (keyLength < 0 || (keyLength > 16 && keyLength != 24 && keyLength != 32))
        throw Exception("Invalid key length");
    // SubWord and InvMixColumns on the path's means: the AES instructions (AESKEYGENASSIST, AESIMC)
    // where the rounds run on them, arithmetic and full scans on the portable path; never a table read at
    // an address a key byte chooses.
    uint32 (*subWord)(uint32) = SubWordScan;
    void (*invMixColumns)(const uint8*, uint8*) = InvMixColumnsArithmetic;
#if RURIRIVUDA_X86
    if (RijndaelPath() != TRijndaelPath::Portable) {
        subWord = rijndael_detail::AesniSubWord;
        invMixColumns = rijndael_detail::AesniInvMixColumns;
    }
#endif
    std::memset(&context, 0, sizeof context);
    context.Dir = encrypt ? 1 : 0;
    uint8* w = &context.RoundKeys[0][0]; // word i is w[4i .. 4i+3]
    if (keyLength > 0) std::memcpy(w, key, static_cast<std::size_t>(keyLength));
    // Keys shorter than 16 bytes are the 16-byte key of their bytes followed by zeros.
    const int nk = keyLength < 16 ? 4 : keyLength / 4;
    const int nr = nk + 6;
    context.Rounds = static_cast<uint32>(nr);
    // KeyExpansion (FIPS 197 section 5.2), on words read least significant byte first: RotWord moves
    // the word's first byte to its end, and Rcon[i / Nk] joins the first byte.
    for (int i = nk; i < 4 * (nr + 1); ++i) {
        uint32 temp = LoadLE32(w + 4 * (i - 1));
        if (i % nk == 0)
            temp = subWord(RotR8(temp)) ^ kRcon[i / nk];
        else if (nk == 8 && i % nk == 4)
            temp = subWord(temp);
        StoreLE32(w + 4 * i, LoadLE32(w + 4 * (i - nk)) ^ temp);
    }
    if (!encrypt) {
        // Round keys of the equivalent inverse cipher: reversed, InvMixColumns applied to the inner ones.
        std::memcpy(context.InvRoundKeys[0], context.RoundKeys[nr], 16);
        std::memcpy(context.InvRoundKeys[nr], context.RoundKeys[0], 16);
        for (int round = 1; round < nr; ++round)
            invMixColumns(context.RoundKeys[nr - round], context.InvRoundKeys[round]);
    }
    // The key and the schedule passed through vector registers (the copies above, vectorised loops).
    WipeVectorRegisters();
}

void RijndaelBlock(const TRijndaelContext& context, uint8* block16) {
    RijndaelBlocksECB(context, block16, block16, 1);
}

void RijndaelBlockCBC(const TRijndaelContext& context, const uint8* chain16, uint8* block16) {
    uint8 chain[16];
    std::memcpy(chain, chain16, 16);
    RijndaelBlocksCBC(context, chain, block16, block16, 1);
}

void RijndaelBlocksECB(const TRijndaelContext& context, const uint8* in, uint8* out, std::size_t count) {
    using namespace rijndael_detail;
    switch (RijndaelPath()) {
#if RURIRIVUDA_X86
    case TRijndaelPath::Vaes512:
        (context.Dir ? Vaes512EncryptECB : Vaes512DecryptECB)(KernelKeys(context), context.Rounds, in, out,
                                                              count);
        return WipeKernelFrames();
    case TRijndaelPath::Vaes256:
        (context.Dir ? Vaes256EncryptECB : Vaes256DecryptECB)(KernelKeys(context), context.Rounds, in, out,
                                                              count);
        return WipeKernelFrames();
    case TRijndaelPath::Aesni:
        (context.Dir ? AesniEncryptECB : AesniDecryptECB)(KernelKeys(context), context.Rounds, in, out,
                                                          count);
        return WipeKernelFrames();
#endif
    default:
        break;
    }
    for (std::size_t i = 0; i < count; ++i, in += 16, out += 16) {
        if (context.Dir)
            EncryptPortable(context, in, out);
        else
            DecryptPortable(context, in, out);
    }
    // The rounds' key additions are vectorised: round keys stay in vector registers after the loop,
    // and the caller may raise next (the AES-NI rounds wipe theirs themselves).
    WipeVectorRegisters();
}

void RijndaelBlocksCBC(const TRijndaelContext& context, uint8* chain16, const uint8* in, uint8* out,
                       std::size_t count) {
    using namespace rijndael_detail;
    switch (RijndaelPath()) {
#if RURIRIVUDA_X86
    // CBC encryption is a chain of single blocks: the AES-NI rounds on the wide paths too.
    case TRijndaelPath::Vaes512:
        (context.Dir ? AesniEncryptCBC : Vaes512DecryptCBC)(KernelKeys(context), context.Rounds, chain16, in,
                                                            out, count);
        return WipeKernelFrames();
    case TRijndaelPath::Vaes256:
        (context.Dir ? AesniEncryptCBC : Vaes256DecryptCBC)(KernelKeys(context), context.Rounds, chain16, in,
                                                            out, count);
        return WipeKernelFrames();
    case TRijndaelPath::Aesni:
        (context.Dir ? AesniEncryptCBC : AesniDecryptCBC)(KernelKeys(context), context.Rounds, chain16, in,
                                                          out, count);
        return WipeKernelFrames();
#endif
    default:
        break;
    }
    uint8 block[16];
    for (std::size_t i = 0; i < count; ++i, in += 16, out += 16) {
        if (context.Dir) {
            for (int k = 0; k < 16; ++k) block[k] = static_cast<uint8>(in[k] ^ chain16[k]);
            EncryptPortable(context, block, out);
            std::memcpy(chain16, out, 16);
        } else {
            // Keep the cipher block: out may be in.
            std::memcpy(block, in, 16);
            DecryptPortable(context, block, out);
            Xor16(out, chain16);
            std::memcpy(chain16, block, 16);
        }
    }
    SecureZero(block, sizeof block);
    WipeVectorRegisters();
}

const char* RijndaelProvider() {
    switch (RijndaelPath()) {
    case TRijndaelPath::Vaes512:
        return "vaes512";
    case TRijndaelPath::Vaes256:
        return "vaes";
    case TRijndaelPath::Aesni:
        return "aesni";
    case TRijndaelPath::Portable:
        break;
    }
    return "portable";
}

} // namespace ruririvuda
