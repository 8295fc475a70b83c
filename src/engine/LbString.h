// Encrypted texts and the Base64 stream codec. An encrypted text is the Base64 text (RFC 4648, with
// "=" padding, no line breaks) of the complete ECB or CBC cipher text layout of the text's bytes.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbCipher.h"

namespace ruririvuda {

// Encrypting: the text's bytes through the driver, then Base64. Decrypting: Base64 decoding, then the
// driver. The drivers' "Invalid file format" and the decoder's "Invalid Base64 Character" pass through.
Text RijndaelStringECB(const Text& text, const void* key, int32 keyLength, bool encrypt);
Text RijndaelStringCBC(const Text& text, const void* key, int32 keyLength, bool encrypt);
// The same with a schedule RijndaelInit made; its direction says which way.
Text RijndaelStringECBWith(const Text& text, const TRijndaelContext& context);
Text RijndaelStringCBCWith(const Text& text, const TRijndaelContext& context);

// Both read from the input's position to its end and write at the output's position, without
// repositioning either. The encoder reads 45 bytes at a time and writes the 60 (or fewer, padded)
// characters of each read in one write; it stops after a short read.
void Base64EncodeStream(TStream& in, TStream& out);
// The decoder reads 88 characters at a time and writes the bytes of each read in one write; it stops
// after a read of fewer than 88. A character outside "+" .. "z", or a trailing group of one to three
// characters, raises Exception("Invalid Base64 Character") and nothing of that read is written.
// "=" is padding only in a group's last two places: "=" third gives one byte, "=" fourth two; it does
// not end the text. Other characters of the range that are not in the alphabet count as 127.
void Base64DecodeStream(TStream& in, TStream& out);

// The loops of the codec between the library's own in-memory streams (the read-by-read form has no
// other): the portable ones, or the AVX2 blocks (engine/LbStringAvx2.cpp) with the portable loops for
// what they leave. Base64Path() chooses once (and again after SetFastPathsAllowed or
// SetCpuFeatureAllowed); Base64Provider() names the choice: "avx2" or "portable".
enum class TBase64Path { Portable, Avx2 };
TBase64Path Base64Path();
const char* Base64Provider();

} // namespace ruririvuda
