// The component's Base64 text form and the padded text operations.
#include "blowfish/Blowfish.h"

#include "platform/CheckedSize.h"

namespace ruririvuda {

namespace {

constexpr char kAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// -1 for characters outside the alphabet.
constexpr int SextetOf(unsigned char c) {
    if (c == '+') return 0;
    if (c == '-') return 1;
    if (c >= '0' && c <= '9') return c - '0' + 2;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 12;
    if (c >= 'a' && c <= 'z') return c - 'a' + 38;
    return -1;
}

// Padding of 1 to 8 bytes, each holding the pad count.
void AppendPadding(Text& bytes) {
    const std::size_t pad = 8 - bytes.size() % 8;
    bytes.append(pad, static_cast<char>(pad));
}

} // namespace

int32 BlowfishPadCount(const uint8* lastBlock8) {
    const uint32 pad = lastBlock8[7];
    // The top bit is set for a count of 0 or above 8.
    uint32 bad = ((pad - 1u) | (8u - pad)) >> 31;
    for (uint32 i = 0; i < 7; ++i) {
        const uint32 inPad = 0u - ((((i + pad) - 8u) >> 31) ^ 1u); // all ones: byte i is padding
        bad |= (lastBlock8[i] ^ pad) & inPad;
    }
    return bad == 0 ? static_cast<int32>(pad) : 0;
}

Text BlowfishBase64Encode(const Text& bytes) {
    Text out;
    out.reserve(SizeOrNoMemory(bytes.size(), 4, 2) / 3);
    uint32 bits = 0;
    int pending = 0; // bits waiting in the low end of bits
    for (unsigned char b : bytes) {
        bits = (bits << 8 | b) & 0xFFFF;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            out.push_back(kAlphabet[(bits >> pending) & 63]);
        }
    }
    if (pending > 0) out.push_back(kAlphabet[(bits << (6 - pending)) & 63]);
    return out;
}

Text BlowfishBase64Decode(const Text& text) {
    Text out;
    out.reserve(text.size() / 4 * 3 + text.size() % 4 * 3 / 4);
    uint32 bits = 0;
    int pending = 0;
    for (unsigned char c : text) {
        const int sextet = SextetOf(c);
        if (sextet < 0) throw EConvertError(kBlowfishBase64);
        bits = (bits << 6 | static_cast<uint32>(sextet)) & 0xFFFF;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out.push_back(static_cast<char>((bits >> pending) & 0xFF));
        }
    }
    return out;
}

void TBlowfish::EncryptText(const Text& in, Text& out) {
    CheckReady();
    Text data = in; // in and out may be the same text
    out.clear();
    if (data.empty()) return;
    AppendPadding(data);
    TransformBlocks(reinterpret_cast<uint8*>(data.data()), data.size(), true);
    out = StringMode_ == smEncode ? BlowfishBase64Encode(data) : std::move(data);
}

void TBlowfish::DecryptText(const Text& in, Text& out) {
    CheckReady();
    Text data = in; // in and out may be the same text
    out.clear();
    if (data.empty()) return;
    if (StringMode_ == smEncode) data = BlowfishBase64Decode(data);
    // Whole blocks only: a shorter or ragged cipher text is refused before the chain moves.
    if (data.size() < 8 || data.size() % 8 != 0) throw EInputError(kBlowfishTooShort);
    TransformBlocks(reinterpret_cast<uint8*>(data.data()), data.size(), false);
    const int32 pad = BlowfishPadCount(reinterpret_cast<const uint8*>(data.data() + data.size() - 8));
    if (pad == 0) throw EInputError(kBlowfishBadPadding);
    data.resize(data.size() - static_cast<std::size_t>(pad));
    out = std::move(data);
}

} // namespace ruririvuda
