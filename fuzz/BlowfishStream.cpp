// Blowfish stream decryption in every mode: any input gives plain bytes or EInputError, never a
// write outside the working buffer; the chunk loop of the stream form and the raw text form give the
// same plain bytes or the same error, on the portable, interleaved and bextr paths alike; plain bytes
// that came out encrypt back to the input, so a last block without the padding every writer leaves
// never passes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "blowfish/Blowfish.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

void Prepare(TBlowfish& bf, TCipherMode mode) {
    bf.SetKeyFromText("fuzz key");
    bf.SetIVFromText("fuzz iv");
    bf.SetCipherMode(mode);
    bf.SetStringMode(smNormal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto mode = static_cast<TCipherMode>(data[0] % 4);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    const TOutcome streamed = RunOnEveryPath<TMemoryStream>(
        [&](TMemoryStream& out) {
            TBlowfish bf;
            Prepare(bf, mode);
            TMemoryStream in(input);
            bf.DecryptStreamTo(in, out);
        },
        {TCpuFeature::Bmi1});
    Check(streamed.bytes.size() <= input.size(), "more plain bytes than cipher bytes");
    const TOutcome texted = RunOnEveryPath<TMemoryStream>(
        [&](TMemoryStream& out) {
            TBlowfish bf;
            Prepare(bf, mode);
            std::string plain;
            bf.DecryptText(input, plain);
            out.Write(plain.data(), static_cast<int64>(plain.size()));
        },
        {TCpuFeature::Bmi1});
    Check(streamed.error.empty() || RaisedOneOf<EInputError>(streamed), "an error other than EInputError");
    Check(streamed.error == texted.error, "the stream and text forms differ in their errors");
    if (!streamed.error.empty()) return 0;
    Check(streamed.bytes == texted.bytes, "the stream and text forms differ in their bytes");
    if (input.empty()) return 0;
    TBlowfish again;
    Prepare(again, mode);
    TMemoryStream plainIn(streamed.bytes), cipherOut;
    again.EncryptStreamTo(plainIn, cipherOut);
    Check(cipherOut.DataString() == input, "a last block without the writers' padding was taken");
    return 0;
}
