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
// from a wrong key or damaged data. The tool's many-core decryption checks its final block with it.
bool IsWrittenFinalBlock(const uint8* block, std::size_t blockSize);

// The ECB layout with 8-byte blocks of the key-storage cipher.
void KeyStoreStream(TStream& in, TStream& out, const uint8* key16, bool encrypt);

} // namespace ruririvuda
