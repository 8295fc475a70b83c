// The Blowfish many-block bodies with byte b of each F taken by BMI1's bit-field extract.
#include "blowfish/BlowfishCoreBmi1.h"

#if RURIRIVUDA_X86
#include <immintrin.h>

#include "engine/LbUtils.h"

namespace ruririvuda::blowfish_detail {

namespace {

// Handed to the shared bodies as V; for x = 0x12345678 ByteB gives 0x34, exactly what the shift
// and mask give.
struct TBextr {
    // Byte b of x: bextr with start 16, length 8.
    RURIRIVUDA_TARGET_BMI1 static uint32 ByteB(uint32 x) { return _bextr_u32(x, 16, 8); }
};

namespace bextr_lanes {
using V = TBextr;
// The bodies carry the same target as ByteB, since GCC and Clang inline a BMI1 function only into
// code also built for BMI1.
#define RURIRIVUDA_BODY_TARGET RURIRIVUDA_TARGET_BMI1
#include "blowfish/BlowfishLanesBody.inc"
#undef RURIRIVUDA_BODY_TARGET
} // namespace bextr_lanes

} // namespace

// Reached only after BlowfishPath() has found BMI1. With 10 blocks the caller passes groups = 2
// and does blocks 8 and 9 itself.
RURIRIVUDA_TARGET_BMI1 void Bmi1EcbGroups(const TBlowfishTables& tables, const uint8* in, uint8* out,
                                          std::size_t groups, bool encrypt) {
    bextr_lanes::EcbGroups(tables, in, out, groups, encrypt);
}

// The caller's one-by-one tail goes on from prevL:prevR, hence the references.
RURIRIVUDA_TARGET_BMI1 void Bmi1CbcDecryptGroups(const TBlowfishTables& tables, uint32& prevL, uint32& prevR,
                                                 const uint8* in, uint8* out, std::size_t groups) {
    bextr_lanes::CbcDecryptGroups(tables, prevL, prevR, in, out, groups);
}

RURIRIVUDA_TARGET_BMI1 void Bmi1CfbDecryptGroups(const TBlowfishTables& tables, uint32& prevL, uint32& prevR,
                                                 const uint8* in, uint8* out, std::size_t groups) {
    bextr_lanes::CfbDecryptGroups(tables, prevL, prevR, in, out, groups);
}

RURIRIVUDA_TARGET_BMI1 void Bmi1Chained(const TBlowfishTables& tables, uint32& cl, uint32& cr, const uint8* in,
                                        uint8* out, std::size_t blocks, TChainedStep step) {
    // Pair<true> serves every step, as OFB also decrypts with the forward cipher.
    bextr_lanes::Chained<bextr_lanes::Pair<true>>(tables, cl, cr, in, out, blocks, step);
}

} // namespace ruririvuda::blowfish_detail
#endif
