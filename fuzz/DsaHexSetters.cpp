// The hex setters of the DSA keys on any text: never a fault, never more bytes than the number's size,
// and a getter's text set again gives the same text. The signature service's setters on the same text:
// a number is taken whole or refused, as its length (read by a plain conversion) says.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "asym/LbDSA.h"
#include "engine/LbUtils.h"
#include "services/uScSignature.h"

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

    // Every byte the text's digits hold (two per byte, a lone last one as its own value, every other
    // character passed over), and the number's length without high zero bytes: read here by those
    // rules, not by the conversion the setters use.
    const std::vector<uint8_t> all = fuzz::PlainHexBytes(hex);
    size_t length = all.size();
    while (length > 0 && all[length - 1] == 0) --length;
    TLbDSAPublicKey widest(aks1024);
    widest.SetHexP(hex);
    const TSecretBytes phrase("fuzz", 4);
    TSignature* service = new TSignature(phrase);
    service->AddRef();
    struct TRelease {
        TSignature* s;
        ~TRelease() { s->Release(); }
    } release{service};
    for (const bool wide : {true, false}) {
        bool taken = true;
        try {
            wide ? service->SetP(hex) : service->SetQ(hex);
        } catch (const Exception&) {
            taken = false;
        }
        Check(taken == (length <= (wide ? 128u : 20u)), "a number refused or taken against its length");
        if (taken && wide) Check(service->GetP() == widest.HexP(), "the service cut digits of p");
        if (taken && wide)
            Check(AsymKeyBytes(service->Signer().KeySize()) >= static_cast<int32>(length),
                  "a key size that does not hold p");
    }
    return 0;
}
