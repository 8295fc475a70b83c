// The decompression step over any bytes (size field and zlib stream): the described errors only,
// never more output than the size field, memory that does not follow the size field, and success
// only for a stream that ends the input with the checksum of exactly the size field's count of bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <RURirivuda/Exceptions.h>

#include "platform/Streams.h"
#include "services/uZLibCompress.h"

using namespace ruririvuda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TStringStream in(std::string(reinterpret_cast<const char*>(data), size));
    TMemoryStream out;
    int64 field = 0;
    if (size >= 8)
        for (int i = 7; i >= 0; --i) field = static_cast<int64>(static_cast<uint64>(field) << 8 | data[i]);
    try {
        DecompressStep(in, out);
        if (out.Size() != field) std::abort();
        // A size field of 0 alone is the one success without a stream.
        if (size == 8) {
            if (field != 0) std::abort();
            return 0;
        }
        const uLong adler = adler32(adler32(0, nullptr, 0), out.Memory(), static_cast<uInt>(out.Size()));
        const uLong trailer = uLong{data[size - 4]} << 24 | uLong{data[size - 3]} << 16 |
                              uLong{data[size - 2]} << 8 | data[size - 1];
        if (size < 8 + 6 || adler != trailer) std::abort();
    } catch (const Exception&) {
        if (out.Size() > field && field >= 0) std::abort();
    }
    return 0;
}
