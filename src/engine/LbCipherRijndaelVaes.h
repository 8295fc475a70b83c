// The wide-register Rijndael rounds (LbCipherRijndaelVaes.cpp); internal to LbCipherRijndael. Keys are
// 16-byte round keys in the order the rounds use them, as for the AES-NI rounds. The 256-bit entry
// points need 256-bit VAES, the 512-bit ones VAES and AVX-512F.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::rijndael_detail {

#if RURIRIVUDA_X86
void Vaes256EncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out,
                       std::size_t count);
void Vaes256DecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out,
                       std::size_t count);
void Vaes256DecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16, const uint8* in, uint8* out,
                       std::size_t count);

void Vaes512EncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out,
                       std::size_t count);
void Vaes512DecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out,
                       std::size_t count);
void Vaes512DecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16, const uint8* in, uint8* out,
                       std::size_t count);
#endif

} // namespace ruririvuda::rijndael_detail
