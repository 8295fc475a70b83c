// The block-mode drivers: whole-message encryption of streams and files with Rijndael (ECB and CBC)
// and with the key-storage cipher, in the stored layouts of every AES cipher text:
//
//   ECB: E(P1) .. E(Pq), then E(F)                 q = N / 16, r = N mod 16
//   CBC: C0 = E(S), Ci = E(Pi ^ Ci-1), then E(F ^ Cq)
//   F = the r remaining bytes, zeros, and r in the block's last byte.
//
// Streams: the input is read from its position while the block count comes from its whole size, so
// callers position it at its start; the output is written at its position and never repositioned,
// truncated or flushed. When decrypting, a cipher text that is not a whole number of blocks (bytes
// after the last whole block) is refused with ECipherException("Invalid file format") before anything
// is read or written: no writer of the layouts produces one.
//
// The drivers move the blocks in batches of up to 64 KiB: one read, one cipher call and one write per
// batch, through one fixed working buffer (or straight from and into the memory of the library's own
// in-memory streams). Reads never ask for more than the layout's bytes, so the input is left where
// block-by-block processing would leave it. A read that answers fewer bytes than asked (an input that
// does not hold the whole layout) raises ECipherException("Invalid file format") after the whole
// blocks of that read have been written; so does a final block that no writer of the layout produces
// (a count byte above 15, or 7, or a non-zero byte between the real bytes and the count byte), and
// none of that block is written. Stream and file errors pass through
// unchanged. When a stream's read or write raises part-way, the blocks of that batch are not written,
// where block-by-block processing would have written the ones before the failing call: the output is
// incomplete either way.
//
// No pointer into a stream's memory is kept across a call to another stream, so an output that
// writes into the input (making it reallocate) only changes what later reads see.
#pragma once

#include <cstddef>

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbCipher.h"
#include "platform/Secret.h"

namespace ruririvuda {

// keyLength as RijndaelInit takes it (16, 24, 32; or fewer bytes, zero-padded to 16).
void RijndaelStreamECB(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt);
// Encrypting leads with a chain block made from the millisecond timer and the OS random generator.
void RijndaelStreamCBC(TStream& in, TStream& out, const void* key, int32 keyLength, bool encrypt);
// The same with a schedule RijndaelInit made, kept by a caller between calls; the schedule's direction
// says whether they encrypt or decrypt. The key forms make a schedule for the call and use these.
void RijndaelStreamECBWith(TStream& in, TStream& out, const TRijndaelContext& context);
void RijndaelStreamCBCWith(TStream& in, TStream& out, const TRijndaelContext& context);

// Runs use with the schedule made from key for this call alone. The schedule is wiped after it, and the
// stack below and the vector registers the set-up and use left.
template <class TUse>
void WithRijndaelSchedule(const void* key, int32 keyLength, bool encrypt, const TUse& use) {
    const TWipeStackOnExit wipeStack; // declared first: runs last
    TRijndaelContext context;
    TWipeOnExit<TRijndaelContext> wipe(context);
    RijndaelInit(key, keyLength, context, encrypt);
    use(static_cast<const TRijndaelContext&>(context));
}

// The file forms: the input is opened for reading with other writers shut out; only then is the output
// made, through the replacing file: the target is replaced only once the whole operation succeeded, and
// a failure leaves it as it was (absent, or its old content). A file may be its own output.
void RijndaelFileECB(const Text& inName, const Text& outName, const void* key, int32 keyLength, bool encrypt);
void RijndaelFileCBC(const Text& inName, const Text& outName, const void* key, int32 keyLength, bool encrypt);
void RijndaelFileECBWith(const Text& inName, const Text& outName, const TRijndaelContext& context);
void RijndaelFileCBCWith(const Text& inName, const Text& outName, const TRijndaelContext& context);

// Whether a decrypted final block is one a writer of the layout produces: its count byte at most
// blockSize - 1 and every byte between the real bytes and the count byte zero. Anything else comes only
// from a wrong key or damaged data.
bool IsWrittenFinalBlock(const uint8* block, std::size_t blockSize);

// The AES layouts made in pieces, for a caller that spreads a large input over threads, in the layouts
// where a block needs at most the cipher block before it: ECB both ways and CBC decryption (CBC
// encryption is one chain: RijndaelStreamCBC). The body's blocks are made piece by piece, in any order
// and on any thread, each piece read from a stream the caller gives it (one per thread, over the same
// bytes); the final block comes last. Written in the order of the pieces and then the final block, the
// bytes are those the stream drivers write for the same input and key.
class TRijndaelPieces {
public:
    // schedule is the key's schedule for the direction (RijndaelInit's, copied here); size is the input's
    // whole size; pieceBytes a whole number of
    // blocks. Decrypting refuses a cipher text that is not whole blocks, or too short to hold the layout,
    // with ECipherException("Invalid file format") here, before any work; CBC encryption raises Exception.
    TRijndaelPieces(const TRijndaelContext& schedule, bool cbc, bool encrypt, int64 size, std::size_t pieceBytes);
    TRijndaelPieces(const TRijndaelPieces&) = delete;
    TRijndaelPieces& operator=(const TRijndaelPieces&) = delete;
    ~TRijndaelPieces();

    uint64 Pieces() const;
    // Where the input's bytes of pieces 0 to piece end (how far the work is once they are written).
    int64 PieceEnd(uint64 piece) const;
    // Reads piece's bytes from in (positioning it; in CBC the cipher block before them too) and makes its
    // blocks into buffer, which holds pieceBytes; answers how many bytes it made. A read that comes up
    // short raises ECipherException("Invalid file format"). Safe to call from several threads at once.
    std::size_t MakePiece(TStream& in, uint64 piece, uint8* buffer) const;
    // The final block, read from in (positioning it) and written to out: encrypting, the remaining bytes
    // in their block; decrypting, only the real bytes of a final block a writer produces, and none of a
    // block no writer produces (ECipherException("Invalid file format")).
    void WriteFinal(TStream& in, TStream& out) const;

private:
    bool cbc_, encrypt_;
    uint64 blocks_;
    std::size_t rest_;
    uint64 first_, end_; // the body: blocks [first_, end_) of the input
    uint64 pieceBlocks_;
    TRijndaelContext context_{};
};

// The ECB layout with 8-byte blocks of the key-storage cipher.
void KeyStoreStream(TStream& in, TStream& out, const uint8* key16, bool encrypt);

} // namespace ruririvuda
