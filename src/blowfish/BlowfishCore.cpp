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

inline void Xor8(uint8* out, const uint8* a, const uint8* b) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8>(a[i] ^ b[i]);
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

void BlowfishBlocksCBCDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    uint8 cipher[8 * kLanes];
    std::size_t i = 0;
    if (Interleaved())
        for (; i + kLanes <= blocks; i += kLanes) {
            // The cipher blocks are kept before out (possibly the same memory) is written.
            std::memcpy(cipher, in + 8 * i, sizeof cipher);
            TLanes x;
            LoadLanes(x, cipher);
            RoundsLanes(tables, x, false);
            StoreLanes(out + 8 * i, x);
            Xor8(out + 8 * i, out + 8 * i, chain8);
            for (std::size_t k = 1; k < kLanes; ++k)
                Xor8(out + 8 * (i + k), out + 8 * (i + k), cipher + 8 * (k - 1));
            std::memcpy(chain8, cipher + 8 * (kLanes - 1), 8);
        }
    for (; i < blocks; ++i) {
        std::memcpy(cipher, in + 8 * i, 8);
        Block(tables, cipher, out + 8 * i, false);
        Xor8(out + 8 * i, out + 8 * i, chain8);
        std::memcpy(chain8, cipher, 8);
    }
}

void BlowfishBlocksCFBDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                              std::size_t blocks) {
    uint8 feed[8 * kLanes], stream[8 * kLanes];
    std::size_t i = 0;
    if (Interleaved())
        for (; i + kLanes <= blocks; i += kLanes) {
            // The key stream of block k is E(cipher block k-1), the chain for block 0.
            std::memcpy(feed, chain8, 8);
            std::memcpy(feed + 8, in + 8 * i, 8 * (kLanes - 1));
            std::memcpy(chain8, in + 8 * (i + kLanes - 1), 8);
            TLanes x;
            LoadLanes(x, feed);
            RoundsLanes(tables, x, true);
            StoreLanes(stream, x);
            for (std::size_t k = 0; k < kLanes; ++k)
                Xor8(out + 8 * (i + k), in + 8 * (i + k), stream + 8 * k);
        }
    for (; i < blocks; ++i) {
        Block(tables, chain8, stream, true);
        std::memcpy(chain8, in + 8 * i, 8);
        Xor8(out + 8 * i, in + 8 * i, stream);
    }
}

const char* BlowfishProvider() {
    return Interleaved() ? "interleaved" : "portable";
}

} // namespace ruririvuda
