// Blowfish stream decryption in every mode: any input gives plain bytes or EInputError, never a
// write outside the working buffer; the chunk loop of the stream form and the raw text form give the
// same plain bytes or the same error; plain bytes that came out encrypt back to the input, so a last
// block without the padding every writer leaves never passes.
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
    TBlowfish bf, text;
    Prepare(bf, mode);
    Prepare(text, mode);
    TMemoryStream in(input), out;
    std::string streamError, textError, plain;
    try {
        bf.DecryptStreamTo(in, out);
    } catch (const EInputError& e) {
        streamError = e.what();
    }
    if (out.Size() > static_cast<int64>(input.size())) __builtin_trap();
    try {
        text.DecryptText(input, plain);
    } catch (const EInputError& e) {
        textError = e.what();
    }
    Check(streamError == textError, "the stream and text forms differ in their errors");
    if (!streamError.empty()) return 0;
    Check(out.DataString() == plain, "the stream and text forms differ in their bytes");
    if (input.empty()) return 0;
    TBlowfish again;
    Prepare(again, mode);
    TMemoryStream plainIn(plain), cipherOut;
    again.EncryptStreamTo(plainIn, cipherOut);
    Check(cipherOut.DataString() == input, "a last block without the writers' padding was taken");
    return 0;
}
