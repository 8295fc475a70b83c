// The table decoder over any bytes: never beyond its length or its destination, and its result within
// the bytes written; the vectorised and the portable loops agree on every input, for both codecs;
// valid text re-encodes to itself. What the decoder's rules refuse is refused: every byte outside its
// 65 characters ('=' too) gives nothing, an incomplete last group gives nothing, and only the last
// whole group's '-' shortens the count; the result is what a plain decoder of those rules gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"
#include "platform/Cpu.h"

using namespace ruririvuda;
using ruririvuda::fuzz::Check;

namespace {

// The value of one of the decoder's characters, '-' as 0; -1 for every other byte.
int Value(uint8 c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '-') return 0;
    return -1;
}

// The rules, one character at a time: the bytes of every whole group, and the count.
std::vector<uint8> Plain(const uint8_t* data, size_t size, uint32& count) {
    std::vector<uint8> chars;
    for (size_t i = 0; i < size; ++i)
        if (Value(data[i]) >= 0) chars.push_back(data[i]);
    chars.resize(chars.size() / 4 * 4);
    std::vector<uint8> bytes;
    for (size_t at = 0; at < chars.size(); at += 4) {
        uint32 v = 0;
        for (size_t j = 0; j < 4; ++j) v = v << 6 | static_cast<uint32>(Value(chars[at + j]));
        bytes.push_back(static_cast<uint8>(v >> 16));
        bytes.push_back(static_cast<uint8>(v >> 8));
        bytes.push_back(static_cast<uint8>(v));
    }
    count = static_cast<uint32>(bytes.size());
    if (count > 0 && chars[chars.size() - 1] == '-') {
        --count;
        if (chars[chars.size() - 2] == '-') --count;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    // Exactly the documented bound, so the sanitizer sees any write past it.
    std::vector<uint8> out(size / 4 * 3);
    const uint32 n = TableBase64Decode(text, out.empty() ? nullptr : out.data(), size);
    if (n > out.size()) std::abort();
    uint32 expected = 0;
    const std::vector<uint8> plain = Plain(data, size, expected);
    Check(n == expected, "a count the rules do not give (a foreign byte or a part group taken)");
    Check(plain.empty() || std::memcmp(out.data(), plain.data(), plain.size()) == 0,
          "bytes the rules do not give");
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
