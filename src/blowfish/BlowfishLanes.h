// Internal to the Blowfish core: the bodies of the many-block paths, four blocks in flight for the
// independent modes and the serial directions on words, rounds fully unrolled. BlowfishCore.cpp and
// BlowfishCoreBmi1.cpp each compile their own copy, in a namespace of their own, around their way of
// taking byte b of a word. Before including this, a file defines RURIRIVUDA_BLOWFISH_TARGET (the
// attribute every function here carries: empty, or the one its fast path needs) and, inside
// ruririvuda::RURIRIVUDA_BLOWFISH_PATH, ByteB(x) = (x >> 16) & 0xFF with that attribute.
//
// One half-round is r ^= F(l) with F(x) = ((S1[a] + S2[b]) ^ S3[c]) + S4[d], a .. d the bytes of x from
// the top. Its latency is the limit of the serial modes: byte extraction, table load, add, xor, add,
// xor. Two things keep it short. The subkey XOR goes onto the half that waits (r ^= P before F(l) is
// ready), not after F. And with BMI1, bextr takes byte b out in one step where shift-and-zero-extend
// takes two, so S1 and S2 are both addressed one cycle after x is known.
#pragma once

#include <cstddef>

#include "blowfish/Blowfish.h"
#include "engine/LbUtils.h"

namespace ruririvuda::RURIRIVUDA_BLOWFISH_PATH {

RURIRIVUDA_BLOWFISH_TARGET inline uint32 F(const TBlowfishTables& t, uint32 x) {
    return ((t.SBox[0][x >> 24] + t.SBox[1][ByteB(x)]) ^ t.SBox[2][(x >> 8) & 0xFF]) + t.SBox[3][x & 0xFF];
}

// Subkey j in the order a direction uses them: P1 .. P18 to encrypt, P18 .. P1 to decrypt.
template <bool Encrypt>
RURIRIVUDA_BLOWFISH_TARGET inline uint32 Q(const TBlowfishTables& t, int j) {
    return t.PArray[Encrypt ? j : 17 - j];
}

// BlowfishEncryptPair / BlowfishDecryptPair on one pair, fully unrolled.
template <bool Encrypt>
RURIRIVUDA_BLOWFISH_TARGET inline void Pair(const TBlowfishTables& t, uint32& left, uint32& right) {
    uint32 l = left ^ Q<Encrypt>(t, 0), r = right;
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        r ^= Q<Encrypt>(t, i + 1);
        r ^= F(t, l);
        l ^= Q<Encrypt>(t, i + 2);
        l ^= F(t, r);
    }
    left = r ^ Q<Encrypt>(t, 17);
    right = l;
}

// ---- four blocks in flight ----

constexpr std::size_t kLanes = 4;

struct TLanes {
    uint32 l[kLanes], r[kLanes];
};

RURIRIVUDA_BLOWFISH_TARGET inline void LoadLanes(TLanes& x, const uint8* in) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        x.l[k] = LoadBE32(in + 8 * k);
        x.r[k] = LoadBE32(in + 8 * k + 4);
    }
}

RURIRIVUDA_BLOWFISH_TARGET inline void StoreLanes(uint8* out, const TLanes& x) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        StoreBE32(out + 8 * k, x.l[k]);
        StoreBE32(out + 8 * k + 4, x.r[k]);
    }
}

// The rounds of Pair, lane by lane inside each half-round, so the lanes' table loads are independent
// of one another.
template <bool Encrypt>
RURIRIVUDA_BLOWFISH_TARGET inline void RoundsLanes(const TBlowfishTables& t, TLanes& x) {
    uint32 l[kLanes], r[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) l[k] = x.l[k] ^ Q<Encrypt>(t, 0), r[k] = x.r[k];
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        const uint32 p1 = Q<Encrypt>(t, i + 1), p2 = Q<Encrypt>(t, i + 2);
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kLanes; ++k) {
            r[k] ^= p1;
            r[k] ^= F(t, l[k]);
        }
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kLanes; ++k) {
            l[k] ^= p2;
            l[k] ^= F(t, r[k]);
        }
    }
    const uint32 p17 = Q<Encrypt>(t, 17);
    for (std::size_t k = 0; k < kLanes; ++k) x.l[k] = r[k] ^ p17, x.r[k] = l[k];
}

