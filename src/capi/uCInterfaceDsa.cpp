// The C interface's DSA handles: the signature service with a key from the stored key files or new.
#include <memory>

#include "asym/LbDSAKeyFile.h"
#include "capi/uCInterface.h"
#include "frame/uSettings.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"
#include "platform/Streams.h"
#include "services/uScSignature.h"

using namespace ruririvuda;

// Keeps a DSA key alive behind an opaque handle for C callers. The handle owns one signature
// service, and the key numbers live inside that service's signer, so replacing the service means
// carrying the key over. Handles are made by generating or loading and are given out only once
// complete; they then sign, verify, save and report until closed. Loading sorts out unreadable
// files first, then copies the numbers into the signer. Apart from closing, each entry point does
// its work inside Guarded, whose result it returns.
struct rrv_dsa {
    std::unique_ptr<TSignature> service;
    // Set only after x is in the signer. Signing, saving a private file and reading X are refused
    // while it is false.
    bool hasPrivate = false;
};

namespace {

// The service under the pass phrase (NULL: the Passphrase setting), signing what the SignatureDigest
// setting says, as the module's factory makes it.
std::unique_ptr<TSignature> NewService(const void* phrase, std::size_t size) {
    const TSignedDigest digest =
        EmptyDigestSignaturesSetting() ? TSignedDigest::Empty : TSignedDigest::CipherText;
    // Only NULL together with size 0 selects the setting; NULL with another size goes on to
    // InputBytes like a given phrase.
    if (phrase == nullptr && size == 0) return std::make_unique<TSignature>(PassphraseSetting(), digest);
    const std::string_view given = InputBytes(phrase, size, "phrase");
    return std::make_unique<TSignature>(TSecretBytes(given.data(), given.size()), digest);
}

// The phrase passes through a local Text, which is wiped once the key has been given it. Saving
// also calls this with NULL and 0 to take the phrase off the key again.
void SetPhrase(TLbAsymmetricKey& key, const void* protect, std::size_t size) {
    const std::string_view phrase = InputBytes(protect, size, "protect");
    Text text(phrase);
    key.SetProtectionPhrase(text);
    SecureZero(text);
}

// Reads one stored key file, with or without a protection phrase, telling a file that is no key apart
// from a key the phrase does not open.
void ReadStoredKey(TLbDSAKeyFile& key, const Text& file, const void* protect, std::size_t protectSize) {
    if (protect != nullptr) {
        SetPhrase(key.asPrivate, protect, protectSize);
        if (key.TryRead(file)) return;
        // The phrased read failed, so a second key object without a phrase tries the same file. If
        // that succeeds the phrase was the mistake, and the error says whether the file is a
        // public key or an unprotected private one.
        TLbDSAKeyFile plain;
        if (plain.TryRead(file)) {
            if (!plain.isPrivate)
                throw ECFormat(file + ": this is a public key; public keys are never protected");
            throw EKeyError(file + ": the key is not protected: give no protection phrase");
        }
        // Neither read worked: a file that cannot be a protected key is a format error, and only
        // what remains is blamed on the phrase.
        if (!TLbDSAKeyFile::MayBeProtected(file)) throw ECFormat(file + ": not a DSA key file");
        throw EKeyError(file + ": wrong protection phrase");
    }
    if (key.TryRead(file)) return;
    if (!TLbDSAKeyFile::MayBeProtected(file)) throw ECFormat(file + ": not a DSA key file");
    throw EKeyError(file + ": the key is protected: give its protection phrase");
}

// Treats P, Q, G and one further number alike: callers pass x for a private key and y for a public
// one, since the shared parameter type is all this function sees. Numbers without bytes are left
// alone.
void Normalized(TLbDSAParameters& key, TLbBigInt& last) {
    for (TLbBigInt* number : {&key.NumP, &key.NumQ, &key.NumG, &last})
        if (number->ByteCount() > 0) number->Normalize();
}

// The private key's numbers into the signer, with y computed from x, so the handle verifies too.
void TakePrivate(TLbDSA& dsa, TLbDSAKeyFile& key, const Text& file) {
    if (!key.isPrivate) throw ECFormat(file + ": this is a public key, not the private key asked for");
    TLbDSAPublicKey& pub = key.asPublic;
    pub.ComputeY(key.asPrivate.NumX);
    Normalized(key.asPrivate, key.asPrivate.NumX);
    Normalized(pub, pub.NumY);
    // The size follows from P and is set before any number is copied in, the order used wherever a
    // signer is filled.
    dsa.SetKeySize(DSAKeySizeForP(key.asPrivate.NumP, file));
    dsa.SigningKey.CopyDomainFrom(key.asPrivate);
    dsa.SigningKey.NumX.AssignFrom(key.asPrivate.NumX);
    // The verifying key gets the same domain and the computed y, which is also what a public file
    // loaded alongside is compared with.
    dsa.VerifyingKey.CopyDomainFrom(key.asPrivate);
    dsa.VerifyingKey.NumY.AssignFrom(pub.NumY);
}

void TakePublic(TLbDSA& dsa, TLbDSAKeyFile& key, const Text& file) {
    if (key.isPrivate) throw ECFormat(file + ": this is a private key, not the public key asked for");
    TLbDSAPublicKey& pub = key.asPublic;
    Normalized(pub, pub.NumY);
    dsa.SetKeySize(DSAKeySizeForP(pub.NumP, file));
    // The signing key gets the domain although there is no x, because CopyKeys later takes both
    // the size and the domain from it.
    dsa.SigningKey.CopyDomainFrom(pub);
    dsa.VerifyingKey.CopyDomainFrom(pub);
    dsa.VerifyingKey.NumY.AssignFrom(pub.NumY);
}

// Moves a key between two signers. It copies x whether or not the handle has a private key;
// hasPrivate belongs to the handle and stays as it was.
void CopyKeys(TLbDSA& from, TLbDSA& to) {
    to.SetKeySize(from.SigningKey.KeySize());
    to.SigningKey.CopyDomainFrom(from.SigningKey);
    to.SigningKey.NumX.AssignFrom(from.SigningKey.NumX);
    to.VerifyingKey.CopyDomainFrom(from.SigningKey);
    to.VerifyingKey.NumY.AssignFrom(from.VerifyingKey.NumY);
}

TSignature& SigningService(rrv_dsa* dsa) {
    rrv_dsa& handle = Required(dsa, "dsa");
    if (!handle.hasPrivate) throw EKeyError("signing needs the private key, which this handle does not hold");
    return *handle.service;
}

int VerifiedCode(TVerifyOutcome outcome) {
    switch (outcome) {
    case TVerifyOutcome::Verified:
        return RRV_VERIFIED;
    case TVerifyOutcome::VerifiedOverEmptyDigest:
        return RRV_VERIFIED_EMPTY_DIGEST;
    case TVerifyOutcome::NotVerified:
        break;
    }
    return RRV_NOT_VERIFIED;
}

} // namespace

