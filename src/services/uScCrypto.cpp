#include "services/uScCrypto.h"

namespace ruririvuda {

TCrypto::TCrypto(TLbCipherMode mode, const TSecretBytes& passphrase) {
    // The order matters: the key size decides how many key bytes the pass phrase yields.
    cipher_.SetKeySize(ks256);
    cipher_.SetCipherMode(mode);
    cipher_.SetKeyFromPassphrase(passphrase.Data(), passphrase.Size());
}

void TCrypto::FileDecrypt(const Text& inFile, const Text& outFile) {
    cipher_.DecryptFileTo(inFile, outFile);
}

void TCrypto::StreamDecrypt(TStream& in, TStream& out) {
    in.SetPosition(0);
    out.SetSize(0);
    cipher_.DecryptStreamTo(in, out);
}

Text TCrypto::TextDecrypt(const Text& base64) {
    if (base64.empty()) return base64;
    return cipher_.DecryptText(base64);
}

void TCrypto::FileEncrypt(const Text& inFile, const Text& outFile) {
    cipher_.EncryptFileTo(inFile, outFile);
}

void TCrypto::StreamEncrypt(TStream& in, TStream& out) {
    in.SetPosition(0);
    out.SetSize(0);
    cipher_.EncryptStreamTo(in, out);
}

Text TCrypto::TextEncrypt(const Text& plain) {
    return cipher_.EncryptText(plain);
}

std::unique_ptr<TRijndaelPieces> TCrypto::Pieces(bool encrypt, int64 size, std::size_t pieceBytes) const {
    return std::make_unique<TRijndaelPieces>(cipher_.Key(), cipher_.KeyLength(), cipher_.CipherMode() == cmCBC,
                                             encrypt, size, pieceBytes);
}

} // namespace ruririvuda
