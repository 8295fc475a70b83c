// The engine's algorithms over plain state records owned by the caller: MD5, SHA-1, Rijndael, the
// pass-phrase digest and the key-storage cipher. The cores allocate nothing.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

namespace ruririvuda {

// ---- MD5 and SHA-1 ----

// Digests as the standards print them: MD5 A..D and SHA-1 H0..H4, in that order.
using TMD5Digest = uint8[16];
using TSHA1Digest = uint8[20];

// MD5 (RFC 1321) running state, owned by the caller. The number of bytes waiting in Buffer is not
// stored: it is (BitCountLow / 8) mod 64.
struct TMD5State {
    uint32 BitCountLow;   // message bits absorbed, low 32 bits
    uint32 BitCountHigh;  // and the high 32 bits
    uint32 State[4];      // chaining values A, B, C, D
    uint8 Buffer[64];     // the current, incomplete block
};
static_assert(sizeof(TMD5State) == 88);

// Count := 0 and the RFC 1321 initial values; Buffer is left as it is.
void MD5Init(TMD5State& context);
// Absorbs count bytes; any split of a message into calls gives the same digest.
void MD5Update(TMD5State& context, const void* bytes, std::size_t count);
// Pads, compresses the last block(s) and writes the digest. The context is not cleared: it keeps the
// final state and must go through MD5Init before reuse.
void MD5Final(TMD5State& context, TMD5Digest& digest);
// One call over a buffer, on a private context that is wiped afterwards.
void MD5OfBuffer(TMD5Digest& digest, const void* bytes, std::size_t count);
// MD5OfBuffer over the text's bytes (its length, no terminator).
void MD5OfString(TMD5Digest& digest, const Text& text);

// SHA-1 (FIPS 180-1) running state, owned by the caller. Every byte of Buffer at or after BufferedBytes
// is zero: SHA1Init zeroes the whole record and every compression zeroes Buffer again, and SHA1Final
// relies on it for the padding.
struct TSHA1State {
    uint32 BitCountHigh;   // message bits absorbed, high 32 bits
    uint32 BitCountLow;    // and the low 32 bits
    uint32 BufferedBytes;  // bytes waiting in Buffer, 0..63
    uint32 State[5];       // chaining values H0 .. H4
    uint8 Buffer[64];      // the current, incomplete block
};
static_assert(sizeof(TSHA1State) == 96);

// Zeroes the whole record, then sets the FIPS 180-1 initial values.
void SHA1Init(TSHA1State& context);
// Absorbs count bytes; any split of a message into calls gives the same digest.
void SHA1Update(TSHA1State& context, const void* bytes, std::size_t count);
// Pads, compresses the last block(s), writes the digest and zeroes the whole context.
void SHA1Final(TSHA1State& context, TSHA1Digest& digest);
// One call over a buffer, on a private context.
void SHA1OfBuffer(TSHA1Digest& digest, const void* bytes, std::size_t count);
// SHA1OfBuffer over the text's bytes (its length, no terminator).
void SHA1OfString(TSHA1Digest& digest, const Text& text);
// Hashes the stream from its position, in reads of up to 1024 bytes until a read answers nothing; the
// stream is left at its end. Stream errors pass through and leave digest untouched.
void SHA1OfStream(TSHA1Digest& digest, TStream& stream);
// Opens the file for reading (the platform's default sharing) and hashes all of it. The file layer's
// EFOpenError (naming the file) or read error passes through and leaves digest untouched.
void SHA1OfFile(TSHA1Digest& digest, const Text& fileName);
// Which compression runs: "shani" or "portable".
const char* SHA1Provider();


// ---- Rijndael, pass-phrase keys, key-storage cipher ----

} // namespace ruririvuda
