/*
 * Builds, checks and opens a cipher text followed by a 40-byte DSA trailer. Writing pushes the
 * source through the cipher into a hashing writer, then signs the digest and appends r and s.
 * Opening takes three calls in order: cut the trailer off, check it, then decrypt. Checking and
 * decrypting both rewind their stream and use all of it, so the caller must hand them the cipher
 * text without its trailer.
 */
#include "layouts/SignedLayout.h"

#include <memory>
#include <string>

#include <RURirivuda/Exceptions.h>

#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbStreams.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Reads of the data being hashed: as large as the cipher drivers' batches.
constexpr int64 kPieceBytes = 64 * 1024;

void AppendBlock(TStream& out, const TLbBigInt& number) {
    uint8 block[20] = {};
    number.ExportBytes(block, 20);
    out.WriteBuffer(block, 20);
}

void EmptyDigest(TSHA1Digest& digest) {
    SHA1OfBuffer(digest, nullptr, 0);
}

void HashAll(TStream& stream, TSHA1Digest& digest) {
    TSHA1State state;
    SHA1Init(state);
    const auto piece = std::make_unique<uint8[]>(kPieceBytes);
    stream.SetPosition(0);
    // A read may return less than a full piece; the loop goes on until one returns nothing.
    for (int64 got; (got = ReadAtMost(stream, piece.get(), kPieceBytes)) > 0;)
        SHA1Update(state, piece.get(), static_cast<std::size_t>(got));
    SHA1Final(state, digest);
}

} // namespace

int64 SignedLayoutSize(int64 plain) {
    // The bound of half kMaxSize also keeps the sum below from overflowing. For 20 plain bytes the
    // size is (1 + 2) * 16 + 40 = 88.
    if (plain < 0 || plain > TMemoryStream::kMaxSize / 2) return 0;
    return (plain / 16 + 2) * 16 + kSignedTrailerSize;
}

void WriteSigned(TStream& source, TStream& out, TLbRijndael& cipher, TLbDSA& dsa, TSignedDigest digestKind) {
    // Found before the whole input is encrypted for nothing.
    const TLbDSAPrivateKey& key = dsa.SigningKey;
    for (const TLbBigInt* number : {&key.NumP, &key.NumQ, &key.NumG, &key.NumX})
        if (number->ByteCount() == 0) RaiseLbError(TLbMessage::DSASignatureFailure);
    source.SetPosition(0);
    THashingWriter hashed(out);
    cipher.EncryptStreamTo(source, hashed);
    TSHA1Digest digest;
    // The digest is taken before the trailer is written, and the trailer goes straight to out, so
    // the signature does not enter its own hash.
    hashed.Finish(digest);
    if (digestKind == TSignedDigest::Empty) EmptyDigest(digest);
    dsa.SignDigest(digest);
    AppendBlock(out, dsa.RValue);
    AppendBlock(out, dsa.SValue);
}

int64 ReadSignedTrailer(TStream& signedData, uint8 (&trailer)[kSignedTrailerSize]) {
    const int64 size = signedData.Size();
    if (size < kSignedTrailerSize)
        throw EReadError("The signed data is too short to hold a signature (" + std::to_string(size) +
                         " bytes; the signature takes " + std::to_string(kSignedTrailerSize) + ")");
    signedData.SetPosition(size - kSignedTrailerSize);
    signedData.ReadBuffer(trailer, kSignedTrailerSize);
    return size - kSignedTrailerSize;
}

TVerifyOutcome CheckSignedTrailer(TStream& cipherText, const uint8 (&trailer)[kSignedTrailerSize],
                                  TLbDSA& dsa, bool acceptEmptyDigest) {
    // RValue and SValue belong to dsa, so a check replaces the signature an earlier signing left
    // there.
    dsa.RValue.AssignBytes(trailer, 20);
    dsa.SValue.AssignBytes(trailer + 20, 20);
    TSHA1Digest digest;
    // The empty digest first when it is accepted: no pass over the data for the trailers of systems
    // that sign it.
    if (acceptEmptyDigest) {
        EmptyDigest(digest);
        if (dsa.VerifyDigest(digest)) return TVerifyOutcome::VerifiedOverEmptyDigest;
    }
    HashAll(cipherText, digest);
    return dsa.VerifyDigest(digest) ? TVerifyOutcome::Verified : TVerifyOutcome::NotVerified;
}

void DecryptSignedCipherText(TStream& cipherText, TStream& out, TLbRijndael& cipher) {
    cipherText.SetPosition(0);
    cipher.DecryptStreamTo(cipherText, out);
}

} // namespace ruririvuda
