// The signed layout for N plain bytes: the AES-256-CBC cipher text, 16 (N / 16 + 2) bytes; then the DSA
// signature of the SHA-1 of that cipher text (or of no bytes, as earlier releases sign), r and then s,
// each 20 bytes, least significant byte first, zero-filled at the high end.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "asym/LbDSA.h"
#include "engine/LbClass.h"

namespace ruririvuda {

inline constexpr int64 kSignedTrailerSize = 40;

// What a trailer signs.
enum class TSignedDigest : uint8 {
    // The SHA-1 of the whole cipher text: the trailer covers the data.
    CipherText,
    // The SHA-1 of no bytes, as earlier releases and the systems that follow their layout sign. Such a
    // trailer covers nothing of the data: it verifies after any cipher text.
    Empty,
};

enum class TVerifyOutcome : uint8 {
    NotVerified,
    Verified,
    // Accepted only on request: a trailer over the SHA-1 of no bytes, which says nothing about the
    // cipher text before it.
    VerifiedOverEmptyDigest,
};

// The layout's size for a plain size, or 0 when that is beyond what memory can hold anyway.
int64 SignedLayoutSize(int64 plain);

// The signed layout of the whole source (rewound) written to out at its position: the cipher text as
// it is made (and hashed on its way), then the trailer, signed by dsa's signing key, whose domain the
// verifying key must already share. Raises "DSA Signature failure" before reading anything when a
// number of the signing key is missing.
void WriteSigned(TStream& source, TStream& out, TLbRijndael& cipher, TLbDSA& dsa, TSignedDigest digest);

// Reads the last 40 bytes of signedData into trailer and answers the size of the cipher text before
// them; EReadError when signedData is shorter than 40 bytes.
int64 ReadSignedTrailer(TStream& signedData, uint8 (&trailer)[kSignedTrailerSize]);

// Checks the trailer with dsa's verifying key against the cipher text (all of the stream, read from its
// start); a trailer over the empty digest passes only when acceptEmptyDigest, and then without a pass
// over the data.
TVerifyOutcome CheckSignedTrailer(TStream& cipherText, const uint8 (&trailer)[kSignedTrailerSize],
                                  TLbDSA& dsa, bool acceptEmptyDigest);

// The plain bytes of the cipher text (all of it, from its start) written to out at its position.
void DecryptSignedCipherText(TStream& cipherText, TStream& out, TLbRijndael& cipher);

} // namespace ruririvuda
