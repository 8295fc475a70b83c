// The wide-register carry-less multiply loop of CRC-32; internal to SZCRC32.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda {

#if RURIRIVUDA_X86
// What one step of the loops folds: 256 bytes, sixteen 16-byte blocks.
constexpr std::size_t kCrc32WideBlocks = 16;

// The register advanced over blocks x 16 bytes (blocks >= kCrc32WideBlocks): on 256-bit registers
// (CpuHas(Vpclmulqdq)) or 512-bit ones (and CpuHas(Avx512f)).
uint32 Crc32FoldVpclmul(const uint8* p, std::size_t blocks, uint32 crc);
uint32 Crc32FoldVpclmul512(const uint8* p, std::size_t blocks, uint32 crc);
#endif

} // namespace ruririvuda
