// The AVX2 Base64 loops (LbStringAvx2.cpp) of the stream codec (LbString) and the table codecs; the
// processor must have AVX2.
#pragma once

#include <cstddef>

#include <RURirivuda/Types.h>

#include "platform/Cpu.h"

namespace ruririvuda::base64_detail {

#if RURIRIVUDA_X86
// Decodes blocks of 32 characters (eight groups) into 24 bytes each, from the start of source, for as
// long as a whole block remains and holds only the 64 characters of the alphabet (no '=' and no other
// character). Answers the number of characters consumed, a multiple of 32; dest receives exactly
// consumed / 4 * 3 bytes.
std::size_t Avx2Decode(const uint8* source, std::size_t length, uint8* dest);
// The same over the table decoders' 65 characters: the alphabet and '-', which stands for 0.
std::size_t Avx2DecodeDash(const uint8* source, std::size_t length, uint8* dest);

// Encodes blocks of 24 bytes into 32 characters each while at least 28 bytes remain (each step reads
// 28). Answers the number of bytes consumed, a multiple of 24; dest receives consumed / 3 * 4
// characters.
std::size_t Avx2Encode(const uint8* source, std::size_t n, char* dest);
#endif

} // namespace ruririvuda::base64_detail
