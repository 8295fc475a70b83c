#include "services/uScBase64.h"

#include <lzo/lzo1x.h>

#include <memory>
#include <new>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Each bill-data text may decompress to at most this many times its decoded size.
constexpr std::size_t kBillDataExpansion = 250;

bool LzoReady() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

} // namespace

Text DecodeBillDataText(const Text& billData) {
    const Text failure(kBillDataFailure);
    // Exhausted memory for the two buffers is the caller's to see; everything after is a failure text.
    const std::size_t length = billData.size();
    std::unique_ptr<uint8[]> decoded(new uint8[length / 4 * 3 + 1]);
    const uint32 d = TableBase64Decode(billData.data(), decoded.get(), length);
    if (d == 0 || !LzoReady()) return failure;
    const std::size_t capacity = kBillDataExpansion * d;
    std::unique_ptr<uint8[]> output(new uint8[capacity]);
    try {
        lzo_uint produced = capacity;
        const int result = lzo1x_decompress_safe(decoded.get(), d, output.get(), &produced, nullptr);
        // Input left over after the end-of-stream marker is ignored: that is still a success.
        if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced > capacity)
            return failure;
        return Text(reinterpret_cast<const char*>(output.get()), produced);
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

Text TBase64::EncodeText(const Text& text) {
    TStringStream in(text);
    TMemoryStream out;
    Base64EncodeStream(in, out);
    return out.DataString();
}

Text TBase64::DecodeText(const Text& base64) {
    TStringStream in(base64);
    TMemoryStream out;
    Base64DecodeStream(in, out);
    return out.DataString();
}

void TBase64::EncodeStream(TStream& in, TStream& out) {
    Base64EncodeStream(in, out);
}

void TBase64::DecodeStream(TStream& in, TStream& out) {
    Base64DecodeStream(in, out);
}

Text TBase64::DecodeBillData(const Text& billData) {
    return DecodeBillDataText(billData);
}

} // namespace ruririvuda
