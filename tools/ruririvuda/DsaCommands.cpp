// dsa keygen|sign|verify|sign-text|verify-text|show: DSA keys in the stored key layout, and signed
// files and texts of the signature service.
#include "DsaCommands.h"

#include <filesystem>

#include "asym/LbDSA.h"
#include "asym/LbDSAKeyFile.h"
#include "engine/LbConst.h"
#include "engine/LbStreams.h"
#include "frame/uSettings.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "platform/Streams.h"
#include "services/uScSignature.h"

namespace ruririvuda::tool {

namespace {

// One struct serves the six subcommands registered below. Each binds just the members it needs and
// the rest keep these defaults, so an empty file name means the option was absent or the command
// has none. The target is the signed file for sign and verify, and the key file for show.
struct TDsaOptions {
    std::string bits = "512";
    std::string privateFile, publicFile, protectFile;
    std::string target, text;
    bool legacy = false;
    bool force = false;
    bool showPrivate = false;
};

// The service object itself (not only its interface): the tool also sets the key size, shows progress
// through the steps of the in-place forms and may choose the empty digest per command.
struct TServiceHolder {
    // The configured setting picks the digest first, and the flag can then switch it to the empty
    // one but not back. With both present, the source names the flag.
    explicit TServiceHolder(bool legacy) {
        NoteIfDefaultPassphrase();
        const bool empty = EmptyDigestSignaturesSetting();
        service =
            new TSignature(PassphraseSetting(), empty ? TSignedDigest::Empty : TSignedDigest::CipherText);
        // The holder's own reference, given back by the Release in the destructor. Copying is
        // deleted because a copy would release the same reference twice.
        service->AddRef();
        if (legacy) service->SetSignedDigest(TSignedDigest::Empty);
        // Which of the two asked for the empty digest, for the warnings.
        source = legacy ? "--legacy-empty-digest" : "RURIRIVUDA_SIGNATURE_DIGEST=empty";
    }
    TServiceHolder(const TServiceHolder&) = delete;
    TServiceHolder& operator=(const TServiceHolder&) = delete;
    ~TServiceHolder() { service->Release(); }
    TSignature* operator->() const { return service; }
    bool EmptyDigest() const { return service->SignedDigest() == TSignedDigest::Empty; }
    TSignature* service = nullptr;
    // Meaningful only while EmptyDigest() is true: without the flag it names the setting, even
    // when that setting is off. The warnings read it after that check.
    const char* source = "";
};

} // namespace

// An empty file name leaves the key without a phrase. Otherwise the phrase has to be set before
// the key is read, as ReadKeyLayout does.
void SetPhrase(TLbAsymmetricKey& key, const std::string& protectFile) {
    if (protectFile.empty()) return;
    TSecretBytes phrase = ReadSecretOption(protectFile, "--protect-file", "protection pass phrase");
    // This is a further copy of the phrase beside the one ReadSecretOption returned, so it is
    // zeroed by hand once the key has been given it.
    Text text(phrase.View());
    key.SetProtectionPhrase(text);
    SecureZero(text);
}

namespace {

// Reads the key, and on failure looks further only to choose the message. canProtect is false
// where a public key is wanted, so the message then does not suggest --protect-file.
void ReadKeyLayout(TLbDSAKeyFile& key, const std::string& file, const std::string& protectFile,
                   bool canProtect) {
    if (!protectFile.empty()) {
        SetPhrase(key.asPrivate, protectFile);
        if (key.TryRead(file)) return;
        // A second object without a phrase shows why the first reading failed. If it cannot read
        // the file either, the phrase is wrong or the file is no key; if it can, the file is a
        // public key or an unprotected private one.
        TLbDSAKeyFile plain;
        if (!plain.TryRead(file))
            throw Exception(file + ": wrong protection pass phrase (--protect-file), or not a DSA key file");
        if (!plain.isPrivate)
            throw Exception(file + ": this is a public key; public keys are never protected");
        throw Exception(file + ": the key is not protected: leave out --protect-file");
    }
    if (key.TryRead(file)) return;
    if (!TLbDSAKeyFile::MayBeProtected(file)) throw Exception(file + ": not a DSA key file");
    // Whole 8-byte blocks are all a protected key shows: the bytes may be anything else too.
    if (canProtect)
        throw Exception(file + ": not a plain DSA key file; if it is a protected private key, give "
                               "--protect-file");
    throw Exception(file + ": not a plain DSA key file (perhaps a protected private key); verifying takes "
                           "the public key");
}

} // namespace

// The size check reads p from asPrivate for public key files too, so a successful reading must
// leave p there for both kinds. The size itself is dropped here; the loaders ask for it again.
void ReadStoredKey(TLbDSAKeyFile& key, const std::string& file, const std::string& protectFile,
                   bool canProtect) {
    ReadKeyLayout(key, file, protectFile, canProtect);
    // A key without p is refused here, for every command, before any number of it is used.
    DSAKeySizeForP(key.asPrivate.NumP, file);
}

// Two passes: both files are prepared before the first is committed, so an exception from either
// Prepare leaves both names as they were. A null pointer is skipped, which lets a caller commit a
// single file.
void CommitKeyFiles(TReplacingFile* privateFile, TReplacingFile* publicFile) {
    for (TReplacingFile* file : {privateFile, publicFile})
        if (file) file->Prepare();
    for (TReplacingFile* file : {privateFile, publicFile})
        if (file) file->Commit();
}

namespace {

// A public key file given beside the private key must be its own: the same p, q and g, and y = g^x mod p.
// A pair that does not belong together (one file of it replaced alone) signs what its public key
// never verifies.
void RefuseOtherPublicKey(TLbDSAKeyFile& privateKey, const TDsaOptions& o) {
    // Read without a phrase and as a public key, so a private key given by mistake gets its own
    // message.
    TLbDSAKeyFile publicKey;
    ReadStoredKey(publicKey, o.publicFile, "", false);
    if (publicKey.isPrivate)
        throw Exception(o.publicFile + ": this is a private key; --public takes the public key");
    TLbDSAPublicKey& mine = privateKey.asPublic;
    TLbDSAPublicKey& theirs = publicKey.asPublic;
    // y is worked out from x before the comparison, since the table below points at this NumY. It
    // changes the key object, which is why the parameter is not const.
    mine.ComputeY(privateKey.asPrivate.NumX);
    const std::pair<TLbBigInt*, TLbBigInt*> numbers[] = {{&mine.NumP, &theirs.NumP},
                                                         {&mine.NumQ, &theirs.NumQ},
                                                         {&mine.NumG, &theirs.NumG},
                                                         {&mine.NumY, &theirs.NumY}};
    bool same = true;
    // The && stops comparing after the first difference; one message covers a mismatch in any of
    // the four numbers.
    for (const auto& [a, b] : numbers) same = same && a->CompareTo(*b) == 0;
    if (!same)
        throw Exception(o.publicFile + ": not the public key of " + o.privateFile +
                        " (the two do not belong together)");
}

// The numbers are copied into the service's signer, so the local key object may go when this
// returns. The optional check against the public key comes last but still before anything is
// signed: its exception ends the command.
void LoadPrivateKey(TSignature& service, const TDsaOptions& o) {
    TLbDSAKeyFile key;
    ReadStoredKey(key, o.privateFile, o.protectFile, true);
    if (!key.isPrivate)
        throw Exception(o.privateFile + ": this is a public key; signing takes the private key");
    TLbDSA& dsa = service.Signer();
    // The size follows the p of the stored key, as no signing command has a size option. It is set
    // before the numbers are copied in.
    dsa.SetKeySize(DSAKeySizeForP(key.asPrivate.NumP, o.privateFile));
    dsa.SigningKey.CopyDomainFrom(key.asPrivate);
    dsa.SigningKey.NumX.AssignFrom(key.asPrivate.NumX);
    if (!o.publicFile.empty()) RefuseOtherPublicKey(key, o);
}

void LoadPublicKey(TSignature& service, const TDsaOptions& o) {
    TLbDSAKeyFile key;
    ReadStoredKey(key, o.publicFile, "", false);
    if (key.isPrivate)
        throw Exception(o.publicFile + ": this is a private key; verifying takes the public key");
    TLbDSA& dsa = service.Signer();
    dsa.SetKeySize(DSAKeySizeForP(key.asPublic.NumP, o.publicFile));
    // The service shares p, q and g from the signing key before it verifies.
    dsa.SigningKey.CopyDomainFrom(key.asPublic);
    // The domain goes into both keys of the signer, y into the verifying key alone; x is not
    // needed to verify.
    dsa.VerifyingKey.CopyDomainFrom(key.asPublic);
    dsa.VerifyingKey.NumY.AssignFrom(key.asPublic.NumY);
}

// Whether the name is taken, by anything (a dangling link too).
bool NameTaken(const std::string& name) {
    // symlink_status looks at the link itself, so a dangling link has the type symlink and counts
    // as taken. The answer is false as well when the status cannot be read.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(name, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Where a name leads: its links followed (a dangling one too, whose target the replacing file would
// make), in absolute form.
std::filesystem::path Resolved(const std::string& name) {
    namespace fs = std::filesystem;
    // Errors are collected here instead of thrown, as the result serves only for comparing names.
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    // The count ends the walk on links that lead in a circle. A relative target starts from the
    // folder of its link: /k/a pointing to b gives /k/b.
    for (int links = 0; links < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++links) {
        const fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    // weakly_canonical accepts a path whose last parts do not exist, which is the usual case for a
    // key file about to be made. It also removes dots and follows links among the folders that
    // exist.
    return fs::weakly_canonical(path, error);
}

// Two existing files are compared by identity, so two hard links to one file count as the same. If
// either is absent, the resolved names decide: key and ./key are then equal.
bool SameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::exists(a, error) && fs::exists(b, error)) return fs::equivalent(a, b, error);
    return Resolved(a) == Resolved(b);
}

// Anything but 1024 and 768 gives 512; the validator of --bits has already refused other values.
int KeyBits(const std::string& bits) {
    return bits == "1024" ? 1024 : bits == "768" ? 768 : 512;
}

} // namespace

// With one name for both, the second commit would put the public key over the private one. The
// exception is a usage error naming both options.
void RefuseOneFileForBoth(const std::string& privateFile, const std::string& publicFile) {
    if (SameFile(privateFile, publicFile))
        throw CLI::ValidationError("--private and --public",
                                   "both name \"" + privateFile + "\"; the keys need a file each");
}

namespace {

// The checks that cost little come before the parameter search, which can take long. Nothing is
// written to either name until the keys are made.
int RunKeygen(const TDsaOptions& o) {
    RefuseOneFileForBoth(o.privateFile, o.publicFile);
    if (!o.force)
        for (const std::string* name : {&o.privateFile, &o.publicFile})
            if (NameTaken(*name)) throw Exception(*name + " exists: give --force to replace it");
    const int bits = KeyBits(o.bits);
    TLbDSA dsa;
    dsa.SetKeySize(bits == 1024 ? aks1024 : bits == 768 ? aks768 : aks512);
    // Before the search: a protection file that cannot be read fails at once.
    if (!o.protectFile.empty()) {
        // The phrase goes to the signing key now and has to be still there when WriteToStream
        // writes that key below.
        const TSecretBytes phrase =
            ReadSecretOption(o.protectFile, "--protect-file", "protection pass phrase");
        Text text(phrase.View());
        dsa.SigningKey.SetProtectionPhrase(text);
        SecureZero(text);
    }
    // The counter rewrites its line with a carriage return, which suits a terminal but would fill
    // a log, so it is shown only there and not under the quiet option.
    const bool show = !Options().quiet && StdErrorIsTerminal();
    int64 candidates = 0;
    const std::string label = "generating " + std::to_string(bits) + "-bit DSA parameters";
    if (show) {
        // Called during the search; the text is rewritten at calls 16, 32, 48 and so on, which
        // keeps the output small. It captures locals by reference, so it must not outlive this
        // function.
        dsa.OnProgress = [&](TComponent*, bool&) {
            if (++candidates % 16 == 0)
                WriteStdError("\r" + label + ": " + std::to_string(candidates) + " candidates for p");
        };
        WriteStdError(label + "...");
    }
    const bool made = dsa.MakeDomainParameters();
    // The trailing blanks cover what is left of the longer candidate count. The line is ended
    // before the exception below, so its message starts on a fresh line.
    if (show) WriteStdError("\r" + label + ": " + (made ? "done" : "failed") + "                    \n");
    if (!made) throw Exception("the search for DSA parameters was exhausted; try again");
    dsa.MakeKeys();

    // The private key is owner-only from its first byte; both files change only when both are complete.
    TReplacingFile privateFile(o.privateFile, TNewFileAccess::kOwnerOnly), publicFile(o.publicFile);
    // Both keys are written in full before the commit, so an exception in either write leaves
    // existing key files in place.
    dsa.SigningKey.WriteToStream(privateFile.Stream());
    dsa.VerifyingKey.WriteToStream(publicFile.Stream());
    CommitKeyFiles(&privateFile, &publicFile);
    return kDone;
}

void WarnEmptySigned(const TServiceHolder& service, const std::string& what) {
    ReportError(what + ": signed over the empty digest (" + service.source +
                "): the signature does not cover the data");
}

// A failed verification is a result, not an exception: it is reported and returns kNegative. A
// signature accepted over the empty digest returns kDone like a normal one, and only the message
// tells them apart.
int ReportOutcome(const TServiceHolder& service, TVerifyOutcome outcome, const std::string& what) {
    switch (outcome) {
    case TVerifyOutcome::Verified:
        return kDone;
    case TVerifyOutcome::VerifiedOverEmptyDigest:
        ReportError(what + ": accepted an old signature made over the empty digest (" + service.source +
                    "); it does not cover the data");
        return kDone;
    case TVerifyOutcome::NotVerified:
        break;
    }
    ReportError(what + ": signature not verified");
    return kNegative;
}

// Decryption runs only once the signature verified: a final block no encryption writes is then a pass
// phrase other than the signer's, not damage.
template <class F>
auto UnderThePassphrase(F&& run) {
    // Only this one message is extended; other exceptions pass through unchanged. The result of
    // the call is handed on, so it serves callers with and without a return value.
    try {
        return run();
    } catch (const Exception& e) {
        if (e.Message() != SInvalidFileFormat) throw;
        throw Exception(std::string(SInvalidFileFormat) +
                        " (the signature verified, but the data does not decrypt under this pass phrase: "
                        "not the signer's pass phrase)");
    }
}

// The key is loaded before the target is opened, so a bad key or phrase ends the command without
// touching the file.
int RunSign(const TDsaOptions& o) {
    TServiceHolder service(o.legacy);
    LoadPrivateKey(*service.service, o);
    // The cipher text goes to the replacing file as it is made: memory stays bounded.
    TFileStream original(o.target, kReadWriteExclusive);
    {
        // The block ends the progress display before the warning below is printed. If SignInto
        // throws, the commit is skipped and the target keeps its content.
        auto progress = WithProgress(original, "signing");
        TReplacingFile replacement(o.target);
        Naming(o.target, [&] { service->SignInto(*progress, replacement.Stream()); });
        replacement.Commit();
    }
    if (service.EmptyDigest()) WarnEmptySigned(service, o.target);
    return kDone;
}

// Goes over the cipher text twice, first to check the signature and then to decrypt, so no plain
// text is written for a signature that fails. Both passes use the one open file.
int RunVerify(const TDsaOptions& o) {
    TServiceHolder service(o.legacy);
    LoadPublicKey(*service.service, o);
    TFileStream original(o.target, kReadWriteExclusive);
    const int64 size = original.Size();
    // A file of 39 bytes is refused here; one of 40 goes on to the signature check.
    if (size < TSignature::kTrailerSize)
        throw Exception(o.target + ": too short to hold a signature (" + std::to_string(size) +
                        " bytes; the signature alone takes 40)");
    uint8 trailer[TSignature::kTrailerSize];
    // ReadTrailer fills the trailer and returns how many bytes come before it. The limited view
    // keeps the signature itself out of both the digest and the decryption.
    TLeadingBytes cipherText(original, service->ReadTrailer(original, trailer));
    TVerifyOutcome outcome;
    {
        // Reported while the progress line stands, so it is cleared instead of ending in "done".
        auto progress = WithProgress(cipherText, "checking the signature");
        outcome = service->CheckTrailer(*progress, trailer, false);
        if (outcome == TVerifyOutcome::NotVerified) {
            ReportOutcome(service, outcome, o.target);
            ReportError(o.target + ": left unchanged");
            return kNegative;
        }
    }
    {
        auto progress = WithProgress(cipherText, "decrypting");
        TReplacingFile replacement(o.target);
        // The inner wrapper rewrites the exception first, so Naming receives the message that
        // already explains the pass phrase.
        Naming(o.target, [&] {
            UnderThePassphrase([&] { service->DecryptCipherText(*progress, replacement.Stream()); });
        });
        replacement.Commit();
    }
    // For an old signature this reports the warning after the file has been replaced, and the exit
    // code is still kDone.
    return ReportOutcome(service, outcome, o.target);
}

// The signed bytes as hex digits on standard output, a piece at a time through one buffer.
void PrintHex(TMemoryStream& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr int64 kPiece = 32 * 1024;
    char hex[2 * kPiece];
    const int64 size = bytes.Size();
    for (int64 at = 0; at < size; at += kPiece) {
        const int64 n = std::min(kPiece, size - at);
        const uint8* piece = bytes.Memory() + at;
        for (int64 i = 0; i < n; ++i) {
            hex[2 * i] = kDigits[piece[i] >> 4];
            hex[2 * i + 1] = kDigits[piece[i] & 15];
        }
        StdOutput().WriteBuffer(hex, 2 * n);
    }
    StdOutput().WriteBuffer("\n", 1);
}

// Holds the text, then the signed bytes (while both exist: the text and one copy of the output).
int RunSignText(TDsaOptions& o, bool given) {
    TServiceHolder service(o.legacy);
    LoadPrivateKey(*service.service, o);
    auto input = TextArgumentOrInput(given, o.text);
    TMemoryStream signedBytes;
    // Room for the cipher text rounded up to 16-byte blocks with a block to spare, plus the
    // signature: 100 bytes give (6 + 2) * 16 + 40 = 168. Clear then empties the stream, so signing
    // starts writing at its beginning.
    signedBytes.SetSize((input->Size() / 16 + 2) * 16 + TSignature::kTrailerSize); // all of it at once
    signedBytes.Clear();
    Naming("signed text", [&] { service->SignInto(*input, signedBytes); });
    // The text has been consumed, so its memory is given back before the printing.
    input.reset();
    PrintHex(signedBytes);
    if (service.EmptyDigest()) WarnEmptySigned(service, "signed text");
    return kDone;
}

// Holds the hex text, then beside it the plain bytes.
int RunVerifyText(TDsaOptions& o, bool given) {
    TServiceHolder service(o.legacy);
    LoadPublicKey(*service.service, o);
    std::unique_ptr<TMemoryStream> read;
    if (!given) {
        read = std::make_unique<TMemoryStream>();
        ReadTextInputInto("-", *read);
    }
    // Points into the argument or the input buffer without a copy, so neither may change until
    // VerifyHexInto has returned. Empty input is refused by the size check before the pointer is
    // used.
    const char* hex = given ? o.text.data() : reinterpret_cast<const char*>(read->Memory());
    const std::size_t size = given ? o.text.size() : static_cast<std::size_t>(read->Size());
    // Rounded up, so 78 digits count as 39 bytes and are refused, while 79 count as 40 and pass.
    // An odd digit is thus left for VerifyHexInto to judge.
    if (const std::size_t bytes = (size + 1) / 2; bytes < static_cast<std::size_t>(TSignature::kTrailerSize))
        throw Exception("signed text: too short to hold a signature (" + std::to_string(bytes) +
                        " bytes; the signature alone takes 40)");
    TMemoryStream plain;
    // Half the digits is more than the plain bytes need, since the signature is among them.
    plain.SetSize(static_cast<int64>(size / 2)); // room for every plain byte at once
    plain.Clear();
    const TVerifyOutcome outcome = Naming("signed text", [&] {
        return UnderThePassphrase([&] { return service->VerifyHexInto(hex, size, plain, false); });
    });
    // The hex text is finished with, and the pointer to it is invalid from here on. Swapping with
    // an empty string gives the memory back, where clear() may keep it.
    read.reset();
    std::string().swap(o.text);
    const int code = ReportOutcome(service, outcome, "signed text");
    // Plain bytes reach standard output only for an accepted signature, old ones over the empty
    // digest included. Otherwise the output stays empty and the code is kNegative.
    if (code == kDone) StdOutput().WriteBuffer(plain.Memory(), plain.Size());
    return code;
}

// The refusal for a missing X comes before the first line is printed, so a failing command leaves
// no partial listing.
int RunShow(const TDsaOptions& o) {
    TLbDSAKeyFile key;
    ReadStoredKey(key, o.target, o.protectFile, true);
    if (o.showPrivate && !key.isPrivate) throw Exception(o.target + ": a public key has no X");
    TLbDSAPublicKey& pub = key.asPublic;
    // For a private key, y is computed from x, so both kinds of file print the same four public
    // numbers.
    if (key.isPrivate) pub.ComputeY(key.asPrivate.NumX);
    // A number without bytes is left alone, as X can be for a public key.
    for (TLbBigInt* number : {&pub.NumP, &pub.NumQ, &pub.NumG, &pub.NumY, &key.asPrivate.NumX})
        if (number->ByteCount() > 0) number->Normalize();
    PrintLine("P=" + pub.HexP());
    PrintLine("Q=" + pub.HexQ());
    PrintLine("G=" + pub.HexG());
    PrintLine("Y=" + pub.HexY());
    if (o.showPrivate) PrintLine("X=" + key.asPrivate.HexX());
    return kDone;
}

// Joined into the descriptions of sign and sign-text in mid-sentence, hence the leading blank and
// no full stop.
constexpr const char* kSignsUnder =
    " with AES-256-CBC under the pass phrase (--passphrase-file, RURIRIVUDA_PASSPHRASE_FILE, else the "
    "built-in default)";
constexpr const char* kLegacySign =
    "sign the SHA-1 of no bytes, as earlier releases did, for systems that verify so (such a "
    "signature does not cover the data)";
constexpr const char* kLegacyVerify =
    "also accept old signatures made over the empty digest (they do not cover the data)";

// The callbacks run during parsing, after this function has returned. Each therefore holds a
// shared pointer to its options, whose members the parser fills by reference, and exitCode must
// live until parsing ends.
const TRegistration registration([](CLI::App& app, int& exitCode) {
    CLI::App* dsa = app.add_subcommand("dsa", "DSA keys, and files and texts AES-encrypted and signed");
    // Exactly one operation must follow; dsa alone is a usage error.
    dsa->require_subcommand(1);

    auto keygen = std::make_shared<TDsaOptions>();
    CLI::App* cmd = dsa->add_subcommand("keygen", "make domain parameters and a key pair");
    cmd->add_option("--bits", keygen->bits, "size of p: 512 (default), 768 or 1024")
        ->check(CLI::Validator(
            [](std::string& value) {
                // An empty string means accepted; any other is the error text shown to the user.
                return value == "512" || value == "768" || value == "1024"
                           ? std::string()
                           : "\"" + value + "\" is no key size: give 512, 768 or 1024";
            },
            "", "key size"))
        ->type_name("N");
    cmd->add_option("--private", keygen->privateFile, "private key file to write (mode 0600)")
        ->type_name("FILE")
        ->required();
    cmd->add_option("--public", keygen->publicFile, "public key file to write")
        ->type_name("FILE")
        ->required();
    cmd->add_option("--protect-file", keygen->protectFile,
                    "protect the private key with the pass phrase in FILE")
        ->type_name("FILE");
    cmd->add_flag("--force", keygen->force, "replace key files that exist");
    cmd->callback([keygen, &exitCode] { exitCode = RunKeygen(*keygen); });

    auto sign = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("sign", std::string("encrypt a file in place") + kSignsUnder + ", and sign it");
    cmd->add_option("--private", sign->privateFile, "private key file")->type_name("FILE")->required();
    cmd->add_option("--protect-file", sign->protectFile, "the pass phrase protecting the private key")
        ->type_name("FILE");
    // sign-text has no such option, so its public file name stays empty and LoadPrivateKey skips
    // the comparison.
    cmd->add_option("--public", sign->publicFile,
                    "the key pair's public key file: refused unless it belongs to the private key")
        ->type_name("FILE");
    cmd->add_flag("--legacy-empty-digest", sign->legacy, kLegacySign);
    cmd->add_option("TARGET", sign->target, "file to sign")->required()->type_name("FILE");
    cmd->callback([sign, &exitCode] { exitCode = RunSign(*sign); });

    auto verify = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("verify", "verify a signed file and decrypt it in place");
    cmd->add_option("--public", verify->publicFile, "public key file")->type_name("FILE")->required();
    cmd->add_flag("--legacy-empty-digest", verify->legacy, kLegacyVerify);
    cmd->add_option("TARGET", verify->target, "signed file")->required()->type_name("FILE");
    cmd->callback([verify, &exitCode] { exitCode = RunVerify(*verify); });

    auto signText = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("sign-text", std::string("encrypt a text") + kSignsUnder +
                                               " and sign it; prints the signed text in hex");
    cmd->add_option("--private", signText->privateFile, "private key file")->type_name("FILE")->required();
    cmd->add_option("--protect-file", signText->protectFile, "the pass phrase protecting the private key")
        ->type_name("FILE");
    cmd->add_flag("--legacy-empty-digest", signText->legacy, kLegacySign);
    // The option is kept because an empty string cannot tell an absent TEXT from an empty one; its
    // count can, and decides whether standard input is read.
    auto* text = cmd->add_option("TEXT", signText->text,
                                 "the text; absent: standard input, less one "
                                 "trailing newline")
                     ->type_name("TEXT");
    cmd->callback([signText, text, &exitCode] { exitCode = RunSignText(*signText, text->count() > 0); });

    auto verifyText = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("verify-text", "verify a hex signed text; writes the plain bytes");
    cmd->add_option("--public", verifyText->publicFile, "public key file")->type_name("FILE")->required();
    cmd->add_flag("--legacy-empty-digest", verifyText->legacy, kLegacyVerify);
    // Kept for its count, which tells a given HEX from standard input.
    auto* hex =
        cmd->add_option("HEX", verifyText->text, "the signed text; absent: standard input")->type_name("HEX");
    cmd->callback([verifyText, hex, &exitCode] { exitCode = RunVerifyText(*verifyText, hex->count() > 0); });

    auto show = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand(
        "show", "print the numbers of a key file, least significant byte first (X only with --private)");
    // A flag here, unlike the --private of the other commands, which takes a file name; show gets
    // its key file as the positional argument.
    cmd->add_flag("--private", show->showPrivate, "also print the private number X");
    cmd->add_option("--protect-file", show->protectFile, "the pass phrase protecting a private key")
        ->type_name("FILE");
    cmd->add_option("KEYFILE", show->target, "key file")->required()->type_name("FILE");
    cmd->callback([show, &exitCode] { exitCode = RunShow(*show); });
    // These operations join the same dsa command, so the rule of exactly one operation covers them
    // too.
    AddDsaExchangeOperations(*dsa, exitCode);
});

} // namespace

} // namespace ruririvuda::tool
