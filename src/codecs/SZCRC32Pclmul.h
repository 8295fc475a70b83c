// The carry-less multiply loop of CRC-32; internal to SZCRC32.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::crc32_detail {

#if RURIRIVUDA_X86
// The register advanced over blocks x 16 bytes (blocks >= 4); the processor must have PCLMULQDQ.
uint32 PclmulFold(const uint8* p, std::size_t blocks, uint32 crc);
#endif

} // namespace ruririvuda::crc32_detail
