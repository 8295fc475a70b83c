// AES stream decryption (ECB and CBC) of any bytes. The first byte picks the key length, the next two
// how many bytes a host's stream answers per read (0: as many as asked). Compared:
//   - the library's streams on the portable and the fast path;
//   - a host's input and output, and the library's input with a host's output: the same outcome;
//   - a host's input that answers short reads: "Invalid file format" unless no read came up short, and
//     what was written is whole blocks that begin the full outcome;
//   - what a correct decoder refuses is refused with "Invalid file format" and nothing written: an
//     input that is not a whole number of blocks (no writer leaves bytes after the last block), and
//     one shorter than the layout's least (one block in ECB, two in CBC);
//   - a decryption that succeeds gave bytes whose layout, built block by block, is the whole input
//     (after the chain block in CBC): a final block that no encryption writes never passes;
//   - the bytes encrypted and decrypted back, through both kinds of stream.
#include <string>

#include "FuzzSupport.h"
#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

constexpr uint8 kKey[32] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6, 0xAB, 0xF7, 0x15,
                            0x88, 0x09, 0xCF, 0x4F, 0x3C, 0x1F, 0x35, 0x2C, 0x07, 0x3B, 0x61,
                            0x08, 0xD7, 0x2D, 0x98, 0x10, 0xA3, 0x09, 0x14, 0xDF, 0xF4};
constexpr int32 kKeyLengths[4] = {16, 24, 32, 32};

using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

// The layout of plain, one block at a time: the whole blocks, then the r remaining bytes, zeros and r;
// chained from chain when there is one (CBC, the chain block itself left out).
std::string Layout(const std::string& plain, int32 keyLength, const std::string* chain) {
    TRijndaelContext context;
    RijndaelInit(kKey, keyLength, context, true);
    const std::size_t r = plain.size() % 16;
    std::string blocks = plain;
    blocks.resize(plain.size() - r + 16, '\0');
    blocks.back() = static_cast<char>(r);
    uint8 previous[16];
    if (chain != nullptr) std::memcpy(previous, chain->data(), 16);
    for (std::size_t at = 0; at < blocks.size(); at += 16) {
        auto* block = reinterpret_cast<uint8*>(blocks.data() + at);
        if (chain != nullptr) {
            RijndaelBlockCBC(context, previous, block);
            std::memcpy(previous, block, 16);
        } else {
            RijndaelBlock(context, block);
        }
    }
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int32 keyLength = kKeyLengths[data[0] & 3];
    const int64 maxRead = data[1] | data[2] << 8;
    const std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
    const std::string invalid = std::string(typeid(ECipherException).name()) + ": " + SInvalidFileFormat;

    for (TDriver driver : {RijndaelStreamECB, RijndaelStreamCBC}) {
        const TOutcome memory = RunOnEveryPath<TMemoryStream>(
            [&](TMemoryStream& out) {
                TStringStream in(input);
                driver(in, out, kKey, keyLength, false);
            },
            {TCpuFeature::Avx512f, TCpuFeature::Vaes});
        const TOutcome host = Run<THostStream>([&](THostStream& out) {
            THostStream in(input);
            driver(in, out, kKey, keyLength, false);
        });
        Check(host == memory, "host streams differ from the library's");
        const TOutcome mixed = Run<THostStream>([&](THostStream& out) {
            TStringStream in(input);
            driver(in, out, kKey, keyLength, false);
        });
        Check(mixed == memory, "a host's output differs from the library's");
        const bool cbc = driver == RijndaelStreamCBC;
        if (input.size() % 16 != 0 || input.size() < (cbc ? 32u : 16u))
            Check(memory.error == invalid && memory.bytes.empty(), "a cipher text of no layout was taken");
        if (memory.error.empty()) {
            const std::string chain = input.substr(0, 16);
            Check(Layout(memory.bytes, keyLength, cbc ? &chain : nullptr) == input.substr(cbc ? 16 : 0),
                  "a final block no encryption writes was taken");
        }
        if (maxRead > 0) {
            const TOutcome shortReads = Run<TMemoryStream>([&](TMemoryStream& out) {
                THostStream in(input, maxRead);
                driver(in, out, kKey, keyLength, false);
            });
            if (shortReads.error != memory.error || shortReads.bytes != memory.bytes) {
                Check(shortReads.error == invalid, "a short read gives another error");
                Check(shortReads.bytes.size() % 16 == 0, "a short read leaves part of a block");
                Check(memory.bytes.compare(0, shortReads.bytes.size(), shortReads.bytes) == 0,
                      "a short read writes other bytes");
            }
        }

        const TOutcome encrypted = Run<TMemoryStream>([&](TMemoryStream& out) {
            TStringStream in(input);
            driver(in, out, kKey, keyLength, true);
        });
        Check(encrypted.error.empty(), "encryption fails");
        const TOutcome back = RunOnEveryPath<THostStream>(
            [&](THostStream& out) {
                THostStream in(encrypted.bytes);
                driver(in, out, kKey, keyLength, false);
            },
            {TCpuFeature::Avx512f, TCpuFeature::Vaes});
        Check(back.error.empty() && back.bytes == input, "encrypted bytes do not decrypt back");
    }
    return 0;
}
