/*
 * Encrypts and decrypts files, streams and texts by handing each call to the Rijndael routine for
 * its kind of data, in CBC or ECB as the constructor's mode says. The constructor expands both key
 * schedules; later calls only read them. Encrypting and decrypting call the same routines, so the
 * schedule passed in alone sets the direction.
 */
#include "services/uScCrypto.h"

#include "engine/LbProc.h"
#include "engine/LbString.h"

namespace ruririvuda {

TCrypto::TCrypto(TLbCipherMode mode, const TSecretBytes& passphrase)
    : mode_(mode), schedules_(2 * sizeof(TRijndaelContext)) {
    // Declared first, so it runs last: the key set-up spills key words to the stack.
    const TWipeStackOnExit wipeStack;
    // AES-256: the pass phrase yields 32 key bytes.
    TSecretBytes key(32);
    KeyFromPassphrase(key.Data(), 32, passphrase.Data(), passphrase.Size());
    // (The schedule is a plain record: the owned bytes hold it as they are.)
    auto* schedules = reinterpret_cast<TRijndaelContext*>(schedules_.Data());
    // The order must match Schedule, which answers element 0 for encrypting and 1 for decrypting.
    RijndaelInit(key.Data(), 32, schedules[0], true);
    RijndaelInit(key.Data(), 32, schedules[1], false);
}

void TCrypto::FileDecrypt(const Text& inFile, const Text& outFile) {
    if (mode_ == cmCBC)
        RijndaelFileCBCWith(inFile, outFile, Schedule(false));
    else
        RijndaelFileECBWith(inFile, outFile, Schedule(false));
}

void TCrypto::StreamDecrypt(TStream& in, TStream& out) {
    in.SetPosition(0);
    // This runs before any input is read, so in and out must be different streams; a shared one
    // would lose its data here.
    out.SetSize(0);
    if (mode_ == cmCBC)
        RijndaelStreamCBCWith(in, out, Schedule(false));
    else
        RijndaelStreamECBWith(in, out, Schedule(false));
}

Text TCrypto::TextDecrypt(const Text& base64) {
    if (base64.empty()) return base64;
    return mode_ == cmCBC ? RijndaelStringCBCWith(base64, Schedule(false))
                          : RijndaelStringECBWith(base64, Schedule(false));
}

void TCrypto::FileEncrypt(const Text& inFile, const Text& outFile) {
    if (mode_ == cmCBC)
        RijndaelFileCBCWith(inFile, outFile, Schedule(true));
    else
        RijndaelFileECBWith(inFile, outFile, Schedule(true));
}

void TCrypto::StreamEncrypt(TStream& in, TStream& out) {
    in.SetPosition(0);
    out.SetSize(0);
    if (mode_ == cmCBC)
        RijndaelStreamCBCWith(in, out, Schedule(true));
    else
        RijndaelStreamECBWith(in, out, Schedule(true));
}

Text TCrypto::TextEncrypt(const Text& plain) {
    // Empty text gets no shortcut here, unlike in TextDecrypt: it goes through the cipher too.
    return mode_ == cmCBC ? RijndaelStringCBCWith(plain, Schedule(true))
                          : RijndaelStringECBWith(plain, Schedule(true));
}

std::unique_ptr<TRijndaelPieces> TCrypto::Pieces(bool encrypt, int64 size, std::size_t pieceBytes) const {
    // Any mode but cmCBC counts as ECB, as in the other calls.
    return std::make_unique<TRijndaelPieces>(Schedule(encrypt), mode_ == cmCBC, encrypt, size, pieceBytes);
}

} // namespace ruririvuda
