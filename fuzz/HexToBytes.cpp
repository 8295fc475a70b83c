// HexToBytes on any text into a buffer of exactly the size asked (the first byte, signed: sizes of 0
// or less too): never beyond it, the bytes past the converted count stay zero, a text of hex digits
// only converts to exactly its digit pairs, and the input's bytes go to hex and back unchanged. What
// its rules refuse is refused: a text whose digits run out before min(size, text length) bytes is
// answered false, every character that is no hex digit gives nothing, and the bytes are those of a
// plain conversion by the same rules (a lone last digit as its own value).
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "engine/LbUtils.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int32 bufferSize = static_cast<int8_t>(data[0]);
    const std::string hex(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t bytes = bufferSize > 0 ? static_cast<std::size_t>(bufferSize) : 0;
    // Exactly the size, on the heap, so a write past it is caught; null when there is nothing to hold.
    std::unique_ptr<uint8[]> buffer(bytes > 0 ? new uint8[bytes] : nullptr);
    if (bytes > 0) std::memset(buffer.get(), 0xA5, bytes);
    const bool ok = HexToBytes(hex, buffer.get(), bufferSize);
    if (bufferSize <= 0) {
        Check(ok, "a size of 0 or less answers true");
        return 0;
    }
    const std::size_t count = std::min(bytes, hex.size());
    const std::vector<uint8_t> plain = PlainHexBytes(hex);
    const bool enough = count <= plain.size();
    Check(ok == enough, enough ? "a text of enough digits refused" : "a text whose digits run out taken");
    std::vector<uint8_t> expected(bytes, 0);
    std::copy_n(plain.begin(), std::min(count, plain.size()), expected.begin());
    Check(std::memcmp(buffer.get(), expected.data(), bytes) == 0, "bytes the rules do not give");
    for (std::size_t i = count; i < bytes; ++i) Check(buffer[i] == 0, "a byte past the count is not zero");
    const bool allDigits = std::all_of(hex.begin(), hex.end(),
                                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (allDigits) {
        Check(ok == (count == 0 || 2 * (count - 1) < hex.size()), "answer for a text of digits");
        if (hex.size() >= 2 * count) {
            std::string upper = hex.substr(0, 2 * count);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            Check(BytesToHex(buffer.get(), static_cast<int32>(count)) == upper, "digit pairs");
        }
    }

    const int32 n = static_cast<int32>(std::min<std::size_t>(hex.size(), 4096));
    std::unique_ptr<uint8[]> back(new uint8[static_cast<std::size_t>(n) + 1]);
    Check(HexToBytes(BytesToHex(hex.data(), n), back.get(), n), "hex of bytes converts");
    Check(std::memcmp(back.get(), hex.data(), static_cast<std::size_t>(n)) == 0, "hex of bytes round-trips");
    return 0;
}
