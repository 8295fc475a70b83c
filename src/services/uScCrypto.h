// The AES service: AES-256 in CBC (LoadAES) or ECB (LoadAESECB) under the module's pass phrase.
#pragma once

#include "engine/LbClass.h"
#include "frame/uDLLEntryBase.h"

namespace ruririvuda {

class TCrypto final : public TScInterfacedObject<ICrypto> {
public:
    // Derives the key from the Passphrase setting as it stands now; raises when the setting cannot be
    // read.
    explicit TCrypto(TLbCipherMode mode);

    void RURIRIVUDA_CALL FileDecrypt(const Text& inFile, const Text& outFile) override;
    // Rewinds the input and empties the output first; leaves both at their ends.
    void RURIRIVUDA_CALL StreamDecrypt(TStream& in, TStream& out) override;
    // The empty text comes back unchanged.
    Text RURIRIVUDA_CALL TextDecrypt(const Text& base64) override;
    void RURIRIVUDA_CALL FileEncrypt(const Text& inFile, const Text& outFile) override;
    void RURIRIVUDA_CALL StreamEncrypt(TStream& in, TStream& out) override;
    Text RURIRIVUDA_CALL TextEncrypt(const Text& plain) override;

private:
    TLbRijndael cipher_{nullptr};
};

} // namespace ruririvuda
