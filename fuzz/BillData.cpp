// Bill-data decoding over any text: the failure text or the decompressed bytes, never a crash or a
// read or write outside the buffers, never more than 250 times the decoded size, and always what the
// decompressor gives with an output of the full 250-fold bound, however the output was sized. What
// must be refused is: a text of no whole group of the table's characters; and a stream cut short of
// its end, so the decoded bytes of a stream that ends exactly at its end-of-stream marker, cut
// anywhere before it, give the failure text.
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "layouts/BillData.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

namespace {

std::string WithTheFullBound(const std::string& text) {
    std::unique_ptr<uint8[]> decoded(new uint8[text.size() / 4 * 3 + 1]);
    const uint32 d = TableBase64Decode(text.data(), decoded.get(), text.size());
    if (d == 0 || lzo_init() != LZO_E_OK) return std::string(kBillDataFailure);
    const std::size_t capacity = 250 * std::size_t(d);
    std::unique_ptr<uint8[]> output(new uint8[capacity]);
    lzo_uint produced = capacity;
    const int result = lzo1x_decompress_safe(decoded.get(), d, output.get(), &produced, nullptr);
    if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced > capacity)
        return std::string(kBillDataFailure);
    return std::string(reinterpret_cast<const char*>(output.get()), produced);
}

// Whether the n bytes are a whole stream, ending at its end-of-stream marker with nothing after it.
bool EndsAtItsMarker(const uint8* data, uint32 n) {
    if (lzo_init() != LZO_E_OK) return false;
    const std::size_t capacity = 250 * std::size_t(n);
    std::unique_ptr<uint8[]> output(new uint8[capacity]);
    lzo_uint produced = capacity;
    return lzo1x_decompress_safe(data, n, output.get(), &produced, nullptr) == LZO_E_OK;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = DecodeBillDataText(text);
    std::unique_ptr<uint8[]> decoded(new uint8[size / 4 * 3 + 1]);
    const uint32 d = TableBase64Decode(text.data(), decoded.get(), size);
    if (d == 0) Check(out == kBillDataFailure, "a text of no whole group taken");
    if (d > 0 && EndsAtItsMarker(decoded.get(), d)) {
        const uint32 cut = size > 0 ? data[0] % d : 0;
        std::string shorter(TableBase64EncodedLength(cut), '\0');
        TableBase64Encode(cut, decoded.get(), shorter.data());
        for (char& c : shorter)
            if (c == '=') c = '-';
        Check(DecodeBillDataText(shorter) == kBillDataFailure, "a stream cut short of its end taken");
    }
    if (out != kBillDataFailure && out.size() > 250 * (size / 4 * 3)) std::abort();
    if (out != WithTheFullBound(text)) std::abort();
    return 0;
}
