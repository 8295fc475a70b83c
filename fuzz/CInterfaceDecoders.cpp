// The C interface's decoders on any bytes, as a C host calls them (the first byte chooses the decoder):
// every call answers RRV_OK with bytes, or one of the negative codes with its kind and message and the
// result left {NULL, 0}. What must be refused is refused: a compressed layout is taken only when its
// size field is the number of bytes it gave; AES and Blowfish cipher texts (ECB) only when encrypting
// the plain bytes again gives exactly them, so a last block no writer makes, or a byte after the last
// whole block, is never taken; the AES text form only when its bytes, decoded, are taken as bytes and
// give the same plain bytes; Base64 only when its bytes encode and decode back to themselves; bill
// data fails only as not bill data.
#include <cstring>
#include <string>

#include <RURirivuda/RURirivudaC.h>

#include "FuzzSupport.h"

using namespace ruririvuda::fuzz;

namespace {

constexpr char kPhrase[] = "a fuzzed pass phrase";
constexpr char kKey[] = "a Blowfish key";

// The answer of one call: a result, or an error that says what it is and hands nothing out.
bool Answered(int code, const rrv_bytes& out) {
    if (code == RRV_OK) {
        Check(out.data != nullptr && out.data[out.size] == 0, "a result without its bytes");
        return true;
    }
    Check(code < 0 && code >= RRV_E_ARGUMENT, "a code that is no error kind");
    Check(out.data == nullptr && out.size == 0, "a failure handed bytes out");
    Check(*rrv_last_error_type() != 0, "a failure without its kind");
    return false;
}

bool SameBytes(const rrv_bytes& bytes, const uint8_t* data, size_t size) {
    return bytes.size == size && (size == 0 || std::memcmp(bytes.data, data, size) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    if (size == 0) return 0;
    const uint8_t* data = input + 1;
    const size_t n = size - 1;
    rrv_bytes out = {reinterpret_cast<uint8_t*>(1), 1}, again = {nullptr, 0};
    switch (input[0] % 5) {
    case 0:
        if (Answered(rrv_decompress(data, n, &out), out)) {
            int64_t field = 0;
            Check(n >= 8, "a layout without its size field was taken");
            for (int i = 7; i >= 0; --i) field = field << 8 | data[i];
            Check(field == static_cast<int64_t>(out.size), "the size field is not what came out");
        }
        break;
    case 1: {
        rrv_aes* aes = nullptr;
        Check(rrv_aes_open(RRV_AES_ECB, kPhrase, sizeof kPhrase - 1, &aes) == RRV_OK, "no AES handle");
        if (Answered(rrv_aes_decrypt(aes, data, n, &out), out)) {
            Check(rrv_aes_encrypt(aes, out.data, out.size, &again) == RRV_OK,
                  "the plain bytes do not encrypt");
            Check(SameBytes(again, data, n), "a cipher text no writer makes was taken");
        }
        const std::string text(reinterpret_cast<const char*>(data), n);
        rrv_bytes_free(&out);
        rrv_bytes_free(&again);
        out.data = reinterpret_cast<uint8_t*>(1);
        if (Answered(rrv_aes_decrypt_text(aes, text.c_str(), text.size(), &out), out) && n > 0) {
            rrv_bytes cipher = {nullptr, 0};
            Check(rrv_base64_decode(text.c_str(), text.size(), &cipher) == RRV_OK &&
                      rrv_aes_decrypt(aes, cipher.data, cipher.size, &again) == RRV_OK &&
                      SameBytes(again, out.data, out.size),
                  "a text form was taken whose bytes are not");
            rrv_bytes_free(&cipher);
        }
        rrv_aes_close(aes);
        break;
    }
    case 2: {
        rrv_blowfish* bf = nullptr;
        Check(rrv_blowfish_open(RRV_BLOWFISH_ECB, kKey, sizeof kKey - 1, nullptr, 0, &bf) == RRV_OK,
              "no Blowfish handle");
        if (Answered(rrv_blowfish_decrypt(bf, data, n, &out), out)) {
            Check(n > 0 || out.size == 0, "the empty cipher text gave bytes");
            Check(rrv_blowfish_encrypt(bf, out.data, out.size, &again) == RRV_OK,
                  "the plain bytes do not encrypt");
            Check(SameBytes(again, data, n), "a cipher text no writer makes was taken");
        }
        rrv_bytes_free(&out);
        out.data = reinterpret_cast<uint8_t*>(1);
        Answered(rrv_blowfish_decrypt_text(bf, reinterpret_cast<const char*>(data), n, &out), out);
        rrv_blowfish_close(bf);
        break;
    }
    case 3:
        if (Answered(rrv_base64_decode(reinterpret_cast<const char*>(data), n, &out), out)) {
            rrv_bytes back = {nullptr, 0};
            Check(rrv_base64_encode(out.data, out.size, &again) == RRV_OK, "decoded bytes do not encode");
            Check(rrv_base64_decode(reinterpret_cast<const char*>(again.data), again.size, &back) == RRV_OK &&
                      SameBytes(back, out.data, out.size),
                  "the encoded bytes do not decode back");
            rrv_bytes_free(&back);
        }
        break;
    case 4: {
        const int code = rrv_bill_decode(reinterpret_cast<const char*>(data), n, &out);
        if (!Answered(code, out))
            Check(code == RRV_E_FORMAT || code == RRV_E_NO_MEMORY, "bill data failed otherwise");
        break;
    }
    }
    rrv_bytes_free(&out);
    rrv_bytes_free(&again);
    return 0;
}
