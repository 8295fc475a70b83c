// Blowfish text decryption in both text forms and every mode: any input gives a plain text or one of
// the described errors, never a crash; the two forms agree on the same cipher bytes, and a plain text
// that came out encrypts back to them (a last block without the writers' padding never passes).
#include <cstddef>
#include <cstdint>
#include <string>

#include "blowfish/Blowfish.h"

using namespace ruririvuda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto mode = static_cast<TCipherMode>(data[0] % 4);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    TBlowfish encoded, raw;
    for (TBlowfish* bf : {&encoded, &raw}) {
        bf->SetKeyFromText("fuzz key");
        bf->SetIVFromText("fuzz iv");
        bf->SetCipherMode(mode);
    }
    raw.SetStringMode(smNormal);
    std::string fromText, fromBytes;
    bool decoded = false;
    try {
        encoded.DecryptText(input, fromText);
        decoded = true;
    } catch (const EInputError&) {
    } catch (const EConvertError&) {
    }
    if (!decoded) return 0;
    // The Base64 form decoded, so the raw form of the same bytes gives the same plain text.
    const std::string bytes = BlowfishBase64Decode(input);
    raw.DecryptText(bytes, fromBytes);
    if (fromBytes != fromText) __builtin_trap();
    std::string again;
    raw.SetIVFromText("fuzz iv");
    raw.EncryptText(fromBytes, again);
    if (again != bytes) __builtin_trap();
    return 0;
}
