// The Blowfish core over the engine's tables, rounds and key schedule, and the many-block paths.
//
// One Blowfish block is a chain of 16 dependent rounds, each four table loads deep, so a single block
// leaves most of the processor idle. The independent modes (ECB both ways, CBC and CFB decryption)
// therefore keep four blocks in flight: the rounds of four blocks interleave and the loads overlap
// (about 2.8 times the single-block rate here). The serial directions run one block at a time on
// words, rounds fully unrolled (the bodies: BlowfishLanesBody.inc). Where the processor has BMI1 both
// take byte b of each F by bextr (the "bextr" path, BlowfishCoreBmi1.cpp), else by shifts
// ("interleaved", compiled here). The portable path, one block at a time on the engine's rounds, stays
// compiled and runs the same vectors with fast paths switched off.
#include <cstring>

#include "blowfish/Blowfish.h"
#include "blowfish/BlowfishCoreBmi1.h"
#include "engine/LbUtils.h"
#include "platform/Cpu.h"

namespace ruririvuda::blowfish_detail {

namespace {

struct TShift {
    // Byte b of x by shift and mask, on every processor.
    static uint32 ByteB(uint32 x) { return (x >> 16) & 0xFF; }
};

namespace shift_lanes {
using V = TShift;
#define RURIRIVUDA_BODY_TARGET
#include "blowfish/BlowfishLanesBody.inc"
#undef RURIRIVUDA_BODY_TARGET
} // namespace shift_lanes

} // namespace

} // namespace ruririvuda::blowfish_detail

namespace ruririvuda {

using namespace blowfish_detail;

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

} // namespace

// The interleaved path needs no processor feature; only switching fast paths off leaves it.
TBlowfishPath BlowfishPath() {
    constinit static TPathChoice<TBlowfishPath> choice;
    return choice([] {
        if (!FastPathsAllowed()) return TBlowfishPath::Portable;
        if (CpuHas(TCpuFeature::Bmi1)) return TBlowfishPath::Bextr;
        return TBlowfishPath::Interleaved;
    });
}

void EncryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<EncryptHalves>(core);
}

void DecryptWorkBlock(TBlowCore& core) {
    WorkBlockStep<DecryptHalves>(core);
}

void BlowfishBlocksECB(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t blocks,
                       bool encrypt) {
    const std::size_t groups = blocks / shift_lanes::kLanes;
    std::size_t i = 0;
    switch (BlowfishPath()) {
#if RURIRIVUDA_X86
    case TBlowfishPath::Bextr:
        Bmi1EcbGroups(tables, in, out, groups, encrypt);
        i = groups * shift_lanes::kLanes;
        break;
#endif
    case TBlowfishPath::Interleaved:
        shift_lanes::EcbGroups(tables, in, out, groups, encrypt);
        i = groups * shift_lanes::kLanes;
        break;
    default:
        break;
    }
    for (; i < blocks; ++i) Block(tables, in + 8 * i, out + 8 * i, encrypt);
}

namespace {

// CBC and CFB decryption: whole groups of blocks in flight on the fast paths, the rest one at a time.
// CBC: plain = D(cipher) ^ previous cipher; CFB: plain = E(previous cipher) ^ cipher.
template <bool Cfb>
void ChainedDecrypt(const TBlowfishTables& tables, uint8* chain8, const uint8* in, uint8* out,
                    std::size_t blocks) {
    uint32 prevL = LoadBE32(chain8), prevR = LoadBE32(chain8 + 4);
    const std::size_t groups = blocks / shift_lanes::kLanes;
    std::size_t i = 0;
    switch (BlowfishPath()) {
#if RURIRIVUDA_X86
    case TBlowfishPath::Bextr:
        if constexpr (Cfb)
            Bmi1CfbDecryptGroups(tables, prevL, prevR, in, out, groups);
        else
            Bmi1CbcDecryptGroups(tables, prevL, prevR, in, out, groups);
        i = groups * shift_lanes::kLanes;
        break;
#endif
    case TBlowfishPath::Interleaved:
        if constexpr (Cfb)
            shift_lanes::CfbDecryptGroups(tables, prevL, prevR, in, out, groups);
        else
            shift_lanes::CbcDecryptGroups(tables, prevL, prevR, in, out, groups);
        i = groups * shift_lanes::kLanes;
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
    switch (BlowfishPath()) {
#if RURIRIVUDA_X86
    case TBlowfishPath::Bextr:
        Bmi1Chained(tables, cl, cr, in, out, blocks, step);
        break;
#endif
    case TBlowfishPath::Interleaved:
        shift_lanes::Chained<shift_lanes::Pair<true>>(tables, cl, cr, in, out, blocks, step);
        break;
    default:
        shift_lanes::Chained<BlowfishEncryptPair>(tables, cl, cr, in, out, blocks, step);
    }
    StoreBE32(chain8, cl);
    StoreBE32(chain8 + 4, cr);
}

const char* BlowfishProvider() {
    switch (BlowfishPath()) {
    case TBlowfishPath::Bextr:
        return "bextr";
    case TBlowfishPath::Interleaved:
        return "interleaved";
    case TBlowfishPath::Portable:
        break;
    }
    return "portable";
}

} // namespace ruririvuda
