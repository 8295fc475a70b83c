// demo: every service at work on a built-in sample, under the embedded default settings.
#include "Tool.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace ruririvuda::tool {

namespace {

const char* const kSample = "The quick brown fox jumps over the lazy dog";

void Show(const std::string& what, const std::string& value) {
    PrintLine(what + std::string(22 - std::min<size_t>(what.size(), 21), ' ') + value);
}

int RunDemo() {
    PrintLine("sample text: \"" + std::string(kSample) + "\"");
    TInterfacePtr<ICRC32> crc;
    LoadCRC32(crc.Out());
    Show("CRC-32", crc->DigestOfText(kSample));
    TInterfacePtr<IHash> md5, sha1;
    LoadMD5(md5.Out());
    LoadSHA1(sha1.Out());
    Show("MD5", md5->DigestOfText(kSample));
    Show("SHA-1", sha1->DigestOfText(kSample));

    // AES under the configured pass phrase: a text in the ECB layout, and a sample file through CBC.
    TInterfacePtr<ICrypto> ecb, cbc;
    LoadAESECB(ecb.Out());
    LoadAES(cbc.Out());
    Show("AES-256-ECB text", ecb->TextEncrypt(kSample));
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / ("ruririvuda-demo-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    // The folder goes on every path, a failing service included.
    struct TRemoveOnExit {
        std::filesystem::path path;
        ~TRemoveOnExit() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeOnExit{dir};
    const std::string plain = (dir / "sample.txt").string(), cipher = plain + ".aes", back = plain + ".back";
    std::string sample;
    for (int i = 0; i < 100; ++i) sample += std::to_string(i) + ": " + kSample + "\n";
    std::ofstream(plain, std::ios::binary) << sample;
    cbc->FileEncrypt(plain, cipher);
    cbc->FileDecrypt(cipher, back);
    std::ifstream in(back, std::ios::binary);
    const std::string decrypted((std::istreambuf_iterator<char>(in)), {});
    Show("AES-256-CBC file",
         std::to_string(sample.size()) + " bytes -> " + std::to_string(std::filesystem::file_size(cipher)) +
             " bytes -> " +
             (decrypted == sample ? "decrypted to the same bytes" : "DECRYPTED TO OTHER BYTES"));

    // Compression: the sample file in place and back, and a URL token under the token key.
    TInterfacePtr<ICompress> compress;
    LoadCompress(compress.Out());
    compress->CompressFileInPlace(plain, clDefault);
    const auto packed = std::filesystem::file_size(plain);
    compress->DecompressFileInPlace(plain);
    std::ifstream unpacked(plain, std::ios::binary);
    const std::string restored((std::istreambuf_iterator<char>(unpacked)), {});
    Show("zlib in place", std::to_string(sample.size()) + " bytes -> " + std::to_string(packed) +
                              " bytes -> " +
                              (restored == sample ? "restored byte for byte" : "RESTORED TO OTHER BYTES"));
    TInterfacePtr<IBase64> base64;
    LoadBase64(base64.Out());
    Show("Base64", base64->EncodeText(kSample));
    Show("URL token", TAVRENEncrypt(kSample));

    // Blowfish in its default ECB mode with the text form (the object lives until the process ends).
    IBlowfish* blowfish = nullptr;
    LoadBlowFish(&blowfish);
    blowfish->SetKeyFromText("demo key");
    Text blown, unblown;
    blowfish->EncryptText(kSample, blown);
    blowfish->DecryptText(blown, unblown);
    Show("Blowfish-ECB text", blown + (unblown == kSample ? "" : " (DECRYPTED TO OTHER BYTES)"));

    // DSA: fresh 512-bit parameters and keys, the sample signed as hex text and verified.
    TInterfacePtr<ISignature> dsa;
    LoadDSA(dsa.Out());
    const bool made = dsa->CreateDomainParameters();
    if (made) dsa->CreateKeys();
    Text signedText = made ? dsa->SignTextToHex(kSample) : Text();
    const std::size_t signedDigits = signedText.size();
    const bool verified = made && dsa->VerifyHexText(signedText) && signedText == kSample;
    Show("DSA-512 signed text", std::to_string(signedDigits) + " hex digits -> " +
                                    (verified ? "verified, the same text" : "NOT VERIFIED"));
    if (decrypted != sample || restored != sample || unblown != kSample || !verified) return kFailed;
    return kDone;
}

const TRegistration registration([](CLI::App& app, int& exitCode) {
    app.add_subcommand("demo",
                       "show the services at work on a built-in sample (files in a temporary folder, removed "
                       "after); prints what each did on standard output")
        ->callback([&exitCode] { exitCode = RunDemo(); });
});

} // namespace

} // namespace ruririvuda::tool
