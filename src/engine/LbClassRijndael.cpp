/*
 * Passes the component's key, key length and mode to the engine's drivers and string functions.
 * Each operation takes the CBC or ECB routine by mode, with a last argument of true to encrypt and
 * false to decrypt. Nothing carries over between operations except these settings, so decryption
 * needs the same ones that encryption used.
 */
#include <cstring>

#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
#include "platform/Secret.h"
#include "engine/LbString.h"

namespace ruririvuda {

TLbRijndael::~TLbRijndael() {
    // Clears all 32 bytes, as those beyond the current key length may still hold key material.
    SecureZero(key_, sizeof key_);
}

void TLbRijndael::DecryptFileTo(const Text& inFile, const Text& outFile) {
    if (cipherMode_ == cmCBC)
        RijndaelFileCBC(inFile, outFile, key_, keyLength_, false);
    else
        RijndaelFileECB(inFile, outFile, key_, keyLength_, false);
}

void TLbRijndael::DecryptStreamTo(TStream& in, TStream& out) {
    if (cipherMode_ == cmCBC)
        RijndaelStreamCBC(in, out, key_, keyLength_, false);
    else
        RijndaelStreamECB(in, out, key_, keyLength_, false);
}

Text TLbRijndael::DecryptText(const Text& text) {
    return cipherMode_ == cmCBC ? RijndaelStringCBC(text, key_, keyLength_, false)
                                : RijndaelStringECB(text, key_, keyLength_, false);
}

void TLbRijndael::EncryptFileTo(const Text& inFile, const Text& outFile) {
    if (cipherMode_ == cmCBC)
        RijndaelFileCBC(inFile, outFile, key_, keyLength_, true);
    else
        RijndaelFileECB(inFile, outFile, key_, keyLength_, true);
}

void TLbRijndael::EncryptStreamTo(TStream& in, TStream& out) {
    if (cipherMode_ == cmCBC)
        RijndaelStreamCBC(in, out, key_, keyLength_, true);
    else
        RijndaelStreamECB(in, out, key_, keyLength_, true);
}

Text TLbRijndael::EncryptText(const Text& text) {
    return cipherMode_ == cmCBC ? RijndaelStringCBC(text, key_, keyLength_, true)
                                : RijndaelStringECB(text, key_, keyLength_, true);
}

int64 TLbRijndael::EncryptedSize(uint32 size) {
    // Widened first, because sizes near the top of uint32 round up past its range. 15 gives 16,
    // but 16 gives 32, as the final block is added even after a full one.
    return (static_cast<int64>(size) / 16 + 1) * 16;
}

void TLbRijndael::SetKeyFromPassphrase(const Text& passphrase) {
    KeyFromPassphrase(key_, keyLength_, passphrase);
}

void TLbRijndael::SetKeyFromPassphrase(const void* phrase, std::size_t count) {
    KeyFromPassphrase(key_, keyLength_, phrase, count);
}

void TLbRijndael::SetRandomKey() {
    RandomKey(key_, keyLength_);
}

void TLbRijndael::SetKeySize(TLbKeySizeRDL size) {
    keySize_ = size;
    // Set the size before deriving a key: going from 16 to 32 afterwards brings bytes 16 to 31
    // into use as they stand.
    keyLength_ = size == ks256 ? 32 : size == ks192 ? 24 : 16;
}

void TLbRijndael::SetKey(const uint8 (&key)[32]) {
    std::memcpy(key_, key, sizeof key_);
}

} // namespace ruririvuda
