// Bill-data decoding over any text: the failure text or the decompressed bytes, never a crash or a
// read or write outside the buffers, never more than 250 times the decoded size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/uScBase64.h"

using namespace ruririvuda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string out = DecodeBillDataText(text);
    if (out != kBillDataFailure && out.size() > 250 * (size / 4 * 3)) std::abort();
    return 0;
}
