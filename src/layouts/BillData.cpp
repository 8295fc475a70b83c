#include "layouts/BillData.h"

#include <lzo/lzo1x.h>

#include <RURirivuda/Exceptions.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"

namespace ruririvuda {

namespace {

// Each bill-data text may decompress to at most this many times its decoded size.
constexpr std::size_t kBillDataExpansion = 250;

bool LzoReady() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

[[noreturn]] void NoMemoryFor(std::uint64_t bytes) {
    throw Exception("not enough memory for " + std::to_string(bytes) + " bytes of bill data");
}

} // namespace

std::uint64_t Lzo1xDescribedLength(const uint8* ip, std::size_t n, std::uint64_t limit) {
    const uint8* const end = ip + n;
    std::uint64_t op = 0;
    const auto have = [&](std::uint64_t count) { return static_cast<std::uint64_t>(end - ip) >= count; };
    // A length too long for its instruction: zero bytes that count 255 each, then one that counts itself.
    const auto extended = [&](std::uint64_t base, std::uint64_t& length) {
        std::uint64_t zeros = 0;
        while (ip < end && *ip == 0) ++zeros, ++ip;
        if (ip == end) return false;
        length = zeros * 255 + base + *ip++;
        return true;
    };
    // What a byte below 16 means: a literal run at the start and after a match without trailing
    // literals; a three-byte match right after a literal run; a two-byte match after trailing literals.
    enum { kLiteralRun, kAfterRun, kAfterTrailing } state = kLiteralRun;
    if (n > 0 && *ip > 17) {
        const std::uint64_t t = *ip++ - 17u;
        if (!have(t)) return op;
        ip += t;
        op += t;
        state = t < 4 ? kAfterTrailing : kAfterRun;
    }
    while (op <= limit) {
        if (!have(1)) return op;
        const unsigned t = *ip++;
        std::uint64_t length = 0;
        unsigned trailing = 0;
        if (t < 16 && state == kLiteralRun) {
            length = t;
            if (t == 0 && !extended(15, length)) return op;
            length += 3;
            if (!have(length)) return op;
            ip += length;
            op += length;
            state = kAfterRun;
            continue;
        }
        if (t < 16 || t >= 64) { // a short match: one more distance byte
            if (!have(1)) return op;
            ++ip;
            length = t >= 64 ? (t >> 5) + 1 : state == kAfterRun ? 3 : 2;
            trailing = t & 3;
        } else { // a long match, the distance in two bytes after the length
            const bool longDistance = t < 32;
            length = longDistance ? t & 7 : t & 31;
            if (length == 0 && !extended(longDistance ? 7 : 31, length)) return op;
            if (!have(2)) return op;
            const unsigned distance = (ip[0] | ip[1] << 8) >> 2;
            trailing = ip[0] & 3u;
            ip += 2;
            if (longDistance && (t & 8) == 0 && distance == 0) return op; // the end-of-stream marker
            length += 2;
        }
        op += length;
        if (trailing == 0) {
            state = kLiteralRun;
            continue;
        }
        if (!have(trailing)) return op;
        ip += trailing;
        op += trailing;
        state = kAfterTrailing;
    }
    return op;
}

Text DecodeBillDataText(const Text& billData) {
    const Text failure(kBillDataFailure);
    const std::size_t length = billData.size();
    std::unique_ptr<uint8[]> decoded(new (std::nothrow) uint8[length / 4 * 3 + 1]);
    if (!decoded) NoMemoryFor(length / 4 * 3 + 1);
    const uint32 d = TableBase64Decode(billData.data(), decoded.get(), length);
    if (d == 0 || !LzoReady()) return failure;
    const std::uint64_t limit =
        std::min<std::uint64_t>(std::uint64_t(kBillDataExpansion) * d, Text().max_size());
    // The output is sized to what the stream describes. Should the decompressor still run out of room,
    // it starts again in twice the room, up to the 250-fold bound: a result is only ever what the
    // decompressor gives with that bound. Each try frees the last one's output first.
    std::uint64_t capacity = std::min(Lzo1xDescribedLength(decoded.get(), d, limit), limit);
    for (;;) {
        Text output;
        try {
            output.resize(static_cast<std::size_t>(capacity));
        } catch (const std::bad_alloc&) {
            NoMemoryFor(capacity);
        } catch (const std::length_error&) {
            NoMemoryFor(capacity);
        }
        lzo_uint produced = static_cast<lzo_uint>(capacity);
        const int result = lzo1x_decompress_safe(decoded.get(), d, reinterpret_cast<uint8*>(output.data()),
                                                 &produced, nullptr);
        if (result == LZO_E_OUTPUT_OVERRUN && capacity < limit) {
            capacity = std::min(std::max<std::uint64_t>(capacity * 2, 65536), limit);
            continue;
        }
        // Input left over after the end-of-stream marker is ignored: that is still a success.
        if ((result != LZO_E_OK && result != LZO_E_INPUT_NOT_CONSUMED) || produced > capacity) return failure;
        output.resize(produced);
        return output;
    }
}

} // namespace ruririvuda
