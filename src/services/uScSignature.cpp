#include "services/uScSignature.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "engine/LbCipher.h"
#include "engine/LbConst.h"
#include "engine/LbUtils.h"
#include "platform/CheckedSize.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

constexpr int64 kTrailerSize = TSignature::kTrailerSize;
// Reads of the data being hashed: as large as the cipher drivers' batches.
constexpr int64 kPieceBytes = 64 * 1024;
// q and x have 160 bits; p, g and y at most 1024.
constexpr int32 kSubgroupBytes = 20;
constexpr int32 kMaxModulusBytes = 128;

void AppendBlock(TStream& out, const TLbBigInt& number) {
    uint8 block[20] = {};
    number.ExportBytes(block, 20);
    out.WriteBuffer(block, 20);
}

void EmptyDigest(TSHA1Digest& digest) {
    SHA1OfBuffer(digest, nullptr, 0);
}

// The signed layout's size for a plain size, or 0 when that is beyond what memory can hold anyway.
int64 SignedSize(int64 plain) {
    if (plain < 0 || plain > TMemoryStream::kMaxSize / 2) return 0;
    return (plain / 16 + 2) * 16 + kTrailerSize;
}

[[noreturn]] void ReadOnly() {
    throw EWriteError("A read-only stream cannot be written");
}

// Positions as a memory stream takes them.
int64 SeekWithin(int64& position, int64 size, int64 offset, TSeekOrigin origin) {
    const int64 base = origin == soBeginning ? 0 : origin == soCurrent ? position : size;
    if (offset > std::numeric_limits<int64>::max() - base || base + offset < 0)
        throw EStreamError("Invalid stream position");
    position = base + offset;
    return position;
}

// A read-only stream over size bytes that the subclass makes on demand (Fill), so a caller's text is
// read where it lies.
class TReadOnlyBytes : public TStream {
public:
    explicit TReadOnlyBytes(int64 size) : size_(size) {}
    int64 Read(void* buffer, int64 count) override {
        if (count <= 0 || position_ >= size_) return 0;
        const int64 n = std::min(count, size_ - position_);
        Fill(static_cast<uint8*>(buffer), position_, n);
        position_ += n;
        return n;
    }
    int64 Write(const void*, int64) override { ReadOnly(); }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        return SeekWithin(position_, size_, offset, origin);
    }
    void SetSize(int64) override { ReadOnly(); }

protected:
    virtual void Fill(uint8* out, int64 from, int64 count) const = 0;

private:
    int64 size_;
    int64 position_ = 0;
};

// Bytes held elsewhere (a caller's text), read in place.
class TBytesReader final : public TReadOnlyBytes {
public:
    TBytesReader(const void* bytes, std::size_t size)
        : TReadOnlyBytes(static_cast<int64>(size)), bytes_(static_cast<const uint8*>(bytes)) {}

private:
    void Fill(uint8* out, int64 from, int64 count) const override {
        std::memcpy(out, bytes_ + from, static_cast<std::size_t>(count));
    }
    const uint8* bytes_;
};

// Every pair of characters is two hexadecimal digits (a lone last one is a byte of its own); otherwise
// EConvertError naming the pair.
void CheckHexPairs(const char* hex, std::size_t size) {
    for (std::size_t i = 0; i < size; i += 2) {
        const std::size_t n = std::min<std::size_t>(2, size - i);
        for (std::size_t k = 0; k < n; ++k)
            if (HexDigitValue(hex[i + k]) < 0)
                throw EConvertError("'" + Text(hex + i, n) + "' is not a valid hexadecimal number");
    }
}

uint8 HexPairValue(const char* hex, std::size_t size, std::size_t byte) {
    const std::size_t at = 2 * byte;
    if (at + 1 >= size) return static_cast<uint8>(HexDigitValue(hex[at]));
    return static_cast<uint8>(HexDigitValue(hex[at]) << 4 | HexDigitValue(hex[at + 1]));
}

