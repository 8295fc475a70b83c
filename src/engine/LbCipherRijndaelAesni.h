// The AES-NI rounds of Rijndael (LbCipherRijndaelAesni.cpp); internal to LbCipherRijndael. Keys are
// 16-byte round keys in the order the rounds use them; the processor must have AES-NI.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::rijndael_detail {

#if RURIRIVUDA_X86
// The key schedule's steps: SubWord of a word read least significant byte first (AESKEYGENASSIST), and
// InvMixColumns of a 16-byte round key (AESIMC).
uint32 AesniSubWord(uint32 word);
void AesniInvMixColumns(const uint8* in16, uint8* out16);

void AesniEncryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out, std::size_t count);
void AesniDecryptECB(const uint8 (*keys)[16], uint32 rounds, const uint8* in, uint8* out, std::size_t count);
void AesniEncryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16, const uint8* in, uint8* out,
                     std::size_t count);
void AesniDecryptCBC(const uint8 (*keys)[16], uint32 rounds, uint8* chain16, const uint8* in, uint8* out,
                     std::size_t count);
#endif

} // namespace ruririvuda::rijndael_detail
