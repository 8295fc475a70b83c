// The Blowfish core over the engine's tables, rounds and key schedule, and the many-block paths.
//
// One Blowfish block is a chain of 16 dependent rounds, each four table loads deep, so a single block
// leaves most of the processor idle. The independent modes (ECB both ways, CBC and CFB decryption)
// therefore keep four blocks in flight: the rounds of four blocks interleave and the loads overlap
// (about 2.5 times the single-block rate here). The portable path, one block at a time, stays
// compiled and runs the same vectors with fast paths switched off.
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

// The rounds of BlowfishEncryptPair / BlowfishDecryptPair, lane by lane inside each half-round, so the
// lanes' table loads are independent of one another.
inline void RoundsLanes(const TBlowfishTables& t, TLanes& x, bool encrypt) {
    const uint32* p = t.PArray;
    uint32 l[kLanes], r[kLanes];
    for (std::size_t k = 0; k < kLanes; ++k) l[k] = x.l[k], r[k] = x.r[k];
    if (encrypt) {
        for (int i = 0; i < 16; i += 2) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < kLanes; ++k) {
                l[k] ^= p[i];
                r[k] ^= BlowfishF(t, l[k]) ^ p[i + 1];
            }
#pragma GCC unroll 4
            for (std::size_t k = 0; k < kLanes; ++k) l[k] ^= BlowfishF(t, r[k]);
        }
        for (std::size_t k = 0; k < kLanes; ++k) x.l[k] = r[k] ^ p[17], x.r[k] = l[k] ^ p[16];
    } else {
        for (int i = 17; i > 1; i -= 2) {
#pragma GCC unroll 4
            for (std::size_t k = 0; k < kLanes; ++k) {
                l[k] ^= p[i];
                r[k] ^= BlowfishF(t, l[k]) ^ p[i - 1];
            }
#pragma GCC unroll 4
            for (std::size_t k = 0; k < kLanes; ++k) l[k] ^= BlowfishF(t, r[k]);
        }
        for (std::size_t k = 0; k < kLanes; ++k) x.l[k] = r[k] ^ p[0], x.r[k] = l[k] ^ p[1];
    }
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

bool Interleaved() {
    return FastPathsAllowed();
}

} // namespace

void EncryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<EncryptHalves>(core);
}

void DecryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<DecryptHalves>(core);
}

void BlowfishBlocksECB(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t blocks,
                       bool encrypt) {
    std::size_t i = 0;
    if (Interleaved())
        for (; i + kLanes <= blocks; i += kLanes) {
            TLanes x;
            LoadLanes(x, in + 8 * i);
            RoundsLanes(tables, x, encrypt);
            StoreLanes(out + 8 * i, x);
        }
    for (; i < blocks; ++i) Block(tables, in + 8 * i, out + 8 * i, encrypt);
}

// The chaining XORs work on the words the lanes hold, and every cipher block is read before out,
// possibly the same memory, is written.
void BlowfishBlocksCBCDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    uint32 prevL = LoadBE32(chain8), prevR = LoadBE32(chain8 + 4);
    std::size_t i = 0;
    if (Interleaved())
        for (; i + kLanes <= blocks; i += kLanes) {
            TLanes cipher, x;
            LoadLanes(cipher, in + 8 * i);
            x = cipher;
            RoundsLanes(tables, x, false);
            for (std::size_t k = 0; k < kLanes; ++k) {
                x.l[k] ^= prevL;
                x.r[k] ^= prevR;
                prevL = cipher.l[k];
                prevR = cipher.r[k];
            }
            StoreLanes(out + 8 * i, x);
        }
    for (; i < blocks; ++i) {
        const uint32 cl = LoadBE32(in + 8 * i), cr = LoadBE32(in + 8 * i + 4);
        uint32 l = cl, r = cr;
        BlowfishDecryptPair(tables, l, r);
        StoreBE32(out + 8 * i, l ^ prevL);
        StoreBE32(out + 8 * i + 4, r ^ prevR);
        prevL = cl;
        prevR = cr;
    }
    StoreBE32(chain8, prevL);
    StoreBE32(chain8 + 4, prevR);
}

void BlowfishBlocksCFBDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    uint32 prevL = LoadBE32(chain8), prevR = LoadBE32(chain8 + 4);
    std::size_t i = 0;
    if (Interleaved())
        for (; i + kLanes <= blocks; i += kLanes) {
            // The key stream of block k is E(cipher block k-1), the chain for block 0.
            TLanes cipher, x;
            LoadLanes(cipher, in + 8 * i);
            x.l[0] = prevL;
            x.r[0] = prevR;
            for (std::size_t k = 1; k < kLanes; ++k) x.l[k] = cipher.l[k - 1], x.r[k] = cipher.r[k - 1];
            prevL = cipher.l[kLanes - 1];
            prevR = cipher.r[kLanes - 1];
            RoundsLanes(tables, x, true);
            for (std::size_t k = 0; k < kLanes; ++k) x.l[k] ^= cipher.l[k], x.r[k] ^= cipher.r[k];
            StoreLanes(out + 8 * i, x);
        }
    for (; i < blocks; ++i) {
        const uint32 cl = LoadBE32(in + 8 * i), cr = LoadBE32(in + 8 * i + 4);
        uint32 l = prevL, r = prevR;
        BlowfishEncryptPair(tables, l, r);
        StoreBE32(out + 8 * i, l ^ cl);
        StoreBE32(out + 8 * i + 4, r ^ cr);
        prevL = cl;
        prevR = cr;
    }
    StoreBE32(chain8, prevL);
    StoreBE32(chain8 + 4, prevR);
}

// The serial directions: each block needs the one before, so one block at a time, on words.
void BlowfishBlocksChained(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                           std::size_t blocks, TChainedStep step) {
    uint32 cl = LoadBE32(chain8), cr = LoadBE32(chain8 + 4);
    for (std::size_t i = 0; i < blocks; ++i) {
        const uint32 bl = LoadBE32(in + 8 * i), br = LoadBE32(in + 8 * i + 4);
        if (step == TChainedStep::CBCEncrypt) {
            cl ^= bl;
            cr ^= br;
            BlowfishEncryptPair(tables, cl, cr);
            StoreBE32(out + 8 * i, cl);
            StoreBE32(out + 8 * i + 4, cr);
            continue;
        }
        BlowfishEncryptPair(tables, cl, cr);
        StoreBE32(out + 8 * i, cl ^ bl);
        StoreBE32(out + 8 * i + 4, cr ^ br);
        if (step == TChainedStep::CFBEncrypt) cl ^= bl, cr ^= br;
    }
    StoreBE32(chain8, cl);
    StoreBE32(chain8 + 4, cr);
}

const char* BlowfishProvider() {
    return Interleaved() ? "interleaved" : "portable";
}

} // namespace ruririvuda
