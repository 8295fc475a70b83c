// The SHA-NI compression of SHA-1 (LbCipherSHA1Shani.cpp); internal to LbCipherSHA1.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::sha1_detail {

#if RURIRIVUDA_X86
// Compresses count whole blocks with the SHA extensions; the processor must have them.
void ShaniCompress(uint32 (&state)[5], const uint8* blocks, std::size_t count);
#endif

} // namespace ruririvuda::sha1_detail
