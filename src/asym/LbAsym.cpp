#include "asym/LbAsym.h"

#include <cstring>

#include "asym/LbAsn1.h"
#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbProc.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

[[noreturn]] void InvalidKey() {
    RaiseLbError(TLbMessage::InvalidAsymmetricKey);
}

// The bytes of the length field for contents of length bytes (at most 4096, so at most three). The
// fields are the shortest form of LbAsn1.h.
int32 FieldSize(int32 length) {
    return static_cast<int32>(LengthFieldSize(static_cast<std::size_t>(length)));
}

// A stored key encrypted with the 8-byte-block ECB layout is never longer than this when its plain
// bytes fit kMaxStoredKeySize; anything longer would decrypt to more than that.
constexpr int64 kMaxEncryptedKeySize = (kMaxStoredKeySize / 8 + 2) * 8 - 1;

void PhraseKey(TMD5Digest& key, const TSecretBytes& phrase) {
    MD5OfBuffer(key, phrase.Data(), phrase.Size());
}

} // namespace

int32 AsymKeyBytes(TLbAsymKeySize size) {
    switch (size) {
    case aks128:
        return 16;
    case aks256:
        return 32;
    case aks512:
        return 64;
    case aks768:
        return 96;
    case aks1024:
        return 128;
    }
    return 0;
}

// ---- encoder ----

TLbKeyEncoder::TLbKeyEncoder(uint8* buffer, int32 capacity)
    : buffer_(buffer), capacity_(capacity < 0 ? 0 : capacity), bodyStart_(0), bodyEnd_(0) {}

void TLbKeyEncoder::AddInteger(const uint8* digits, int32 used) {
    if (used < 0) used = 0;
    const bool pad = used >= 1 && digits[0] > 0x80;
    const bool verbatim = used >= 2 && digits[0] == 0x00 && digits[1] > 0x80;
    const int32 size = used + (pad ? 1 : 0);
    if (size > kMaxKeyElementSize) InvalidKey();
    const int32 element = 1 + FieldSize(size) + size;
    if (element > kMaxKeyElementSize || element > capacity_ - bodyEnd_) InvalidKey();
    uint8* out = buffer_ + bodyEnd_;
    *out++ = verbatim ? kTagIntegerVerbatim : kDerInteger;
    out += PutLengthField(out, static_cast<std::size_t>(size));
    if (pad) *out++ = 0x00;
    if (used > 0) std::memcpy(out, digits, static_cast<size_t>(used));
    bodyEnd_ += element;
}

int32 TLbKeyEncoder::Finish() {
    const int32 body = bodyEnd_ - bodyStart_;
    if (body > kMaxKeyElementSize) InvalidKey();
    const int32 header = 1 + FieldSize(body);
    if (header + body > capacity_ || header + body > kMaxKeyElementSize) InvalidKey();
    if (body > 0) std::memmove(buffer_ + header, buffer_ + bodyStart_, static_cast<size_t>(body));
    buffer_[0] = kDerSequence;
    PutLengthField(buffer_ + 1, static_cast<std::size_t>(body));
    return header + body;
}

// ---- decoder ----

TLbKeyDecoder::TLbKeyDecoder(const uint8* buffer, int32 length)
    : cursor_(buffer), remaining_(length < 0 ? 0 : length) {}

uint8 TLbKeyDecoder::NextByte() {
    if (remaining_ < 1) InvalidKey();
    --remaining_;
    return *cursor_++;
}

uint32 TLbKeyDecoder::ReadTag(uint8& first) {
    first = NextByte();
    uint32 number = first & 0x1F;
    if (number != 31) return number;
    // X.690 high tag number form: seven bits a byte, most significant group first. A number too large
    // for 32 bits is no tag this layout knows; it is kept at its largest value.
    number = 0;
    uint8 b;
    do {
        b = NextByte();
        number = number > (0xFFFFFFFFu >> 7) ? 0xFFFFFFFFu : number << 7 | (b & 0x7F);
    } while (b & 0x80);
    return number;
}

