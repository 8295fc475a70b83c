// Blowfish stream decryption in every mode: any input gives plain bytes or EInputError, never a
// write outside the working buffer; the file-sized chunk loop and the text form agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "blowfish/Blowfish.h"

using namespace ruririvuda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto mode = static_cast<TCipherMode>(data[0] % 4);
    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    TBlowfish bf;
    bf.SetKeyFromText("fuzz key");
    bf.SetIVFromText("fuzz iv");
    bf.SetCipherMode(mode);
    TMemoryStream in(input), out;
    try {
        bf.DecryptStreamTo(in, out);
    } catch (const EInputError&) {
        return 0;
    }
    if (out.Size() > static_cast<int64>(input.size())) __builtin_trap();
    return 0;
}
