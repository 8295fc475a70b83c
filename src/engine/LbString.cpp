#include "engine/LbString.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "engine/LbStringAvx2.h"
#include "platform/Cpu.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8 kFirst = '+', kLast = 'z';
constexpr uint8 kNoValue = 127;

struct TDecodeTable {
    uint8 value[kLast - kFirst + 1];
};

constexpr TDecodeTable BuildDecodeTable() {
    TDecodeTable t{};
    for (auto& v : t.value) v = kNoValue;
    for (int i = 0; i < 64; ++i) t.value[static_cast<uint8>(kAlphabet[i]) - kFirst] = static_cast<uint8>(i);
    return t;
}

constexpr TDecodeTable kDecode = BuildDecodeTable();

// The codec between the library's own in-memory streams (the exact classes: a subclass may read or
// write differently; and two distinct streams) works on the input's memory in place, in pieces of
// many of the 45-byte or 88-character reads the stream form makes, with the vector loops where the
// processor has them. It gives the stream form's bytes, positions and errors: on bad text the pieces
// before the failing read's are written and the input stands after that read. Only when a write
// raises (the output's memory exhausted) does it differ: that piece's bytes are not written, and the
// input stands after the piece. The input's memory is looked up afresh after every write, since no
// pointer into a stream may be kept across a call to another stream.
TMemoryStream* InMemory(TStream& stream) {
    const std::type_info& type = typeid(stream);
    if (type == typeid(TMemoryStream) || type == typeid(TStringStream))
        return static_cast<TMemoryStream*>(&stream);
    return nullptr;
}

bool InPlacePair(TStream& in, TStream& out, TMemoryStream*& from, TMemoryStream*& to) {
    from = InMemory(in);
    to = InMemory(out);
    return from != nullptr && to != nullptr && &in != &out;
}