int64 TLbKeyDecoder::ReadLength() {
    // Any count of length bytes, leading zeros and 0x80 (read as 0) included: only a field cut short is
    // refused here; a length beyond the buffer is refused by the caller.
    if (remaining_ < 1) InvalidKey();
    const TLbLengthField field = ReadLengthField(cursor_, static_cast<std::size_t>(remaining_));
    if (!field.whole) InvalidKey();
    cursor_ += field.size;
    remaining_ -= static_cast<int32>(field.size);
    return static_cast<int64>(field.value);
}

bool TLbKeyDecoder::BeginSequence() {
    uint8 first;
    const uint32 tag = ReadTag(first);
    ReadLength();
    return tag == 16;
}

void TLbKeyDecoder::ReadInteger(const uint8*& contents, int32& count) {
    uint8 first;
    const uint32 tag = ReadTag(first);
    const int64 length = ReadLength();
    if (length > remaining_) InvalidKey();
    if (tag != 2) InvalidKey();
    contents = cursor_;
    count = static_cast<int32>(length);
    cursor_ += count;
    remaining_ -= count;
    if (first != kTagIntegerVerbatim && count >= 2 && contents[0] == 0x00 && contents[1] > 0x80) {
        ++contents;
        --count;
    }
}

// ---- the key base ----

void TLbAsymmetricKey::ReadFromStream(TStream& stream) {
    stream.SetPosition(0);
    TSecretBytes buffer(kMaxStoredKeySize);
    int32 size = 0;
    if (!HasProtectionPhrase()) {
        const int64 total = stream.Size();
        if (total > kMaxStoredKeySize) InvalidKey();
        size = static_cast<int32>(total);
        stream.ReadBuffer(buffer.Data(), size);
    } else {
        if (stream.Size() > kMaxEncryptedKeySize) InvalidKey();
        TMD5Digest key;
        TWipeOnExit<TMD5Digest> wipeKey(key);
        PhraseKey(key, phrase_);
        // Room for every plain byte up front, so the memory stream never moves the key's bytes to a
        // new buffer (leaving the old one unwiped).
        TMemoryStream plain;
        plain.SetSize(kMaxEncryptedKeySize + 1);
        plain.SetPosition(0);
        struct TWipeStream {
            TMemoryStream& s;
            ~TWipeStream() { SecureZero(s.Memory(), static_cast<size_t>(s.Size())); }
        } wipePlain{plain};
        KeyStoreStream(stream, plain, key, false);
        const int64 total = plain.Position();
        if (total > kMaxStoredKeySize) InvalidKey();
        size = static_cast<int32>(total);
        if (size > 0) std::memcpy(buffer.Data(), plain.Memory(), static_cast<size_t>(size));
    }
    DecodeFromBuffer(buffer.Data(), size);
}

void TLbAsymmetricKey::WriteToStream(TStream& stream) {
    TSecretBytes buffer(kMaxStoredKeySize);
    const int32 n = EncodeToBuffer(buffer.Data(), kMaxStoredKeySize);
    if (!HasProtectionPhrase()) {
        stream.WriteBuffer(buffer.Data(), n);
        return;
    }
    TMD5Digest key;
    TWipeOnExit<TMD5Digest> wipeKey(key);
    PhraseKey(key, phrase_);
    TMemoryStream plain;
    plain.SetSize(n);
    struct TWipeStream {
        TMemoryStream& s;
        ~TWipeStream() { SecureZero(s.Memory(), static_cast<size_t>(s.Size())); }
    } wipePlain{plain};
    if (n > 0) std::memcpy(plain.Memory(), buffer.Data(), static_cast<size_t>(n));
    plain.SetPosition(0);
    KeyStoreStream(plain, stream, key, true);
}

void TLbAsymmetricKey::ReadFromFile(const Text& fileName) {
    TFileStream file(fileName, kReadDenyWriters);
    ReadFromStream(file);
}

void TLbAsymmetricKey::WriteToFile(const Text& fileName) {
    TReplacingFile file(fileName);
    WriteToStream(file.Stream());
    file.Commit();
}

} // namespace ruririvuda
