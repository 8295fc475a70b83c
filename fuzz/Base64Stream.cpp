// The Base64 stream decoder on any text: the library's streams (coded in place) and a host's streams
// (read by read) give the same bytes and the same error, the encoder the same text, the decoded bytes are at
// most three per four characters, and whatever was decoded (and the input taken as bytes) encodes and decodes
// back to itself. The decoder's rules say what it refuses: a character outside "+" .. "z" anywhere, or a
// trailing group of one to three characters, is "Invalid Base64 Character"; every other text decodes.
#include <string>

#include "FuzzSupport.h"
#include "engine/LbString.h"
#include "platform/Streams.h"

using namespace ruririvuda;
using namespace ruririvuda::fuzz;

namespace {

std::string RoundTrip(const std::string& bytes) {
    TStringStream plain(bytes);
    TMemoryStream text, back;
    Base64EncodeStream(plain, text);
    Check(text.Size() == static_cast<int64>((bytes.size() + 2) / 3 * 4), "encoded size");
    text.SetPosition(0);
    Base64DecodeStream(text, back);
    return back.DataString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const TOutcome memory = Run<TMemoryStream>([&](TMemoryStream& out) {
        TStringStream in(input);
        Base64DecodeStream(in, out);
    });
    const TOutcome host = Run<THostStream>([&](THostStream& out) {
        THostStream in(input);
        Base64DecodeStream(in, out);
    });
    Check(memory == host, "library and host streams differ");
    bool outside = false;
    for (const char c : input) outside = outside || c < '+' || c > 'z';
    if (outside || input.size() % 4 != 0)
        Check(memory.error == std::string(typeid(Exception).name()) + ": Invalid Base64 Character",
              "a text the decoder's rules refuse was taken");
    else
        Check(memory.error.empty(), "a text the decoder's rules take was refused");
    const TOutcome encoded = Run<TMemoryStream>([&](TMemoryStream& out) {
        TStringStream in(input);
        Base64EncodeStream(in, out);
    });
    const TOutcome hostEncoded = Run<THostStream>([&](THostStream& out) {
        THostStream in(input);
        Base64EncodeStream(in, out);
    });
    Check(encoded == hostEncoded, "library and host streams encode differently");
    Check(memory.bytes.size() <= input.size() / 4 * 3, "more bytes than the characters allow");
    Check(RoundTrip(memory.bytes) == memory.bytes, "decoded bytes do not round-trip");
    Check(RoundTrip(input) == input, "input bytes do not round-trip");
    return 0;
}
