// The key-storage cipher: Blowfish's rounds, tables and key schedule (LbCipherBlowfish.cpp) with the
// halves read least significant byte first and no exchange of halves after the last round. Stored
// protected keys depend on exactly this, so published Blowfish vectors do not apply.
#include "engine/LbCipher.h"
#include "engine/LbUtils.h"

namespace ruririvuda {

void KeyStoreCipherInit(const uint8* key16, TKeyStoreContext& context) {
    BlowfishExpandKey(context, key16, 16, true);
}

// Without the final exchange, the published output pair (L, R) is stored as R, L; decryption takes
// its input the same way round.
void KeyStoreCipherBlock(const TKeyStoreContext& context, uint8* block8, bool encrypt) {
    uint32 b0 = LoadLE32(block8), b1 = LoadLE32(block8 + 4);
    if (encrypt)
        BlowfishEncryptPair(context, b0, b1);
    else
        BlowfishDecryptPair(context, b1, b0);
    StoreLE32(block8, b1);
    StoreLE32(block8 + 4, b0);
}

} // namespace ruririvuda
