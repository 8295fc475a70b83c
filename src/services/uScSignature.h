// The signature service: data is replaced by its AES-256-CBC cipher text (under the pass phrase the
// factory hands in) followed by a 40-byte trailer holding the DSA signature r, s of the SHA-1 of that
// cipher text; verification checks the trailer and replaces the signed data by its plain bytes.
//
// Signed layout for N plain bytes: the CBC cipher text, 16 (N / 16 + 2) bytes; then r and then s, each
// 20 bytes, least significant byte first, zero-filled at the high end.
//
// Numbers go in and out as hexadecimal texts, least significant byte first. p, q and g are kept on the
// signing key and copied to the verifying key before every signature, verification and key creation.
#pragma once

#include "asym/LbDSA.h"
#include "engine/LbClass.h"
#include "frame/uDLLEntryBase.h"
#include "platform/Secret.h"

namespace ruririvuda {

enum class TVerifyOutcome : uint8 {
    NotVerified,
    Verified,
    // Accepted only on request: a trailer made by earlier releases over the SHA-1 of no bytes, which
    // says nothing about the cipher text before it.
    VerifiedOverEmptyDigest,
};

class TSignature final : public TScInterfacedObject<ISignature> {
public:
    // Derives the AES key from the pass phrase; the service keeps only the derived key.
    explicit TSignature(const TSecretBytes& passphrase);

    Text RURIRIVUDA_CALL GetX() override;
    Text RURIRIVUDA_CALL GetY() override;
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

    // The verifications above, with the choice to accept trailers made over the empty digest.
    TVerifyOutcome VerifyFile(const Text& fileName, bool acceptEmptyDigest);
    TVerifyOutcome VerifyStream(TStream& stream, bool acceptEmptyDigest);
    TVerifyOutcome VerifyHex(Text& text, bool acceptEmptyDigest);

    TLbDSA& Signer() { return dsa_; }

private:
    void ShareDomain();
    // The signed layout of the whole source (rewound) into work.
    void BuildSigned(TStream& source, TMemoryStream& work);
    // Checks the source's trailer; when accepted, plain receives the decrypted bytes.
    TVerifyOutcome CheckSigned(TStream& source, TMemoryStream& plain, bool acceptEmptyDigest);

    TLbRijndael cipher_{nullptr};
    TLbDSA dsa_{nullptr};
};

// Pairs of hexadecimal digits to bytes, as VerifyHexText reads its text.
Text HexTextToBytes(const Text& text);

} // namespace ruririvuda
