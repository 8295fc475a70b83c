// The engine's component classes: the cipher family (TLbCipher, TLbSymmetricCipher, TLbRijndael) and
// the hash family (TLbHash, TLbMD5, TLbSHA1). They hold mode, key size, key, digest and read buffer and
// dispatch to the digests and drivers; they contain no cryptography of their own.
#pragma once

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbConst.h"
#include "platform/Component.h"

namespace ruririvuda {

class TLBBase : public TComponent {
public:
    using TComponent::TComponent;
};

class TLBBaseComponent : public TLBBase {
public:
    using TLBBase::TLBBase;
    // Always the engine's version text, "2.07"; assigning is accepted and ignored.
    Text Version() const { return LbMessageText(TLbMessage::Version); }
    void SetVersion(const Text&) {}
};

// ---- hash components ----

// A digest over buffers, texts, streams and files; each operation replaces the subclass's Digest with
// the digest of its input, and leaves it as it was when the operation fails.
class TLbHash : public TLBBaseComponent {
public:
    explicit TLbHash(TComponent* owner = nullptr) : TLBBaseComponent(owner) {}

    virtual void HashOfBuffer(const void* bytes, std::size_t count) = 0;
    // Opens the file for reading without any sharing restriction and hands it to HashOfStream (so a
    // subclass's HashOfStream is used); the file is closed on every path.
    virtual void HashOfFile(const Text& fileName) = 0;
    // Hashes the stream from its position, read into ReadBuffer in pieces of up to 1024 bytes until a
    // read answers nothing; the stream is left at its end.
    virtual void HashOfStream(TStream& stream) = 0;
    virtual void HashOfText(const Text& text) = 0;

protected:
    uint8 ReadBuffer[1024]{};
};

class TLbMD5 : public TLbHash {
public:
    explicit TLbMD5(TComponent* owner = nullptr) : TLbHash(owner) {}

    void HashOfBuffer(const void* bytes, std::size_t count) override;
    void HashOfFile(const Text& fileName) override;
    void HashOfStream(TStream& stream) override;
    void HashOfText(const Text& text) override;
    // Copies the 16 bytes of Digest to out.
    void CopyDigest(void* out) const;

    // All zero until the first hash operation, then its last result.
    uint8 Digest[16]{};
};

class TLbSHA1 : public TLbHash {
public:
    explicit TLbSHA1(TComponent* owner = nullptr) : TLbHash(owner) {}

    void HashOfBuffer(const void* bytes, std::size_t count) override;
    void HashOfFile(const Text& fileName) override;
    void HashOfStream(TStream& stream) override;
    void HashOfText(const Text& text) override;
    // Copies the 20 bytes of Digest to out.
    void CopyDigest(void* out) const;

    // All zero until the first hash operation, then its last result.
    uint8 Digest[20]{};
};

// ---- cipher components ----

} // namespace ruririvuda
