// dsa export|import: keys and signatures in the forms other tools exchange (PEM keys, DER signatures).
#include "DsaCommands.h"

#include <filesystem>

#include <RURirivuda/Exceptions.h>

#include "asym/LbDSAExchange.h"
#include "asym/LbDSAKeyFile.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"

namespace ruririvuda::tool {

namespace {

// The signed layout: the CBC cipher text (a chain block, whole blocks, the final count block), then r
// and s, 20 bytes each, least significant byte first.
constexpr int64 kTrailer = 40;
// The chain block and the final count block, with no whole data block between them. The smallest
// signed file is therefore 32 + 40 = 72 bytes.
constexpr int64 kSmallestCipherText = 32;

// Serves both forms of export; the callback picks one, and the fields of the other are left
// unused. The PEM goes to standard output by default, while derOut has no default because
// --signature requires it.
struct TExportOptions {
    std::string publicFile, protectFile, signedFile;
    std::string pemOut = "-", derOut, dataOut;
};

// Holds both forms of import, a PEM key or a signature with its data. Only force is used by both.
struct TImportOptions {
    std::string pemFile, privateFile, publicFile, protectFile;
    std::string signatureFile, dataFile, signedOut;
    bool force = false;
};

// Input faults of the exchange forms carry the file they came from.
template <class F>
void NamingFile(const std::string& file, F&& run) {
    // Only EInputError gets the file name put in front; every other error passes through as it is.
    try {
        run();
    } catch (const EInputError& e) {
        throw Exception(file + ": " + e.Message());
    }
}

// Callers use this before they create any output, so a refusal leaves every file as it was.
void RefuseExisting(const std::string& file, bool force) {
    std::error_code error;
    if (!force && std::filesystem::exists(file, error))
        throw Exception(file + ": exists; give --force to replace it");
}

// Commit comes last, so a failed write does not replace an existing file of that name.
void WriteOut(const std::string& name, const void* bytes, int64 count) {
    TOutputFile out(name);
    out.Stream().WriteBuffer(bytes, count);
    out.Commit();
}

// Takes a public or a private key file and builds the public key from the numbers in asPrivate.
// The key size follows from P and is set before the numbers are copied.
int RunExportPublic(const TExportOptions& o) {
    TLbDSAKeyFile key;
    ReadStoredKey(key, o.publicFile, o.protectFile, true);
    TLbDSAPublicKey& pub = key.asPublic;
    pub.SetKeySize(DSAKeySizeForP(key.asPrivate.NumP, o.publicFile));
    pub.CopyDomainFrom(key.asPrivate);
    // The fourth number of a key file depends on its kind. In a private key it is X, from which Y
    // is computed; in a public key the same field already holds Y and is copied.
    if (key.isPrivate)
        pub.ComputeY(key.asPrivate.NumX);
    else
        pub.NumY.AssignFrom(key.asPrivate.NumX);
    for (TLbBigInt* number : {&pub.NumP, &pub.NumQ, &pub.NumG, &pub.NumY}) number->Normalize();
    const Text pem = DSAPublicKeyToPem(pub);
    WriteOut(o.pemOut, pem.data(), static_cast<int64>(pem.size()));
    return kDone;
}

int RunExportSignature(const TExportOptions& o) {
    TInputFile input(o.signedFile);
    TStream& in = input.Stream();
    const int64 size = in.Size();
    // Negative for a file under 40 bytes, which the next test catches as well. A file of 100 bytes
    // leaves 60, no multiple of 16, and is refused.
    const int64 data = size - kTrailer;
    if (data < kSmallestCipherText || data % 16 != 0)
        throw Exception(input.Name() + ": not a signed file (a CBC cipher text and a 40-byte trailer)");
    uint8 trailer[kTrailer];
    in.SetPosition(data);
    in.ReadBuffer(trailer, kTrailer);
    TLbBigInt r(20), s(20);
    // r comes from the first 20 bytes and s from the rest; RunImportSignature writes them in the
    // same order.
    r.AssignBytes(trailer, 20);
    s.AssignBytes(trailer + 20, 20);
    r.Normalize();
    s.Normalize();
    // DSA allows neither number to be zero, so a zero means that the last 40 bytes are no
    // signature.
    if (r.IsZeroValue() || s.IsZeroValue())
        throw Exception(input.Name() + ": not a signed file (r or s is zero)");
    const TSecretBytes der = DSASignatureToDer(r, s);

    // Both outputs are complete before either replaces its target.
    TOutputFile sigOut(o.derOut);
    sigOut.Stream().WriteBuffer(der.Data(), static_cast<int64>(der.Size()));
    std::unique_ptr<TOutputFile> dataOut;
    if (!o.dataOut.empty()) {
        dataOut = std::make_unique<TOutputFile>(o.dataOut);
        // Reading the trailer left the position at the end of the file, so the copy has to go back
        // to the start.
        in.SetPosition(0);
        std::vector<uint8> buffer(1 << 16);
        // Stops before the trailer: 100000 data bytes are copied as 65536 and then 34464.
        for (int64 left = data; left > 0;) {
            const int64 n = std::min<int64>(left, static_cast<int64>(buffer.size()));
            in.ReadBuffer(buffer.data(), n);
            dataOut->Stream().WriteBuffer(buffer.data(), n);
            left -= n;
        }
    }
    sigOut.Commit();
    if (dataOut) dataOut->Commit();
    return kDone;
}

int RunImportKey(const TImportOptions& o) {
    if (o.privateFile.empty() && o.publicFile.empty())
        throw CLI::ValidationError("dsa import", "a PEM key needs --private FILE, --public FILE or both");
    if (!o.privateFile.empty() && !o.publicFile.empty()) RefuseOneFileForBoth(o.privateFile, o.publicFile);
    TLbDSAPemKey key;
    {
        const TSecretBytes pem = ReadSecretOption(o.pemFile, "PEMFILE", "PEM key");
        NamingFile(o.pemFile, [&] { DSAKeyFromPem(pem.View(), key); });
    }
    if (!o.privateFile.empty() && !key.isPrivate)
        throw Exception(o.pemFile + ": a public key; it gives --public only");
    for (const std::string* file : {&o.privateFile, &o.publicFile})
        if (!file->empty()) RefuseExisting(*file, o.force);
    if (!o.privateFile.empty()) SetPhrase(key.privateKey, o.protectFile);

    // As dsa keygen writes them: the private key owner-only, both replaced only when both are complete.
    std::unique_ptr<TReplacingFile> privateOut, publicOut;
    if (!o.privateFile.empty()) {
        privateOut = std::make_unique<TReplacingFile>(o.privateFile, TNewFileAccess::kOwnerOnly);
        key.privateKey.WriteToStream(privateOut->Stream());
    }
    if (!o.publicFile.empty()) {
        publicOut = std::make_unique<TReplacingFile>(o.publicFile);
        key.publicKey.WriteToStream(publicOut->Stream());
    }
    CommitKeyFiles(privateOut.get(), publicOut.get());
    return kDone;
}

// Joins the cipher text and the signature into the layout that dsa verify reads. No key takes
// part, so only the form of the inputs is checked here; whether the signature fits the data shows
// when the file is verified.
int RunImportSignature(const TImportOptions& o) {
    if (o.dataFile.empty() || o.signedOut.empty())
        throw CLI::ValidationError("dsa import", "--signature needs --data FILE and --signed-out FILE");
    const std::string der = ReadAllBytes(o.signatureFile);
    TLbBigInt r(20), s(20);
    NamingFile(o.signatureFile,
               [&] { DSASignatureFromDer(reinterpret_cast<const uint8*>(der.data()), der.size(), r, s); });
    TInputFile input(o.dataFile);
    TStream& in = input.Stream();
    const int64 size = in.Size();
    // This also refuses a file that still carries its trailer: 40 extra bytes leave a remainder of
    // 8 when divided by 16.
    if (size < kSmallestCipherText || size % 16 != 0)
        throw Exception(input.Name() + ": not an AES CBC cipher text (whole 16-byte blocks, at least two)");
    RefuseExisting(o.signedOut, o.force);
    uint8 trailer[kTrailer] = {};
    // Turns the numbers back into two fields of 20 bytes, r first, matching what
    // RunExportSignature takes apart.
    r.ExportBytes(trailer, 20);
    s.ExportBytes(trailer + 20, 20);
    TOutputFile out(o.signedOut);
    in.SetPosition(0);
    std::vector<uint8> buffer(1 << 16);
    for (int64 left = size; left > 0;) {
        const int64 n = std::min<int64>(left, static_cast<int64>(buffer.size()));
        in.ReadBuffer(buffer.data(), n);
        out.Stream().WriteBuffer(buffer.data(), n);
        left -= n;
    }
    // Written after all the data, since readers find the trailer by counting 40 bytes back from
    // the end.
    out.Stream().WriteBuffer(trailer, kTrailer);
    out.Commit();
    return kDone;
}

} // namespace

// Both commands have two forms, told apart by which options are present. CLI11 rejects mixed forms
// through the excludes rules, and each callback rejects a call that names neither form.
void AddDsaExchangeOperations(CLI::App& dsa, int& exitCode) {
    auto ex = std::make_shared<TExportOptions>();
    CLI::App* cmd = dsa.add_subcommand(
        "export", "a public key as PEM (--public), or a signed file's signature as DER (--signature)");
    auto* pub = cmd->add_option("--public", ex->publicFile,
                                "key file (public, or private with --protect-file if it is protected): "
                                "write its public key as a PEM SubjectPublicKeyInfo")
                    ->type_name("KEYFILE");
    cmd->add_option("--protect-file", ex->protectFile, "the pass phrase protecting a private key file")
        ->type_name("FILE");
    cmd->add_option("--pem-out", ex->pemOut, "where the PEM goes; - or absent: standard output")
        ->type_name("FILE");
    auto* sig = cmd->add_option("--signature", ex->signedFile,
                                "signed file: write r and s of its trailer as a DER signature")
                    ->type_name("FILE");
    auto* derOut =
        cmd->add_option("--der-out", ex->derOut, "where the DER signature goes (- for standard output)")
            ->type_name("FILE");
    cmd->add_option("--data-out", ex->dataOut,
                    "also write the signed data, the file less its 40-byte trailer (the bytes the "
                    "signature covers)")
        ->type_name("FILE");
    pub->excludes(sig);
    // Without --der-out the signature would have no destination, so the parser asks for it.
    sig->needs(derOut);
    // The usage lines go in front of the footer the command already has, which stays below them.
    cmd->footer("Forms:\n  dsa export --public KEYFILE [--protect-file FILE] [--pem-out FILE]\n"
                "  dsa export --signature SIGNED --der-out FILE [--data-out FILE]\n\n" +
                cmd->get_footer());
    cmd->callback([ex, pub, sig, &exitCode] {
        if (pub->count() == 0 && sig->count() == 0)
            throw CLI::ValidationError("dsa export", "give --public KEYFILE or --signature FILE");
        exitCode = pub->count() ? RunExportPublic(*ex) : RunExportSignature(*ex);
    });

    auto im = std::make_shared<TImportOptions>();
    cmd = dsa.add_subcommand("import",
                             "a PEM DSA key (public, or private: DSA PRIVATE KEY or PKCS#8) into key files, "
                             "or a DER signature and its data into a signed file");
    auto* pem = cmd->add_option("PEMFILE", im->pemFile, "PEM key file (not encrypted)")->type_name("FILE");
    auto* priv = cmd->add_option("--private", im->privateFile,
                                 "private key file to write (mode 0600), from a private PEM")
                     ->type_name("FILE");
    auto* pubOut = cmd->add_option("--public", im->publicFile, "public key file to write")->type_name("FILE");
    auto* protect = cmd->add_option("--protect-file", im->protectFile,
                                    "protect the private key with the pass phrase in FILE")
                        ->type_name("FILE");
    auto* der = cmd->add_option("--signature", im->signatureFile, "DER signature (SEQUENCE of r and s)")
                    ->type_name("FILE");
    auto* dataIn = cmd->add_option("--data", im->dataFile, "the AES CBC cipher text the signature covers")
                       ->type_name("FILE");
    auto* signedOut =
        cmd->add_option("--signed-out", im->signedOut, "signed file to write: the data, then r and s")
            ->type_name("FILE");
    cmd->add_flag("--force", im->force, "replace files that exist (refused otherwise)");
    pem->excludes(der);
    // Forbids all nine pairs of a key option with a signature option. --force is left out because
    // both forms accept it.
    for (CLI::Option* keyOption : {priv, pubOut, protect})
        for (CLI::Option* signatureOption : {der, dataIn, signedOut}) keyOption->excludes(signatureOption);
    cmd->footer(
        "Forms:\n  dsa import PEMFILE [--private FILE [--protect-file FILE]] [--public FILE] [--force]\n"
        "  dsa import --signature DER --data CIPHER --signed-out FILE [--force]\n\n" +
        cmd->get_footer());
    cmd->callback([im, pem, der, &exitCode] {
        if (pem->count() == 0 && der->count() == 0)
            throw CLI::ValidationError("dsa import", "give PEMFILE or --signature FILE");
        // PEMFILE and --signature exclude each other, so testing one is enough to choose the form.
        exitCode = pem->count() ? RunImportKey(*im) : RunImportSignature(*im);
    });
}

} // namespace ruririvuda::tool
