// The decompression step over any bytes (size field and zlib stream): the layout's errors only,
// never more output than the size field, memory that does not follow the size field, and success
// only for a stream that ends, checksum checked by an independent inflate, after exactly the size field's
// count of bytes (what follows the stream is not read).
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
        // zlib's own reading of the stream: it must end, checksum right, with the same bytes.
        std::string again(static_cast<size_t>(field) + 1, '\0');
        z_stream z{};
        if (inflateInit(&z) != Z_OK) std::abort();
        z.next_in = const_cast<Bytef*>(data + 8);
        z.avail_in = static_cast<uInt>(size - 8);
        z.next_out = reinterpret_cast<Bytef*>(again.data());
        z.avail_out = static_cast<uInt>(again.size());
        const int result = inflate(&z, Z_FINISH);
        const uLong produced = z.total_out;
        inflateEnd(&z);
        if (result != Z_STREAM_END || produced != static_cast<uLong>(field) ||
            again.compare(0, produced, reinterpret_cast<const char*>(out.Memory()), produced) != 0)
            std::abort();
    } catch (const Exception&) {
        if (out.Size() > field && field >= 0) std::abort();
    }
    return 0;
}
