#include "engine/LbString.h"

#include "engine/LbConst.h"
#include "engine/LbProc.h"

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

using TDriver = void (*)(TStream&, TStream&, const void*, int32, bool);

Text RijndaelString(TDriver driver, const Text& text, const void* key, int32 keyLength, bool encrypt) {
    TMemoryStream source, intermediate, result;
    source.WriteBuffer(text.data(), static_cast<int64>(text.size()));
    source.SetPosition(0);
    if (encrypt) {
        driver(source, intermediate, key, keyLength, true);
        intermediate.SetPosition(0);
        Base64EncodeStream(intermediate, result);
    } else {
        Base64DecodeStream(source, intermediate);
        intermediate.SetPosition(0);
        driver(intermediate, result, key, keyLength, false);
    }
    return result.DataString();
}

} // namespace

Text RijndaelStringECB(const Text& text, const void* key, int32 keyLength, bool encrypt) {
    return RijndaelString(RijndaelStreamECB, text, key, keyLength, encrypt);
}

Text RijndaelStringCBC(const Text& text, const void* key, int32 keyLength, bool encrypt) {
    return RijndaelString(RijndaelStreamCBC, text, key, keyLength, encrypt);
}

void Base64EncodeStream(TStream& in, TStream& out) {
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
