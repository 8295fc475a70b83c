// The asymmetric key base with its stored key layout, and the abstract signature component.
//
// Stored key layout: one SEQUENCE (tag 0x30) of INTEGERs (tag 0x02), each element a tag byte, length
// bytes and contents. An INTEGER's contents are the number's digit bytes, least significant first,
// preceded by one 0x00 byte when the least significant byte is greater than 0x80. Lengths below 128 are
// one byte; longer ones are 0x80 + n and then n bytes, most significant first, n the fewest that hold
// the length. Contents or elements of more than 4096 bytes are refused.
//
// A number whose low byte is 0x00 and whose next byte is greater than 0x80 cannot be told from a padded
// number under that rule: a reader drops its low byte. Such a number is stored with the tag byte 0x82
// instead (the INTEGER tag number 2, context class), which marks contents taken verbatim. A reader that
// looks only at the low five bits of the tag still reads the element as an INTEGER, and every key
// written with tag 0x02 reads back exactly as before.
#pragma once

#include <array>
#include <functional>

#include <RURirivuda/Streams.h>
#include <RURirivuda/Types.h>

#include "engine/LbClass.h"
#include "platform/Secret.h"

namespace ruririvuda {

enum TLbAsymKeySize : uint8 { aks128 = 0, aks256 = 1, aks512 = 2, aks768 = 3, aks1024 = 4 };

// The number size of a key size in bytes: 16, 32, 64, 96, 128 (0 for a value outside the enumeration).
int32 AsymKeyBytes(TLbAsymKeySize size);

// Largest stored key (plain, or after decryption) and largest element or contents.
inline constexpr int32 kMaxStoredKeySize = 4097;
inline constexpr int32 kMaxKeyElementSize = 4096;

// An INTEGER whose contents are the digits exactly, with no padding byte to drop (see above).
inline constexpr uint8 kTagIntegerVerbatim = 0x82;

// Writes a SEQUENCE of INTEGERs into a caller's buffer. The INTEGERs are added one after another; Finish
// puts the SEQUENCE header in front of them and answers the total size. Every fault raises
// "Invalid Asymmetric Key"; the buffer may then hold part of the layout.
class TLbKeyEncoder {
public:
    TLbKeyEncoder(uint8* buffer, int32 capacity);
    // Adds an INTEGER of the used digit bytes (least significant first).
    void AddInteger(const uint8* digits, int32 used);
    int32 Finish();

private:
    uint8* buffer_;
    int32 capacity_;
    int32 bodyStart_; // the INTEGERs are written from here; the SEQUENCE header goes before them
    int32 bodyEnd_;
};

// Reads the layout back. Every byte consumed counts against the remaining length; running past the end,
// an INTEGER longer than what remains or an element that is not an INTEGER where one is expected raise
// "Invalid Asymmetric Key".
class TLbKeyDecoder {
public:
    TLbKeyDecoder(const uint8* buffer, int32 length);
    // Reads the outer tag and length; answers whether the tag number is SEQUENCE (16). Its length is
    // not used.
    bool BeginSequence();
    // Reads one INTEGER and answers where its contents start and how many bytes they are (a leading
    // 0x00 padding byte already dropped). The contents stay in the decoder's buffer.
    void ReadInteger(const uint8*& contents, int32& count);
    int32 Remaining() const { return remaining_; }

private:
    uint8 NextByte();
    // The tag number (low five bits, or the multi-byte form for 31); first is the tag byte as stored.
    uint32 ReadTag(uint8& first);
    int64 ReadLength();

    const uint8* cursor_;
    int32 remaining_;
};

// The base of every asymmetric key: its size, an optional protection phrase, and storage through the
// stored key layout. Subclasses supply EncodeToBuffer and DecodeFromBuffer.
class TLbAsymmetricKey {
public:
    explicit TLbAsymmetricKey(TLbAsymKeySize size) : keySize_(size) {}
    TLbAsymmetricKey(const TLbAsymmetricKey&) = delete;
    TLbAsymmetricKey& operator=(const TLbAsymmetricKey&) = delete;
    virtual ~TLbAsymmetricKey() = default;

    TLbAsymKeySize KeySize() const { return keySize_; }
    virtual void SetKeySize(TLbAsymKeySize size) { keySize_ = size; }

    // Writes the key into the buffer and answers the number of bytes written.
    virtual int32 EncodeToBuffer(uint8* buffer, int32 capacity) = 0;
    // Reads the key; answers true when the whole buffer was consumed.
    virtual bool DecodeFromBuffer(const uint8* buffer, int32 length) = 0;

    // Copies the key size only.
    virtual void AssignKey(const TLbAsymmetricKey& other) { keySize_ = other.keySize_; }

    // Reads the whole stream from its start. With a protection phrase it is first decrypted with the
    // key-storage cipher keyed by the MD5 digest of the phrase. More than 4097 bytes (before decoding)
    // raise "Invalid Asymmetric Key"; errors of the cipher and the stream pass through. Bytes left over
    // after the key are not an error here. A failed read leaves the numbers read so far.
    virtual void ReadFromStream(TStream& stream);
    // Writes the stored layout at the stream's position, encrypted when a phrase is set.
    virtual void WriteToStream(TStream& stream);
    // Opens the file for reading, writers shut out.
    virtual void ReadFromFile(const Text& fileName);
    // Writes through a replacing file: the target changes only when the whole key was written.
    virtual void WriteToFile(const Text& fileName);

    // Empty: stored keys are not encrypted. The phrase is held as a secret and wiped.
    void SetProtectionPhrase(const Text& phrase) { phrase_.Assign(phrase.data(), phrase.size()); }
    bool HasProtectionPhrase() const { return !phrase_.Empty(); }

private:
    TLbAsymKeySize keySize_;
    TSecretBytes phrase_;
};

using TLbDSABlock = std::array<uint8, 20>;
// (Sender, var Abort): setting abort ends a long search.
using TLbProgressEvent = std::function<void(TComponent* sender, bool& abort)>;
// (Sender, var Block): a handler fills the block; a block left all zero counts as not supplied.
using TLbGetDSABlockEvent = std::function<void(TComponent* sender, TLbDSABlock& block)>;

// The abstract signature component: key size, progress event and the operations a signer offers.
class TLbSignature : public TLBBaseComponent {
public:
    explicit TLbSignature(TComponent* owner = nullptr) : TLBBaseComponent(owner) {}

    TLbAsymKeySize KeySize() const { return keySize_; }
    virtual void SetKeySize(TLbAsymKeySize size) { keySize_ = size; }

    virtual void MakeKeyPair() = 0;
    virtual void SignBytes(const void* bytes, std::size_t count) = 0;
    virtual void SignFileAt(const Text& fileName) = 0;
    virtual void SignFromStream(TStream& stream) = 0;
    virtual void SignText(const Text& text) = 0;
    virtual bool VerifyBytes(const void* bytes, std::size_t count) = 0;
    virtual bool VerifyFileAt(const Text& fileName) = 0;
    virtual bool VerifyFromStream(TStream& stream) = 0;
    virtual bool VerifyText(const Text& text) = 0;

    TLbProgressEvent OnProgress;

protected:
    TLbAsymKeySize keySize_ = aks512;
};

} // namespace ruririvuda
