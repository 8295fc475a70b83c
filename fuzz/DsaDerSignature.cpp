// DER DSA signatures from any bytes: r and s or the reader's EInputError, never a fault. What is read
// is written again byte for byte: DER has one encoding of every value, and the reader takes no other.
// A plain reading of the rules decides what is taken: SEQUENCE {INTEGER r, INTEGER s} and nothing
// after it, every length in its shortest form (every length here is below 128, so a long form is
// refused), each integer in its fewest bytes, not negative, and 1 .. 2^160 - 1.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <RURirivuda/Exceptions.h>

#include "FuzzSupport.h"
#include "asym/LbDSAExchange.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

namespace {

// Whether at holds an INTEGER of 1 .. 2^160 - 1 in its one DER form; at moves past it.
bool Integer(const uint8_t*& at, const uint8_t* end) {
    if (end - at < 2 || at[0] != 0x02 || at[1] >= 0x80) return false;
    const std::size_t n = at[1];
    const uint8_t* value = at + 2;
    if (n == 0 || static_cast<std::size_t>(end - value) < n) return false;
    if (value[0] & 0x80) return false;                              // negative
    if (n > 1 && value[0] == 0 && !(value[1] & 0x80)) return false; // a needless leading zero
    const std::size_t significant = value[0] == 0 ? n - 1 : n;
    if (significant == 0 || significant > 20) return false; // zero, or 2^160 and above
    at = value + n;
    return true;
}

bool Taken(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0x30 || data[1] >= 0x80 || size != 2u + data[1]) return false;
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;
    return Integer(at, end) && Integer(at, end) && at == end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TLbBigInt r(20), s(20);
    try {
        DSASignatureFromDer(data, size, r, s);
    } catch (const EInputError&) {
        Check(!Taken(data, size), "a signature of the one encoding refused");
        return 0;
    }
    Check(Taken(data, size), "a signature the rules refuse taken");
    const TSecretBytes der = DSASignatureToDer(r, s);
    Check(der.Size() == size && std::memcmp(der.Data(), data, size) == 0,
          "a signature read does not encode back to its bytes");
    return 0;
}