// Encodes n bytes; a last group of one or two bytes is padded. Answers the characters written.
std::size_t EncodeBytes(const uint8* in, std::size_t n, char* out) {
    std::size_t i = 0, o = 0;
    switch (Base64Path()) {
#if RURIRIVUDA_X86
    case TBase64Path::Avx2:
        if (n >= 28) i = base64_detail::Avx2Encode(in, n, out);
        o = i / 3 * 4;
        break;
#endif
    default:
        break;
    }
    for (; i + 3 <= n; i += 3) {
        const uint8 b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out[o++] = kAlphabet[(b1 & 15) << 2 | b2 >> 6];
        out[o++] = kAlphabet[b2 & 63];
    }
    if (n - i == 1) {
        const uint8 b0 = in[i];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[(b0 & 3) << 4];
        out[o++] = '=';
        out[o++] = '=';
    } else if (n - i == 2) {
        const uint8 b0 = in[i], b1 = in[i + 1];
        out[o++] = kAlphabet[b0 >> 2];
        out[o++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
        out[o++] = kAlphabet[(b1 & 15) << 2];
        out[o++] = '=';
    }
    return o;
}

// Whether every character of a group lies in the decoder's range; then its bytes (one to three, by
// its '=') go to out.
bool DecodeGroup(const uint8* c, uint8* out, std::size_t& o) {
    for (int k = 0; k < 4; ++k)
        if (c[k] < kFirst || c[k] > kLast) return false;
    const uint8 s0 = kDecode.value[c[0] - kFirst], s1 = kDecode.value[c[1] - kFirst];
    const uint8 s2 = kDecode.value[c[2] - kFirst], s3 = kDecode.value[c[3] - kFirst];
    out[o++] = static_cast<uint8>(s0 << 2 | s1 >> 4);
    if (c[2] != '=') {
        out[o++] = static_cast<uint8>(s1 << 4 | s2 >> 2);
        if (c[3] != '=') out[o++] = static_cast<uint8>(s2 << 6 | s3);
    }
    return true;
}

// The bytes the groups decode to, by their '='.
std::size_t DecodedBytes(const uint8* c, std::size_t groups) {
    std::size_t bytes = 0;
    for (std::size_t g = 0; g < groups; ++g, c += 4) bytes += c[2] == '=' ? 1 : c[3] == '=' ? 2 : 3;
    return bytes;
}

// Decodes groups until one has a character outside the decoder's range; answers how many were decoded
// and their bytes in produced.
std::size_t DecodeGroups(const uint8* c, std::size_t groups, uint8* out, std::size_t& produced) {
    std::size_t g = 0, o = 0;
    [[maybe_unused]] const bool avx2 = Base64Path() == TBase64Path::Avx2;
    while (g < groups) {
#if RURIRIVUDA_X86
        if (avx2 && groups - g >= 8) {
            const std::size_t chars = base64_detail::Avx2Decode(c + 4 * g, 4 * (groups - g), out + o);
            g += chars / 4;
            o += chars / 4 * 3;
            if (g == groups) break;
        }
#endif
        // A group the vector loop stopped at (a '=' or a character out of the alphabet), or the tail.
        if (!DecodeGroup(c + 4 * g, out, o)) break;
        ++g;
    }
    produced = o;
    return g;
}

constexpr int64 kEncodePiece = 45 * 1024;
constexpr int64 kDecodePiece = 88 * 512;

void EncodeInPlace(TMemoryStream& in, TMemoryStream& out) {
    for (;;) {
        const int64 position = in.Position(), size = in.Size();
        if (position >= size) return;
        const int64 n = std::min(size - position, kEncodePiece);
        in.Seek(n, soCurrent);
        const int64 chars = n / 3 * 4 + (n % 3 != 0 ? 4 : 0);
        char* to = reinterpret_cast<char*>(out.Extend(chars));
        EncodeBytes(in.Memory() + position, static_cast<std::size_t>(n), to);
        if (n < kEncodePiece) return;
    }
}

void DecodeInPlace(TMemoryStream& in, TMemoryStream& out) {
    const int64 start = in.Position(), size = in.Size();
    if (start >= size) return;
    const int64 total = size - start;
    // Not zeroed: only decoded bytes are written out.
    const std::unique_ptr<uint8[]> bytes(
        new uint8[static_cast<std::size_t>(std::min(total, kDecodePiece) / 4 * 3)]);
    for (int64 done = 0; done < total; done += kDecodePiece) {
        const int64 n = std::min(total - done, kDecodePiece);
        const std::size_t groups = static_cast<std::size_t>(n / 4);
        const uint8* chars = in.Memory() + start + done;
        std::size_t produced = 0;
        const std::size_t good = DecodeGroups(chars, groups, bytes.get(), produced);
        if (good < groups || n % 4 != 0) {
            // The failing read: the one holding the bad group, or the last one, whose count is not
            // a whole number of groups. The reads before it were written; the input stands after it.
            const int64 failing =
                good < groups ? (done + 4 * static_cast<int64>(good)) / 88 : (total - 1) / 88;
            const int64 before = failing * 88 - done;
            out.WriteBuffer(bytes.get(),
                            static_cast<int64>(DecodedBytes(chars, static_cast<std::size_t>(before / 4))));
            in.SetPosition(start + std::min(total, (failing + 1) * 88));
            throw Exception(SInvalidBase64Character);
        }
        in.SetPosition(start + done + n);
        out.WriteBuffer(bytes.get(), static_cast<int64>(produced));
    }
}

using TDriver = void (*)(TStream&, TStream&, const TRijndaelContext&);

Text RijndaelString(TDriver driver, const Text& text, const TRijndaelContext& context) {
    TMemoryStream source, intermediate, result;
    source.WriteBuffer(text.data(), static_cast<int64>(text.size()));
    source.SetPosition(0);
    if (context.Dir) {
        driver(source, intermediate, context);
        intermediate.SetPosition(0);
        Base64EncodeStream(intermediate, result);
    } else {
        Base64DecodeStream(source, intermediate);
        intermediate.SetPosition(0);
        driver(intermediate, result, context);
    }
    return result.DataString();
}

} // namespace

TBase64Path Base64Path() {
    constinit static TPathChoice<TBase64Path> choice;
    return choice([] { return CpuHas(TCpuFeature::Avx2) ? TBase64Path::Avx2 : TBase64Path::Portable; });
}

