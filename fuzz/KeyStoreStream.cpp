// The key-storage stream: any bytes decrypted under a key taken from the first 16 bytes give the same
// outcome through the library's streams and a host's; an input that is not a whole number of 8-byte
// blocks, or holds none, is refused with "Invalid file format" and nothing written; a decryption that
// succeeds gave bytes that encrypt to the whole input (a final block no encryption writes never
// passes); the rest encrypted decrypts back to itself.
#include <string>

#include "FuzzSupport.h"
#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    uint8 key[16];
    std::memcpy(key, data, 16);
    const std::string input(reinterpret_cast<const char*>(data + 16), size - 16);
    for (bool encrypt : {false, true}) {
        const TOutcome memory = Run<TMemoryStream>([&](TMemoryStream& out) {
            TStringStream in(input);
            KeyStoreStream(in, out, key, encrypt);
        });
        const TOutcome host = Run<THostStream>([&](THostStream& out) {
            THostStream in(input);
            KeyStoreStream(in, out, key, encrypt);
        });
        Check(memory == host, "host streams differ from the library's");
        if (!encrypt) {
            if (input.size() % 8 != 0 || input.empty())
                Check(memory.error == std::string(typeid(ECipherException).name()) + ": " + SInvalidFileFormat &&
                          memory.bytes.empty(),
                      "a cipher text of no layout was taken");
            if (!memory.error.empty()) continue;
            const TOutcome again = Run<TMemoryStream>([&](TMemoryStream& out) {
                TStringStream in(memory.bytes);
                KeyStoreStream(in, out, key, true);
            });
            Check(again.bytes == input,
                  "a final block no encryption writes was taken");
            continue;
        }
        Check(memory.error.empty() && memory.bytes.size() == (input.size() / 8 + 1) * 8, "encrypted size");
        const TOutcome back = Run<TMemoryStream>([&](TMemoryStream& out) {
            TStringStream in(memory.bytes);
            KeyStoreStream(in, out, key, false);
        });
        Check(back.error.empty() && back.bytes == input, "encrypted bytes do not decrypt back");
    }
    return 0;
}
