// The hash components: state (digest, read buffer) over the digests of LbCipher.
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "platform/Streams.h"

namespace ruririvuda {

void TLbMD5::HashOfBuffer(const void* bytes, std::size_t count) {
    MD5OfBuffer(Digest, bytes, count);
}

void TLbMD5::HashOfFile(const Text& fileName) {
    TFileStream file(fileName, kReadShared);
    HashOfStream(file);
}

void TLbMD5::HashOfStream(TStream& stream) {
    TMD5State context{};
    MD5Init(context);
    for (;;) {
        const int64 n = ReadAtMost(stream, ReadBuffer, sizeof ReadBuffer);
        if (n <= 0) break;
        MD5Update(context, ReadBuffer, static_cast<std::size_t>(n));
    }
    // Only now, with every read done, is Digest replaced.
    MD5Final(context, Digest);
}

void TLbMD5::HashOfText(const Text& text) {
    MD5OfString(Digest, text);
}

void TLbMD5::CopyDigest(void* out) const {
    std::memcpy(out, Digest, sizeof Digest);
}

void TLbSHA1::HashOfBuffer(const void* bytes, std::size_t count) {
    SHA1OfBuffer(Digest, bytes, count);
}

void TLbSHA1::HashOfFile(const Text& fileName) {
    TFileStream file(fileName, kReadShared);
    HashOfStream(file);
}

void TLbSHA1::HashOfStream(TStream& stream) {
    TSHA1State context;
    SHA1Init(context);
    for (;;) {
        const int64 n = ReadAtMost(stream, ReadBuffer, sizeof ReadBuffer);
        if (n <= 0) break;
        SHA1Update(context, ReadBuffer, static_cast<std::size_t>(n));
    }
    // Only now, with every read done, is Digest replaced.
    SHA1Final(context, Digest);
}

void TLbSHA1::HashOfText(const Text& text) {
    SHA1OfString(Digest, text);
}

void TLbSHA1::CopyDigest(void* out) const {
    std::memcpy(out, Digest, sizeof Digest);
}

} // namespace ruririvuda