const char* Base64Provider() {
    switch (Base64Path()) {
    case TBase64Path::Avx2:
        return "avx2";
    case TBase64Path::Portable:
        break;
    }
    return "portable";
}

Text RijndaelStringECBWith(const Text& text, const TRijndaelContext& context) {
    return RijndaelString(RijndaelStreamECBWith, text, context);
}

Text RijndaelStringCBCWith(const Text& text, const TRijndaelContext& context) {
    return RijndaelString(RijndaelStreamCBCWith, text, context);
}

Text RijndaelStringECB(const Text& text, const void* key, int32 keyLength, bool encrypt) {
    Text result;
    WithRijndaelSchedule(key, keyLength, encrypt, [&](const TRijndaelContext& context) {
        result = RijndaelStringECBWith(text, context);
    });
    return result;
}

Text RijndaelStringCBC(const Text& text, const void* key, int32 keyLength, bool encrypt) {
    Text result;
    WithRijndaelSchedule(key, keyLength, encrypt, [&](const TRijndaelContext& context) {
        result = RijndaelStringCBCWith(text, context);
    });
    return result;
}

void Base64EncodeStream(TStream& in, TStream& out) {
    TMemoryStream *from, *to;
    if (InPlacePair(in, out, from, to)) return EncodeInPlace(*from, *to);
    uint8 bytes[45];
    char chars[60];
    for (;;) {
        const int64 got = in.Read(bytes, sizeof bytes);
        if (got <= 0) return;
        const int n = static_cast<int>(got < 45 ? got : 45);
        int o = 0, i = 0;
        for (; i + 3 <= n; i += 3) {
            const uint8 b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
            chars[o++] = kAlphabet[b0 >> 2];
            chars[o++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
            chars[o++] = kAlphabet[(b1 & 15) << 2 | b2 >> 6];
            chars[o++] = kAlphabet[b2 & 63];
        }
        if (n - i == 1) {
            const uint8 b0 = bytes[i];
            chars[o++] = kAlphabet[b0 >> 2];
            chars[o++] = kAlphabet[(b0 & 3) << 4];
            chars[o++] = '=';
            chars[o++] = '=';
        } else if (n - i == 2) {
            const uint8 b0 = bytes[i], b1 = bytes[i + 1];
            chars[o++] = kAlphabet[b0 >> 2];
            chars[o++] = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
            chars[o++] = kAlphabet[(b1 & 15) << 2];
            chars[o++] = '=';
        }
        out.WriteBuffer(chars, o);
        if (n != 45) return;
    }
}

void Base64DecodeStream(TStream& in, TStream& out) {
    TMemoryStream *from, *to;
    if (InPlacePair(in, out, from, to)) return DecodeInPlace(*from, *to);
    uint8 chars[88];
    uint8 bytes[66];
    for (;;) {
        const int64 got = in.Read(chars, sizeof chars);
        if (got <= 0) return;
        const int n = static_cast<int>(got < 88 ? got : 88);
        // A trailing group of one to three characters has no defined value; valid texts never have one.
        if (n % 4 != 0) throw Exception(SInvalidBase64Character);
        int o = 0;
        for (int i = 0; i < n; i += 4) {
            const uint8* c = chars + i;
            for (int k = 0; k < 4; ++k)
                if (c[k] < kFirst || c[k] > kLast) throw Exception(SInvalidBase64Character);
            const uint8 s0 = kDecode.value[c[0] - kFirst], s1 = kDecode.value[c[1] - kFirst];
            const uint8 s2 = kDecode.value[c[2] - kFirst], s3 = kDecode.value[c[3] - kFirst];
            bytes[o++] = static_cast<uint8>(s0 << 2 | s1 >> 4);
            if (c[2] != '=') {
                bytes[o++] = static_cast<uint8>(s1 << 4 | s2 >> 2);
                if (c[3] != '=') bytes[o++] = static_cast<uint8>(s2 << 6 | s3);
            }
        }
        out.WriteBuffer(bytes, o);
        if (n < 88) return;
    }
}

} // namespace ruririvuda