extern "C" {

RRV_API int RRV_CALL rrv_dsa_generate(int bits, rrv_dsa** dsa) {
    return Guarded([&] {
        rrv_dsa*& result = Required(dsa, "dsa");
        // Cleared before anything else can fail, so a caller never finds a stale pointer after an
        // error.
        result = nullptr;
        if (bits != 512 && bits != 768 && bits != 1024)
            throw ECArgument("a DSA key has 512, 768 or 1024 bits, not " + std::to_string(bits));
        auto handle = std::make_unique<rrv_dsa>();
        handle->service = NewService(nullptr, 0);
        TLbDSA& signer = handle->service->Signer();
        // The check above leaves three values: 768 fails the first comparison and meets the
        // second, so the last arm is reached by 512 alone.
        signer.SetKeySize(bits == 1024 ? aks1024 : bits == 768 ? aks768 : aks512);
        // P, Q and G must exist before the key pair, which is computed from them.
        if (!signer.MakeDomainParameters())
            throw Exception("the search for DSA parameters was exhausted; try again");
        signer.MakeKeys();
        handle->hasPrivate = true;
        result = handle.release();
    });
}

RRV_API int RRV_CALL rrv_dsa_load(const char* private_path, const char* public_path, const void* protect,
                                  size_t protect_size, rrv_dsa** dsa) {
    return Guarded([&] {
        rrv_dsa*& result = Required(dsa, "dsa");
        result = nullptr;
        if (private_path == nullptr && public_path == nullptr)
            throw ECArgument("private_path and public_path are both NULL");
        // ReadStoredKey ignores the size when the pointer is NULL, so this call is made only for
        // its check of the pair; the result is dropped.
        if (protect == nullptr) InputBytes(protect, protect_size, "protect");
        auto handle = std::make_unique<rrv_dsa>();
        handle->service = NewService(nullptr, 0);
        TLbDSA& signer = handle->service->Signer();
        // The private file goes first, because hasPrivate then decides whether the public file is
        // a source of numbers or only a check.
        if (private_path != nullptr) {
            const Text file = FileName(private_path, "private_path");
            TLbDSAKeyFile key;
            ReadStoredKey(key, file, protect, protect_size);
            TakePrivate(signer, key, file);
            handle->hasPrivate = true;
        }
        if (public_path != nullptr) {
            const Text file = FileName(public_path, "public_path");
            TLbDSAKeyFile key;
            // The phrase is meant for the private file and is not tried here.
            ReadStoredKey(key, file, nullptr, 0);
            if (handle->hasPrivate) {
                if (key.isPrivate)
                    throw ECFormat(file + ": this is a private key, not the public key asked for");
                TLbDSAPublicKey& pub = key.asPublic;
                // The signer's numbers were normalized when they were taken, so these must be too
                // before their hex forms can be compared.
                Normalized(pub, pub.NumY);
                const TLbDSAPublicKey& own = signer.VerifyingKey;
                if (pub.HexP() != own.HexP() || pub.HexQ() != own.HexQ() || pub.HexG() != own.HexG() ||
                    pub.HexY() != own.HexY())
                    throw EKeyError(file + ": the public key is not the private key's");
            } else {
                TakePublic(signer, key, file);
            }
        }
        result = handle.release();
    });
}

RRV_API int RRV_CALL rrv_dsa_save(rrv_dsa* dsa, const char* private_path, const char* public_path,
                                  const void* protect, size_t protect_size) {
    return Guarded([&] {
        rrv_dsa& handle = Required(dsa, "dsa");
        if (private_path == nullptr && public_path == nullptr)
            throw ECArgument("private_path and public_path are both NULL");
        const std::string_view phrase = InputBytes(protect, protect_size, "protect");
        // Refused before any file is opened.
        if (private_path != nullptr && !handle.hasPrivate)
            throw EKeyError("this handle holds no private key to save");
        TLbDSA& signer = handle.service->Signer();
        // Both files change only when both are complete; the private one is owner-only from its first byte.
        std::unique_ptr<TReplacingFile> privateFile, publicFile;
        if (private_path != nullptr) {
            privateFile = std::make_unique<TReplacingFile>(FileName(private_path, "private_path"),
                                                           TNewFileAccess::kOwnerOnly);
            // The phrase sits on the handle's own signing key just for this write, and is taken
            // off on success and on failure alike, so it does not linger in the handle.
            SetPhrase(signer.SigningKey, phrase.data(), phrase.size());
            try {
                signer.SigningKey.WriteToStream(privateFile->Stream());
            } catch (...) {
                SetPhrase(signer.SigningKey, nullptr, 0);
                throw;
            }
            SetPhrase(signer.SigningKey, nullptr, 0);
        }
        if (public_path != nullptr) {
            publicFile = std::make_unique<TReplacingFile>(FileName(public_path, "public_path"));
            signer.VerifyingKey.WriteToStream(publicFile->Stream());
        }
        // Reached only when every requested file has been written; an exception before this point
        // skips both commits.
        if (privateFile) privateFile->Commit();
        if (publicFile) publicFile->Commit();
    });
}

RRV_API int RRV_CALL rrv_dsa_set_passphrase(rrv_dsa* dsa, const void* phrase, size_t phrase_size) {
    return Guarded([&] {
        rrv_dsa& handle = Required(dsa, "dsa");
        // The new service is filled before it replaces the old one, so a failure leaves the handle
        // with its former service and key. NewService also reads the SignatureDigest setting
        // afresh, so a change there takes effect now.
        std::unique_ptr<TSignature> service = NewService(phrase, phrase_size);
        CopyKeys(handle.service->Signer(), service->Signer());
        handle.service = std::move(service);
    });
}

RRV_API int RRV_CALL rrv_dsa_bits(rrv_dsa* dsa, int* bits) {
    return Guarded([&] {
        int& result = Required(bits, "bits");
        const TLbAsymKeySize size = Required(dsa, "dsa").service->Signer().SigningKey.KeySize();
        // A size that is neither aks1024 nor aks768 is reported as 512.
        result = size == aks1024 ? 1024 : size == aks768 ? 768 : 512;
    });
}

RRV_API int RRV_CALL rrv_dsa_number(rrv_dsa* dsa, int which, rrv_bytes* hex) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(hex, "hex");
        rrv_dsa& handle = Required(dsa, "dsa");
        TSignature& service = *handle.service;
        switch (which) {
        case RRV_DSA_P:
            return GiveBytes(result, service.GetP());
        case RRV_DSA_Q:
            return GiveBytes(result, service.GetQ());
        case RRV_DSA_G:
            return GiveBytes(result, service.GetG());
        case RRV_DSA_Y:
            return GiveBytes(result, service.GetY());
        case RRV_DSA_X:
            // A public-only handle still answers for P, Q, G and Y.
            if (!handle.hasPrivate) throw EKeyError("this handle holds no private key, so no X");
            return GiveBytes(result, service.GetX());
        default:
            throw ECArgument("which number " + std::to_string(which) + " is not one of RRV_DSA_*");
        }
    });
}

