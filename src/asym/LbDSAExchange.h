// DSA keys and signatures in the forms other tools exchange: a public key as a PEM SubjectPublicKeyInfo
// (RFC 5280, algorithm id-dsa 1.2.840.10040.4.1 with parameters SEQUENCE {p, q, g}, the key an
// INTEGER y in a BIT STRING), a signature as DER SEQUENCE {r, s}, and private keys as written by
// default by current tools: "DSA PRIVATE KEY" (SEQUENCE {0, p, q, g, y, x}) and PKCS#8 "PRIVATE KEY"
// (version 0, the DSA algorithm identifier, x as an INTEGER inside an OCTET STRING). Numbers in DER are
// most significant byte first; the engine's numbers are least significant byte first.
//
// Only keys the signer works with are taken: p of 512, 768 or 1024 bits, q of 160 bits, 1 < g < p with
// g^q mod p = 1, 0 < y < p, 0 < x < q and y = g^x mod p. Every fault raises EInputError saying what
// it is; the keys then hold no numbers.
#pragma once

#include <string_view>

#include "asym/LbDSA.h"
#include "platform/Secret.h"

namespace ruririvuda {

// The SubjectPublicKeyInfo of the key's p, q, g and y, armoured as "PUBLIC KEY".
Text DSAPublicKeyToPem(const TLbDSAPublicKey& key);

// DER SEQUENCE {r, s}.
TSecretBytes DSASignatureToDer(const TLbBigInt& r, const TLbBigInt& s);
// Reads exactly one DER SEQUENCE {r, s} (trailing bytes refused); r and s must be 1 .. 2^160 - 1.
void DSASignatureFromDer(const uint8* der, std::size_t size, TLbBigInt& r, TLbBigInt& s);

// A key read from PEM text: both keys get the domain and the key size of p; the public key gets y
// (computed from x for a PKCS#8 key, which stores none) and, for a private PEM, the private key x.
struct TLbDSAPemKey {
    TLbDSAPrivateKey privateKey{aks1024};
    TLbDSAPublicKey publicKey{aks1024};
    bool isPrivate = false;
};
// The one key block of the text ("PUBLIC KEY", "DSA PRIVATE KEY" or "PRIVATE KEY"; "DSA PARAMETERS"
// blocks beside it are passed over). Encrypted keys are refused: they must be decrypted first.
void DSAKeyFromPem(std::string_view pem, TLbDSAPemKey& key);

} // namespace ruririvuda
