// Blowfish text decryption in both text forms and every mode: any input gives a plain text or one of
// its input errors (EInputError, EConvertError), never a crash, on the portable, interleaved and bextr
// paths alike; the two forms agree on the same cipher bytes, and a plain text that came out encrypts
// back to them (a last block without the writers' padding never passes).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "blowfish/Blowfish.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

void Prepare(TBlowfish& bf, TCipherMode mode, TStringMode form) {
    bf.SetKeyFromText("fuzz key");
    bf.SetIVFromText("fuzz iv");
    bf.SetCipherMode(mode);
    bf.SetStringMode(form);
}

void Put(TMemoryStream& out, const std::string& bytes) {
    out.Write(bytes.data(), static_cast<int64>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto mode = static_cast<TCipherMode>(data[0] % 4);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const TOutcome fromText = RunOnEveryPath<TMemoryStream>(
        [&](TMemoryStream& out) {
            TBlowfish encoded;
            Prepare(encoded, mode, smEncode);
            std::string plain;
            encoded.DecryptText(input, plain);
            Put(out, plain);
        },
        {TCpuFeature::Bmi1});
    if (!fromText.error.empty()) {
        Check(RaisedOneOf<EInputError, EConvertError>(fromText), "an error other than EInputError or EConvertError");
        return 0;
    }
    // The Base64 form decoded, so the raw form of the same bytes gives the same plain text, and that
    // encrypts back to them.
    const std::string bytes = BlowfishBase64Decode(input);
    const TOutcome fromBytes = RunOnEveryPath<TMemoryStream>(
        [&](TMemoryStream& out) {
            TBlowfish raw;
            Prepare(raw, mode, smNormal);
            std::string plain;
            raw.DecryptText(bytes, plain);
            Put(out, plain);
        },
        {TCpuFeature::Bmi1});
    Check(fromBytes == fromText, "the text forms differ");
    const TOutcome again = RunOnEveryPath<TMemoryStream>(
        [&](TMemoryStream& out) {
            TBlowfish raw;
            Prepare(raw, mode, smNormal);
            std::string cipher;
            raw.EncryptText(fromBytes.bytes, cipher);
            Put(out, cipher);
        },
        {TCpuFeature::Bmi1});
    Check(again.error.empty() && again.bytes == bytes, "a last block without the writers' padding was taken");
    return 0;
}
