// dsa keygen|sign|verify|sign-text|verify-text|show: DSA keys in the stored key layout, and signed
// files and texts of the signature service.
#include "DsaCommands.h"

#include <filesystem>
#include <fstream>

#include "asym/LbDSA.h"
#include "asym/LbDSAKeyFile.h"
#include "frame/uSettings.h"
#include "platform/ReplacingFile.h"
#include "platform/Secret.h"
#include "platform/StdStreams.h"
#include "services/uScSignature.h"

namespace ruririvuda::tool {

namespace {

struct TDsaOptions {
    int bits = 512;
    std::string privateFile, publicFile, protectFile;
    std::string target, text;
    bool legacy = false;
    bool showPrivate = false;
};

// The service object itself (not only its interface): the tool also sets the key size and may accept
// trailers over the empty digest.
struct TServiceHolder {
    TServiceHolder() : service(new TSignature(PassphraseSetting())) { service->AddRef(); }
    TServiceHolder(const TServiceHolder&) = delete;
    TServiceHolder& operator=(const TServiceHolder&) = delete;
    ~TServiceHolder() { service->Release(); }
    TSignature* operator->() const { return service; }
    TSignature* service;
};

} // namespace

void SetPhrase(TLbAsymmetricKey& key, const std::string& protectFile) {
    if (protectFile.empty()) return;
    TSecretBytes phrase = ReadSecretOption(protectFile, "--protect-file", "protection pass phrase");
    Text text(phrase.View());
    key.SetProtectionPhrase(text);
    SecureZero(text);
}

namespace {

using TStoredKey = TLbDSAKeyFile;

void ReadStoredKey(TStoredKey& key, const std::string& file, const std::string& protectFile) {
    SetPhrase(key.asPrivate, protectFile);
    key.Read(file);
}

void LoadPrivateKey(TSignature& service, const TDsaOptions& o) {
    TStoredKey key;
    ReadStoredKey(key, o.privateFile, o.protectFile);
    if (!key.isPrivate) throw Exception(o.privateFile + ": not a private DSA key");
    TLbDSA& dsa = service.Signer();
    dsa.SetKeySize(DSAKeySizeForP(key.asPrivate.NumP, o.privateFile));
    dsa.SigningKey.CopyDomainFrom(key.asPrivate);
    dsa.SigningKey.NumX.AssignFrom(key.asPrivate.NumX);
}

void LoadPublicKey(TSignature& service, const TDsaOptions& o) {
    TStoredKey key;
    ReadStoredKey(key, o.publicFile, "");
    if (key.isPrivate) throw Exception(o.publicFile + ": not a public DSA key");
    TLbDSA& dsa = service.Signer();
    dsa.SetKeySize(DSAKeySizeForP(key.asPublic.NumP, o.publicFile));
    // The service shares p, q and g from the signing key before it verifies.
    dsa.SigningKey.CopyDomainFrom(key.asPublic);
    dsa.VerifyingKey.CopyDomainFrom(key.asPublic);
    dsa.VerifyingKey.NumY.AssignFrom(key.asPublic.NumY);
}

} // namespace

// A private key file is readable by its owner only: the replacing file keeps the permission bits of
// the file it replaces, so the target is made (or tightened to) mode 0600 before the key is written.
// Answers whether the target was made here, so a failed command can take it away again.
bool PrepareOwnerOnlyFile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    const bool existed = fs::exists(name, error);
    if (!existed) std::ofstream(name, std::ios::binary | std::ios::app);
    if (fs::is_regular_file(name, error))
        fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        error);
    return !existed && fs::exists(name, error);
}