RRV_API int RRV_CALL rrv_dsa_sign(rrv_dsa* dsa, const void* data, size_t size, rrv_bytes* out) {
    return Guarded([&] {
        rrv_bytes& result = OutBytes(out, "out");
        TSignature& service = SigningService(dsa);
        TStringStream source(InputText(data, size, "data"));
        TMemoryStream signedData;
        // The result is gathered in memory and handed over only once signing has finished.
        service.SignInto(source, signedData);
        GiveBytes(result, signedData);
    });
}

RRV_API int RRV_CALL rrv_dsa_verify(rrv_dsa* dsa, const void* data, size_t size, int* verified,
                                    rrv_bytes* plain) {
    return Guarded([&] {
        int& answer = Required(verified, "verified");
        // Stored before the handle and data are looked at, so a caller who ignores the error code
        // still reads a failed call as not verified.
        answer = RRV_NOT_VERIFIED;
        rrv_bytes* plainOut = plain != nullptr ? &OutBytes(plain, "plain") : nullptr;
        TSignature& service = *Required(dsa, "dsa").service;
        TStringStream stream(InputText(data, size, "data"));
        const int code = VerifiedCode(service.VerifyStream(stream, false));
        // The stream that was verified is what the caller receives, for either verified outcome.
        // The answer is stored last, so it stays not verified if handing over the bytes throws.
        if (code != RRV_NOT_VERIFIED && plainOut != nullptr) GiveBytes(*plainOut, stream);
        answer = code;
    });
}

RRV_API int RRV_CALL rrv_dsa_sign_file(rrv_dsa* dsa, const char* path) {
    return Guarded([&] {
        TSignature& service = SigningService(dsa);
        service.SignFileInPlace(FileName(path, "path"));
    });
}

RRV_API int RRV_CALL rrv_dsa_verify_file(rrv_dsa* dsa, const char* path, int* verified) {
    return Guarded([&] {
        int& answer = Required(verified, "verified");
        answer = RRV_NOT_VERIFIED;
        TSignature& service = *Required(dsa, "dsa").service;
        answer = VerifiedCode(service.VerifyFile(FileName(path, "path"), false));
    });
}

// Deleting the handle destroys its service and the key in it. NULL is accepted, as delete ignores
// it; any other handle must be closed once and not used afterwards.
RRV_API void RRV_CALL rrv_dsa_close(rrv_dsa* dsa) {
    delete dsa;
}

} // extern "C"
