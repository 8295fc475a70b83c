// The decompression step over any bytes (size field and zlib stream): the described errors only,
// never more output than the size field, and memory that does not follow the size field.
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
    } catch (const Exception&) {
        if (out.Size() > field && field >= 0) std::abort();
    }
    return 0;
}
