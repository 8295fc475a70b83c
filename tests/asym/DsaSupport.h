// The FIPS 186 DSA example and number conversions, for the DSA tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "asym/LbDSA.h"
#include "engine/LbUtils.h"

namespace ruririvuda::test {

using TBytes = std::vector<uint8>;

inline TBytes FromHex(const std::string& hex) {
    TBytes bytes(hex.size() / 2);
    HexToBytes(hex, bytes.data(), static_cast<int32>(bytes.size()));
    return bytes;
}

// A published big-endian number as the engine's hex text (least significant byte first).
inline Text EngineHex(const std::string& bigEndian) {
    TBytes bytes = FromHex(bigEndian);
    std::reverse(bytes.begin(), bytes.end());
    return BytesToHex(bytes.data(), static_cast<int32>(bytes.size()));
}

// The engine's hex text of a number as big-endian bytes without leading zeros.
inline TBytes BigEndian(const TLbBigInt& n) {
    TBytes bytes(n.DigitBuffer(), n.DigitBuffer() + n.ByteCount());
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

inline TLbDSABlock Block(const TBytes& bytes) {
    TLbDSABlock block{};
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 20), block.begin());
    return block;
}

inline const TVectorCase& Fips() {
    static const auto cases = ReadVectorFile(
        "asym/dsa.txt", {"seed", "counter", "h",    "p", "q", "g", "xkey", "kkey", "x",   "y",   "k",
                         "kinv", "msg",     "sha1", "r", "s", "w", "u1",   "u2",   "gu1", "yu2", "v"});
    return cases.at(0);
}

// A signer holding the example's p, q, g, x and y.
inline void LoadFipsKeys(TLbDSA& dsa) {
    const auto& v = Fips();
    dsa.SigningKey.SetHexP(EngineHex(v["p"]));
    dsa.SigningKey.SetHexQ(EngineHex(v["q"]));
    dsa.SigningKey.SetHexG(EngineHex(v["g"]));
    dsa.SigningKey.SetHexX(EngineHex(v["x"]));
    dsa.VerifyingKey.CopyDomainFrom(dsa.SigningKey);
    dsa.VerifyingKey.SetHexY(EngineHex(v["y"]));
}

inline TSHA1Digest& DigestOf(const std::string& message, TSHA1Digest& digest) {
    SHA1OfString(digest, message);
    return digest;
}

} // namespace ruririvuda::test
