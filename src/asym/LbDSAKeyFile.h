// Reading a stored DSA key file when it is not known which key it holds. The stored key layout is the
// same SEQUENCE {p, q, g, last} for both keys; the last number is x (below q) for a private key and y
// (a number modulo p, as long as p but for a vanishing chance) for a public key, which is how the two
// are told apart.
#pragma once

#include "asym/LbDSA.h"

namespace ruririvuda {

struct TLbDSAKeyFile {
    // Both views of the one file: the private key's last number is the public key's y.
    TLbDSAPrivateKey asPrivate{aks1024};
    TLbDSAPublicKey asPublic{aks1024};
    bool isPrivate = false;

    // Reads the file; a private key stored under a pass phrase needs asPrivate's protection phrase set
    // first. The errors of the stored layout and of the file pass through.
    void Read(const Text& fileName);
    // The same, answering false when the bytes are no key layout (a wrong protection phrase gives such
    // bytes too); a file that cannot be opened still raises, naming it.
    bool TryRead(const Text& fileName);
    // Whether the file could hold a protected key: the key layout encrypted in 8-byte blocks.
    static bool MayBeProtected(const Text& fileName);

private:
    void TellKeysApart();
};

// The key size a stored p needs: the smallest of 512, 768 and 1024 bits that holds it. A key without p
// (or a zero p) raises "<file>: no DSA key in this file", a larger p "<file>: p has more than 1024 bits".
TLbAsymKeySize DSAKeySizeForP(const TLbBigInt& p, const Text& fileName);

} // namespace ruririvuda
