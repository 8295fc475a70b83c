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

enum TLbCipherMode : uint8 { cmECB = 0, cmCBC = 1 };
enum TLbKeySizeRDL : uint8 { ks128 = 0, ks192 = 1, ks256 = 2 };

// A cipher over files, streams and texts. The operations' slots follow the component base's.
class TLbCipher : public TLBBaseComponent {
public:
    explicit TLbCipher(TComponent* owner = nullptr) : TLBBaseComponent(owner) {}

    virtual void DecryptFileTo(const Text& inFile, const Text& outFile) = 0;
    virtual void DecryptStreamTo(TStream& in, TStream& out) = 0;
    virtual Text DecryptText(const Text& text) = 0;
    virtual void EncryptFileTo(const Text& inFile, const Text& outFile) = 0;
    virtual void EncryptStreamTo(TStream& in, TStream& out) = 0;
    virtual Text EncryptText(const Text& text) = 0;
    // The cipher text size for a plain text of size bytes.
    virtual int64 EncryptedSize(uint32 size) = 0;
};

// A cipher with a secret key that can be set from a pass phrase or at random, and a block mode.
class TLbSymmetricCipher : public TLbCipher {
public:
    explicit TLbSymmetricCipher(TComponent* owner = nullptr) : TLbCipher(owner) {}

    virtual void SetKeyFromPassphrase(const Text& passphrase) = 0;
    virtual void SetRandomKey() = 0;

protected:
    TLbCipherMode cipherMode_ = cmECB;
};

// Rijndael (AES) in ECB or CBC mode with the drivers' stored layouts. Every operation builds its key
// schedule afresh from the first KeyLength() bytes of the key. Streams are used as the caller left
// them: the input is read from its position (the block count comes from its whole size), the output
// is written at its position, and neither is repositioned. Errors of the drivers, the Base64 decoder
// and the file layer pass through.
class TLbRijndael : public TLbSymmetricCipher {
public:
    // Mode cmECB, key size ks128 with its 16-byte key length, all-zero key.
    explicit TLbRijndael(TComponent* owner = nullptr) : TLbSymmetricCipher(owner) {}
    ~TLbRijndael() override;

    void DecryptFileTo(const Text& inFile, const Text& outFile) override;
    void DecryptStreamTo(TStream& in, TStream& out) override;
    // Base64 cipher text in, plain text out.
    Text DecryptText(const Text& text) override;
    void EncryptFileTo(const Text& inFile, const Text& outFile) override;
    void EncryptStreamTo(TStream& in, TStream& out) override;
    // Plain text in, Base64 cipher text out.
    Text EncryptText(const Text& text) override;
    // (size / 16 + 1) * 16: the ECB size, whatever the mode (CBC adds 16).
    int64 EncryptedSize(uint32 size) override;
    // The first KeyLength() key bytes from the pass-phrase digest; the rest keep their values.
    void SetKeyFromPassphrase(const Text& passphrase) override;
    // The same from bytes held elsewhere (an owned secret), so no copy of them is made.
    void SetKeyFromPassphrase(const void* phrase, std::size_t count);
    // The first KeyLength() key bytes from the operating system's random generator.
    void SetRandomKey() override;

    TLbCipherMode CipherMode() const { return cipherMode_; }
    void SetCipherMode(TLbCipherMode mode) { cipherMode_ = mode; }
    TLbKeySizeRDL KeySize() const { return keySize_; }
    // Also sets KeyLength() to 16, 24 or 32; the key bytes are not touched.
    void SetKeySize(TLbKeySizeRDL size);
    int32 KeyLength() const { return keyLength_; }
    // The 32-byte key area.
    const uint8* Key() const { return key_; }
    void SetKey(const uint8 (&key)[32]);

private:
    uint8 key_[32] = {};
    TLbKeySizeRDL keySize_ = ks128;
    int32 keyLength_ = 16;
};

} // namespace ruririvuda
