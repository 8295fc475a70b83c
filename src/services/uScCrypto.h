// The AES service: AES-256 in CBC (LoadAES) or ECB (LoadAESECB) under a pass phrase the factory hands in
// (the module's Passphrase setting).
#pragma once

#include <memory>

#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "engine/LbProc.h"
#include "objects/uScInterfacedObject.h"
#include "platform/Secret.h"

namespace ruririvuda {

class TCrypto final : public TScInterfacedObject<ICrypto> {
public:
    // Derives the key from the pass phrase and makes the key schedules of both directions from it, once:
    // the service keeps only the schedules, in owned secret memory, and uses them for every call.
    TCrypto(TLbCipherMode mode, const TSecretBytes& passphrase);

    void RURIRIVUDA_CALL FileDecrypt(const Text& inFile, const Text& outFile) override;
    // Rewinds the input and empties the output first; leaves both at their ends.
    void RURIRIVUDA_CALL StreamDecrypt(TStream& in, TStream& out) override;
    // The empty text comes back unchanged.
    Text RURIRIVUDA_CALL TextDecrypt(const Text& base64) override;
    void RURIRIVUDA_CALL FileEncrypt(const Text& inFile, const Text& outFile) override;
    void RURIRIVUDA_CALL StreamEncrypt(TStream& in, TStream& out) override;
    Text RURIRIVUDA_CALL TextEncrypt(const Text& plain) override;

    // The layout under this service's key, made in pieces (ECB both ways, CBC decryption), for the
    // tool's many-core file operations; size is the input's whole size.
    std::unique_ptr<TRijndaelPieces> Pieces(bool encrypt, int64 size, std::size_t pieceBytes) const;

private:
    const TRijndaelContext& Schedule(bool encrypt) const {
        return reinterpret_cast<const TRijndaelContext*>(schedules_.Data())[encrypt ? 0 : 1];
    }

    TLbCipherMode mode_;
    TSecretBytes schedules_; // the encrypting one, then the decrypting one
};

} // namespace ruririvuda