// The bytes of checked hex pairs, decoded as they are read.
class THexReader final : public TReadOnlyBytes {
public:
    THexReader(const char* hex, std::size_t size)
        : TReadOnlyBytes(static_cast<int64>((size + 1) / 2)), hex_(hex), chars_(size) {}

private:
    void Fill(uint8* out, int64 from, int64 count) const override {
        for (int64 i = 0; i < count; ++i)
            out[i] = HexPairValue(hex_, chars_, static_cast<std::size_t>(from + i));
    }
    const char* hex_;
    std::size_t chars_;
};

// Appends what is written to a text: the bytes themselves, or two uppercase hex digits per byte.
class TTextWriter final : public TStream {
public:
    TTextWriter(Text& text, bool asHex) : text_(text), asHex_(asHex) {}
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override {
        try {
            return Append(static_cast<const uint8*>(buffer), count);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {
        }
        throw EWriteError("The text cannot grow to hold this write");
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override {
        if (offset == 0 && origin != soBeginning) return static_cast<int64>(text_.size());
        throw EStreamError("A text being written cannot be repositioned");
    }
    void SetSize(int64) override { throw EStreamError("A text being written cannot be resized"); }
    // Room for the whole text at once, when memory allows; otherwise it grows as it is written.
    static void Reserve(Text& text, int64 size) {
        std::size_t n = 0;
        try {
            if (size > 0 && SizeOf(size, n)) text.reserve(n);
        } catch (const std::exception&) {
        }
    }

private:
    // A length beyond size_t is one the text cannot reach: raised as std::length_error, as the text's
    // own growth raises it.
    int64 Append(const uint8* bytes, int64 count) {
        if (count <= 0) return 0;
        const std::size_t at = text_.size();
        std::size_t n = 0, size = 0;
        if (!SizeOf(count, n) || !SizeMulAdd(n, asHex_ ? 2 : 1, at, size))
            throw std::length_error("text length");
        if (!asHex_) {
            text_.append(reinterpret_cast<const char*>(bytes), n);
            return count;
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        text_.resize(size);
        for (std::size_t i = 0; i < n; ++i) {
            text_[at + 2 * i] = kDigits[bytes[i] >> 4];
            text_[at + 2 * i + 1] = kDigits[bytes[i] & 15];
        }
        return count;
    }

    Text& text_;
    bool asHex_;
};

// Passes writes on to out and hashes the bytes it took: the cipher text on its way to its target.
class THashingWriter final : public TStream {
public:
    explicit THashingWriter(TStream& out) : out_(out) { SHA1Init(state_); }
    int64 Read(void*, int64) override { return 0; }
    int64 Write(const void* buffer, int64 count) override {
        const int64 written = out_.Write(buffer, count);
        if (written > 0) SHA1Update(state_, buffer, static_cast<std::size_t>(std::min(written, count)));
        return written;
    }
    int64 Seek(int64 offset, TSeekOrigin origin) override { return out_.Seek(offset, origin); }
    void SetSize(int64) override { throw EStreamError("A stream being signed cannot be resized"); }
    void Finish(TSHA1Digest& digest) { SHA1Final(state_, digest); }

private:
    TStream& out_;
    TSHA1State state_;
};

void HashAll(TStream& stream, TSHA1Digest& digest) {
    TSHA1State state;
    SHA1Init(state);
    const auto piece = std::make_unique<uint8[]>(kPieceBytes);
    stream.SetPosition(0);
    for (int64 got; (got = ReadAtMost(stream, piece.get(), kPieceBytes)) > 0;)
        SHA1Update(state, piece.get(), static_cast<std::size_t>(got));
    SHA1Final(state, digest);
}

// The length of the number a hex text sets when nothing is cut: its significant bytes and the bits
// of the top one, as the key's text setters read the text (non-hex characters skipped, pairs of
// digits, a lone last digit a byte of its own). x passes through here: the loop's path depends on the
// text's characters only, the bytes' values pick results through masks.
struct TNumberLength {
    int32 bytes = 0;
    int32 bits = 0;
};

TNumberLength LengthOfHexNumber(const Text& hex) {
    uint32 index = 0, last = 0, top = 0, value = 0, digits = 0;
    auto take = [&] {
        const uint32 keep = 0u - static_cast<uint32>(value != 0); // all ones when the byte is not zero
        last = (keep & (index + 1)) | (~keep & last);
        top = (keep & value) | (~keep & top);
        ++index;
        value = 0;
        digits = 0;
    };
    for (char c : hex) {
        const int digit = HexDigitValue(c);
        if (digit < 0) continue;
        value = value << 4 | static_cast<uint32>(digit);
        if (++digits == 2) take();
    }
    if (digits == 1) take();
    TNumberLength length;
    length.bytes = static_cast<int32>(std::min<uint32>(last, 1u << 20));
    int32 topBits = 0;
    for (uint32 t = top; t != 0; t >>= 1) ++topBits;
    length.bits = length.bytes == 0 ? 0 : 8 * (length.bytes - 1) + topBits;
    return length;
}

[[noreturn]] void TooLong(const char* name, int32 bits, int32 limit) {
    throw Exception(Text("DSA number ") + name + " has " + std::to_string(bits) + " bits; at most " +
                    std::to_string(limit) + " fit");
}

void CheckSubgroupNumber(const char* name, const Text& hex) {
    const TNumberLength length = LengthOfHexNumber(hex);
    if (length.bytes > kSubgroupBytes) TooLong(name, length.bits, 8 * kSubgroupBytes);
}

} // namespace

// ---- TLeadingBytes ----

int64 TLeadingBytes::Read(void* buffer, int64 count) {
    if (count <= 0 || position_ >= count_) return 0;
    const int64 n = std::min(count, count_ - position_);
    inner_.SetPosition(position_);
    const int64 got = ReadAtMost(inner_, buffer, n);
    position_ += got;
    return got;
}

int64 TLeadingBytes::Write(const void*, int64) {
    ReadOnly();
}

int64 TLeadingBytes::Seek(int64 offset, TSeekOrigin origin) {
    return SeekWithin(position_, count_, offset, origin);
}

void TLeadingBytes::SetSize(int64) {
    ReadOnly();
}

// ---- texts ----

Text HexTextToBytes(const Text& text) {
    CheckHexPairs(text.data(), text.size());
    Text bytes((text.size() + 1) / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(HexPairValue(text.data(), text.size(), i));
    return bytes;
}

// ---- the service ----

TSignature::TSignature(const TSecretBytes& passphrase, TSignedDigest digest) : digest_(digest) {
    // The AES service's cipher: AES-256 in CBC mode, keyed from the pass phrase.
    cipher_.SetKeySize(ks256);
    cipher_.SetCipherMode(cmCBC);
    cipher_.SetKeyFromPassphrase(passphrase.Data(), passphrase.Size());
}

Text TSignature::GetX() {
    return dsa_.SigningKey.HexX();
}
Text TSignature::GetY() {
    return dsa_.VerifyingKey.HexY();
}
void TSignature::SetX(const Text& hex) {
    CheckSubgroupNumber("x", hex);
    dsa_.SigningKey.SetHexX(hex);
}
void TSignature::SetY(const Text& hex) {
    const TNumberLength length = LengthOfHexNumber(hex);
    FitKeySize("y", length.bytes, length.bits, false);
    dsa_.VerifyingKey.SetHexY(hex);
}
Text TSignature::GetG() {
    return dsa_.SigningKey.HexG();
}
Text TSignature::GetP() {
    return dsa_.SigningKey.HexP();
}
Text TSignature::GetQ() {
    return dsa_.SigningKey.HexQ();
}
void TSignature::SetG(const Text& hex) {
    const TNumberLength length = LengthOfHexNumber(hex);
    FitKeySize("g", length.bytes, length.bits, false);
    dsa_.SigningKey.SetHexG(hex);
}
void TSignature::SetP(const Text& hex) {
    const TNumberLength length = LengthOfHexNumber(hex);
    FitKeySize("p", length.bytes, length.bits, true);
    dsa_.SigningKey.SetHexP(hex);
}
void TSignature::SetQ(const Text& hex) {
    CheckSubgroupNumber("q", hex);
    dsa_.SigningKey.SetHexQ(hex);
}

void TSignature::FitKeySize(const char* name, int32 bytes, int32 bits, bool exact) {
    if (bytes > kMaxModulusBytes) TooLong(name, bits, 8 * kMaxModulusBytes);
    const TLbAsymKeySize size = bytes <= 64 ? aks512 : bytes <= 96 ? aks768 : aks1024;
    const TLbAsymKeySize current = dsa_.KeySize();
    if (size == current || (!exact && AsymKeyBytes(size) <= AsymKeyBytes(current))) return;
    // A new size resets p, q and g of both keys; the verifying key's are shared again before use.
    TLbDSAPrivateKey& key = dsa_.SigningKey;
    TLbBigInt p(kMaxModulusBytes), q(kSubgroupBytes), g(kMaxModulusBytes);
    p.AssignFrom(key.NumP);
    q.AssignFrom(key.NumQ);
    g.AssignFrom(key.NumG);
    dsa_.SetKeySize(size);
    key.NumP.AssignFrom(p);
    key.NumQ.AssignFrom(q);
    key.NumG.AssignFrom(g);
}

bool TSignature::CreateDomainParameters() {
    // New parameters are 512-bit, whatever numbers were set before.
    dsa_.SetKeySize(aks512);
    return dsa_.MakeDomainParameters();
}

void TSignature::CreateKeys() {
    ShareDomain();
    dsa_.MakeKeys();
}

void TSignature::ShareDomain() {
    dsa_.VerifyingKey.CopyDomainFrom(dsa_.SigningKey);
}

void TSignature::SignInto(TStream& source, TStream& out) {
    // Found before the whole input is encrypted for nothing.
    const TLbDSAPrivateKey& key = dsa_.SigningKey;
    for (const TLbBigInt* number : {&key.NumP, &key.NumQ, &key.NumG, &key.NumX})
        if (number->ByteCount() == 0) RaiseLbError(TLbMessage::DSASignatureFailure);
    source.SetPosition(0);
    THashingWriter hashed(out);
    cipher_.EncryptStreamTo(source, hashed);
    TSHA1Digest digest;
    hashed.Finish(digest);
    if (digest_ == TSignedDigest::Empty) EmptyDigest(digest);
    ShareDomain();
    dsa_.SignDigest(digest);
    AppendBlock(out, dsa_.RValue);
    AppendBlock(out, dsa_.SValue);
}

int64 TSignature::ReadTrailer(TStream& signedData, uint8 (&trailer)[kTrailerSize]) {
    const int64 size = signedData.Size();
    if (size < kTrailerSize)
        throw EReadError("The signed data is too short to hold a signature (" + std::to_string(size) +
                         " bytes; the signature takes " + std::to_string(kTrailerSize) + ")");
    signedData.SetPosition(size - kTrailerSize);
    signedData.ReadBuffer(trailer, kTrailerSize);
    return size - kTrailerSize;
}

TVerifyOutcome TSignature::CheckTrailer(TStream& cipherText, const uint8 (&trailer)[kTrailerSize],
                                        bool acceptEmptyDigest) {
    ShareDomain();
    dsa_.RValue.AssignBytes(trailer, 20);
    dsa_.SValue.AssignBytes(trailer + 20, 20);
    TSHA1Digest digest;
    // The empty digest first when it is accepted: no pass over the data for the trailers of systems
    // that sign it.
    if (acceptEmptyDigest || digest_ == TSignedDigest::Empty) {
        EmptyDigest(digest);
        if (dsa_.VerifyDigest(digest)) return TVerifyOutcome::VerifiedOverEmptyDigest;
    }
    HashAll(cipherText, digest);
    return dsa_.VerifyDigest(digest) ? TVerifyOutcome::Verified : TVerifyOutcome::NotVerified;
}

void TSignature::DecryptCipherText(TStream& cipherText, TStream& out) {
    cipherText.SetPosition(0);
    cipher_.DecryptStreamTo(cipherText, out);
}

void TSignature::SignStreamInPlace(TStream& stream) {
    TMemoryStream work;
    // Room for the whole result at once: one copy of the output, never a larger one while it grows.
    if (const int64 size = SignedSize(stream.Size()); size > 0) {
        work.SetSize(size);
        work.Clear();
    }
    SignInto(stream, work);
    stream.SetPosition(0);
    stream.WriteBuffer(work.Memory(), work.Size());
}

void TSignature::SignFileInPlace(const Text& fileName) {
    TFileStream original(fileName, kReadWriteExclusive);
    TReplacingFile replacement(fileName);
    SignInto(original, replacement.Stream());
    replacement.Commit();
}

Text TSignature::SignTextToHex(const Text& text) {
    TBytesReader source(text.data(), text.size());
    Text hex;
    TTextWriter::Reserve(hex, 2 * SignedSize(static_cast<int64>(text.size())));
    TTextWriter out(hex, true);
    SignInto(source, out);
    return hex;
}

TVerifyOutcome TSignature::VerifyStream(TStream& stream, bool acceptEmptyDigest) {
    uint8 trailer[kTrailerSize];
    const int64 cipherSize = ReadTrailer(stream, trailer);
    TLeadingBytes cipherText(stream, cipherSize);
    const TVerifyOutcome outcome = CheckTrailer(cipherText, trailer, acceptEmptyDigest);
    if (outcome == TVerifyOutcome::NotVerified) return outcome;
    TMemoryStream plain;
    plain.SetSize(cipherSize); // room for every plain byte at once
    plain.Clear();
    DecryptCipherText(cipherText, plain);
    stream.SetPosition(0);
    stream.SetSize(0);
    stream.WriteBuffer(plain.Memory(), plain.Size());
    return outcome;
}

TVerifyOutcome TSignature::VerifyFile(const Text& fileName, bool acceptEmptyDigest) {
    TFileStream original(fileName, kReadWriteExclusive);
    uint8 trailer[kTrailerSize];
    TLeadingBytes cipherText(original, ReadTrailer(original, trailer));
    const TVerifyOutcome outcome = CheckTrailer(cipherText, trailer, acceptEmptyDigest);
    if (outcome == TVerifyOutcome::NotVerified) return outcome;
    TReplacingFile replacement(fileName);
    DecryptCipherText(cipherText, replacement.Stream());
    replacement.Commit();
    return outcome;
}

TVerifyOutcome TSignature::VerifyHexInto(const char* hex, std::size_t size, TStream& plain,
                                         bool acceptEmptyDigest) {
    CheckHexPairs(hex, size);
    THexReader signedBytes(hex, size);
    uint8 trailer[kTrailerSize];
    TLeadingBytes cipherText(signedBytes, ReadTrailer(signedBytes, trailer));
    const TVerifyOutcome outcome = CheckTrailer(cipherText, trailer, acceptEmptyDigest);
    if (outcome != TVerifyOutcome::NotVerified) DecryptCipherText(cipherText, plain);
    return outcome;
}

TVerifyOutcome TSignature::VerifyHex(Text& text, bool acceptEmptyDigest) {
    Text plain;
    TTextWriter::Reserve(plain, static_cast<int64>(text.size() / 2));
    TTextWriter out(plain, false);
    const TVerifyOutcome outcome = VerifyHexInto(text.data(), text.size(), out, acceptEmptyDigest);
    if (outcome != TVerifyOutcome::NotVerified) {
        text.swap(plain);
        return outcome;
    }
    // The decoded signed bytes, in place: byte i comes from characters 2i and 2i + 1, never behind it.
    const std::size_t count = (text.size() + 1) / 2;
    for (std::size_t i = 0; i < count; ++i)
        text[i] = static_cast<char>(HexPairValue(text.data(), text.size(), i));
    text.resize(count);
    return outcome;
}

bool TSignature::VerifyStreamInPlace(TStream& stream) {
    return VerifyStream(stream, false) != TVerifyOutcome::NotVerified;
}

bool TSignature::VerifyFileInPlace(const Text& fileName) {
    return VerifyFile(fileName, false) != TVerifyOutcome::NotVerified;
}

bool TSignature::VerifyHexText(Text& text) {
    return VerifyHex(text, false) != TVerifyOutcome::NotVerified;
}

} // namespace ruririvuda