namespace {

int RunKeygen(const TDsaOptions& o) {
    TLbDSA dsa;
    dsa.SetKeySize(o.bits == 1024 ? aks1024 : o.bits == 768 ? aks768 : aks512);
    const bool show = !Options().quiet && StdErrorIsTerminal();
    int64 candidates = 0;
    const std::string label = "generating " + std::to_string(o.bits) + "-bit DSA parameters";
    if (show) {
        dsa.OnProgress = [&](TComponent*, bool&) {
            if (++candidates % 16 == 0)
                WriteStdError("\r" + label + ": " + std::to_string(candidates) + " candidates for p");
        };
        WriteStdError(label + "...");
    }
    const bool made = dsa.MakeDomainParameters();
    if (show) WriteStdError("\r" + label + ": " + (made ? "done" : "failed") + "                    \n");
    if (!made) throw Exception("the search for DSA parameters was exhausted; try again");
    dsa.MakeKeys();
    SetPhrase(dsa.SigningKey, o.protectFile);

    const bool madeHere = PrepareOwnerOnlyFile(o.privateFile);
    try {
        TReplacingFile privateFile(o.privateFile), publicFile(o.publicFile);
        dsa.SigningKey.WriteToStream(privateFile.Stream());
        dsa.VerifyingKey.WriteToStream(publicFile.Stream());
        privateFile.Commit();
        publicFile.Commit();
    } catch (...) {
        std::error_code ignored;
        if (madeHere && std::filesystem::file_size(o.privateFile, ignored) == 0)
            std::filesystem::remove(o.privateFile, ignored);
        throw;
    }
    return kDone;
}

int ReportOutcome(TVerifyOutcome outcome, const std::string& what) {
    switch (outcome) {
    case TVerifyOutcome::Verified:
        return kDone;
    case TVerifyOutcome::VerifiedOverEmptyDigest:
        ReportError(what +
                    ": accepted an old signature made over the empty digest (--legacy-empty-digest); it "
                    "does not cover the data");
        return kDone;
    case TVerifyOutcome::NotVerified:
        break;
    }
    ReportError(what + ": signature not verified");
    return kNegative;
}

int RunSign(const TDsaOptions& o) {
    TServiceHolder service;
    LoadPrivateKey(*service.service, o);
    service->SignFileInPlace(o.target);
    return kDone;
}

int RunVerify(const TDsaOptions& o) {
    TServiceHolder service;
    LoadPublicKey(*service.service, o);
    const int code = ReportOutcome(service->VerifyFile(o.target, o.legacy), o.target);
    if (code == kNegative) ReportError(o.target + ": left unchanged");
    return code;
}

int RunSignText(const TDsaOptions& o, bool given) {
    const std::string input = given ? o.text : ReadTextInput("-");
    TServiceHolder service;
    LoadPrivateKey(*service.service, o);
    PrintLine(service->SignTextToHex(input));
    return kDone;
}

int RunVerifyText(const TDsaOptions& o, bool given) {
    std::string text = given ? o.text : ReadTextInput("-");
    TServiceHolder service;
    LoadPublicKey(*service.service, o);
    const int code = ReportOutcome(service->VerifyHex(text, o.legacy), "signed text");
    if (code == kDone) WriteBytes(text);
    return code;
}

int RunShow(const TDsaOptions& o) {
    TStoredKey key;
    ReadStoredKey(key, o.target, o.protectFile);
    if (o.showPrivate && !key.isPrivate) throw Exception(o.target + ": a public key has no X");
    TLbDSAPublicKey& pub = key.asPublic;
    if (key.isPrivate) pub.ComputeY(key.asPrivate.NumX);
    for (TLbBigInt* number : {&pub.NumP, &pub.NumQ, &pub.NumG, &pub.NumY, &key.asPrivate.NumX})
        if (number->ByteCount() > 0) number->Normalize();
    PrintLine("P=" + pub.HexP());
    PrintLine("Q=" + pub.HexQ());
    PrintLine("G=" + pub.HexG());
    PrintLine("Y=" + pub.HexY());
    if (o.showPrivate) PrintLine("X=" + key.asPrivate.HexX());
    return kDone;
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    CLI::App* dsa = app.add_subcommand("dsa", "DSA keys, and files and texts signed with AES and DSA");
    dsa->require_subcommand(1);

    auto keygen = std::make_shared<TDsaOptions>();
    CLI::App* cmd = dsa->add_subcommand("keygen", "make domain parameters and a key pair");
    cmd->add_option("--bits", keygen->bits, "size of p: 512 (default), 768 or 1024")
        ->check(CLI::IsMember({512, 768, 1024}).description(""))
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
    cmd->callback([keygen, &exitCode] { exitCode = RunKeygen(*keygen); });

    auto sign = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("sign", "encrypt and sign a file in place");
    cmd->add_option("--private", sign->privateFile, "private key file")->type_name("FILE")->required();
    cmd->add_option("--protect-file", sign->protectFile, "the pass phrase protecting the private key")
        ->type_name("FILE");
    cmd->add_option("TARGET", sign->target, "file to sign")->required()->type_name("FILE");
    cmd->callback([sign, &exitCode] { exitCode = RunSign(*sign); });

    auto verify = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("verify", "verify a signed file and decrypt it in place");
    cmd->add_option("--public", verify->publicFile, "public key file")->type_name("FILE")->required();
    cmd->add_flag("--legacy-empty-digest", verify->legacy,
                  "also accept old signatures made over the empty digest (they do not cover the data)");
    cmd->add_option("TARGET", verify->target, "signed file")->required()->type_name("FILE");
    cmd->callback([verify, &exitCode] { exitCode = RunVerify(*verify); });

    auto signText = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("sign-text", "sign a text; prints the signed text in hex");
    cmd->add_option("--private", signText->privateFile, "private key file")->type_name("FILE")->required();
    cmd->add_option("--protect-file", signText->protectFile, "the pass phrase protecting the private key")
        ->type_name("FILE");
    auto* text =
        cmd->add_option("TEXT", signText->text, "the text; absent: standard input")->type_name("TEXT");
    cmd->callback([signText, text, &exitCode] { exitCode = RunSignText(*signText, text->count() > 0); });

    auto verifyText = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand("verify-text", "verify a hex signed text; writes the plain bytes");
    cmd->add_option("--public", verifyText->publicFile, "public key file")->type_name("FILE")->required();
    cmd->add_flag("--legacy-empty-digest", verifyText->legacy,
                  "also accept old signatures made over the empty digest (they do not cover the data)");
    auto* hex =
        cmd->add_option("HEX", verifyText->text, "the signed text; absent: standard input")->type_name("HEX");
    cmd->callback([verifyText, hex, &exitCode] { exitCode = RunVerifyText(*verifyText, hex->count() > 0); });

    auto show = std::make_shared<TDsaOptions>();
    cmd = dsa->add_subcommand(
        "show", "print the numbers of a key file, least significant byte first (X only with --private)");
    cmd->add_flag("--private", show->showPrivate, "also print the private number X");
    cmd->add_option("--protect-file", show->protectFile, "the pass phrase protecting a private key")
        ->type_name("FILE");
    cmd->add_option("KEYFILE", show->target, "key file")->required()->type_name("FILE");
    cmd->callback([show, &exitCode] { exitCode = RunShow(*show); });
    AddDsaExchangeOperations(*dsa, exitCode);
});

} // namespace

} // namespace ruririvuda::tool
