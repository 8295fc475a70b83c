// Signed streams and hex texts from any bytes, verified under a fixed key: an answer or the described
// error, never a fault; an input that does not verify is left exactly as it was.
#include <cstdint>
#include <cstdlib>

#include <RURirivuda/Exceptions.h>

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

TSignature& Service() {
    static TSignature* service = [] {
        const TSecretBytes phrase("fuzz", 4);
        auto* s = new TSignature(phrase);
        s->AddRef();
        // The FIPS 186 example key (least significant byte first).
        s->SetP("9102C831EE3607ECC22437F8FB3D6949AC7AAB32ACADE9C2AF0E21B7C52F76D0E582780D4F32B8CBF70C8DFB3AD8"
                "C0EACB"
                "6968B09B75253DAA76224994A4F28D");
        s->SetQ("5F91CEDA8EF430ED2D4F3B99EEC87E738C2173C7");
        s->SetG("0288D7E653AF72C58C084B466F9F2EC49C5C922195B7E558BFBA24FAE59DCB712E2CCE99F310FF3BCBEF6C952255"
                "9D2900B5"
                "4C5BA5633141130AEA3978026D62");
        s->SetY("33E30E036BA7309669064CF433BA8F8574ECC05C257C8C0B66EF7216EF363A2D219DDA75566CFD9B852AB67BA77A"
                "6F34D7B0"
                "D1789DF219A812165BD771181319");
        return s;
    }();
    return *service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text bytes(reinterpret_cast<const char*>(data), size);
    for (bool legacy : {false, true}) {
        TMemoryStream stream(bytes);
        try {
            if (Service().VerifyStream(stream, legacy) == TVerifyOutcome::NotVerified)
                Check(stream.DataString() == bytes, "a stream that did not verify changed");
        } catch (const Exception&) {
            Check(stream.DataString() == bytes, "a stream changed by a failed verification");
        }
    }
    Text text = bytes;
    try {
        if (!Service().VerifyHexText(text))
            Check(text == HexTextToBytes(bytes), "not the decoded signed bytes");
    } catch (const Exception&) {
        Check(text == bytes, "a text changed by a failed verification");
    }
    return 0;
}
