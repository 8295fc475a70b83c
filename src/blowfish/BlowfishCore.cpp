// The Blowfish core over the engine's tables, rounds and key schedule, and the many-block paths.
//
// One Blowfish block is a chain of 16 dependent rounds, each four table loads deep, so a single block
// leaves most of the processor idle. The independent modes (ECB both ways, CBC and CFB decryption)
// therefore keep four blocks in flight: the rounds of four blocks interleave and the loads overlap
// (about 2.8 times the single-block rate here). The serial directions run one block at a time on
// words, rounds fully unrolled. Where the processor has BMI1 both take byte b of each F by bextr (the
// "bextr" path), else by shifts ("interleaved"). The portable path, one block at a time, stays
// compiled and runs the same vectors with fast paths switched off.
#include <atomic>
#include <cstring>

#include "blowfish/Blowfish.h"
#include "engine/LbUtils.h"
#include "platform/Cpu.h"

namespace ruririvuda {

void LoadInitialTables(TBlowCore& core) {
    std::memcpy(core.PArray, BlowfishInitialP, sizeof core.PArray);
    std::memcpy(core.SBox, BlowfishInitialS, sizeof core.SBox);
}

void ExpandKey(TBlowCore& core, const uint8* key, int32 length) {
    BlowfishExpandKey(core, key, static_cast<std::size_t>(length));
}

void EncryptHalves(TBlowCore& core) {
    BlowfishEncryptPair(core, *core.LeftHalf, *core.RightHalf);
}

void DecryptHalves(TBlowCore& core) {
    BlowfishDecryptPair(core, *core.LeftHalf, *core.RightHalf);
}

namespace {

template <void (*Halves)(TBlowCore&)>
void WorkBlockStep(TBlowCore& core) {
    core.Halves[0] = LoadBE32(core.WorkBlock);
    core.Halves[1] = LoadBE32(core.WorkBlock + 4);
    core.LeftHalf = &core.Halves[0];
    core.RightHalf = &core.Halves[1];
    Halves(core);
    StoreBE32(core.WorkBlock, core.Halves[0]);
    StoreBE32(core.WorkBlock + 4, core.Halves[1]);
}

// ---- the rounds of the fast paths ----
//
// One half-round is r ^= F(l) with F(x) = ((S1[a] + S2[b]) ^ S3[c]) + S4[d], a .. d the bytes of x from
// the top. Its latency is the limit of the serial modes: byte extraction, table load, add, xor, add,
// xor. Two things keep it short. The subkey XOR goes onto the half that waits (r ^= P before F(l) is
// ready), not after F. And with BMI1, bextr takes byte b out in one step where shift-and-zero-extend
// takes two, so S1 and S2 are both addressed one cycle after x is known.

// Byte b of x by shift and mask, on every processor.
struct TShiftBytes {
    static uint32 B(uint32 x) { return (x >> 16) & 0xFF; }
};

#if RURIRIVUDA_X86
// Byte b of x by bextr (start 16, length 8). The instruction is written out so the portable code
// around it needs no target attribute; it runs only where the processor has BMI1.
struct TBextrBytes {
    static uint32 B(uint32 x) {
        uint32 out;
        asm("bextr %2, %1, %0" : "=r"(out) : "r"(x), "r"(0x0810u));
        return out;
    }
};
#endif

template <class X>
inline uint32 F(const TBlowfishTables& t, uint32 x) {
    return ((t.SBox[0][x >> 24] + t.SBox[1][X::B(x)]) ^ t.SBox[2][(x >> 8) & 0xFF]) + t.SBox[3][x & 0xFF];
}

// Subkey j in the order a direction uses them: P1 .. P18 to encrypt, P18 .. P1 to decrypt.
template <bool Encrypt>
inline uint32 Q(const TBlowfishTables& t, int j) {
    return t.PArray[Encrypt ? j : 17 - j];
}

// BlowfishEncryptPair / BlowfishDecryptPair on one pair, fully unrolled.
template <class X, bool Encrypt>
inline void Pair(const TBlowfishTables& t, uint32& left, uint32& right) {
    uint32 l = left ^ Q<Encrypt>(t, 0), r = right;
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        r ^= Q<Encrypt>(t, i + 1);
        r ^= F<X>(t, l);
        l ^= Q<Encrypt>(t, i + 2);
        l ^= F<X>(t, r);
    }
    left = r ^ Q<Encrypt>(t, 17);
    right = l;
}

// ---- four blocks in flight ----

constexpr std::size_t kLanes = 4;

struct TLanes {
    uint32 l[kLanes], r[kLanes];
};

inline void LoadLanes(TLanes& x, const uint8* in) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        x.l[k] = LoadBE32(in + 8 * k);
        x.r[k] = LoadBE32(in + 8 * k + 4);
    }
}

