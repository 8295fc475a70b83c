#include "services/uScSignature.h"

#include "engine/LbUtils.h"
#include "platform/ReplacingFile.h"
#include "platform/Streams.h"

namespace ruririvuda {

namespace {

constexpr int64 kTrailerSize = 40;

void CopyBytes(TStream& from, TStream& to, int64 count) {
    uint8 buffer[65536];
    while (count > 0) {
        const int64 n = std::min<int64>(count, sizeof buffer);
        from.ReadBuffer(buffer, n);
        to.WriteBuffer(buffer, n);
        count -= n;
    }
}

void AppendBlock(TStream& out, const TLbBigInt& number) {
    uint8 block[20] = {};
    number.ExportBytes(block, 20);
    out.WriteBuffer(block, 20);
}

} // namespace

Text HexTextToBytes(const Text& text) {
    Text bytes;
    bytes.reserve(text.size() / 2 + 1);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const Text pair = text.substr(i, 2);
        int value = 0;
        for (char c : pair) {
            const int digit = HexDigitValue(c);
            if (digit < 0) throw EConvertError("'" + pair + "' is not a valid hexadecimal number");
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

TSignature::TSignature(const TSecretBytes& passphrase) {
    // The AES service's cipher: AES-256 in CBC mode, keyed from the pass phrase.
    cipher_.SetKeySize(ks256);
    cipher_.SetCipherMode(cmCBC);
    Text phrase(passphrase.View());
    cipher_.SetKeyFromPassphrase(phrase);
    SecureZero(phrase);
}

Text TSignature::GetX() {
    return dsa_.SigningKey.HexX();
}
Text TSignature::GetY() {
    return dsa_.VerifyingKey.HexY();
}
void TSignature::SetX(const Text& hex) {
    dsa_.SigningKey.SetHexX(hex);
}
void TSignature::SetY(const Text& hex) {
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
    dsa_.SigningKey.SetHexG(hex);
}
void TSignature::SetP(const Text& hex) {
    dsa_.SigningKey.SetHexP(hex);
}
void TSignature::SetQ(const Text& hex) {
    dsa_.SigningKey.SetHexQ(hex);
}

bool TSignature::CreateDomainParameters() {
    return dsa_.MakeDomainParameters();
}

void TSignature::CreateKeys() {
    ShareDomain();
    dsa_.MakeKeys();
}

void TSignature::ShareDomain() {
    dsa_.VerifyingKey.CopyDomainFrom(dsa_.SigningKey);
}

void TSignature::BuildSigned(TStream& source, TMemoryStream& work) {
    source.SetPosition(0);
    cipher_.EncryptStreamTo(source, work);
    ShareDomain();
    // The signature covers the whole cipher text.
    work.SetPosition(0);
    dsa_.SignFromStream(work);
    work.Seek(0, soEnd);
    AppendBlock(work, dsa_.RValue);
    AppendBlock(work, dsa_.SValue);
}

TVerifyOutcome TSignature::CheckSigned(TStream& source, TMemoryStream& plain, bool acceptEmptyDigest) {
    source.SetPosition(0);
    ShareDomain();
    const int64 size = source.Size();
    if (size < kTrailerSize) throw EReadError("Stream read error");
    uint8 trailer[kTrailerSize];
    source.SetPosition(size - kTrailerSize);
    source.ReadBuffer(trailer, kTrailerSize);
    dsa_.RValue.AssignBytes(trailer, 20);
    dsa_.SValue.AssignBytes(trailer + 20, 20);

    TMemoryStream work;
    source.SetPosition(0);
    CopyBytes(source, work, size - kTrailerSize);
    work.SetPosition(0);
    TVerifyOutcome outcome =
        dsa_.VerifyFromStream(work) ? TVerifyOutcome::Verified : TVerifyOutcome::NotVerified;
    if (outcome == TVerifyOutcome::NotVerified && acceptEmptyDigest) {
        TSHA1Digest empty;
        SHA1OfBuffer(empty, nullptr, 0);
        if (dsa_.VerifyDigest(empty)) outcome = TVerifyOutcome::VerifiedOverEmptyDigest;
    }
    if (outcome == TVerifyOutcome::NotVerified) return outcome;
    work.SetPosition(0);
    plain.Clear();
    cipher_.DecryptStreamTo(work, plain);
    return outcome;
}

void TSignature::SignStreamInPlace(TStream& stream) {
    TMemoryStream work;
    BuildSigned(stream, work);
    stream.SetPosition(0);
    stream.WriteBuffer(work.Memory(), work.Size());
}

void TSignature::SignFileInPlace(const Text& fileName) {
    TFileStream original(fileName, kReadWriteExclusive);
    TMemoryStream work;
    BuildSigned(original, work);
    TReplacingFile replacement(fileName);
    replacement.Stream().WriteBuffer(work.Memory(), work.Size());
    replacement.Commit();
}

Text TSignature::SignTextToHex(const Text& text) {
    TMemoryStream stream(text);
    SignStreamInPlace(stream);
    return BytesToHex(stream.Memory(), static_cast<int32>(stream.Size()));
}

TVerifyOutcome TSignature::VerifyStream(TStream& stream, bool acceptEmptyDigest) {
    TMemoryStream plain;
    const TVerifyOutcome outcome = CheckSigned(stream, plain, acceptEmptyDigest);
    if (outcome == TVerifyOutcome::NotVerified) return outcome;
    stream.SetPosition(0);
    stream.SetSize(0);
    stream.WriteBuffer(plain.Memory(), plain.Size());
    return outcome;
}

TVerifyOutcome TSignature::VerifyFile(const Text& fileName, bool acceptEmptyDigest) {
    TFileStream original(fileName, kReadWriteExclusive);
    TMemoryStream plain;
    const TVerifyOutcome outcome = CheckSigned(original, plain, acceptEmptyDigest);
    if (outcome == TVerifyOutcome::NotVerified) return outcome;
    TReplacingFile replacement(fileName);
    replacement.Stream().WriteBuffer(plain.Memory(), plain.Size());
    replacement.Commit();
    return outcome;
}

TVerifyOutcome TSignature::VerifyHex(Text& text, bool acceptEmptyDigest) {
    TMemoryStream stream(HexTextToBytes(text));
    const TVerifyOutcome outcome = VerifyStream(stream, acceptEmptyDigest);
    text = stream.DataString();
    return outcome;
}

bool TSignature::VerifyStreamInPlace(TStream& stream) {
    return VerifyStream(stream, false) == TVerifyOutcome::Verified;
}

bool TSignature::VerifyFileInPlace(const Text& fileName) {
    return VerifyFile(fileName, false) == TVerifyOutcome::Verified;
}

bool TSignature::VerifyHexText(Text& text) {
    return VerifyHex(text, false) == TVerifyOutcome::Verified;
}

} // namespace ruririvuda
