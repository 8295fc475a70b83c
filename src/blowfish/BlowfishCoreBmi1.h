// The BMI1 bodies of the Blowfish many-block paths (BlowfishCoreBmi1.cpp); internal to BlowfishCore.
// The processor must have BMI1. Each gives exactly the block-by-block result.
#pragma once

#include <cstddef>

#include "blowfish/Blowfish.h"
#include "platform/Cpu.h"

namespace ruririvuda::blowfish_detail {

#if RURIRIVUDA_X86
// ECB over groups x 4 blocks.
void Bmi1EcbGroups(const TBlowfishTables& tables, const uint8* in, uint8* out, std::size_t groups,
                   bool encrypt);
// CBC and CFB decryption over groups x 4 blocks; prevL:prevR is the previous cipher block, and ends
// as the last one.
void Bmi1CbcDecryptGroups(const TBlowfishTables& tables, uint32& prevL, uint32& prevR, const uint8* in,
                          uint8* out, std::size_t groups);
void Bmi1CfbDecryptGroups(const TBlowfishTables& tables, uint32& prevL, uint32& prevR, const uint8* in,
                          uint8* out, std::size_t groups);
// The serial directions over blocks, cl:cr the chain.
void Bmi1Chained(const TBlowfishTables& tables, uint32& cl, uint32& cr, const uint8* in, uint8* out,
                 std::size_t blocks, TChainedStep step);
#endif

} // namespace ruririvuda::blowfish_detail