inline void StoreLanes(uint8* out, const TLanes& x) {
    for (std::size_t k = 0; k < kLanes; ++k) {
        StoreBE32(out + 8 * k, x.l[k]);
        StoreBE32(out + 8 * k + 4, x.r[k]);
    }
}

// The rounds of Pair, lane by lane inside each half-round, so the lanes' table loads are independent
// of one another.
template <class X, bool Encrypt>
inline void RoundsLanes(const TBlowfishTables& t, TLanes& x) {
    uint32 l[kLanes], r[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) l[k] = x.l[k] ^ Q<Encrypt>(t, 0), r[k] = x.r[k];
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        const uint32 p1 = Q<Encrypt>(t, i + 1), p2 = Q<Encrypt>(t, i + 2);
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kLanes; ++k) {
            r[k] ^= p1;
            r[k] ^= F<X>(t, l[k]);
        }
#pragma GCC unroll 4
        for (std::size_t k = 0; k < kLanes; ++k) {
            l[k] ^= p2;
            l[k] ^= F<X>(t, r[k]);
        }
    }
    const uint32 p17 = Q<Encrypt>(t, 17);
    for (std::size_t k = 0; k < kLanes; ++k) x.l[k] = r[k] ^ p17, x.r[k] = l[k];
}

template <class X>
inline void Rounds(const TBlowfishTables& t, TLanes& x, bool encrypt) {
    encrypt ? RoundsLanes<X, true>(t, x) : RoundsLanes<X, false>(t, x);
}

// ---- one block at a time ----

inline void Block(const TBlowfishTables& t, const uint8* in, uint8* out, bool encrypt) {
    uint32 l = LoadBE32(in), r = LoadBE32(in + 4);
    if (encrypt)
        BlowfishEncryptPair(t, l, r);
    else
        BlowfishDecryptPair(t, l, r);
    StoreBE32(out, l);
    StoreBE32(out + 4, r);
}

// The many-block bodies, on the path's byte extraction.
template <class X>
void EcbBlocks(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t blocks, bool encrypt) {
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        TLanes x;
        LoadLanes(x, in + 8 * i);
        Rounds<X>(tables, x, encrypt);
        StoreLanes(out + 8 * i, x);
    }
    for (; i < blocks; ++i) Block(tables, in + 8 * i, out + 8 * i, encrypt);
}

// The chaining XORs work on the words the lanes hold, and every cipher block is read before out,
// possibly the same memory, is written.
template <class X>
void CbcDecryptBlocks(const TBlowfishTables& tables, uint32& prevL, uint32& prevR, const uint8* in,
                      uint8* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; i += kLanes) {
        TLanes cipher, x;
        LoadLanes(cipher, in + 8 * i);
        x = cipher;
        RoundsLanes<X, false>(tables, x);
        for (std::size_t k = 0; k < kLanes; ++k) {
            x.l[k] ^= prevL;
            x.r[k] ^= prevR;
            prevL = cipher.l[k];
            prevR = cipher.r[k];
        }
        StoreLanes(out + 8 * i, x);
    }
}

template <class X>
void CfbDecryptBlocks(const TBlowfishTables& tables, uint32& prevL, uint32& prevR, const uint8* in,
                      uint8* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; i += kLanes) {
        // The key stream of block k is E(cipher block k-1), the chain for block 0.
        TLanes cipher, x;
        LoadLanes(cipher, in + 8 * i);
        x.l[0] = prevL;
        x.r[0] = prevR;
        for (std::size_t k = 1; k < kLanes; ++k) x.l[k] = cipher.l[k - 1], x.r[k] = cipher.r[k - 1];
        prevL = cipher.l[kLanes - 1];
        prevR = cipher.r[kLanes - 1];
        RoundsLanes<X, true>(tables, x);
        for (std::size_t k = 0; k < kLanes; ++k) x.l[k] ^= cipher.l[k], x.r[k] ^= cipher.r[k];
        StoreLanes(out + 8 * i, x);
    }
}

