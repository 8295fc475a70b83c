#include "services/uScSignature.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/LbConst.h"
#include "engine/LbStreams.h"
#include "engine/LbUtils.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

// q and x have 160 bits; p, g and y at most 1024.
constexpr int32 kSubgroupBytes = 20;
constexpr int32 kMaxModulusBytes = 128;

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
    ShareDomain();
    WriteSigned(source, out, cipher_, dsa_, digest_);
}

int64 TSignature::ReadTrailer(TStream& signedData, uint8 (&trailer)[kTrailerSize]) {
    return ReadSignedTrailer(signedData, trailer);
}

TVerifyOutcome TSignature::CheckTrailer(TStream& cipherText, const uint8 (&trailer)[kTrailerSize],
                                        bool acceptEmptyDigest) {
    ShareDomain();
    return CheckSignedTrailer(cipherText, trailer, dsa_,
                              acceptEmptyDigest || digest_ == TSignedDigest::Empty);
}

void TSignature::DecryptCipherText(TStream& cipherText, TStream& out) {
    DecryptSignedCipherText(cipherText, out, cipher_);
}

void TSignature::SignStreamInPlace(TStream& stream) {
    TMemoryStream work;
    // Room for the whole result at once: one copy of the output, never a larger one while it grows.
    if (const int64 size = SignedLayoutSize(stream.Size()); size > 0) {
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
    TTextWriter::Reserve(hex, 2 * SignedLayoutSize(static_cast<int64>(text.size())));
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
