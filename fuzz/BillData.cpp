// Bill-data decoding over any text: the failure text or the decompressed bytes, never a crash or a
// read or write outside the buffers, never more than 250 times the decoded size, and always what the
// decompressor gives with an output of the full 250-fold bound, however the output was sized.
#include <lzo/lzo1x.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "services/uScBase64.h"

using namespace ruririvuda;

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = DecodeBillDataText(text);
    if (out != kBillDataFailure && out.size() > 250 * (size / 4 * 3)) std::abort();
    if (out != WithTheFullBound(text)) std::abort();
    return 0;
}