// The serial directions, one block at a time on words with the halves in registers from block to
// block.
template <void (*Encrypt)(const TBlowfishTables&, uint32&, uint32&)>
void ChainedBlocks(const TBlowfishTables& tables, uint32& cl, uint32& cr, const uint8* in, uint8* out,
                   std::size_t blocks, TChainedStep step) {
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

enum class TBlowPath : uint8 { Portable, Interleaved, Bextr };

std::atomic<bool> BextrAllowed{true};

bool HasBextr() {
    return RURIRIVUDA_X86 && CpuHas(TCpuFeature::Bmi1);
}

TBlowPath CurrentPath() {
    if (!FastPathsAllowed()) return TBlowPath::Portable;
    if (BextrAllowed.load(std::memory_order_relaxed) && HasBextr()) return TBlowPath::Bextr;
    return TBlowPath::Interleaved;
}

} // namespace

void SetBlowfishBextrAllowed(bool allowed) {
    BextrAllowed.store(allowed, std::memory_order_relaxed);
}

void EncryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<EncryptHalves>(core);
}

void DecryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<DecryptHalves>(core);
}

void BlowfishBlocksECB(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t blocks,
                       bool encrypt) {
    switch (CurrentPath()) {
#if RURIRIVUDA_X86
    case TBlowPath::Bextr:
        return EcbBlocks<TBextrBytes>(tables, in, out, blocks, encrypt);
#endif
    case TBlowPath::Interleaved:
        return EcbBlocks<TShiftBytes>(tables, in, out, blocks, encrypt);
    default:
        for (std::size_t i = 0; i < blocks; ++i) Block(tables, in + 8 * i, out + 8 * i, encrypt);
    }
}

namespace {

// CBC and CFB decryption: whole groups of blocks in flight on the fast paths, the rest one at a time.
// CBC: plain = D(cipher) ^ previous cipher; CFB: plain = E(previous cipher) ^ cipher.
template <bool Cfb>
void ChainedDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                    std::size_t blocks) {
    uint32 prevL = LoadBE32(chain8), prevR = LoadBE32(chain8 + 4);
    const std::size_t grouped = blocks - blocks % kLanes;
    std::size_t i = 0;
    switch (CurrentPath()) {
#if RURIRIVUDA_X86
    case TBlowPath::Bextr:
        if constexpr (Cfb)
            CfbDecryptBlocks<TBextrBytes>(tables, prevL, prevR, in, out, grouped);
        else
            CbcDecryptBlocks<TBextrBytes>(tables, prevL, prevR, in, out, grouped);
        i = grouped;
        break;
#endif
    case TBlowPath::Interleaved:
        if constexpr (Cfb)
            CfbDecryptBlocks<TShiftBytes>(tables, prevL, prevR, in, out, grouped);
        else
            CbcDecryptBlocks<TShiftBytes>(tables, prevL, prevR, in, out, grouped);
        i = grouped;
        break;
    default:
        break;
    }
    for (; i < blocks; ++i) {
        const uint32 cl = LoadBE32(in + 8 * i), cr = LoadBE32(in + 8 * i + 4);
        uint32 l = Cfb ? prevL : cl, r = Cfb ? prevR : cr;
        if constexpr (Cfb)
            BlowfishEncryptPair(tables, l, r);
        else
            BlowfishDecryptPair(tables, l, r);
        StoreBE32(out + 8 * i, l ^ (Cfb ? cl : prevL));
        StoreBE32(out + 8 * i + 4, r ^ (Cfb ? cr : prevR));
        prevL = cl;
        prevR = cr;
    }
    StoreBE32(chain8, prevL);
    StoreBE32(chain8 + 4, prevR);
}

} // namespace

void BlowfishBlocksCBCDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    ChainedDecrypt<false>(tables, chain8, in, out, blocks);
}

void BlowfishBlocksCFBDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    ChainedDecrypt<true>(tables, chain8, in, out, blocks);
}

void BlowfishBlocksChained(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                           std::size_t blocks, TChainedStep step) {
    uint32 cl = LoadBE32(chain8), cr = LoadBE32(chain8 + 4);
    switch (CurrentPath()) {
#if RURIRIVUDA_X86
    case TBlowPath::Bextr:
        ChainedBlocks<Pair<TBextrBytes, true>>(tables, cl, cr, in, out, blocks, step);
        break;
#endif
    case TBlowPath::Interleaved:
        ChainedBlocks<Pair<TShiftBytes, true>>(tables, cl, cr, in, out, blocks, step);
        break;
    default:
        ChainedBlocks<BlowfishEncryptPair>(tables, cl, cr, in, out, blocks, step);
    }
    StoreBE32(chain8, cl);
    StoreBE32(chain8 + 4, cr);
}

const char* BlowfishProvider() {
    switch (CurrentPath()) {
    case TBlowPath::Bextr:
        return "bextr";
    case TBlowPath::Interleaved:
        return "interleaved";
    default:
        return "portable";
    }
}

} // namespace ruririvuda
