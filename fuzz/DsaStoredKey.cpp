// Stored DSA keys from any bytes, plain and under a pass phrase: a result or the layout's error, never
// a fault; a key that decodes is written again and reads back to the same numbers. What the layout
// refuses is refused: a plain stored key of more than 4097 bytes, and a protected one that is not a
// whole number of the key-storage cipher's 8-byte blocks, or holds none.
#include <cstdint>
#include <cstdlib>

#include <RURirivuda/Exceptions.h>

#include "asym/LbDSA.h"
#include "platform/Streams.h"

using namespace ruririvuda;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

template <class Key>
void Run(const uint8_t* data, size_t size, bool protect) {
    Key key(aks1024);
    if (protect) key.SetProtectionPhrase("fuzz");
    TMemoryStream stored(Text(reinterpret_cast<const char*>(data), size));
    try {
        key.ReadFromStream(stored);
    } catch (const Exception&) {
        return;
    }
    Check(protect ? size > 0 && size % 8 == 0 : size <= 4097, "a stored key of no layout taken");
    TMemoryStream again;
    key.WriteToStream(again);
    Key back(aks1024);
    if (protect) back.SetProtectionPhrase("fuzz");
    back.ReadFromStream(again);
    Check(back.HexP() == key.HexP() && back.HexQ() == key.HexQ() && back.HexG() == key.HexG(),
          "p, q, g read back differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run<TLbDSAPrivateKey>(data, size, false);
    Run<TLbDSAPublicKey>(data, size, false);
    Run<TLbDSAPrivateKey>(data, size, true);
    return 0;
}
