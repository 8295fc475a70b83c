// The wide-register carry-less multiply loop of CRC-32; internal to SZCRC32.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::crc32_detail {

#if RURIRIVUDA_X86
// What one step of the loops folds: 256 bytes, sixteen 16-byte blocks.
constexpr std::size_t kWideBlocks = 16;

// The register advanced over blocks x 16 bytes (blocks >= kWideBlocks): on 256-bit registers
// (the processor has 256-bit VPCLMULQDQ) or 512-bit ones (and AVX-512F).
uint32 Vpclmul256Fold(const uint8* p, std::size_t blocks, uint32 crc);
uint32 Vpclmul512Fold(const uint8* p, std::size_t blocks, uint32 crc);
#endif

} // namespace ruririvuda::crc32_detail