// ---- the many-block bodies ----

// Whole groups of four blocks; the caller takes the rest one at a time.
RURIRIVUDA_BLOWFISH_TARGET inline void EcbGroups(const TBlowfishTables& tables, const uint8* in, uint8* out,
                                                 std::size_t groups, bool encrypt) {
    for (std::size_t g = 0; g < groups; ++g) {
        TLanes x;
        LoadLanes(x, in + 8 * kLanes * g);
        if (encrypt)
            RoundsLanes<true>(tables, x);
        else
            RoundsLanes<false>(tables, x);
        StoreLanes(out + 8 * kLanes * g, x);
    }
}

// The chaining XORs work on the words the lanes hold, and every cipher block is read before out,
// possibly the same memory, is written.
RURIRIVUDA_BLOWFISH_TARGET inline void CbcDecryptGroups(const TBlowfishTables& tables, uint32& prevL,
                                                        uint32& prevR, const uint8* in, uint8* out,
                                                        std::size_t groups) {
    for (std::size_t g = 0; g < groups; ++g) {
        TLanes cipher, x;
        LoadLanes(cipher, in + 8 * kLanes * g);
        x = cipher;
        RoundsLanes<false>(tables, x);
        for (std::size_t k = 0; k < kLanes; ++k) {
            x.l[k] ^= prevL;
            x.r[k] ^= prevR;
            prevL = cipher.l[k];
            prevR = cipher.r[k];
        }
        StoreLanes(out + 8 * kLanes * g, x);
    }
}

RURIRIVUDA_BLOWFISH_TARGET inline void CfbDecryptGroups(const TBlowfishTables& tables, uint32& prevL,
                                                        uint32& prevR, const uint8* in, uint8* out,
                                                        std::size_t groups) {
    for (std::size_t g = 0; g < groups; ++g) {
        // The key stream of block k is E(cipher block k-1), the chain for block 0.
        TLanes cipher, x;
        LoadLanes(cipher, in + 8 * kLanes * g);
        x.l[0] = prevL;
        x.r[0] = prevR;
        for (std::size_t k = 1; k < kLanes; ++k) x.l[k] = cipher.l[k - 1], x.r[k] = cipher.r[k - 1];
        prevL = cipher.l[kLanes - 1];
        prevR = cipher.r[kLanes - 1];
        RoundsLanes<true>(tables, x);
        for (std::size_t k = 0; k < kLanes; ++k) x.l[k] ^= cipher.l[k], x.r[k] ^= cipher.r[k];
        StoreLanes(out + 8 * kLanes * g, x);
    }
}

// The serial directions, one block at a time on words with the halves in registers from block to
// block, on Encrypt: Pair<true>, or the engine's pair for the portable path.
template <void (*Encrypt)(const TBlowfishTables&, uint32&, uint32&)>
RURIRIVUDA_BLOWFISH_TARGET inline void Chained(const TBlowfishTables& tables, uint32& cl, uint32& cr,
                                               const uint8* in, uint8* out, std::size_t blocks,
                                               TChainedStep step) {
    if (step == TChainedStep::CBCEncrypt) {
        for (std::size_t i = 0; i < blocks; ++i) {
            cl ^= LoadBE32(in + 8 * i);
            cr ^= LoadBE32(in + 8 * i + 4);
            Encrypt(tables, cl, cr);
            StoreBE32(out + 8 * i, cl);
            StoreBE32(out + 8 * i + 4, cr);
        }
        return;
    }
    const bool feedback = step == TChainedStep::CFBEncrypt;
    for (std::size_t i = 0; i < blocks; ++i) {
        const uint32 bl = LoadBE32(in + 8 * i), br = LoadBE32(in + 8 * i + 4);
        Encrypt(tables, cl, cr);
        StoreBE32(out + 8 * i, cl ^ bl);
        StoreBE32(out + 8 * i + 4, cr ^ br);
        if (feedback) cl ^= bl, cr ^= br;
    }
}

} // namespace ruririvuda::RURIRIVUDA_BLOWFISH_PATH
