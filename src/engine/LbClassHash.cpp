// The hash components: state (digest, read buffer) over the digests of LbCipher.
#include "engine/LbCipher.h"
#include "engine/LbClass.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// Reads the stream from its position into the component's read buffer until a read answers nothing,
// absorbing each piece. Only once every read is done is the digest replaced, so a failing stream
// leaves it as it was.
template <typename TState, typename TDigest>
void HashStreamInto(TStream& stream, uint8 (&buffer)[1024], void (*init)(TState&),
                    void (*update)(TState&, const void*, std::size_t), void (*final)(TState&, TDigest&),
                    TDigest& digest) {
    TState context{};
    init(context);
    for (;;) {
        const int64 n = ReadAtMost(stream, buffer, sizeof buffer);
        if (n <= 0) break;
        update(context, buffer, static_cast<std::size_t>(n));
    }
    final(context, digest);
}

} // namespace

void TLbMD5::HashOfBuffer(const void* bytes, std::size_t count) {
    MD5OfBuffer(Digest, bytes, count);
}

void TLbMD5::HashOfFile(const Text& fileName) {
    TBufferedFileReader file(fileName, kReadShared);
    HashOfStream(file);
}

void TLbMD5::HashOfStream(TStream& stream) {
    HashStreamInto(stream, ReadBuffer, MD5Init, MD5Update, MD5Final, Digest);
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
    TBufferedFileReader file(fileName, kReadShared);
    HashOfStream(file);
}

void TLbSHA1::HashOfStream(TStream& stream) {
    HashStreamInto(stream, ReadBuffer, SHA1Init, SHA1Update, SHA1Final, Digest);
}

void TLbSHA1::HashOfText(const Text& text) {
    SHA1OfString(Digest, text);
}

void TLbSHA1::CopyDigest(void* out) const {
    std::memcpy(out, Digest, sizeof Digest);
}

} // namespace ruririvuda
