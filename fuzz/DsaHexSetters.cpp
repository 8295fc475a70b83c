// The hex setters of the DSA keys on any text: never a fault, never more bytes than the number's size,
// and a getter's text set again gives the same text.
#include <cstdint>
#include <cstdlib>

#include "asym/LbDSA.h"

using namespace ruririvuda;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const TLbAsymKeySize sizes[] = {aks512, aks768, aks1024};
    TLbDSAPublicKey key(sizes[data[0] % 3]);
    const Text hex(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t bytes = static_cast<size_t>(AsymKeyBytes(key.KeySize()));
    key.SetHexP(hex);
    key.SetHexQ(hex);
    key.SetHexG(hex);
    key.SetHexY(hex);
    Check(key.HexP().size() <= 2 * bytes && key.HexQ().size() <= 40 && key.HexY().size() <= 2 * bytes,
          "a number longer than its size");
    const Text p = key.HexP();
    key.SetHexP(p);
    Check(key.HexP() == p, "a getter's text reads back differently");
    return 0;
}
