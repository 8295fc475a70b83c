// The key-storage cipher: Blowfish's structure, tables and key schedule with the halves read least
// significant byte first and no exchange of halves after the last round. Stored protected keys depend
// on exactly this, so published Blowfish vectors do not apply.
#include <cstring>

#include "engine/LbCipher.h"
#include "engine/LbUtils.h"

namespace ruririvuda {

namespace {

inline uint32 F(const TKeyStoreContext& c, uint32 x) {
    return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

inline void EncryptWords(const TKeyStoreContext& c, uint32& b0, uint32& b1) {
    b0 ^= c.P[0];
    for (int i = 1; i < 16; i += 2) {
        b1 ^= c.P[i] ^ F(c, b0);
        b0 ^= c.P[i + 1] ^ F(c, b1);
    }
    b1 ^= c.P[17];
}

inline void DecryptWords(const TKeyStoreContext& c, uint32& b0, uint32& b1) {
    b1 ^= c.P[17];
    for (int i = 16; i > 1; i -= 2) {
        b0 ^= c.P[i] ^ F(c, b1);
        b1 ^= c.P[i - 1] ^ F(c, b0);
    }
    b0 ^= c.P[0];
}

} // namespace

void KeyStoreCipherInit(const uint8* key16, TKeyStoreContext& context) {
    std::memcpy(context.P, BlowfishInitialP, sizeof context.P);
    std::memcpy(context.S, BlowfishInitialS, sizeof context.S);
    // Key bytes taken cyclically, four at a time as a big-endian word, into each P[i].
    int j = 0;
    for (uint32& p : context.P) {
        uint32 data = 0;
        for (int k = 0; k < 4; ++k, j = (j + 1) & 15) data = data << 8 | key16[j];
        p ^= data;
    }
    // 521 encryptions, each of the previous result under the tables as updated so far.
    uint32 b0 = 0, b1 = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptWords(context, b0, b1);
        context.P[i] = b0;
        context.P[i + 1] = b1;
    }
    for (auto& box : context.S)
        for (int i = 0; i < 256; i += 2) {
            EncryptWords(context, b0, b1);
            box[i] = b0;
            box[i + 1] = b1;
        }
}

void KeyStoreCipherBlock(const TKeyStoreContext& context, uint8* block8, bool encrypt) {
    uint32 b0 = LoadLE32(block8), b1 = LoadLE32(block8 + 4);
    if (encrypt)
        EncryptWords(context, b0, b1);
    else
        DecryptWords(context, b0, b1);
    StoreLE32(block8, b0);
    StoreLE32(block8 + 4, b1);
}

} // namespace ruririvuda
