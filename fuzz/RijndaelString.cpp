// AES text decryption (ECB and CBC) of any text, under a key length chosen by the first byte: the
// portable and fast paths give the same text or the same error; where the Base64 decoder takes the
// text, the stream driver on its bytes gives the same plain bytes or the same error (the text form
// refuses what the driver refuses); a text whose bytes are not a whole number of blocks is refused
// with "Invalid file format"; the rest of the input, encrypted as a text, decrypts back to itself on
// both paths.
#include <string>

#include "FuzzSupport.h"
#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

constexpr uint8 kKey[32] = {0x60, 0x3D, 0xEB, 0x10, 0x15, 0xCA, 0x71, 0xBE, 0x2B, 0x73, 0xAE,
                            0xF0, 0x85, 0x7D, 0x77, 0x81, 0x1F, 0x35, 0x2C, 0x07, 0x3B, 0x61,
                            0x08, 0xD7, 0x2D, 0x98, 0x10, 0xA3, 0x09, 0x14, 0xDF, 0xF4};
constexpr int32 kKeyLengths[8] = {16, 24, 32, 32, 16, 5, 1, 0};

using TText = Text (*)(const Text&, const void*, int32, bool);
using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

struct TForms {
    TText text;
    TDriver driver;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32 keyLength = kKeyLengths[data[0] & 7];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const TForms forms :
         {TForms{RijndaelStringECB, RijndaelStreamECB}, TForms{RijndaelStringCBC, RijndaelStreamCBC}}) {
        const TText cipher = forms.text;
        const TOutcome decrypted = RunOnEveryPath<TMemoryStream>(
            [&](TMemoryStream& out) {
                const Text plain = cipher(text, kKey, keyLength, false);
                out.WriteBuffer(plain.data(), static_cast<int64>(plain.size()));
            },
            {TCpuFeature::Avx512f, TCpuFeature::Vaes});
        TMemoryStream bytes;
        bool decodes = true;
        try {
            TStringStream in(text);
            Base64DecodeStream(in, bytes);
        } catch (const Exception&) {
            decodes = false;
        }
        if (decodes) {
            const TOutcome driven = Run<TMemoryStream>([&](TMemoryStream& out) {
                TStringStream in(bytes.DataString());
                forms.driver(in, out, kKey, keyLength, false);
            });
            Check(driven.error == decrypted.error, "the text form and the driver differ in their errors");
            if (bytes.Size() % 16 != 0)
                Check(decrypted.error == std::string(typeid(ECipherException).name()) + ": " + SInvalidFileFormat,
                      "a cipher text that is not whole blocks was taken");
            if (driven.error.empty())
                Check(driven.bytes == decrypted.bytes, "the text form and the driver differ");
        }
        const TOutcome encrypted = Run<TMemoryStream>([&](TMemoryStream& out) {
            const Text t = cipher(text, kKey, keyLength, true);
            out.WriteBuffer(t.data(), static_cast<int64>(t.size()));
        });
        const TOutcome back = RunOnEveryPath<TMemoryStream>(
            [&](TMemoryStream& out) {
                const Text plain = cipher(encrypted.bytes, kKey, keyLength, false);
                out.WriteBuffer(plain.data(), static_cast<int64>(plain.size()));
            },
            {TCpuFeature::Avx512f, TCpuFeature::Vaes});
        if (encrypted.error.empty())
            Check(back.error.empty() && back.bytes == text, "encrypted text does not decrypt back");
        else
            Check(encrypted.error == back.error, "the key is refused one way only");
    }
    return 0;
}
