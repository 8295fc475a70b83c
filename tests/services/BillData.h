// Bill-data texts for the tests: LZO1X-1 compression (liblzo2), then table Base64 with '-' padding.
#pragma once

#include <lzo/lzo1x.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codecs/uDecoder4To3_14BitsCoderTable_compatible.h"

namespace ruririvuda::test {

inline std::string Lzo1xCompress(const std::string& bytes) {
    if (lzo_init() != LZO_E_OK) return {};
    std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
    std::string out(bytes.size() + bytes.size() / 16 + 64 + 3, '\0');
    lzo_uint length = out.size();
    lzo1x_1_compress(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     reinterpret_cast<unsigned char*>(out.data()), &length, work.data());
    out.resize(length);
    return out;
}

inline std::string BillText(const std::string& compressed) {
    std::string text(TableBase64EncodedLength(compressed.size()), '\0');
    TableBase64Encode(compressed.size(), reinterpret_cast<const uint8*>(compressed.data()), text.data());
    for (auto& c : text)
        if (c == '=') c = '-';
    return text;
}

// Mostly zeros with some random bytes in every 64 KiB: it compresses about 130-fold, so the output is
// well within the 250-fold bound and a buffer of that bound would be nearly twice the output.
inline std::string Sparse(size_t n) {
    std::string s(n, '\0');
    std::mt19937 random(7);
    for (size_t block = 0; block < n; block += 65536)
        for (size_t i = block; i < std::min(n, block + 200); ++i) s[i] = static_cast<char>(random());
    return s;
}

} // namespace ruririvuda::test
