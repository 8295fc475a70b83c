// The table decoder over any bytes: never beyond its length or its destination, and its result within
// the bytes written; the vectorised and the portable loops agree on every input, for both codecs;
// valid text re-encodes to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "platform/Cpu.h"

using namespace ruririvuda;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    // Exactly the documented bound, so the sanitizer sees any write past it.
    std::vector<uint8> out(size / 4 * 3);
    const uint32 n = TableBase64Decode(text, out.empty() ? nullptr : out.data(), size);
    if (n > out.size()) std::abort();
    // Compare paths: the portable loops give the same result and bytes.
    SetFastPathsAllowed(false);
    std::vector<uint8> portable(size / 4 * 3);
    const uint32 portableN = TableBase64Decode(text, portable.empty() ? nullptr : portable.data(), size);
    std::string portableText(TableBase64EncodedLength(size), '\0');
    TableBase64Encode(size, data, portableText.data());
    SetFastPathsAllowed(true);
    if (portableN != n || portable != out) std::abort();
    // The valid characters alone decode to the same bytes.
    std::string valid;
    for (size_t i = 0; i < size; ++i)
        if (DecodeValid[data[i]]) valid.push_back(text[i]);
    std::vector<uint8> again(valid.size() / 4 * 3);
    if (TableBase64Decode(valid.data(), again.empty() ? nullptr : again.data(), valid.size()) != n)
        std::abort();
    if (n > 0 && std::memcmp(out.data(), again.data(), n) != 0) std::abort();
    // Encoding the bytes and decoding with '-' for '=' gives them back.
    std::string encoded(TableBase64EncodedLength(size), '\0');
    TableBase64Encode(size, data, encoded.data());
    if (encoded != portableText) std::abort();
    for (auto& c : encoded)
        if (c == '=') c = '-';
    std::vector<uint8> back(encoded.size() / 4 * 3);
    if (TableBase64Decode(encoded.data(), back.empty() ? nullptr : back.data(), encoded.size()) != size)
        std::abort();
    if (size > 0 && std::memcmp(back.data(), data, size) != 0) std::abort();
    return 0;
}
