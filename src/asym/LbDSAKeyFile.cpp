#include "asym/LbDSAKeyFile.h"

#include "platform/Streams.h"
#include <RURirivuda/Exceptions.h>

namespace ruririvuda {

void TLbDSAKeyFile::Read(const Text& fileName) {
    asPrivate.ReadFromFile(fileName);
    TellKeysApart();
}

bool TLbDSAKeyFile::TryRead(const Text& fileName) {
    TFileStream in(fileName, kReadDenyWriters); // the open error is raised before any decoding
    try {
        asPrivate.ReadFromStream(in);
    } catch (const Exception&) {
        return false; // a layout cut short or damaged, or decrypted under a wrong phrase
    }
    TellKeysApart();
    return true;
}

// Judges by length alone, so true is no proof: 448 bytes pass, 450 bytes or an empty file do not.
bool TLbDSAKeyFile::MayBeProtected(const Text& fileName) {
    TFileStream in(fileName, kReadDenyWriters);
    const int64 size = in.Size();
    return size > 0 && size % 8 == 0;
}

void TLbDSAKeyFile::TellKeysApart() {
    asPublic.CopyDomainFrom(asPrivate);
    asPublic.NumY.AssignFrom(asPrivate.NumX);
    TLbBigInt fourth(128);
    fourth.AssignFrom(asPrivate.NumX);
    // x lies in 1..q-1: a fourth number of zero (any number of zero bytes) or of q and beyond is y.
    isPrivate = fourth.ByteCount() > 0 && !fourth.IsZeroValue() && fourth.CompareTo(asPrivate.NumQ) < 0;
}

TLbAsymKeySize DSAKeySizeForP(const TLbBigInt& p, const Text& fileName) {
    TLbBigInt trimmed(p.ByteCount());
    trimmed.AssignFrom(p);
    if (trimmed.ByteCount() == 0 || trimmed.IsZeroValue())
        throw Exception(fileName + ": no DSA key in this file");
    const int32 bytes = trimmed.ByteCount();
    if (bytes <= 64) return aks512;
    if (bytes <= 96) return aks768;
    if (bytes <= 128) return aks1024;
    throw Exception(fileName + ": p has more than 1024 bits");
}

} // namespace ruririvuda
