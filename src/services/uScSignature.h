// The signature service: data is replaced by its AES-256-CBC cipher text (under the pass phrase the
// factory hands in) followed by a 40-byte trailer holding the DSA signature r, s of the SHA-1 of that
// cipher text; verification checks the trailer and replaces the signed data by its plain bytes.
//
// The signed layout is layouts/SignedLayout.h's.
//
// Numbers go in and out as hexadecimal texts, least significant byte first. p, q and g are kept on the
// signing key and copied to the verifying key before every signature, verification and key creation.
// The key size follows p: setting p of up to 512, 768 or 1024 bits gives that size, and no setter
// drops digits of its number (a longer number than the size allows is refused, naming it).
//
// The file forms stream: the cipher text goes to the replacing file as it is made and is hashed on its
// way there; verifying hashes the file as it reads it and, once the trailer holds, decrypts it into
// the replacing file. Memory stays bounded whatever the file's size. The stream and text forms hold
// the input and one copy of the output beside fixed buffers.
#pragma once

#include "asym/LbDSA.h"
#include "engine/LbClass.h"
#include "layouts/SignedLayout.h"
#include "objects/uScInterfacedObject.h"
#include "platform/Secret.h"

namespace ruririvuda {

class TSignature final : public TScInterfacedObject<ISignature> {
public:
    static constexpr int64 kTrailerSize = kSignedTrailerSize;

    // Derives the AES key from the pass phrase; the service keeps only the derived key. digest is what
    // new trailers sign; with Empty, verification also accepts trailers over the empty digest.
    explicit TSignature(const TSecretBytes& passphrase, TSignedDigest digest = TSignedDigest::CipherText);

    Text RURIRIVUDA_CALL GetX() override;
    Text RURIRIVUDA_CALL GetY() override;
    // The setters refuse, with Exception naming the number and the limit, a number of more than 160
    // bits (q, x) or 1024 bits (p, g, y). SetP makes the key size p's (512, 768 or 1024 bits); SetG and
    // SetY enlarge it when their number needs more room. A change of size keeps the numbers already set.
    void RURIRIVUDA_CALL SetX(const Text& hex) override;
    void RURIRIVUDA_CALL SetY(const Text& hex) override;
    Text RURIRIVUDA_CALL GetG() override;
    Text RURIRIVUDA_CALL GetP() override;
    Text RURIRIVUDA_CALL GetQ() override;
    void RURIRIVUDA_CALL SetG(const Text& hex) override;
    void RURIRIVUDA_CALL SetP(const Text& hex) override;
    void RURIRIVUDA_CALL SetQ(const Text& hex) override;
    bool RURIRIVUDA_CALL CreateDomainParameters() override;
    void RURIRIVUDA_CALL CreateKeys() override;
    // The file is opened for reading and writing with no sharing and stays so while the service works;
    // the signed bytes replace it only when everything succeeded (a replacing file).
    void RURIRIVUDA_CALL SignFileInPlace(const Text& fileName) override;
    // The whole stream (rewound) is signed; on success it holds the signed layout and is left at its
    // end; on failure its bytes are unchanged.
    void RURIRIVUDA_CALL SignStreamInPlace(TStream& stream) override;
    Text RURIRIVUDA_CALL SignTextToHex(const Text& text) override;
    bool RURIRIVUDA_CALL VerifyFileInPlace(const Text& fileName) override;
    // Fewer than 40 bytes raise EReadError. When the trailer verifies, the stream is emptied and holds
    // the plain bytes; otherwise its bytes are unchanged.
    bool RURIRIVUDA_CALL VerifyStreamInPlace(TStream& stream) override;
    // Pairs of hex digits (either case; a lone last digit is a byte of its own) to bytes; a pair that
    // is not hexadecimal raises EConvertError and leaves the text. The text becomes the plain bytes
    // when verified, else the decoded signed bytes.
    bool RURIRIVUDA_CALL VerifyHexText(Text& text) override;

    // What new trailers sign (the factory's setting until changed).
    TSignedDigest SignedDigest() const { return digest_; }
    void SetSignedDigest(TSignedDigest digest) { digest_ = digest; }

    // The verifications above, with the choice to accept trailers made over the empty digest (always
    // accepted when SignedDigest() is Empty).
    TVerifyOutcome VerifyFile(const Text& fileName, bool acceptEmptyDigest);
    TVerifyOutcome VerifyStream(TStream& stream, bool acceptEmptyDigest);
    TVerifyOutcome VerifyHex(Text& text, bool acceptEmptyDigest);

    // The steps of the in-place forms, for callers that hold the data themselves (the tool shows
    // progress through them).
    // The signed layout of the whole source (rewound) written to out at its position: the cipher
    // text as it is made, then the trailer. Raises "DSA Signature failure" before reading anything
    // when a number of the signing key is missing.
    void SignInto(TStream& source, TStream& out);
    // Reads the last 40 bytes of signedData into trailer and answers the size of the cipher text
    // before them; EReadError when signedData is shorter than 40 bytes.
    int64 ReadTrailer(TStream& signedData, uint8 (&trailer)[kTrailerSize]);
    // Checks the trailer against the cipher text (all of the stream, read from its start).
    TVerifyOutcome CheckTrailer(TStream& cipherText, const uint8 (&trailer)[kTrailerSize],
                                bool acceptEmptyDigest);
    // The plain bytes of the cipher text (all of it, from its start) written to out at its position.
    void DecryptCipherText(TStream& cipherText, TStream& out);
    // Verifies a signed text given as hex digits (as VerifyHexText reads them); when verified, writes
    // the plain bytes to plain. The hex digits are not changed; the errors are VerifyHexText's.
    TVerifyOutcome VerifyHexInto(const char* hex, std::size_t size, TStream& plain, bool acceptEmptyDigest);

    TLbDSA& Signer() { return dsa_; }

private:
    void ShareDomain();
    // Makes the key size the one a number of this length needs (p: exact; g, y: at least); raises,
    // naming the number, when no size holds it. The numbers already set are kept.
    void FitKeySize(const char* name, int32 bytes, int32 bits, bool exact);

    TLbRijndael cipher_{nullptr};
    TLbDSA dsa_{nullptr};
    TSignedDigest digest_;
};

// Pairs of hexadecimal digits to bytes, as VerifyHexText reads its text.
Text HexTextToBytes(const Text& text);

} // namespace ruririvuda
