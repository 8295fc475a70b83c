// DER DSA signatures from any bytes: r and s or the reader's EInputError, never a fault. What is read
// is written again byte for byte: DER has one encoding of every value, and the reader takes no other.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <RURirivuda/Exceptions.h>

#include "FuzzSupport.h"
#include "asym/LbDSAExchange.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLbBigInt r(20), s(20);
    try {
        DSASignatureFromDer(data, size, r, s);
    } catch (const EInputError&) {
        return 0;
    }
    const TSecretBytes der = DSASignatureToDer(r, s);
    Check(der.Size() == size && std::memcmp(der.Data(), data, size) == 0,
          "a signature read does not encode back to its bytes");
    return 0;
}
