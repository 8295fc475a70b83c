// PEM DSA keys from any text: a key or the reader's EInputError, never a fault. A key that is read is
// exported again and reads back to the same public numbers; a refused text leaves both keys cleared.
#include <cstdint>
#include <cstdlib>

#include <RURirivuda/Exceptions.h>

#include "FuzzSupport.h"
#include "asym/LbDSAExchange.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TLbDSAPemKey key;
    try {
        DSAKeyFromPem(text, key);
    } catch (const EInputError&) {
        Check(key.publicKey.NumP.ByteCount() == 0 && key.privateKey.NumX.ByteCount() == 0,
              "a refused key left numbers behind");
        return 0;
    }
    TLbDSAPemKey again;
    DSAKeyFromPem(DSAPublicKeyToPem(key.publicKey), again);
    Check(!again.isPrivate && again.publicKey.HexP() == key.publicKey.HexP() &&
              again.publicKey.HexQ() == key.publicKey.HexQ() &&
              again.publicKey.HexG() == key.publicKey.HexG() &&
              again.publicKey.HexY() == key.publicKey.HexY(),
          "the exported public key reads back differently");
    return 0;
}
